#pragma once

#include "widgets/controls/glyph.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace hv {

// An open chevron, one stroked polyline of three points, 1.15 px, round caps and joins: pointing
// down through (0.22, 0.38), (0.5, 0.64), (0.78, 0.38) of the box, or right through (0.38,
// 0.22), (0.64, 0.5), (0.38, 0.78).
void paintChevron(QPainter &painter, const QRectF &box, bool down, const QColor &color);
// The chevron as a glyph of `size` (9 wherever it is used).
[[nodiscard]] Glyph chevronGlyph(bool down, double size = 9, std::optional<Tint> tint = {});

} // namespace hv
