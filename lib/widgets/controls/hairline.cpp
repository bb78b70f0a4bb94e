#include "widgets/controls/hairline.h"

#include "workbench/palette.h"

#include <QPainter>

#include <algorithm>

namespace hv {

namespace {

// The raster engine blends a fill of more than about a hundred scanlines on the thread pool, and
// starts the pool's threads to do it: a column's rule, one translucent pixel a row, would wake
// every core for a few hundred pixels. Filled in stripes of this many rows, it stays on the UI
// thread.
constexpr int stripeRows = 64;

} // namespace

Hairline::Hairline(bool vertical, QWidget *parent)
    : QWidget(parent)
    , _vertical(vertical)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (vertical) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

void Hairline::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor line = Palette::line();
    for (int top = 0; top < height(); top += stripeRows) {
        painter.fillRect(QRect(0, top, width(), std::min(stripeRows, height() - top)), line);
    }
}

} // namespace hv
