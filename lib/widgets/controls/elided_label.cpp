/*
 * Shows a single line of text whose style comes from a function called anew for each measurement
 * and each paint, so a changed style is picked up at the next repaint. That function must not be
 * empty, as calling an empty one throws.
 */
#include "widgets/controls/elided_label.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace hv {

ElidedLabel::ElidedLabel(const QString &text, Style style, QWidget *parent)
    : QWidget(parent)
    , _text(text)
    , _style(std::move(style))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ElidedLabel::setText(const QString &text)
{
    if (_text == text) {
        return;
    }
    _text = text;
    updateGeometry();
    update();
}

void ElidedLabel::setStyle(Style style)
{
    // Two functions cannot be compared, so unlike setText() this refreshes without checking for a
    // change.
    _style = std::move(style);
    updateGeometry();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    _alignment = alignment;
    update();
}

QString ElidedLabel::shownText() const
{
    return QFontMetricsF(_style().font).elidedText(_text, Qt::ElideRight, width());
}

QSize ElidedLabel::sizeHint() const
{
    const TextStyle style = _style();
    // Rounded up, as a width of 41.2 cut to 41 would elide text that should fit.
    return {static_cast<int>(std::ceil(style.advance(_text))),
            static_cast<int>(std::ceil(style.lineBox()))};
}

QSize ElidedLabel::minimumSizeHint() const
{
    // A minimum width of zero lets a layout squeeze the label below its text's width.
    return {0, static_cast<int>(std::ceil(_style().lineBox()))};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    _style().drawLine(painter, QRectF(rect()), _text, static_cast<int>(_alignment));
}

} // namespace hv
