#include "widgets/controls/glyph_paint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace hv {

GlyphPaint::Grid::Grid(QPainter &painter, const QRectF &box)
    : _painter(painter)
{
    _painter.save();
    _painter.translate(box.topLeft());
    _painter.scale(box.width() / 24.0, box.height() / 24.0);
}

GlyphPaint::Grid::~Grid()
{
    _painter.restore();
}

void GlyphPaint::arcTo(QPainterPath &path, double radius, bool large, bool clockwise, QPointF end)
{
    const QPointF start = path.currentPosition();
    const QPointF chord = end - start;
    const double length = std::hypot(chord.x(), chord.y());
    if (length < 1e-9) {
        return;
    }
    const double half = length / 2;
    const double r = std::max(radius, half);
    const double rise = std::sqrt(std::max(0.0, r * r - half * half));
    const QPointF normal(-chord.y() / length, chord.x() / length);
    // Of the two circles through both points, the large clockwise arc and the small
    // counter-clockwise one share the centre on the normal's side.
    const double side = large != clockwise ? 1.0 : -1.0;
    const QPointF centre = (start + end) / 2 + normal * (side * rise);

    // Angles with y pointing down: growing angles turn clockwise on screen.
    const double from = std::atan2(start.y() - centre.y(), start.x() - centre.x());
    const double to = std::atan2(end.y() - centre.y(), end.x() - centre.x());
    double turn = to - from;
    constexpr double full = 2 * std::numbers::pi;
    if (clockwise) {
        while (turn <= 0) {
            turn += full;
        }
    } else {
        while (turn >= 0) {
            turn -= full;
        }
    }
    const double degrees = 180.0 / std::numbers::pi;
    // Qt counts angles counter-clockwise on screen.
    path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r),
               -from * degrees,
               -turn * degrees);
}

Glyph GlyphPaint::make(
    QString key, double size, std::optional<Tint> tint, Glyph::Paint paint, double width)
{
    Glyph glyph;
    glyph.key = std::move(key);
    glyph.size = size;
    glyph.width = width;
    glyph.tint = tint;
    glyph.paint = std::move(paint);
    return glyph;
}

} // namespace hv
