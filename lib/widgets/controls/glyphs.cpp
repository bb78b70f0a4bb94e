/*
 * Builds the icons as Glyph values: a factory gives P::make a key, a size, a tint or none and a
 * paint function, and nothing is drawn until Glyph::draw calls that function with a box. The paint
 * functions turn fractions of the box, or pixel offsets from its top left, into paths for
 * P::stroke or P::fill, which set pen and brush themselves, so no step relies on what the last one
 * left. Flags and kinds are captured by value because the function outlives the factory call. They
 * also show in the key, since Glyph::sameLook compares keys and not functions.
 */
#include "widgets/controls/glyphs.h"

#include "widgets/controls/glyph_paint.h"

#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

using P = GlyphPaint;

// Joins the points in order by straight lines. An open path ends at its last point, as ticks and
// arrow heads need; a closed one gets a proper join at the first corner instead of two line ends.
QPainterPath _polygon(std::initializer_list<QPointF> points, bool closed = true)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF &point : points) {
        // The first point needs a moveTo: a lineTo on an empty QPainterPath would start from (0,
        // 0) and add a stray line.
        if (first) {
            path.moveTo(point);
            first = false;
        } else {
            path.lineTo(point);
        }
    }
    if (closed) {
        path.closeSubpath();
    }
    return path;
}

// Starts with its own moveTo, so lines merged with addPath stay separate strokes.
QPainterPath _line(QPointF from, QPointF to)
{
    QPainterPath path;
    path.moveTo(from);
    path.lineTo(to);
    return path;
}

