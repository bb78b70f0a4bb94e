// The glyphs drawn on the 24 x 24 design grid.

#include "widgets/controls/glyph_paint.h"
#include "widgets/controls/glyphs.h"

using namespace Qt::StringLiterals;

namespace hv {

namespace {

using P = GlyphPaint;

// The moveTo opens a new subpath, so a segment added after a frame, a circle or another segment
// isn't joined to it by a stray line.
void _segment(QPainterPath &path, QPointF from, QPointF to)
{
    path.moveTo(from);
    path.lineTo(to);
}

} // namespace

Glyph panelGlyph(bool left, std::optional<Tint> tint)
{
    return P::make(left ? u"panel-left"_s : u"panel-right"_s,
                   16,
                   tint,
                   [left](QPainter &painter, const QRectF &box, const QColor &color) {
                       // Kept as a named local so that it lives until the stroke below; an unnamed
                       // temporary would be destroyed at the end of its own statement.
                       const P::Grid grid(painter, box);
                       QPainterPath path;
                       path.addRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
                       // Either way the narrow pane is 6 units wide: 3 to 9 on the left, or 15 to
                       // 21 on the right, which leaves 12 for the other pane.
                       const double divider = left ? 9 : 15;
                       _segment(path, {divider, 3}, {divider, 21});
                       // Flat caps end the divider on the frame's centre line, where the frame's
                       // own 2 unit stroke covers the ends.
                       P::stroke(painter, path, P::pen(color, 2, Qt::FlatCap, Qt::RoundJoin));
                   });
}

Glyph clipIcon(std::optional<Tint> tint)
{
    return P::make(u"clip"_s,
                   24,
                   tint,
                   [](QPainter &painter, const QRectF &box, const QColor &color) {
                       const P::Grid grid(painter, box);
                       // Four parallel diagonal runs, each pair joined by a half turn, narrowing inwards.
                       QPainterPath path;
                       path.moveTo(21.44, 11.05);
                       path.lineTo(12.25, 20.24);
                       // The ends are 8.49 apart on both axes, about 12 in a straight line, which
                       // is twice the radius and so makes a half turn. The radii 4 and 2 below fit
                       // their ends the same way, so move an end point and its radius together.
                       P::arcTo(path, 6, false, true, {3.76, 11.75});
                       path.lineTo(12.95, 2.56);
                       P::arcTo(path, 4, false, true, {18.61, 8.22});
                       path.lineTo(9.41, 17.41);
                       P::arcTo(path, 2, false, true, {6.58, 14.58});
                       path.lineTo(15.07, 6.1);
                       P::stroke(painter, path, P::pen(color, 2));
                   });
}

Glyph sunGlyph(std::optional<Tint> tint)
{
    return P::make(u"sun"_s, 16, tint, [](QPainter &painter, const QRectF &box, const QColor &color) {
        const P::Grid grid(painter, box);
        QPainterPath path;
        path.addEllipse(QPointF(12, 12), 4, 4);
        _segment(path, {12, 2}, {12, 4});
        _segment(path, {12, 20}, {12, 22});
        _segment(path, {2, 12}, {4, 12});
        _segment(path, {20, 12}, {22, 12});
        // The diagonal rays match the straight ones, running from 10 to 8 units off the centre: 12
        // - 10 * 0.7071 is 4.93 and 12 - 8 * 0.7071 is 6.34.
        _segment(path, {4.93, 4.93}, {6.34, 6.34});
        _segment(path, {17.66, 17.66}, {19.07, 19.07});
        _segment(path, {4.93, 19.07}, {6.34, 17.66});
        _segment(path, {17.66, 6.34}, {19.07, 4.93});
        P::stroke(painter, path, P::pen(color, 2, Qt::RoundCap));
    });
}

Glyph moonGlyph(std::optional<Tint> tint)
{
    return P::make(u"moon"_s,
                   16,
                   tint,
                   [](QPainter &painter, const QRectF &box, const QColor &color) {
                       const P::Grid grid(painter, box);
                       QPainterPath path;
                       path.moveTo(12, 3);
                       // These ends are about 12.73 apart, more than twice the radius, so P::arcTo
                       // has to cope with a radius that is too short for its chord.
                       P::arcTo(path, 6, false, false, {21, 12});
                       P::arcTo(path, 9, true, true, {12, 3});
                       path.closeSubpath();
                       P::stroke(painter, path, P::pen(color, 2));
                   });
}

Glyph redoGlyph(std::optional<Tint> tint)
{
    return P::make(u"redo"_s,
                   14,
                   tint,
                   [](QPainter &painter, const QRectF &box, const QColor &color) {
                       const P::Grid grid(painter, box);
                       QPainterPath path;
                       path.moveTo(3, 12);
                       // Both ends lie 9 from (12, 12), so this is the long way round that circle.
                       P::arcTo(path, 9, true, false, {12, 3});
                       P::arcTo(path, 9.75, false, false, {5.26, 5.74});
                       path.lineTo(3, 8);
                       path.moveTo(3, 3);
                       path.lineTo(3, 8);
                       // The arrowhead's corner repeats the tail's end at (3, 8); move both
                       // together.
                       path.lineTo(8, 8);
                       P::stroke(painter, path, P::pen(color, 2));
                   });
}

} // namespace hv
