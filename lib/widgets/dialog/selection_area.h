#pragma once

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <compare>
#include <optional>

class QWidget;

namespace hv {

class SelectableText;

// The selection of one message row: the stretch between an anchor and a focus, each a piece of
// text and an offset in it, across the row's pieces in reading order, so that the pointer
// selects across lines and blocks. The row feeds it its mouse events; the pieces only paint
// their part.
class SelectionArea final
{
public:
    struct Point
    {
        qsizetype piece = 0;
        qsizetype offset = 0;

        friend auto operator<=>(const Point &, const Point &) = default;
    };

    // `owner` is the row: positions are in its coordinates.
    explicit SelectionArea(QWidget &owner);

    // The pieces in reading order. A selection stays on the same pieces by their place in the
    // list, cut to their new lengths.
    void setPieces(const QList<SelectableText *> &pieces);
    [[nodiscard]] qsizetype pieceCount() const { return _pieces.size(); }

    // A press at `at` begins a selection (two clicks select the word there); a press outside
    // every piece's reach clears it. Returns whether the press was taken.
    bool press(QPointF at, int clicks = 1);
    void drag(QPointF at);
    void release() { _dragging = false; }
    [[nodiscard]] bool dragging() const { return _dragging; }

    void selectAll();
    void clear();
    [[nodiscard]] bool hasSelection() const;
    // The selected text, the parts of consecutive pieces joined by line breaks.
    [[nodiscard]] QString selectedText() const;
    // Puts the selected text on the clipboard; nothing when nothing is selected.
    void copy() const;
    // The standard menu of a selection at `global`: copy (when there is a selection) and select
    // all. It does not block: it deletes itself when closed.
    void showMenu(const QPoint &global);

    // The place in the text nearest to `at`: in the piece whose box holds it, at the start of
    // the next piece when it lies between two, at the end of the last when below them all.
    [[nodiscard]] std::optional<Point> pointAt(QPointF at) const;

private:
    void _apply();
    [[nodiscard]] qsizetype _length(qsizetype piece) const;

    QWidget &_owner;
    QList<QPointer<SelectableText>> _pieces;
    std::optional<Point> _anchor;
    std::optional<Point> _focus;
    bool _dragging = false;
};

} // namespace hv
