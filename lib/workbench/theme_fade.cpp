/*
 * Moves the palette to the light or dark tone, at once or in steps. toward sets the target and
 * starts the fade, each tick runs _step, and settled follows at the end.
 */
#include "workbench/theme_fade.h"

#include <QApplication>
#include <QWidget>

namespace hv {

ThemeFade::ThemeFade(QObject *parent)
    : QObject(parent)
    , _fade(duration, QEasingCurve(QEasingCurve::Linear), this)
{
    connect(&_fade, &Animation::ticked, this, &ThemeFade::_step);
    connect(&_fade, &Animation::finished, this, &ThemeFade::settled);
}

void ThemeFade::toward(bool light)
{
    const Palette::Tone &target = light ? Palette::light : Palette::dark;
    if (!_live || AnimationClock::reduceMotion()) {
        _fade.stop();
        _to = target;
        Palette::setTone(target);
        for (QWidget *window : QApplication::topLevelWidgets()) {
            window->update();
        }
        Q_EMIT settled();
        return;
    }
    if (_fade.running() && _to == target) {
        return;
    }
    // Starts from the tone now showing, so a switch reversed midway continues from the blended
    // colours without a jump.
    _from = Palette::tone();
    _to = target;
    _fade.start();
}

void ThemeFade::_step()
{
    Palette::setTone(_fade.running() ? Palette::blend(_from, _to, _fade.value()) : _to);
    for (QWidget *window : QApplication::topLevelWidgets()) {
        window->update();
    }
}

} // namespace hv
