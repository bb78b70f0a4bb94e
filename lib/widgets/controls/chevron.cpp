/*
 * Strokes a chevron from points given as fractions of a box, directly or wrapped as a Glyph that
 * calls the same painting code later.
 */
#include "widgets/controls/chevron.h"

#include <QPainter>
#include <QPen>
#include <QPolygonF>

using namespace Qt::StringLiterals;

namespace hv {

void paintChevron(QPainter &painter, const QRectF &box, bool down, const QColor &color)
{
    // In a 9 x 9 box at the origin, (0.5, 0.64) lands on (4.5, 5.76).
    const auto at = [&box](double x, double y) {
        return QPointF(box.left() + x * box.width(), box.top() + y * box.height());
    };
    QPolygonF line;
    if (down) {
        line << at(0.22, 0.38) << at(0.5, 0.64) << at(0.78, 0.38);
    } else {
        line << at(0.38, 0.22) << at(0.64, 0.5) << at(0.38, 0.78);
    }
    QPen pen(color, 1.15, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(line);
}

Glyph chevronGlyph(bool down, double size, std::optional<Tint> tint)
{
    Glyph glyph;
    glyph.key = down ? u"chevron-down"_s : u"chevron-right"_s;
    glyph.size = size;
    glyph.tint = tint;
    // The direction is captured by value, because the glyph outlives this call.
    glyph.paint = [down](QPainter &painter, const QRectF &box, const QColor &color) {
        paintChevron(painter, box, down, color);
    };
    return glyph;
}

} // namespace hv
