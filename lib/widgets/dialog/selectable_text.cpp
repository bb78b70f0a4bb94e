/*
 * Keeps a selection range for a text widget, and lays out, hit-tests and paints text split at line
 * breaks into paragraphs, one `QTextLayout` for each. `setText` replaces paragraphs from the first
 * difference on and marks them dirty; `layout` then breaks them into lines and gives each its top.
 * Measuring, finding an offset and drawing read those stored lines, so they need `layout` to have
 * run after a change. Offsets count characters of the whole text, with one for each line break.
 */
#include "widgets/dialog/selectable_text.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace hv {

SelectableText::SelectableText(QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::IBeamCursor);
    // A click on the text leaves the keyboard focus where it is.
    setFocusPolicy(Qt::NoFocus);
}

void SelectableText::setSelection(qsizetype start, qsizetype end)
{
    const qsizetype length = shownText().size();
    start = std::clamp<qsizetype>(start, 0, length);
    // The end is clamped to no less than the start, so a reversed range such as (5, 2) becomes (5,
    // 5), which is empty, and is not swapped.
    end = std::clamp<qsizetype>(end, start, length);
    // Every empty range is stored as (0, 0), so moving an empty selection about causes no repaint.
    if (start == end) {
        start = 0;
        end = 0;
    }
    if (start == _start && end == _end) {
        return;
    }
    _start = start;
    _end = end;
    update();
}

// Returns the index of the first paragraph built anew, or the paragraph count if all were kept.
// Going from "a\nb" to "a\nbc" keeps the layout of "a" and returns 1.
qsizetype LineBoxes::setText(const QString &text,
                             const QFont &font,
                             const QTextOption &option,
                             double lineBox,
                             const QList<QList<QTextLayout::FormatRange>> &formats)
{
    // Has to be worked out before the members below are overwritten with the new look.
    const bool sameLook = font == _font && lineBox == _lineBox
                          && option.wrapMode() == _option.wrapMode()
                          && option.tabStopDistance() == _option.tabStopDistance();
    _font = font;
    _option = option;
    _lineBox = lineBox;
    size_t index = 0;
    qsizetype start = 0;
    qsizetype firstNew = -1;
    const QStringView all(text);
    qsizetype from = 0;
    while (true) {
        const qsizetype cut = all.indexOf(u'\n', from);
        const QStringView piece = all.sliced(from, (cut < 0 ? all.size() : cut) - from);
        // Only an unbroken run from the start is kept: after the first difference later paragraphs
        // are rebuilt even if their text is equal. Formats are not compared, so passing some
        // rebuilds everything.
        const bool keep = sameLook && formats.isEmpty() && index < _paragraphs.size()
                          && firstNew < 0 && _paragraphs[index].text == piece;
        if (!keep) {
            if (firstNew < 0) {
                firstNew = static_cast<qsizetype>(index);
            }
            if (index >= _paragraphs.size()) {
                _paragraphs.emplace_back();
            }
            Paragraph &paragraph = _paragraphs[index];
            paragraph.text = piece.toString();
            paragraph.layout = std::make_unique<QTextLayout>(paragraph.text, _font);
            paragraph.layout->setTextOption(_option);
            paragraph.layout->setCacheEnabled(true);
            if (static_cast<qsizetype>(index) < formats.size()) {
                paragraph.layout->setFormats(formats[static_cast<qsizetype>(index)]);
            }
            // Zero means not laid out yet; `layout` will not reuse such a paragraph.
            paragraph.height = 0;
        }
        _paragraphs[index].start = start;
        // The 1 is the line break: in "ab\ncd" the second paragraph starts at offset 3. Kept
        // paragraphs get the same start again.
        start += piece.size() + 1;
        ++index;
        if (cut < 0) {
            break;
        }
        from = cut + 1;
    }
    if (index < _paragraphs.size()) {
        _paragraphs.resize(index);
        if (firstNew < 0) {
            firstNew = static_cast<qsizetype>(index);
        }
    }
    if (firstNew < 0) {
        firstNew = static_cast<qsizetype>(_paragraphs.size());
    }
    _dirtyFrom = std::min(_dirtyFrom, firstNew);
    return firstNew;
}

void LineBoxes::_layoutParagraph(Paragraph &paragraph) const
{
    QTextLayout &layout = *paragraph.layout;
    layout.beginLayout();
    // Lines are positioned from the top of the whole text, not of the paragraph. That lets `draw`
    // paint at the origin, and it means that a paragraph whose top moves must be laid out again.
    double y = paragraph.top;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // At least 1, so that a width of zero, before the widget has a size, still gives usable
        // lines.
        line.setLineWidth(std::max(1.0, _width));
        const double step = std::max(_lineBox, line.height());
        // Centres the line in its step: a 16 px line in a 20 px box is moved down by 2. A line
        // taller than the box takes its own height instead.
        line.setPosition(QPointF(0, y + (step - line.height()) / 2));
        y += step;
    }
    layout.endLayout();
    paragraph.height = y - paragraph.top;
}

