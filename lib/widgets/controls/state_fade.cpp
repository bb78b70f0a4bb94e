/*
 * Turns a control's state changes into a colour for the moment: setState remembers the state being
 * left and starts the animation, whose ticks repaint the owner, and the owner's painter then calls
 * blend to mix the two looks.
 */
#include "widgets/controls/state_fade.h"

#include "workbench/palette.h"

#include <QWidget>

#include <algorithm>

namespace hv {

StateFade::StateFade(QWidget *owner, std::chrono::milliseconds duration)
    : _fade(duration, QEasingCurve(QEasingCurve::Linear), owner)
{
    QObject::connect(&_fade, &Animation::ticked, owner, [owner] { owner->update(); });
}

void StateFade::setState(int state)
{
    if (state == _state) {
        return;
    }
    // -1 stands for no state yet, so there is no look to fade from.
    if (_state < 0) {
        _state = state;
        _previous = state;
        _fade.jumpTo(1.0);
        return;
    }
    _previous = _state;
    _state = state;
    _fade.start();
}

QColor StateFade::blend(const std::function<QColor(int state)> &colourOf) const
{
    const QColor now = colourOf(_state);
    if (!_fade.running() || _previous == _state) {
        return now;
    }
    return mixColors(colourOf(_previous), now, _fade.value());
}

QColor mixColors(const QColor &a, const QColor &b, double t)
{
    // Out of range values give an end colour. For a channel going from 0.2 to 0.6, t = 0.25 gives
    // 0.3.
    t = std::clamp(t, 0.0, 1.0);
    const auto channel = [t](float x, float y) { return x + (y - x) * static_cast<float>(t); };
    return QColor::fromRgbF(channel(a.redF(), b.redF()),
                            channel(a.greenF(), b.greenF()),
                            channel(a.blueF(), b.blueF()),
                            channel(a.alphaF(), b.alphaF()));
}

QColor controlFillOf(int look)
{
    switch (look) {
    case lifted:
        return Palette::hover();
    case pressed:
        return Palette::press();
    default:
        return Qt::transparent;
    }
}

} // namespace hv
