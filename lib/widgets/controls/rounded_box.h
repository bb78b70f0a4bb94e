#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace hv {

// A rounded rectangle as the cards, bubbles and frames draw it: filled, bordered 1 px on its edge
// and, when asked, the four corners outside the curve painted in the colour behind it.
//
// The raster engine rasterises an antialiased path whole at every paint, whatever the clip, and
// hands a tall one's spans to the thread pool: a card as tall as a long file cost a third of a
// millisecond to repaint a few lines of it. So a box on whole pixels is drawn in nine pieces from
// a small picture made once per look: the corners copied, the edges stretched from a one-pixel
// slice, the middle filled flat. Its cost no longer grows with its size, and the pixels are the
// ones the path gives. A box off the pixel grid, too small for its corners, or under a transform
// other than a whole-pixel shift is drawn as a path.
struct RoundedBox
{
    double radius = 0;
    QColor fill = Qt::transparent;
    // Drawn on the box's outermost pixels (the path at half a pixel inside); transparent for none.
    QColor border = Qt::transparent;
    // What the corners outside the curve are painted with; transparent leaves them untouched.
    QColor outside = Qt::transparent;

    void paint(QPainter &painter, const QRectF &box) const;
    // The same drawing as one path, at any size and position.
    void paintAsPath(QPainter &painter, const QRectF &box) const;
};

} // namespace hv