double LineBoxes::layout(double width)
{
    // Whole pixels: the widget's own width and the width a parent computed agree.
    width = std::floor(width);
    // Line breaks depend on the width, so a new one invalidates every paragraph.
    if (width != _width) {
        _width = width;
        _dirtyFrom = 0;
        for (Paragraph &paragraph : _paragraphs) {
            paragraph.height = 0;
        }
    }
    const auto count = static_cast<qsizetype>(_paragraphs.size());
    if (_dirtyFrom >= count) {
        return _height;
    }
    double top = 0;
    // Paragraphs before the first dirty one keep their lines, so the new tops continue from the
    // lower edge of the last of them.
    if (_dirtyFrom > 0) {
        const Paragraph &before = _paragraphs[static_cast<size_t>(_dirtyFrom - 1)];
        top = before.top + before.height;
    }
    for (qsizetype i = _dirtyFrom; i < count; ++i) {
        Paragraph &paragraph = _paragraphs[static_cast<size_t>(i)];
        // Existing lines can stay only if the top is unchanged too, since their positions include
        // it.
        if (paragraph.height > 0 && paragraph.top == top) {
            top += paragraph.height;
            continue;
        }
        paragraph.top = top;
        _layoutParagraph(paragraph);
        top += paragraph.height;
    }
    _dirtyFrom = count;
    _height = top;
    return _height;
}

// Measures the lines as broken by the last `layout`, so text that wrapped there reports its widest
// wrapped line, not its unwrapped width.
double LineBoxes::naturalWidth() const
{
    double widest = 0;
    for (const Paragraph &paragraph : _paragraphs) {
        for (int i = 0; i < paragraph.layout->lineCount(); ++i) {
            widest = std::max(widest, paragraph.layout->lineAt(i).naturalTextWidth());
        }
    }
    return widest;
}

qsizetype LineBoxes::textLength() const
{
    if (_paragraphs.empty()) {
        return 0;
    }
    const Paragraph &last = _paragraphs.back();
    return last.start + last.text.size();
}

qsizetype LineBoxes::offsetAt(QPointF point) const
{
    if (_paragraphs.empty()) {
        return 0;
    }
    if (point.y() < 0) {
        return 0;
    }
    // The paragraph whose box holds the point, the last one below them all.
    auto found = std::upper_bound(_paragraphs.begin(),
                                  _paragraphs.end(),
                                  point.y(),
                                  [](double y, const Paragraph &p) { return y < p.top; });
    const Paragraph &paragraph = found == _paragraphs.begin() ? _paragraphs.front() : *(found - 1);
    const QTextLayout &layout = *paragraph.layout;
    if (point.y() >= paragraph.top + paragraph.height && found == _paragraphs.end()) {
        return textLength();
    }
    double y = paragraph.top;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // The same step as in `_layoutParagraph`; if the two differed, clicks would land on the
        // wrong line.
        const double step = std::max(_lineBox, line.height());
        if (point.y() < y + step || i == layout.lineCount() - 1) {
            // `xToCursor` counts within the paragraph, so its start is added: before the "d" of
            // "ab\ncd" that is 3 + 1 = 4.
            return paragraph.start + line.xToCursor(point.x());
        }
        y += step;
    }
    return paragraph.start;
}

// The right end of the last line's text and the vertical middle of its step, for placing something
// after the text. Without lines it is the middle of a first line box.
QPointF LineBoxes::lastLineEnd() const
{
    if (_paragraphs.empty() || _paragraphs.back().layout->lineCount() == 0) {
        return {0, _lineBox / 2};
    }
    const Paragraph &paragraph = _paragraphs.back();
    const QTextLine line = paragraph.layout->lineAt(paragraph.layout->lineCount() - 1);
    const double step = std::max(_lineBox, line.height());
    return {line.naturalTextWidth(), paragraph.top + paragraph.height - step / 2};
}

void LineBoxes::draw(QPainter &painter,
                     const QRectF &clip,
                     qsizetype start,
                     qsizetype end,
                     const QColor &selection) const
{
    auto first = std::upper_bound(_paragraphs.begin(),
                                  _paragraphs.end(),
                                  clip.top(),
                                  [](double y, const Paragraph &p) { return y < p.top; });
    // One step back, because the paragraph before may begin above the clip and still reach into
    // it.
    if (first != _paragraphs.begin()) {
        --first;
    }
    for (auto it = first; it != _paragraphs.end() && it->top <= clip.bottom(); ++it) {
        const auto index = static_cast<qsizetype>(it - _paragraphs.begin());
        if (end > start) {
            // Turns the range into offsets within this paragraph. For 1 to 4 in "ab\ncd" the first
            // gives 1 to 2 and runs through its end, the second 0 to 1. A paragraph after the
            // selection gets a negative `to` and is skipped.
            const qsizetype from = std::max<qsizetype>(start - it->start, 0);
            // A selection that runs on past the paragraph's end takes its line break along.
            const bool throughEnd = end > it->start + it->text.size();
            const qsizetype to = std::min(end - it->start, it->text.size());
            // The second condition lets an empty paragraph inside the selection, or one selected
            // only from its end, still show its line break.
            if (from < to || (throughEnd && from <= it->text.size())) {
                forRange(index, from, to, [&](const QRectF &box) {
                    painter.fillRect(box, selection);
                });
                if (throughEnd) {
                    const QTextLine last = it->layout->lineAt(it->layout->lineCount() - 1);
                    const double step = std::max(_lineBox, last.height());
                    // The line break is shown as a strip up to 6 px wide after the last line's
                    // text, narrower where less width is left and never negative.
                    painter.fillRect(QRectF(last.naturalTextWidth(),
                                            it->top + it->height - step,
                                            std::min(6.0,
                                                     std::max(0.0,
                                                              _width - last.naturalTextWidth())),
                                            step),
                                     selection);
                }
            }
        }
        // Drawn after the selection, so that the highlight lies behind the characters.
        it->layout->draw(&painter, QPointF(0, 0));
    }
}

} // namespace hv
