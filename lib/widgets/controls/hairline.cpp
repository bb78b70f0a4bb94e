#include "widgets/controls/hairline.h"

#include "workbench/palette.h"

#include <QPainter>

namespace hv {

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
    painter.fillRect(rect(), Palette::line());
}

} // namespace hv
