/*
 * Wraps and draws text without keeping the lines: heightForWidth and paintEvent both run _layout,
 * so the height asked for and the lines drawn follow the same breaks. _layout adds up line boxes
 * and hands each line to an optional callback, which painting uses and measuring leaves out.
 */
#include "widgets/controls/wrap_text.h"

#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace hv {

WrapText::WrapText(const QString &text, Style style, QWidget *parent)
    : QWidget(parent)
    , _text(text)
    , _style(std::move(style))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Qt layouts ask for heightForWidth when the size policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrapText::setText(const QString &text)
{
    if (text == _text) {
        return;
    }
    _text = text;
    updateGeometry();
    update();
}

void WrapText::setStyle(Style style)
{
    _style = std::move(style);
    updateGeometry();
    update();
}

double WrapText::_layout(double width,
                         const std::function<void(qsizetype, qsizetype, double)> &line) const
{
    const TextStyle style = _style();
    double top = 0;
    const QStringList paragraphs = _text.split(u'\n');
    // Where the paragraph starts in _text, which turns positions in the paragraph into positions
    // in the whole text. In "ab\ncd" the second paragraph starts at 3, the break counted.
    qsizetype offset = 0;
    for (const QString &paragraph : paragraphs) {
        QTextLayout layout(paragraph, style.font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine piece = layout.createLine(); piece.isValid(); piece = layout.createLine()) {
            // The width has to be set before the line's range is read, since it decides where the
            // line ends.
            piece.setLineWidth(std::max(1.0, width));
            if (line) {
                line(offset + piece.textStart(), piece.textLength(), top);
            }
            top += style.lineBox();
            any = true;
        }
        layout.endLayout();
        // A paragraph that yields no line still takes up the height of one.
        if (!any) {
            top += style.lineBox();
        }
        offset += paragraph.size() + 1;
    }
    return top;
}

int WrapText::heightForWidth(int width) const
{
    return static_cast<int>(std::ceil(_layout(width, {})));
}

QSize WrapText::sizeHint() const
{
    const TextStyle style = _style();
    const int width = static_cast<int>(std::ceil(style.advance(_text)));
    // Text 900 px wide asks for 480 px and the height it wraps to there.
    return {std::min(width, 480), heightForWidth(std::min(width, 480))};
}

QSize WrapText::minimumSizeHint() const
{
    return {0, static_cast<int>(std::ceil(_style().lineBox()))};
}

void WrapText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const TextStyle style = _style();
    painter.setFont(style.font);
    painter.setPen(style.color);
    _layout(width(), [&](qsizetype start, qsizetype length, double top) {
        QString piece = _text.mid(start, length);
        while (!piece.isEmpty() && piece.back().isSpace()) {
            piece.chop(1); // the space a line breaks at takes no room
        }
        style.drawLine(painter, QRectF(0, top, width(), style.lineBox()), piece, Qt::AlignLeft);
    });
}

} // namespace hv
