/*
 * Draws a clickable line whose colour follows the pointer: stateChanged moves the fade between
 * state 0 (rest) and 1 (lit), and the painter blends the two tints on each repaint. Text and inset
 * decide the size, so their setters also tell the layout.
 */
#include "widgets/controls/text_link.h"

#include <QPainter>

#include <cmath>

namespace hv {

TextLink::TextLink(const QString &text, Style style, Tint rest, Tint lit, QWidget *parent)
    : Pressable(parent)
    , _text(text)
    , _style(std::move(style))
    , _rest(rest)
    , _lit(lit)
    , _fade(this)
{
    _fade.setState(0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setPainter([this](QPainter &painter, const QRectF &box, bool, bool) {
        const QColor color = _fade.blend(
            [this](int look) { return look ? _lit.color() : _rest.color(); });
        _style().withColor(color).drawLine(painter,
                                           box.adjusted(_inset, _inset, -_inset, -_inset),
                                           _text,
                                           Qt::AlignLeft);
    });
}

void TextLink::setText(const QString &text)
{
    if (text == _text) {
        return;
    }
    _text = text;
    updateGeometry();
    update();
}

void TextLink::setInset(int inset)
{
    _inset = std::max(0, inset);
    updateGeometry();
    update();
}

QSize TextLink::sizeHint() const
{
    const TextStyle style = _style();
    // The spare pixel keeps rounding from cutting the line: an advance of 30.2 with an inset of 4
    // asks for 31 + 1 + 8 = 40.
    return {static_cast<int>(std::ceil(style.advance(_text))) + 1 + 2 * _inset,
            static_cast<int>(std::ceil(style.lineBox())) + 2 * _inset};
}

void TextLink::stateChanged()
{
    _fade.setState(hover() && active() ? 1 : 0);
    update();
}

} // namespace hv
