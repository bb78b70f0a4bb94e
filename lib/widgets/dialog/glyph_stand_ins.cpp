/*
 * Draws small icons with QPainter: a file page with a mark for its kind, a single or double tick,
 * a redo arrow, a person, and a round avatar. The glyph functions draw nothing themselves; they
 * return a Glyph that carries a text, sizes, a tint and a paint callback, which is handed the box
 * and the colour when it runs. The avatar is a widget instead, and takes its colours from the
 * palette at each paint. Most shapes are given as fractions of their box, so they grow with it.
 */
#include "widgets/dialog/glyph_stand_ins.h"

#include "workbench/palette.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

constexpr QRgb personColor = 0xFF2A2216;
constexpr double fileStroke = 1.25;
constexpr double checkStroke = 1.25;
// Both twin values are factors, not pixels: the width multiplies the glyph's size, and the shift
// multiplies the width of the box that results.
constexpr double twinWidth = 1.35;
constexpr double twinShift = 0.22;

QPen _roundPen(const QColor &color, double width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void _paintFile(QPainter &painter, const QRectF &box, const QColor &color, FileKind kind)
{
    const double w = box.width();
    const double h = box.height();
    // The inset is in pixels while the other page corners are fractions of the box. In a 14 by 14
    // box the page runs from 2.8 to 12.6 across, and its fold sits at 8.12, 5.04.
    const double inset = 1.4;
    auto at = [&box](double x, double y) { return QPointF(box.left() + x, box.top() + y); };
    painter.setPen(_roundPen(color, fileStroke));
    painter.setBrush(Qt::NoBrush);
    const QPointF page[] = {at(0.2 * w, inset),
                            at(0.58 * w, inset),
                            at(w - inset, 0.36 * h),
                            at(w - inset, h - inset),
                            at(0.2 * w, h - inset)};
    painter.drawPolygon(page, 5);
    const QPointF fold[] = {at(0.58 * w, inset), at(0.58 * w, 0.36 * h), at(w - inset, 0.36 * h)};
    painter.drawPolyline(fold, 3);
    switch (kind) {
    case FileKind::file:
        break;
    case FileKind::code:
        // The left end is fixed in pixels and only the right ends scale: at a width of 14 the
        // lines run from 4.2 to 8.68 and from 4.2 to 6.72.
        painter.drawLine(at(4.2, 0.52 * h), at(0.62 * w, 0.52 * h));
        painter.drawLine(at(4.2, 0.68 * h), at(0.48 * w, 0.68 * h));
        break;
    case FileKind::image: {
        const QPointF hill[] = {at(4, 0.78 * h),
                                at(0.38 * w, 0.52 * h),
                                at(0.52 * w, 0.64 * h),
                                at(0.72 * w, 0.46 * h),
                                at(0.72 * w, 0.78 * h)};
        painter.drawPolyline(hill, 5);
        break;
    }
    case FileKind::config:
        painter.drawLine(at(0.48 * w, 0.62 * h), at(0.72 * w, 0.62 * h));
        // The dot is filled without an outline, so the stroke width adds nothing to its radius.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(at(0.36 * w, 0.62 * h), 1.15, 1.15);
        break;
    }
}

void _paintTick(QPainter &painter, const QRectF &box, double shift, const QColor &color)
{
    const double h = box.height();
    auto at = [&](double x, double y) {
        // Both axes scale by the height, so the tick keeps its shape in the wider box of the twin.
        return QPointF(box.left() + shift + x * h, box.top() + y * h);
    };
    const QPointF tick[] = {at(0.18, 0.52), at(0.4, 0.74), at(0.82, 0.26)};
    painter.setPen(_roundPen(color, checkStroke));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(tick, 3);
}

void _paintRedo(QPainter &painter, const QRectF &box, const QColor &color)
{
    // Drawn on a 24-unit grid scaled to the box.
    const double unit = box.width() / 24.0;
    auto at = [&](double x, double y) {
        return QPointF(box.left() + x * unit, box.top() + y * unit);
    };
    QPainterPath arrow;
    arrow.moveTo(at(3, 12));
    const QRectF circle(at(3, 3), at(21, 21));
    // Angles run counter-clockwise from three o'clock. The first arc starts at 180, the point
    // already reached, and goes by the bottom and the right side to the top; the second adds 47
    // degrees and ends near 5.4, 5.9 on the grid. The line then joins it to the corner of the
    // arrow head at 3, 8.
    arrow.arcTo(circle, 180, 270);
    arrow.arcTo(circle, 90, 47);
    arrow.lineTo(at(3, 8));
    arrow.moveTo(at(3, 3));
    arrow.lineTo(at(3, 8));
    arrow.lineTo(at(8, 8));
    painter.setPen(_roundPen(color, 2 * unit));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(arrow);
}

void _paintPerson(QPainter &painter, const QRectF &box, const QColor &color)
{
    const double w = box.width();
    const double h = box.height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // Both radii come from the width, so the head stays a circle in a box that is not square.
    painter.drawEllipse(QPointF(box.left() + 0.5 * w, box.top() + 0.34 * h), 0.18 * w, 0.18 * w);
    const QRectF shoulders(QPointF(box.left() + 0.22 * w, box.top() + 0.58 * h),
                           QPointF(box.left() + 0.78 * w, box.top() + 0.96 * h));
    // Half the height rounds the ends fully until the cap of 6 applies: a box 13 high gives
    // shoulders 4.94 high and a corner of 2.47.
    const double corner = std::min(6.0, shoulders.height() / 2);
    painter.drawRoundedRect(shoulders, corner, corner);
}

// The two figures of the brand mark, simplified: an ivory base with a foot across its lowest
// fifth, and a copper figure over it that narrows to an apex at the top.
void _paintMark(QPainter &painter, const QRectF &square)
{
    auto at = [&square](double x, double y) {
        return QPointF(square.left() + x * square.width(), square.top() + y * square.height());
    };
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::ivory());
    const QPointF base[] = {at(0.08, 0.8),
                            at(0.62, 0.38),
                            at(0.62, 0.8),
                            at(0.92, 0.8),
                            at(0.92, 1.0),
                            at(0.08, 1.0)};
    painter.drawPolygon(base, 6);
    painter.setBrush(Palette::copper());
    // The copper figure ends at 0.74 and the foot begins at 0.8, so a strip of the ivory base
    // shows between them.
    const QPointF apex[] = {at(0.5, 0.0), at(0.86, 0.74), at(0.14, 0.74)};
    painter.drawPolygon(apex, 3);
}

} // namespace

