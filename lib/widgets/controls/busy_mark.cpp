/*
 * Draws a dot whose opacity follows a back-and-forth pulse. The pulse starts when the widget is
 * shown and stops when it is hidden, so a hidden mark asks for no repaints; in between, each tick
 * schedules one.
 */
#include "widgets/controls/busy_mark.h"

#include "workbench/palette.h"

#include <QPainter>

#include <cmath>

namespace hv {

BusyMark::BusyMark(double diameter, QWidget *parent)
    : QWidget(parent)
    , _diameter(diameter)
    , _pulse(half, Animation::easeInOut(), this)
{
    // Rounded up so that a fractional diameter fits: 6.5 gives a 7 px side.
    const int side = static_cast<int>(std::ceil(diameter));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _pulse.setFollowsMotionPreference(false);
    connect(&_pulse, &Animation::ticked, this, qOverload<>(&QWidget::update));
}

double BusyMark::opacity() const
{
    // A pulse value of 0.5 gives 0.64.
    return 0.28 + 0.72 * _pulse.value();
}

void BusyMark::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A second show event while the pulse runs must not restart it, or the dot would jump.
    if (!_pulse.running()) {
        _pulse.start(0.0, 1.0, Animation::Repeat::pingPong);
    }
}

void BusyMark::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _pulse.stop();
}

void BusyMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::copper());
    painter.setOpacity(opacity());
    painter.drawEllipse(QRectF(0, 0, _diameter, _diameter));
}

} // namespace hv
