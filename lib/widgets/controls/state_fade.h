#pragma once

#include "workbench/animation_clock.h"

#include <QColor>

#include <chrono>
#include <functional>

class QWidget;

namespace hv {

// The 80 ms colour change of a control between the looks of two of its states. The looks are
// asked for at paint time (colourOf reads the palette), so a fade never keeps a colour.
class StateFade final
{
public:
    static constexpr std::chrono::milliseconds controlFade{80};

    // Repaints `owner` on every step.
    explicit StateFade(QWidget *owner, std::chrono::milliseconds duration = controlFade);

    // The control entered `state`; the first call sets it without a fade.
    void setState(int state);
    [[nodiscard]] int state() const { return _state; }
    // The colour of the moment: colourOf(previous) blended into colourOf(current).
    [[nodiscard]] QColor blend(const std::function<QColor(int state)> &colourOf) const;
    [[nodiscard]] bool fading() const { return _fade.running(); }

private:
    Animation _fade;
    int _previous = -1;
    int _state = -1;
};

// The states of a control that follows the pointer, as a StateFade's states: at rest, lifted
// under the pointer, pressed, or marked as the current one.
enum ControlLook : int { rest, lifted, pressed, marked };

// The fill of a pressable control by its look: the hover wash while lifted, the press wash while
// pressed, none at rest or marked.
[[nodiscard]] QColor controlFillOf(int look);

// Channel by channel, alpha included; t = 0 gives `a`.
[[nodiscard]] QColor mixColors(const QColor &a, const QColor &b, double t);

} // namespace hv
