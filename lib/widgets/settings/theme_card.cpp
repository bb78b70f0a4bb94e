/*
 * Draws a choice card with a small picture of a theme above its two text lines. The card's fill
 * and border come from paintCard() of the base class, and the preview and texts are painted over
 * them from top to bottom. sizeHint() adds up the same measures that paintEvent() steps through,
 * so a change to one must be made in the other.
 */
#include "widgets/settings/theme_card.h"

#include "workbench/palette.h"
#include "workbench/type.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace hv {

ThemeCard::ThemeCard(const QString &title,
                     const QString &subtitle,
                     std::array<QRgb, 3> swatches,
                     QWidget *parent)
    : ChoiceCard(title, subtitle, parent)
    , _swatches(swatches)
{}

QSize ThemeCard::sizeHint() const
{
    const TextStyle title = Type::caption().withSize(13).withWeight(500);
    // The inset counts twice, for top and bottom; the sum is rounded up so that a fractional line
    // height is not cut off.
    const double height = 2 * inset + previewHeight + titleGap + title.lineBox() + subtitleGap
                          + subtitleStyle().lineBox();
    return {200, static_cast<int>(std::ceil(height))};
}

QSize ThemeCard::minimumSizeHint() const
{
    // Only the width may shrink, because the drawn content has a fixed height.
    return {120, sizeHint().height()};
}

void ThemeCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintCard(painter);

    // The half pixel on each side keeps the 1 px outline sharp and inside the preview's area.
    const QRectF preview(inset + 0.5, inset + 0.5, width() - 2 * inset - 1, previewHeight - 1);
    QPainterPath previewShape;
    previewShape.addRoundedRect(preview, previewRadius, previewRadius);
    painter.fillPath(previewShape, QColor::fromRgba(_swatches[0]));
    painter.setPen(QPen(Palette::line(), 1));
    painter.drawPath(previewShape);
    // The square and the bar are both centred on this line, whatever their heights.
    const double middle = inset + previewHeight / 2.0;
    const QRectF squareBox(inset + previewInset, middle - square / 2.0, square, square);
    painter.fillRect(squareBox, QColor::fromRgba(_swatches[1]));
    painter.fillRect(QRectF(squareBox.right() + barGap,
                            middle - bar.height() / 2.0,
                            bar.width(),
                            bar.height()),
                     QColor::fromRgba(_swatches[2]));

    const TextStyle title = Type::caption().withSize(13).withWeight(500).withColor(Palette::ivory());
    const TextStyle subtitle = subtitleStyle();
    const double width = this->width() - 2 * inset;
    const double titleTop = inset + previewHeight + titleGap;
    title.drawLine(painter, QRectF(inset, titleTop, width, title.lineBox()), _title, Qt::AlignLeft);
    subtitle.drawLine(painter,
                      QRectF(inset,
                             titleTop + title.lineBox() + subtitleGap,
                             width,
                             subtitle.lineBox()),
                      _subtitle,
                      Qt::AlignLeft);
}

} // namespace hv
