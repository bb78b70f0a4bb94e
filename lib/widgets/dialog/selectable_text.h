#pragma once

#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <memory>
#include <vector>

class QPainter;

namespace hv {

// A piece of text that a message's selection area selects in. The piece only shows its part of
// the selection; the area (the message row) takes the pointer, so a piece lets every mouse event
// through to its parents.
class SelectableText : public QWidget
{
    Q_OBJECT
public:
    explicit SelectableText(QWidget *parent = nullptr);

    // The text as shown, line breaks as "\n": what the selection's offsets count in.
    [[nodiscard]] virtual QString shownText() const = 0;
    // The character boundary nearest to `point`, in local coordinates.
    [[nodiscard]] virtual qsizetype offsetAt(QPointF point) const = 0;

    // The selected stretch [start, end) of shownText(); equal ends select nothing.
    void setSelection(qsizetype start, qsizetype end);
    void clearSelection() { setSelection(0, 0); }
    [[nodiscard]] qsizetype selectionStart() const { return _start; }
    [[nodiscard]] qsizetype selectionEnd() const { return _end; }
    [[nodiscard]] bool hasSelection() const { return _end > _start; }

private:
    qsizetype _start = 0;
    qsizetype _end = 0;
};

// Lines of text in one QTextLayout per paragraph, each line in a box of a fixed height with its
// glyphs centred in it: the line height of a text style. Paragraphs are laid out only when their
// text or the width changes.
class LineBoxes final
{
public:
    struct Paragraph
    {
        QString text;
        std::unique_ptr<QTextLayout> layout;
        double top = 0;
        double height = 0;
        qsizetype start = 0; // offset of the paragraph in the whole text
    };

    // The paragraphs of `text` at each "\n", in `font` with `option`, `lineBox` high per line.
    // Paragraphs whose text is unchanged keep their layout unless `formats` is given or the
    // font changed; returns the index of the first paragraph laid out anew.
    qsizetype setText(const QString &text,
                      const QFont &font,
                      const QTextOption &option,
                      double lineBox,
                      const QList<QList<QTextLayout::FormatRange>> &formats = {});
    // Lays out what is not laid out at `width` yet; returns the height.
    double layout(double width);

    [[nodiscard]] double height() const { return _height; }
    [[nodiscard]] double width() const { return _width; }
    // The widest line.
    [[nodiscard]] double naturalWidth() const;
    [[nodiscard]] const std::vector<Paragraph> &paragraphs() const { return _paragraphs; }
    [[nodiscard]] qsizetype textLength() const;
    [[nodiscard]] qsizetype offsetAt(QPointF point) const;
    // The end of the last line: its right edge and its vertical middle.
    [[nodiscard]] QPointF lastLineEnd() const;
    [[nodiscard]] double lineBox() const { return _lineBox; }

    // Paints the lines that meet `clip` (local coordinates) with the stretch [start, end)
    // backed in `selection`; text without a colour of its own in the painter's pen.
    void draw(QPainter &painter,
              const QRectF &clip,
              qsizetype start,
              qsizetype end,
              const QColor &selection) const;
    // Calls `visit(rect)` for each line box's part of [from, to) of paragraph `index`.
    template<typename Visit>
    void forRange(qsizetype index, qsizetype from, qsizetype to, const Visit &visit) const;

private:
    void _layoutParagraph(Paragraph &paragraph) const;

    std::vector<Paragraph> _paragraphs;
    QFont _font;
    QTextOption _option;
    double _lineBox = 18;
    double _width = -1;
    double _height = 0;
    qsizetype _dirtyFrom = 0;
};

template<typename Visit>
void LineBoxes::forRange(qsizetype index, qsizetype from, qsizetype to, const Visit &visit) const
{
    const Paragraph &paragraph = _paragraphs[static_cast<size_t>(index)];
    const QTextLayout &layout = *paragraph.layout;
    double y = paragraph.top;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const double step = std::max(_lineBox, line.height());
        const qsizetype lineStart = line.textStart();
        const qsizetype lineEnd = lineStart + line.textLength();
        const qsizetype a = std::max(from, lineStart);
        const qsizetype b = std::min(to, lineEnd);
        if (a < b) {
            const double x1 = line.cursorToX(static_cast<int>(a));
            const double x2 = line.cursorToX(static_cast<int>(b));
            visit(QRectF(x1, y, x2 - x1, step));
        }
        y += step;
    }
}

} // namespace hv
