/*
 * Paints three dots whose opacities come from one looping animation. Showing the widget starts the
 * wave, hiding it stops it, and a change of the motion preference switches between waving and
 * standing still.
 */
#include "widgets/controls/thinking_dots.h"

#include "workbench/palette.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace hv {

ThinkingDots::ThinkingDots(double dotSize, QWidget *parent)
    : QWidget(parent)
    , _dot(dotSize)
    , _wave(cycle, QEasingCurve(QEasingCurve::Linear), this)
{
    // At the default size this is 3 * 5 + 2 * 4 = 23 px by 5 px.
    setFixedSize(static_cast<int>(std::ceil(3 * dotSize + 2 * gap)),
                 static_cast<int>(std::ceil(dotSize)));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _wave.setFollowsMotionPreference(false);
    connect(&_wave, &Animation::ticked, this, qOverload<>(&QWidget::update));
    connect(&AnimationClock::motion(), &MotionNotifier::changed, this, [this] {
        // Hidden dots need nothing here, as showEvent reads the preference again.
        if (isVisible()) {
            _followMotion();
        }
    });
}

std::array<double, 3> ThinkingDots::opacitiesAt(double t)
{
    std::array<double, 3> result{};
    for (int i = 0; i < 3; ++i) {
        // std::fmod keeps the sign of its first argument: at t = 0 the second dot gets -1/3, which
        // the next step turns into 2/3.
        double p = std::fmod(t - i / 3.0, 1.0);
        if (p < 0) {
            p += 1.0;
        }
        // A raised sine between 0.18 and 1: p = 0 gives sin(-pi/2) = -1 and so 0.18, p = 0.5 gives
        // 1.
        result[static_cast<size_t>(i)] = 0.18
                                         + 0.82 * (1 + std::sin(std::numbers::pi * (2 * p - 0.5)))
                                               / 2;
    }
    return result;
}

std::array<double, 3> ThinkingDots::opacities() const
{
    if (AnimationClock::reduceMotion()) {
        return {1.0, 1.0, 1.0};
    }
    return opacitiesAt(_wave.value());
}

void ThinkingDots::_followMotion()
{
    if (AnimationClock::reduceMotion()) {
        _wave.jumpTo(0.0);
    } else if (!_wave.running()) {
        _wave.start(0.0, 1.0, Animation::Repeat::loop);
    }
    update();
}

void ThinkingDots::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _followMotion();
}

void ThinkingDots::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _wave.stop();
}

void ThinkingDots::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::copper());
    const std::array<double, 3> shown = opacities();
    for (int i = 0; i < 3; ++i) {
        painter.setOpacity(shown[static_cast<size_t>(i)]);
        painter.drawEllipse(QRectF(i * (_dot + gap), 0, _dot, _dot));
    }
}

} // namespace hv
