#pragma once

#include <QColor>
#include <QRect>
#include <QRgb>

class QPainter;

namespace hv {

// A card over the window: all of `whole` dimmed by `barrier`, then `card` as a panel with corners
// of `radius` and a 1 px `edge`.
void paintBarrierCard(QPainter &painter,
                      const QRect &whole,
                      const QRect &card,
                      double radius,
                      QRgb barrier,
                      const QColor &edge);

} // namespace hv
