#include "widgets/controls/wrapped_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace hv {

WrappedText::WrappedText(const QString &text, Style style, QWidget *parent)
    : QWidget(parent)
    , _text(text)
    , _style(std::move(style))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappedText::setText(const QString &text)
{
    if (text == _text) {
        return;
    }
    _text = text;
    updateGeometry();
    update();
}

void WrappedText::setStyle(Style style)
{
    _style = std::move(style);
    updateGeometry();
    update();
}

void WrappedText::setMaxLines(int lines)
{
    _maxLines = std::max(0, lines);
    updateGeometry();
    update();
}

QStringList WrappedText::linesAt(double width) const
{
    const TextStyle style = _style();
    QStringList lines;
    const QStringList paragraphs = _text.split(u'\n');
    for (const QString &paragraph : paragraphs) {
        QTextLayout layout(paragraph, style.font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(1.0, width));
            lines.append(paragraph.mid(line.textStart(), line.textLength()).trimmed());
            any = true;
        }
        layout.endLayout();
        if (!any) {
            lines.append(QString());
        }
    }
    if (_maxLines > 0 && lines.size() > _maxLines) {
        QString last = lines[_maxLines - 1];
        for (qsizetype i = _maxLines; i < lines.size(); ++i) {
            last += u' ' + lines[i];
        }
        lines = lines.mid(0, _maxLines);
        lines.last() = QFontMetricsF(style.font).elidedText(last, Qt::ElideRight, width);
    }
    return lines;
}

int WrappedText::heightForWidth(int width) const
{
    return static_cast<int>(std::ceil(linesAt(width).size() * _style().lineBox()));
}

QSize WrappedText::sizeHint() const
{
    const TextStyle style = _style();
    const int width = static_cast<int>(std::ceil(style.advance(_text)));
    return {width, heightForWidth(std::max(width, 1))};
}

QSize WrappedText::minimumSizeHint() const
{
    return {0, static_cast<int>(std::ceil(_style().lineBox()))};
}

void WrappedText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TextStyle style = _style();
    double y = 0;
    for (const QString &line : linesAt(width())) {
        style.drawLine(painter, QRectF(0, y, width(), style.lineBox()), line, Qt::AlignLeft);
        y += style.lineBox();
    }
}

} // namespace hv
