#pragma once

#include "workbench/animation_clock.h"
#include "workbench/palette.h"

#include <QObject>

namespace hv {

// Switches the palette's tone. Before the window is live (nothing painted yet) or when the
// desktop asks for less motion the new tone is set at once; afterwards the two tones are blended
// over 200 ms, a whole blended tone assigned at each step and every window repainted, so that
// each widget reads the colours of the moment at paint time.
class ThemeFade final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds duration{200};

    explicit ThemeFade(QObject *parent = nullptr);

    // From now on a switch fades.
    void setLive(bool live) { _live = live; }
    void toward(bool light);
    [[nodiscard]] bool fading() const { return _fade.running(); }

Q_SIGNALS:
    // The tone reached its destination: what is styled once per tone (the palettes of Qt's own
    // widgets) follows now.
    void settled();

private:
    void _step();

    Animation _fade;
    Palette::Tone _from = Palette::dark;
    Palette::Tone _to = Palette::dark;
    bool _live = false;
};

} // namespace hv
