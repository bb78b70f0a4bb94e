/*
 * Draws a centred glyph and label over an outlined box, with colours that follow the pointer.
 * Pressable reports a change of hover or press through stateChanged, _look turns it into one state
 * number, and the fade takes that as its target. Painting then asks the fade to blend the fill,
 * border and ink functions, so the three move together.
 */
#include "widgets/controls/outline_bar_button.h"

#include "widgets/controls/rounded_box.h"
#include "workbench/type.h"

#include <QPainter>

#include <cmath>

namespace hv {

namespace {

TextStyle _barLabelStyle()
{
    return Type::row().withSize(13).withWeight(500).withLineHeight(1.0);
}

// Lifted and pressed share this border; the fill tells them apart.
QColor _borderOf(int look)
{
    if (look == rest) {
        return Palette::lineStrong();
    }
    QColor color = Palette::mist();
    color.setAlphaF(0.4F);
    return color;
}

QColor _inkOf(int look)
{
    return look == rest ? Palette::mist() : Palette::ivory();
}

} // namespace

OutlineBarButton::OutlineBarButton(const QString &label, Glyph glyph, QWidget *parent)
    : Pressable(parent)
    , _label(label)
    , _glyph(std::move(glyph))
    , _fade(this)
{
    setFixedHeight(buttonHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _fade.setState(_look());
}

void OutlineBarButton::setLabel(const QString &label)
{
    if (_label == label) {
        return;
    }
    _label = label;
    update();
}

QSize OutlineBarButton::sizeHint() const
{
    // A label 60.2 px wide gives 11 + 8 + 60.2 = 79.2, rounded up to 80, plus 24 for the sides:
    // 104.
    const double content = 11 + glyphGap + _barLabelStyle().advance(_label);
    return {static_cast<int>(std::ceil(content)) + 24, buttonHeight};
}

int OutlineBarButton::_look() const
{
    // Down is tested first because a pressed button is hovered too.
    if (down()) {
        return pressed;
    }
    return hover() ? lifted : rest;
}

void OutlineBarButton::stateChanged()
{
    _fade.setState(_look());
    update();
}

void OutlineBarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // In nine pieces: the stroked outline of a bar this wide would wake the raster engine's
    // thread pool at every paint.
    RoundedBox{radius, _fade.blend(controlFillOf), _fade.blend(_borderOf)}.paint(painter,
                                                                                 QRectF(rect()));

    const QColor ink = _fade.blend(_inkOf);
    const TextStyle style = _barLabelStyle().withColor(ink);
    // At a width of 200 the box is 199 and the label gets at most 159, which leaves 10.5 px free
    // on both sides of the glyph and label.
    const double labelWidth = std::min(style.advance(_label), box.width() - 40);
    const double content = 11 + glyphGap + labelWidth;
    const double left = box.center().x() - content / 2;
    // The size is set on a copy, so the stored glyph keeps its own.
    Glyph glyph = _glyph;
    glyph.size = 11;
    glyph.draw(painter, QRectF(left, 0, 11, buttonHeight), ink);
    style.drawLine(painter,
                   QRectF(left + 11 + glyphGap, 0, labelWidth + 1, buttonHeight),
                   _label,
                   Qt::AlignLeft);
}

} // namespace hv
