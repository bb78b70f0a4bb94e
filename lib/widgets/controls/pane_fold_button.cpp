/*
 * Shows a side-dependent panel glyph whose colour follows the pointer: Pressable calls
 * stateChanged, which moves the fade, and painting reads the blended colour back.
 */
#include "widgets/controls/pane_fold_button.h"

#include "widgets/controls/glyphs.h"

#include <QPainter>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

QColor _colourOf(int look)
{
    return look == lifted ? Palette::ivory() : Palette::mute();
}

} // namespace

PaneFoldButton::PaneFoldButton(PaneSide side,
                               const QString &tooltip,
                               std::function<void()> action,
                               QWidget *parent)
    : Pressable(parent)
    , _side(side)
    , _fade(this)
{
    setObjectName(side == PaneSide::left ? u"PaneFoldButton.left"_s : u"PaneFoldButton.right"_s);
    setFixedSize(buttonWidth, buttonHeight);
    setToolTip(tooltip);
    // An empty action leaves the button inert, though it still brightens on hover.
    setOnTap(std::move(action));
    _fade.setState(_look());
}

QColor PaneFoldButton::glyphColor() const
{
    // Painting uses this same value, so a caller sees the colour that is drawn.
    return _fade.blend(_colourOf);
}

int PaneFoldButton::_look() const
{
    // Hover and press give one look, so the colour function has two cases to tell apart.
    return hover() || down() ? lifted : rest;
}

void PaneFoldButton::stateChanged()
{
    _fade.setState(_look());
    update();
}

void PaneFoldButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    panelGlyph(_side == PaneSide::left).draw(painter, QRectF(rect()), glyphColor());
}

} // namespace hv