// The radius is in the units of the rectangle. Qt limits it to half the width and half the height,
// so a radius too large for both gives an ellipse.
QPainterPath _rounded(const QRectF &rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QPainterPath _circle(QPointF centre, double radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// The folder's outline: a tab on the upper left whose top runs at 0.14 of the height and slopes
// down to the body's top at 0.3; every outer corner rounded by a quadratic curve of 0.08.
QPainterPath _folderShape(const QRectF &box)
{
    const auto at = [&box](double x, double y) { return P::at(box, x, y); };
    constexpr double round = 0.08;
    QPainterPath path;
    path.moveTo(at(0.04, 0.14 + round));
    // The first point of each quadTo is the sharp corner that the curve replaces: as control point
    // it makes the curve leave along one edge and arrive along the next without a kink. The two
    // corners of the tab's slope stay sharp.
    path.quadTo(at(0.04, 0.14), at(0.1, 0.14));
    path.lineTo(at(0.4, 0.14));
    path.lineTo(at(0.5, 0.3));
    path.lineTo(at(0.96 - round, 0.3));
    path.quadTo(at(0.96, 0.3), at(0.96, 0.3 + round));
    path.lineTo(at(0.96, 0.94 - round));
    path.quadTo(at(0.96, 0.94), at(0.96 - round, 0.94));
    path.lineTo(at(0.04 + round, 0.94));
    path.quadTo(at(0.04, 0.94), at(0.04, 0.94 - round));
    path.closeSubpath();
    return path;
}

void _paintFolder(QPainter &painter, const QRectF &box, bool filled, const QColor &color)
{
    // A fill ends at the shape's edge, so it needs none of the inset the outline gets below.
    if (filled) {
        P::fill(painter, _folderShape(box), color);
        return;
    }
    // The body's sides lie 0.04 of the box from its edges, less than half a stroke in small
    // boxes (14 px): the outline then moves in by the difference and a hair more for the
    // antialiased edge, so that it stays inside.
    constexpr double stroke = 1.25;
    constexpr double hair = 0.1;
    // At 14 px the sides lie 0.56 px in and half the stroke is 0.625, so spill is 0.065 and inset
    // 0.165. At 16 px they lie 0.64 px in, spill is 0 and the shape keeps its full width.
    const double spill = std::max(stroke / 2 - 0.04 * box.width(), 0.0);
    const double inset = spill > 0 ? spill + hair : 0.0;
    // Only the sides move. The bottom lies 0.06 of the height inside the box, 0.78 px at 13 px,
    // and the top further in, so both already have room for half the stroke.
    P::stroke(painter, _folderShape(box.adjusted(inset, 0, -inset, 0)), P::pen(color, stroke));
}

void _paintPlus(QPainter &painter, const QRectF &box, const QColor &color)
{
    // The lines stop 1 px short of the box because a square cap adds half the stroke, 0.6 px, at
    // each end. In an 11 px box a 9 px line becomes 10.2 px long and leaves 0.4 px free at either
    // end.
    QPainterPath path = _line({box.center().x(), box.top() + 1},
                              {box.center().x(), box.bottom() - 1});
    path.addPath(_line({box.left() + 1, box.center().y()}, {box.right() - 1, box.center().y()}));
    P::stroke(painter, path, P::pen(color, 1.2, Qt::SquareCap, Qt::MiterJoin));
}

// Each kind needs its own key: with a shared one, GlyphView::setGlyph would take a change from
// code to image for an equal glyph and keep the old icon.
QString _fileKey(FileKind kind)
{
    // Without a default label, a compiler that checks enum switches can report a kind added later.
    // A value with no case of its own gets the plain key.
    switch (kind) {
    case FileKind::code:
        return u"file-code"_s;
    case FileKind::image:
        return u"file-image"_s;
    case FileKind::config:
        return u"file-config"_s;
    case FileKind::file:
        break;
    }
    return u"file"_s;
}

} // namespace

Glyph plusIcon(double size, std::optional<Tint> tint)
{
    return P::make(u"plus"_s, size, tint, &_paintPlus);
}

Glyph playGlyph(double size, std::optional<Tint> tint)
{
    return P::make(
        u"play"_s, size, tint, [](QPainter &painter, const QRectF &box, const QColor &color) {
            const auto at = [&box](double x, double y) { return P::at(box, x, y); };
            // At 10 px the triangle spans 2.2 to 8.8 across and 1.2 to 8.8 down. Its bounds sit
            // right of the middle, while its centre of mass, at 0.44 of the width, sits slightly
            // left of it.
            P::fill(painter, _polygon({at(0.22, 0.12), at(0.88, 0.5), at(0.22, 0.88)}), color);
        });
}

Glyph stopIcon(double size, Tint tint)
{
    return P::make(u"stop"_s,
                   size,
                   tint,
                   [](QPainter &painter, const QRectF &box, const QColor &color) {
                       // The side is 0.64 of the box, 5.12 px at 8 px and 7.68 px at 12 px. The
                       // corner radius stays 1.4 px, so the corners look rounder at small sizes.
                       const QRectF square(P::at(box, 0.18, 0.18), P::at(box, 0.82, 0.82));
                       P::fill(painter, _rounded(square, 1.4), color);
                   });
}

Glyph treeCaret(bool open, std::optional<Tint> tint)
{
    return P::make(open ? u"caret-open"_s : u"caret-closed"_s,
                   8,
                   tint,
                   [open](QPainter &painter, const QRectF &box, const QColor &color) {
                       // The closed caret is the open one with x and y swapped: the tip (0.5,
                       // 0.78) at the bottom becomes (0.78, 0.5) on the right. Change both
                       // together, or the caret changes size when a row opens.
                       const auto at = [&box](double x, double y) { return P::at(box, x, y); };
                       const QPainterPath shape
                           = open ? _polygon({at(0.12, 0.34), at(0.88, 0.34), at(0.5, 0.78)})
                                  : _polygon({at(0.34, 0.12), at(0.78, 0.5), at(0.34, 0.88)});
                       P::fill(painter, shape, color);
                   });
}

Glyph folderGlyph(double size, bool filled, Tint tint)
{
    return P::make(filled ? u"folder-filled"_s : u"folder"_s,
                   size,
                   tint,
                   [filled](QPainter &painter, const QRectF &box, const QColor &color) {
                       _paintFolder(painter, box, filled, color);
                   });
}

Glyph fileGlyph(double size, FileKind kind, std::optional<Tint> tint)
{
    return P::make(_fileKey(kind),
                   size,
                   tint,
                   [kind](QPainter &painter, const QRectF &box, const QColor &color) {
                       const double w = box.width();
                       const double h = box.height();
                       // Takes pixel offsets from the top left of the box, unlike P::at, so a
                       // fraction must first be multiplied by w or h.
                       const auto px = [&box](double x, double y) {
                           return box.topLeft() + QPointF(x, y);
                       };
                       constexpr double inset = 1.4;
                       // The page, clockwise from its top left, with the upper right corner cut
                       // off. At 13 px it spans 2.6 to 11.6 across and 1.4 to 11.6 down, and the
                       // cut runs from (7.54, 1.4) to (11.6, 4.68).
                       QPainterPath path = _polygon({px(0.2 * w, inset),
                                                     px(0.58 * w, inset),
                                                     px(w - inset, 0.36 * h),
                                                     px(w - inset, h - inset),
                                                     px(0.2 * w, h - inset)});
                       // The folded flap is left open because the page's outline already draws the
                       // diagonal between its two ends.
                       path.addPath(_polygon({px(0.58 * w, inset),
                                              px(0.58 * w, 0.36 * h),
                                              px(w - inset, 0.36 * h)},
                                             false));
                       switch (kind) {
                       case FileKind::code:
                           // The text lines start at a fixed 4.2 px but end at a fraction of the
                           // width, so they grow faster than the box: the upper one is 3.86 px
                           // long at 13 px and 5.1 px at 15 px.
                           path.addPath(_line(px(4.2, 0.52 * h), px(0.62 * w, 0.52 * h)));
                           path.addPath(_line(px(4.2, 0.68 * h), px(0.48 * w, 0.68 * h)));
                           break;
                       case FileKind::image:
                           // A ridge with two peaks, closed off by a drop on the right. The path
                           // stays open, so no base line is drawn.
                           path.addPath(_polygon({px(4, 0.78 * h),
                                                  px(0.38 * w, 0.52 * h),
                                                  px(0.52 * w, 0.64 * h),
                                                  px(0.72 * w, 0.46 * h),
                                                  px(0.72 * w, 0.78 * h)},
                                                 false));
                           break;
                       case FileKind::config:
                           // The knob's radius is fixed. At 13 px its right edge is at 5.83 and
                           // the line starts at 6.24, close enough for the 1.25 px stroke to join
                           // them.
                           path.addPath(_circle(px(0.36 * w, 0.62 * h), 1.15));
                           path.addPath(_line(px(0.48 * w, 0.62 * h), px(0.72 * w, 0.62 * h)));
                           break;
                       case FileKind::file:
                           break;
                       }
                       // Page, flap and mark go into one path and one stroke, so a translucent
                       // colour does not turn darker where they meet.
                       P::stroke(painter, path, P::pen(color, 1.25));
                   });
}

Glyph folderPlusGlyph()
{
    constexpr double side = 14;
    // The paint function uses this value without a capture, which the language allows because it
    // is constexpr; a plain const double would have to be captured.
    constexpr double plus = 0.42 * side;
    return P::make(u"folder-plus"_s,
                   side,
                   Tint::of(Tint::Role::mist),
                   [](QPainter &painter, const QRectF &box, const QColor &color) {
                       _paintFolder(painter, box, false, color);
                       // Alignment (0.85, 0.15) on the scale from -1 (top, left) to 1 (bottom, right).
                       const double free = box.width() - plus;
                       // At 14 px the plus is 5.88 px wide and free is 8.12, so its box starts at
                       // 4.06 * 1.85 = 7.51 across and 4.06 * 1.15 = 4.67 down. That is below the
                       // top of the folder's body at 4.2, so the plus does not touch the outline
                       // there.
                       const QPointF corner(box.left() + free / 2 * (1 + 0.85),
                                            box.top() + (box.height() - plus) / 2 * (1 + 0.15));
                       _paintPlus(painter, QRectF(corner, QSizeF(plus, plus)), color);
                   });
}

Glyph dialogGlyph(std::optional<Tint> tint)
{
    return P::make(u"dialog"_s,
                   15,
                   tint,
                   [](QPainter &painter, const QRectF &box, const QColor &color) {
                       const double w = box.width();
                       const double h = box.height();
                       const auto px = [&box](double x, double y) {
                           return box.topLeft() + QPointF(x, y);
                       };
                       // The bubble ends at 0.72 of the height to leave room for the tail: at 15
                       // px its lower edge is at 10.8 and the tail's tip at 13.85.
                       QPainterPath path = _rounded(QRectF(px(1.1, 1.1), px(w - 1.1, 0.72 * h)),
                                                    2.4);
                       // Both ends of the tail lie on the bubble's lower edge, which is drawn
                       // already, so the tail stays open.
                       path.addPath(_polygon({px(0.22 * w, 0.72 * h),
                                              px(0.18 * w, h - 1.15),
                                              px(0.42 * w, 0.72 * h)},
                                             false));
                       P::stroke(painter, path, P::pen(color, 1.15));
                   });
}

Glyph editorGlyph(std::optional<Tint> tint)
{
    return P::make(
        u"editor"_s, 15, tint, [](QPainter &painter, const QRectF &box, const QColor &color) {
            const double w = box.width();
            const double h = box.height();
            const auto px = [&box](double x, double y) { return box.topLeft() + QPointF(x, y); };
            // The second bracket mirrors the first: 0.62 is 1 - 0.38 and 0.88 is 1 - 0.12. A
            // change to one needs the matching change to the other.
            QPainterPath path
                = _polygon({px(0.38 * w, 1.4), px(0.12 * w, 0.5 * h), px(0.38 * w, h - 1.4)}, false);
            path.addPath(
                _polygon({px(0.62 * w, 1.4), px(0.88 * w, 0.5 * h), px(0.62 * w, h - 1.4)}, false));
            // P::pen rounds caps and joins by default; these arguments keep the brackets' ends
            // square and their points sharp.
            P::stroke(painter, path, P::pen(color, 1.15, Qt::SquareCap, Qt::MiterJoin));
        });
}

Glyph trainGlyph(std::optional<Tint> tint)
{
    return P::make(u"train"_s,
                   15,
                   tint,
                   [](QPainter &painter, const QRectF &box, const QColor &color) {
                       const double w = box.width();
                       const double h = box.height();
                       // The bars share a base 1.1 px above the bottom, and `height` only moves
                       // the top. At 15 px the tops are at 9.8, 5.9 and 1.7 and the base at 13.9,
                       // so the bars are 4.1, 8 and 12.2 px tall, each 2.2 px less than its
                       // fraction of the box.
                       const auto bar = [&](double centre, double height) {
                           const double top = (1 - height) * h + 1.1;
                           const QRectF rect(box.left() + centre * w - 1.15,
                                             box.top() + top,
                                             2.3,
                                             h - 1.1 - top);
                           return _rounded(rect, 0.6);
                       };
                       QPainterPath path = bar(0.22, 0.42);
                       path.addPath(bar(0.5, 0.68));
                       path.addPath(bar(0.78, 0.96));
                       // The bars must not overlap: a QPainterPath fills by the odd-even rule by
                       // default, which would leave a part shared by two bars empty.
                       P::fill(painter, path, color);
                   });
}

Glyph gearGlyph(double size, Tint tint)
{
    return P::make(u"gear"_s,
                   size,
                   tint,
                   [](QPainter &painter, const QRectF &box, const QColor &color) {
                       constexpr double pi = std::numbers::pi;
                       const QPointF centre = box.center();
                       const double w = box.width();
                       const auto polar = [&centre](double radius, double angle) {
                           return centre
                                  + QPointF(radius * std::cos(angle), radius * std::sin(angle));
                       };
                       QPolygonF outline;
                       for (int i = 0; i < 8; ++i) {
                           // Angles turn clockwise on screen; the first tooth points up.
                           const double middle = i * pi / 4 - pi / 2;
                           // Four points a tooth: root, tip, tip, root. Of the 45 degrees a tooth
                           // has, its root takes 28.8 and its tip 19.8; the line to the next
                           // tooth's first point spans the other 16.2. At 16 px the roots lie 5.44
                           // px from the centre and the tips 7.68.
                           outline << polar(0.34 * w, middle - 0.08 * pi)
                                   << polar(0.48 * w, middle - 0.055 * pi)
                                   << polar(0.48 * w, middle + 0.055 * pi)
                                   << polar(0.34 * w, middle + 0.08 * pi);
                       }
                       QPainterPath path;
                       path.addPolygon(outline);
                       // addPolygon leaves the outline open. This adds the side from the last
                       // tooth back to the first before the ellipse begins a subpath of its own.
                       path.closeSubpath();
                       path.addEllipse(centre, 0.14 * w, 0.14 * w);
                       // This rule makes the hole: a point inside both the cog and the ellipse
                       // counts twice and stays empty. With a winding fill the hole would depend
                       // on the directions of the two outlines.
                       path.setFillRule(Qt::OddEvenFill);
                       P::fill(painter, path, color);
                   });
}

Glyph planeGlyph()
{
    return P::make(u"plane"_s,
                   16,
                   Tint::of(Tint::Role::onAccent),
                   [](QPainter &painter, const QRectF &box, const QColor &color) {
                       const double w = box.width();
                       const double h = box.height();
                       const auto px = [&box](double x, double y) {
                           return box.topLeft() + QPointF(x, y);
                       };
                       // The fourth point lies inside the triangle of the other three and cuts the
                       // notch into the plane's tail.
                       P::fill(painter,
                               _polygon({px(1.1, 0.54 * h),
                                         px(w - 1, 0.18 * h),
                                         px(0.46 * w, h - 1.1),
                                         px(0.42 * w, 0.62 * h)}),
                               color);
                       // Drawn after the body, which would otherwise cover it. The fold starts at
                       // the notch, and its copper is looked up at each paint instead of coming
                       // from the tint.
                       P::stroke(painter,
                                 _line(px(0.42 * w, 0.62 * h), px(0.72 * w, 0.32 * h)),
                                 P::pen(Palette::copper(), 1.1, Qt::RoundCap));
                   });
}

Glyph trashGlyph(std::optional<Tint> tint)
{
    return P::make(u"trash"_s,
                   13,
                   tint,
                   [](QPainter &painter, const QRectF &box, const QColor &color) {
                       const double w = box.width();
                       const double h = box.height();
                       const auto px = [&box](double x, double y) {
                           return box.topLeft() + QPointF(x, y);
                       };
                       // The lid is 0.56 of the width and the bin 0.48, so the lid stands out 0.52
                       // px on each side at 13 px.
                       QPainterPath path = _line(px(0.22 * w, 0.28 * h), px(0.78 * w, 0.28 * h));
                       // The handle's sides lean inwards by 0.04 of the width on their way up. Its
                       // top line is as wide as their feet, so it reaches past their upper ends.
                       path.addPath(_line(px(0.38 * w, 0.28 * h), px(0.42 * w, 0.16 * h)));
                       path.addPath(_line(px(0.62 * w, 0.28 * h), px(0.58 * w, 0.16 * h)));
                       path.addPath(_line(px(0.38 * w, 0.16 * h), px(0.62 * w, 0.16 * h)));
                       path.addPath(
                           _rounded(QRectF(px(0.26 * w, 0.28 * h), px(0.74 * w, h - 1.2)), 1.6));
                       // At 13 px the two ribs run from 5.2 to 10.14 down, clear of the rim at
                       // 3.64 and of the bottom at 11.8.
                       path.addPath(_line(px(0.42 * w, 0.4 * h), px(0.42 * w, 0.78 * h)));
                       path.addPath(_line(px(0.58 * w, 0.4 * h), px(0.58 * w, 0.78 * h)));
                       P::stroke(painter, path, P::pen(color, 1.15));
                   });
}

Glyph checkGlyph(double size, bool twin, std::optional<Tint> tint)
{
    // A width of 0 makes Glyph::boxWidth fall back to the size, which gives a square box. A twin
    // of size 10 gets a box 13.5 px wide.
    const double width = twin ? 1.35 * size : 0;
    return P::make(
        twin ? u"check-twin"_s : u"check"_s,
        size,
        tint,
        [twin](QPainter &painter, const QRectF &box, const QColor &color) {
            const double h = box.height();
            // Both coordinates are scaled by the height, so a tick keeps its shape in the wider
            // box of the twin.
            const auto tick = [&](double shift) {
                const auto px = [&](double x, double y) {
                    return box.topLeft() + QPointF(x * h + shift, y * h);
                };
                return _polygon({px(0.18, 0.52), px(0.4, 0.74), px(0.82, 0.26)}, false);
            };
            QPainterPath path = tick(0);
            if (twin) {
                // At size 10 the shift is 0.22 * 13.5 = 2.97 px. The second tick then ends at 8.2
                // + 2.97 = 11.17, within the 13.5 px box.
                path.addPath(tick(0.22 * box.width()));
            }
            P::stroke(painter, path, P::pen(color, 1.25));
        },
        width);
}

Glyph starGlyph(std::optional<Tint> tint)
{
    return P::make(u"star"_s, 12, tint, [](QPainter &painter, const QRectF &box, const QColor &color) {
        constexpr double pi = std::numbers::pi;
        const double outer = 0.46 * box.width();
        const double inner = 0.42 * outer;
        QPolygonF star;
        // Ten points 36 degrees apart, even ones on the outer radius and odd ones on the inner.
        // The first is at -90 degrees, which is straight up because y grows downwards. At 12 px
        // the radii are 5.52 and 2.32.
        for (int i = 0; i < 10; ++i) {
            const double radius = i % 2 == 0 ? outer : inner;
            const double angle = -pi / 2 + i * pi / 5;
            star << box.center() + QPointF(radius * std::cos(angle), radius * std::sin(angle));
        }
        QPainterPath path;
        path.addPolygon(star);
        path.closeSubpath();
        P::fill(painter, path, color);
    });
}

Glyph questionGlyph()
{
    return P::make(u"question"_s,
                   16,
                   Tint::of(Tint::Role::mist),
                   [](QPainter &painter, const QRectF &box, const QColor &color) {
                       const auto at = [&box](double x, double y) { return P::at(box, x, y); };
                       const double w = box.width();
                       // At 16 px the radius of 7.36 and half the stroke, 0.6, make 7.96, just
                       // under the 8 px from the centre to the edge. A wider ring or pen would be
                       // cut by a GlyphView.
                       P::stroke(painter, _circle(box.center(), 0.46 * w), P::pen(color, 1.2));
                       QPainterPath hook;
                       hook.moveTo(at(0.34, 0.4));
                       // A curve goes only halfway towards its control point: with ends at 0.4 and
                       // control at 0.26, the top of the hook is at 0.33. The second curve returns
                       // to the middle, and the stem stops at 0.64 to leave a gap above the dot.
                       hook.quadTo(at(0.5, 0.26), at(0.66, 0.4));
                       hook.quadTo(at(0.66, 0.5), at(0.5, 0.54));
                       hook.lineTo(at(0.5, 0.64));
                       P::stroke(painter, hook, P::pen(color, 1.25));
                       P::fill(painter, _circle(at(0.5, 0.76), 0.045 * w), color);
                   });
}

Glyph externalLinkGlyph(std::optional<Tint> tint)
{
    return P::make(u"external-link"_s, 12, tint, [](QPainter &painter, const QRectF &box, const QColor &color) {
        const double w = box.width();
        const double h = box.height();
        const auto px = [&box](double x, double y) { return box.topLeft() + QPointF(x, y); };
        QPainterPath path = _rounded(QRectF(px(1.1, 0.28 * h), px(0.72 * w, h - 1.1)), 1.6);
        // At 12 px the shaft runs from (5.52, 6.48) to (10.8, 1.2), exactly 45 degrees, and passes
        // the box's upper right corner at (8.64, 3.36). The head's two arms meet at its end and
        // are 3.36 px long each.
        path.addPath(_line(px(0.46 * w, 0.54 * h), px(w - 1.2, 1.2)));
        path.addPath(_polygon({px(0.62 * w, 1.2), px(w - 1.2, 1.2), px(w - 1.2, 0.38 * h)}, false));
        P::stroke(painter, path, P::pen(color, 1.15));
    });
}

Glyph nodesGlyph()
{
    return P::make(u"nodes"_s,
                   14,
                   Tint::of(Tint::Role::mist),
                   [](QPainter &painter, const QRectF &box, const QColor &color) {
                       const QPointF nodes[] = {P::at(box, 0.28, 0.32),
                                                P::at(box, 0.72, 0.32),
                                                P::at(box, 0.5, 0.74)};
                       const QPen pen = P::pen(color, 1.15, Qt::RoundCap);
                       QPainterPath lines = _line(nodes[0], nodes[1]);
                       lines.addPath(_line(nodes[1], nodes[2]));
                       lines.addPath(_line(nodes[2], nodes[0]));
                       P::stroke(painter, lines, pen);
                       // The order matters: the lines are already there, the ink disc covers their
                       // ends, and the ring comes last because the disc would hide its inner half.
                       // The discs blend in only on a background of the same ink.
                       for (const QPointF &node : nodes) {
                           // The radius is fixed. At 14 px the upper nodes are 6.16 px apart,
                           // which leaves 1.36 px between their circles for the line.
                           const QPainterPath disc = _circle(node, 2.4);
                           P::fill(painter, disc, Palette::ink());
                           P::stroke(painter, disc, pen);
                       }
                   });
}

Glyph personGlyph()
{
    return P::make(u"person"_s,
                   13,
                   Tint::fixedColor(0xFF2A2216),
                   [](QPainter &painter, const QRectF &box, const QColor &color) {
                       const double w = box.width();
                       QPainterPath path = _circle(P::at(box, 0.5, 0.34), 0.18 * w);
                       // At 13 px the body is 7.28 by 4.94 px, so Qt limits the radius of 6 to
                       // 3.64 across and 2.47 down, and the shoulders become an ellipse. They
                       // start at 0.58, below the head's lower end at 0.52.
                       path.addPath(
                           _rounded(QRectF(P::at(box, 0.22, 0.58), P::at(box, 0.78, 0.96)), 6));
                       P::fill(painter, path, color);
                   });
}

Glyph dotsGlyph(std::optional<Tint> tint)
{
    return P::make(u"dots"_s,
                   14,
                   tint,
                   [](QPainter &painter, const QRectF &box, const QColor &color) {
                       QPainterPath path;
                       for (const double x : {0.22, 0.5, 0.78}) {
                           // At 14 px the centres are 3.92 px apart and a dot is 2.7 px wide, so
                           // 1.22 px stays free between two dots. The radius does not follow the
                           // box.
                           path.addPath(_circle(P::at(box, x, 0.5), 1.35));
                       }
                       P::fill(painter, path, color);
                   });
}

Glyph shareGlyph(std::optional<Tint> tint)
{
    return P::make(u"share"_s, 14, tint, [](QPainter &painter, const QRectF &box, const QColor &color) {
        const double w = box.width();
        const double h = box.height();
        const auto px = [&box](double x, double y) { return box.topLeft() + QPointF(x, y); };
        QPainterPath path = _rounded(QRectF(px(1.2, 0.36 * h), px(0.72 * w, h - 1.2)), 1.8);
        // Shaft and head share this point, so they meet exactly. At 14 px it is (7, 1.3), and the
        // shaft reaches down to 8.12, past the tray's upper edge at 5.04.
        const QPointF tip = px(0.5 * w, 1.3);
        path.addPath(_line(px(0.5 * w, 0.58 * h), tip));
        path.addPath(_polygon({px(0.34 * w, 0.28 * h), tip, px(0.66 * w, 0.28 * h)}, false));
        P::stroke(painter, path, P::pen(color, 1.15));
    });
}

Glyph circleCheckGlyph(std::optional<Tint> tint)
{
    return P::make(
        u"circle-check"_s, 13, tint, [](QPainter &painter, const QRectF &box, const QColor &color) {
            const auto at = [&box](double x, double y) { return P::at(box, x, y); };
            // At 13 px the ring reaches 5.72 + 0.575 = 6.295 px from the centre, within the 6.5 px
            // to the edge.
            QPainterPath path = _circle(box.center(), 0.44 * box.width());
            path.addPath(_polygon({at(0.28, 0.52), at(0.44, 0.68), at(0.72, 0.34)}, false));
            P::stroke(painter, path, P::pen(color, 1.15));
        });
}

} // namespace hv