Glyph fileGlyphStandIn(double size, FileKind kind, std::optional<Tint> tint)
{
    return {u"file:"_s + fileKindText(kind),
            size,
            0,
            tint,
            [kind](QPainter &painter, const QRectF &box, const QColor &color) {
                _paintFile(painter, box, color, kind);
            }};
}

Glyph checkGlyphStandIn(double size, bool twin, std::optional<Tint> tint)
{
    // At size 14 the twin is 18.9 wide and its second tick moves right by about 4.16. In a box 14
    // high that tick ends near 15.6, inside the width.
    const double width = twin ? twinWidth * size : size;
    return {twin ? u"check:twin"_s : u"check"_s,
            size,
            width,
            tint,
            [twin](QPainter &painter, const QRectF &box, const QColor &color) {
                _paintTick(painter, box, 0, color);
                if (twin) {
                    _paintTick(painter, box, twinShift * box.width(), color);
                }
            }};
}

Glyph redoGlyphStandIn(std::optional<Tint> tint)
{
    return {u"redo"_s, 14, 0, tint, &_paintRedo};
}

Glyph personGlyphStandIn()
{
    return {u"person"_s, 13, 0, Tint::fixedColor(personColor), &_paintPerson};
}

ModelAvatarStandIn::ModelAvatarStandIn(bool live, QWidget *parent)
    : QWidget(parent)
    , _live(live)
{
    setFixedSize(diameter, diameter);
    // Mouse events pass through to the widget beneath, so the avatar does not block clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ModelAvatarStandIn::setLive(bool live)
{
    if (_live == live) {
        return;
    }
    _live = live;
    update();
}

void ModelAvatarStandIn::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen 1 px wide is centred on its path; half a pixel of inset keeps the whole ring inside
    // the widget.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(_live ? Palette::copper() : Palette::lineStrong(), 1));
    painter.setBrush(Palette::panel());
    painter.drawEllipse(circle);
    // The clip is set after the disc and its ring are drawn, so it cuts only the corners of the
    // mark that reach beyond the circle.
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.setClipPath(clip);
    const double offset = (diameter - markSide) / 2;
    _paintMark(painter, QRectF(offset, offset, markSide, markSide));
}

} // namespace hv
