/*
 * Shows selectable code by handing text, layout, hit testing and drawing to _boxes, which works at
 * the width given last. setCode replaces the text, and resizing and painting lay it out at the
 * widget's width.
 */
#include "widgets/dialog/code_text.h"

#include "workbench/palette.h"
#include "workbench/type.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

namespace hv {
namespace {

constexpr int tabColumns = 4;

} // namespace

CodeText::CodeText(QWidget *parent)
    : SelectableText(parent)
{
    setObjectName(QStringLiteral("CodeText"));
    setCode({});
}

void CodeText::setCode(const QString &code)
{
    // The constructor's empty code equals _code, yet has to pass once so that _boxes gets its
    // first paragraph.
    if (code == _code && !_boxes.paragraphs().empty()) {
        _lastRelaid = 0;
        return;
    }
    _code = code;
    const TextStyle style = Type::mono();
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(tabColumns * QFontMetricsF(style.font).horizontalAdvance(u' '));
    const qsizetype first = _boxes.setText(_code, style.font, option, style.lineBox());
    // `first` is where the new layout begins: 10 paragraphs with first = 8 count as 2.
    _lastRelaid = static_cast<qsizetype>(_boxes.paragraphs().size()) - first;
    setSelection(selectionStart(), selectionEnd());
    update();
}

double CodeText::heightAt(double width)
{
    return _boxes.layout(width);
}

qsizetype CodeText::offsetAt(QPointF point) const
{
    return _boxes.offsetAt(point);
}

void CodeText::resizeEvent(QResizeEvent *event)
{
    SelectableText::resizeEvent(event);
    _boxes.layout(width());
}

void CodeText::paintEvent(QPaintEvent *event)
{
    // setCode may have changed the text since the last resize.
    _boxes.layout(width());
    QPainter painter(this);
    painter.setPen(Type::mono().color);
    _boxes.draw(painter,
                QRectF(event->rect()),
                selectionStart(),
                selectionEnd(),
                Palette::selection());
}

} // namespace hv
