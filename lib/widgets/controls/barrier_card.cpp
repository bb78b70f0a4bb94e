/*
 * Paints back to front, so the order matters: the barrier, the card's fill, then its edge.
 */
#include "widgets/controls/barrier_card.h"

#include "workbench/palette.h"

#include <QPainter>
#include <QPainterPath>

namespace hv {

void paintBarrierCard(QPainter &painter,
                      const QRect &whole,
                      const QRect &card,
                      double radius,
                      QRgb barrier,
                      const QColor &edge)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // fromRgba keeps the alpha; a QColor built straight from a QRgb would be opaque.
    painter.fillRect(whole, QColor::fromRgba(barrier));
    QPainterPath shape;
    // Half a pixel inwards, the 1 px edge covers whole pixels inside the card.
    shape.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, Palette::panel());
    painter.setPen(QPen(edge, 1));
    painter.drawPath(shape);
}

} // namespace hv
