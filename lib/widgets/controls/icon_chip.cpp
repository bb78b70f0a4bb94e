/*
 * Draws a square button with a glyph, where the pointer state and the selected flag reduce to one
 * look. stateChanged() passes that look to the fade and repaints, and paintEvent() lays the
 * blended fill under the glyph.
 */
#include "widgets/controls/icon_chip.h"

#include <QPainter>
#include <QPainterPath>

namespace hv {

IconChip::IconChip(Glyph glyph, QWidget *parent)
    : Pressable(parent)
    , _glyph(std::move(glyph))
    , _fade(this)
{
    setFixedSize(side, side);
    _fade.setState(_look());
}

void IconChip::setGlyph(Glyph glyph)
{
    if (_glyph.sameLook(glyph)) {
        return;
    }
    _glyph = std::move(glyph);
    update();
}

void IconChip::setSelected(bool selected)
{
    if (_selected == selected) {
        return;
    }
    _selected = selected;
    stateChanged();
}

void IconChip::setGlyphFallback(Tint tint)
{
    if (_fallback == tint) {
        return;
    }
    _fallback = tint;
    update();
}

// The order matters: a press shows even on a selected chip, and a selected chip stays lifted once
// the pointer leaves.
int IconChip::_look() const
{
    if (down()) {
        return pressed;
    }
    if (hover() || _selected) {
        return lifted;
    }
    return rest;
}

void IconChip::stateChanged()
{
    _fade.setState(_look());
    update();
}

void IconChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(box, _fade.blend(controlFillOf));
    _glyph.draw(painter, QRectF(rect()), _fallback.color());
}

} // namespace hv
