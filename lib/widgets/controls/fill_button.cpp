/*
 * A labelled button that derives one look from its press, hover and enabled state and fades its
 * fill between looks. State changes give the fade its new look; painting takes the blended colour
 * from it. The action is stored apart from the tap handler, so disabling the button does not lose
 * it.
 */
#include "widgets/controls/fill_button.h"

#include "workbench/palette.h"
#include "workbench/type.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace hv {

namespace {

TextStyle _labelStyle()
{
    TextStyle style = Type::title().withSize(12.5).withWeight(600).withLineHeight(1.0);
    style.font.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
    return style;
}

// Takes Look as an int, the form in which the fade holds its states. The cases must keep matching
// the enum's values; rest falls to the default.
QColor _fillOf(int look)
{
    switch (look) {
    case 1: {
        QColor color = Palette::copper();
        color.setAlphaF(0.92F);
        return color;
    }
    case 2:
        return Palette::copperDeep();
    case 3:
        return Palette::panelLift();
    default:
        return Palette::copper();
    }
}

} // namespace

FillButton::FillButton(const QString &label, QWidget *parent)
    : Pressable(parent)
    , _label(label)
    , _fade(this)
{
    setFixedHeight(buttonHeight);
    // Gives the fade its starting look before the first paint.
    _fade.setState(static_cast<int>(_look()));
}

void FillButton::setLabel(const QString &label)
{
    if (_label == label) {
        return;
    }
    _label = label;
    updateGeometry();
    update();
}

void FillButton::setAction(std::function<void()> action)
{
    _action = std::move(action);
    _wire();
}

void FillButton::setButtonEnabled(bool enabled)
{
    // Comes first, because _wire() reads the enabled state.
    setTapEnabled(enabled);
    _wire();
}

void FillButton::_wire()
{
    // The action is handed on only while enabled.
    setOnTap(tapEnabled() ? _action : std::function<void()>());
}

QSize FillButton::sizeHint() const
{
    // A label 40.3 px wide takes 41 px plus the inset on both sides.
    return {static_cast<int>(std::ceil(_labelStyle().advance(_label))) + 2 * inset, buttonHeight};
}

// The order of the tests is the priority: disabled wins over down, and down over hover.
FillButton::Look FillButton::_look() const
{
    if (!tapEnabled()) {
        return Look::disabled;
    }
    if (down()) {
        return Look::down;
    }
    if (hover()) {
        return Look::hover;
    }
    return Look::rest;
}

// The colour of the current look itself, not the blend shown during a fade.
QColor FillButton::fillColor() const
{
    return _fillOf(static_cast<int>(_look()));
}

void FillButton::stateChanged()
{
    _fade.setState(static_cast<int>(_look()));
    update();
}

void FillButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(box, _fade.blend(_fillOf));
    // The label's colour switches at once; the fade covers the fill alone.
    const TextStyle style = _labelStyle().withColor(tapEnabled() ? Palette::onAccent()
                                                                 : Palette::mute());
    style.drawLine(painter, QRectF(rect()).adjusted(inset, 0, -inset, 0), _label, Qt::AlignHCenter);
}

} // namespace hv
