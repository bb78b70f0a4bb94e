#include "widgets/controls/text_link.h"

#include "workbench/type.h"

#include <QPainter>

#include <cmath>

namespace hv {

namespace {

enum Look { rest, lit };

TextStyle _style()
{
    return Type::caption().withSize(TextLink::textSize);
}

} // namespace

TextLink::TextLink(const QString &text, Tint rest, QWidget *parent)
    : Pressable(parent)
    , _text(text)
    , _rest(rest)
    , _fade(this)
{
    _fade.setState(Look::rest);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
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

QSize TextLink::sizeHint() const
{
    const TextStyle style = _style();
    return {static_cast<int>(std::ceil(style.advance(_text))) + 2 * space,
            static_cast<int>(std::ceil(style.lineBox())) + 2 * space};
}

QColor TextLink::textColor() const
{
    return _fade.blend([this](int look) { return look == lit ? Palette::ivory() : _rest.color(); });
}

void TextLink::stateChanged()
{
    _fade.setState(hover() && active() ? lit : Look::rest);
    update();
}

void TextLink::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    _style()
        .withColor(textColor())
        .drawLine(painter,
                  QRectF(rect()).adjusted(space, space, -space, -space),
                  _text,
                  Qt::AlignLeft);
}

} // namespace hv
