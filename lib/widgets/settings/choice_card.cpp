/*
 * Paints a selectable card with a dot, a title and a subtitle. Pointer changes and setSelected()
 * both end in stateChanged(), which picks one look for the fade and asks for a repaint;
 * paintEvent() then draws the card's shape first and its contents over it. The size hint and the
 * painting share the same text styles, so the fixed height fits both lines.
 */
#include "widgets/settings/choice_card.h"

#include "workbench/palette.h"
#include "workbench/type.h"

#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cmath>

namespace hv {

namespace {

constexpr std::chrono::milliseconds cardFade{120};

// These values are the fade's states and come back to _cardFill() as plain numbers.
enum CardLook { plain, hovered, chosen, pressedDown };

TextStyle _cardTitle()
{
    return Type::caption().withSize(13.5).withWeight(600).withColor(Palette::ivory());
}

// The fill of a card in a look; none is transparent.
QColor _cardFill(int look)
{
    switch (look) {
    case pressedDown:
        return Palette::press();
    case chosen:
        return Palette::panelLift();
    case hovered:
        return Palette::hover();
    default:
        return Qt::transparent;
    }
}

} // namespace

TextStyle ChoiceCard::subtitleStyle()
{
    return Type::caption().withLineHeight(1.2);
}

ChoiceCard::ChoiceCard(const QString &title, const QString &subtitle, QWidget *parent)
    : Pressable(parent)
    , _title(title)
    , _subtitle(subtitle)
    , _fade(this, cardFade)
{
    _fade.setState(plain);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ChoiceCard::setSelected(bool selected)
{
    if (selected == _selected) {
        return;
    }
    _selected = selected;
    // Nothing else reports a change of selection, so it is passed on here by hand.
    stateChanged();
}

QSize ChoiceCard::sizeHint() const
{
    const double height = 2 * inset + _cardTitle().lineBox() + subtitleGap
                          + subtitleStyle().lineBox();
    return {200, static_cast<int>(std::ceil(height))};
}

QSize ChoiceCard::minimumSizeHint() const
{
    return {120, sizeHint().height()};
}

void ChoiceCard::stateChanged()
{
    // Pressed beats chosen and chosen beats hovered, so a chosen card doesn't change under the
    // pointer until it is pressed.
    _fade.setState(down() ? pressedDown : _selected ? chosen : hover() ? hovered : plain);
    update();
}

void ChoiceCard::paintCard(QPainter &painter) const
{
    QPainterPath shape;
    // Half a pixel inward puts the 1 pixel outline on whole pixels: at a width of 200 it runs from
    // 0.5 to 199.5 and its stroke covers 0 to 200.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, _fade.blend(&_cardFill));
    painter.setPen(QPen(Palette::line(), 1));
    painter.drawPath(shape);
}

void ChoiceCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintCard(painter);

    const TextStyle title = _cardTitle();
    const TextStyle subtitle = subtitleStyle();
    const double textTop = inset;
    // Shrunk by the ring's width, as the pen is centred on the outline, and centred on the title
    // line alone.
    const QRectF dotBox(inset + ring / 2,
                        textTop + (title.lineBox() - dot) / 2 + ring / 2,
                        dot - ring,
                        dot - ring);
    // The dot switches at once; only the card's fill fades.
    painter.setPen(QPen(_selected ? Palette::copper() : Palette::mute(), ring));
    painter.setBrush(_selected ? QBrush(Palette::copper()) : QBrush(Qt::NoBrush));
    painter.drawEllipse(dotBox);

    const double left = inset + dot + dotGap;
    const double width = this->width() - left - inset;
    title.drawLine(painter, QRectF(left, textTop, width, title.lineBox()), _title, Qt::AlignLeft);
    subtitle
        .drawLine(painter,
                  QRectF(left, textTop + title.lineBox() + subtitleGap, width, subtitle.lineBox()),
                  _subtitle,
                  Qt::AlignLeft);
}

} // namespace hv
