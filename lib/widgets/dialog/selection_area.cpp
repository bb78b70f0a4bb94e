/*
 * Turns pointer positions over a row into an anchor and a focus, and hands the pieces of text
 * their shares of the stretch between them. Changes to the two ends finish in _apply, which writes
 * the stretch into the pieces; hasSelection and selectedText read it back from there. An end
 * changed without _apply would therefore leave the painted and copied text behind. The ends name
 * pieces by their place in the list, so a new list has to go through setPieces, which brings the
 * ends back into range.
 */
#include "widgets/dialog/selection_area.h"

#include "widgets/dialog/selectable_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QTextBoundaryFinder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

SelectionArea::SelectionArea(QWidget &owner)
    : _owner(owner)
{}

void SelectionArea::setPieces(const QList<SelectableText *> &pieces)
{
    _pieces.clear();
    for (SelectableText *piece : pieces) {
        _pieces.append(piece);
    }
    if (_anchor && _focus) {
        const qsizetype last = _pieces.size() - 1;
        if (last < 0) {
            clear();
            return;
        }
        for (std::optional<Point> *point : {&_anchor, &_focus}) {
            // An end past the new list moves to the end of its last piece: with three pieces left,
            // an end in piece 4 lands at the end of piece 2.
            if ((*point)->piece > last) {
                **point = {last, _length(last)};
            }
        }
    }
    _apply();
}

// `piece` must be a valid index. A piece destroyed since setPieces leaves a null pointer in its
// place and counts as empty.
qsizetype SelectionArea::_length(qsizetype piece) const
{
    const QPointer<SelectableText> &text = _pieces.at(piece);
    return text ? text->shownText().size() : 0;
}

// Only the height picks the piece; offsetAt of that piece deals with x. With pieces at y 0 to 20
// and 30 to 50, y 25 gives {1, 0} and y 60 the end of piece 1. The result is empty only when no
// piece is visible.
std::optional<SelectionArea::Point> SelectionArea::pointAt(QPointF at) const
{
    std::optional<Point> lastSeen;
    for (qsizetype i = 0; i < _pieces.size(); ++i) {
        SelectableText *piece = _pieces.at(i);
        // Skipped pieces still count in `i`, so a point's index fits _pieces directly.
        if (!piece || !piece->isVisibleTo(&_owner)) {
            continue;
        }
        const QPointF origin = piece->mapTo(&_owner, QPointF(0, 0));
        const QRectF box(origin, QSizeF(piece->size()));
        if (at.y() < box.top()) {
            return Point{i, 0};
        }
        if (at.y() < box.bottom()) {
            return Point{i, piece->offsetAt(at - origin)};
        }
        lastSeen = Point{i, piece->shownText().size()};
    }
    return lastSeen;
}

bool SelectionArea::press(QPointF at, int clicks)
{
    const std::optional<Point> point = pointAt(at);
    if (!point) {
        clear();
        return false;
    }
    if (clicks >= 2) {
        SelectableText *piece = _pieces.at(point->piece);
        const QString text = piece->shownText();
        QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
        words.setPosition(point->offset);
        // A click right at the start of a word stays there. In "one two" offset 4 gives 4 to 7;
        // stepping back from it would reach 3 and take in the space.
        qsizetype start = words.isAtBoundary()
                                  && words.boundaryReasons().testFlag(
                                      QTextBoundaryFinder::StartOfItem)
                              ? point->offset
                              : words.toPreviousBoundary();
        // toPreviousBoundary may have moved the finder, so the search for the end starts from the
        // click again.
        words.setPosition(point->offset);
        qsizetype end = words.toNextBoundary();
        // The finder answers -1 when there is no boundary further on, which here means the edge of
        // the text.
        start = std::max<qsizetype>(start, 0);
        end = end < 0 ? text.size() : end;
        _anchor = Point{point->piece, start};
        _focus = Point{point->piece, end};
        // Pointer moves after a double click must not stretch the word, so drag stays off.
        _dragging = false;
        _apply();
        return true;
    }
    _anchor = point;
    _focus = point;
    _dragging = true;
    _apply();
    return true;
}

// Moves the focus alone, so the pointer may pass the anchor either way; _apply puts the two in
// order. Where pointAt finds nothing the last focus stays.
void SelectionArea::drag(QPointF at)
{
    if (!_dragging) {
        return;
    }
    if (const std::optional<Point> point = pointAt(at)) {
        _focus = point;
        _apply();
    }
}

void SelectionArea::selectAll()
{
    if (_pieces.isEmpty()) {
        return;
    }
    _anchor = Point{0, 0};
    _focus = Point{_pieces.size() - 1, _length(_pieces.size() - 1)};
    _dragging = false;
    _apply();
}

void SelectionArea::clear()
{
    _anchor.reset();
    _focus.reset();
    _dragging = false;
    _apply();
}

bool SelectionArea::hasSelection() const
{
    for (const QPointer<SelectableText> &piece : _pieces) {
        if (piece && piece->hasSelection()) {
            return true;
        }
    }
    return false;
}

void SelectionArea::_apply()
{
    std::optional<Point> from;
    std::optional<Point> to;
    if (_anchor && _focus) {
        // Points compare by piece first, then by offset. An anchor {2, 3} with a focus {0, 5}
        // selects piece 0 from 5 to its end, piece 1 whole and piece 2 up to 3.
        from = std::min(*_anchor, *_focus);
        to = std::max(*_anchor, *_focus);
    }
    for (qsizetype i = 0; i < _pieces.size(); ++i) {
        SelectableText *piece = _pieces.at(i);
        if (!piece) {
            continue;
        }
        if (!from || i < from->piece || i > to->piece) {
            piece->clearSelection();
            continue;
        }
        const qsizetype start = i == from->piece ? from->offset : 0;
        const qsizetype end = i == to->piece ? to->offset : piece->shownText().size();
        piece->setSelection(start, end);
    }
}

QString SelectionArea::selectedText() const
{
    QStringList parts;
    bool inside = false;
    for (qsizetype i = 0; i < _pieces.size(); ++i) {
        SelectableText *piece = _pieces.at(i);
        if (!piece) {
            continue;
        }
        // Pieces "a", "" and "b", all inside the stretch, give "a", an empty line and "b". Empty
        // pieces before the first selected text add nothing.
        if (piece->hasSelection()) {
            parts.append(piece->shownText().sliced(piece->selectionStart(),
                                                   piece->selectionEnd() - piece->selectionStart()));
            inside = true;
        } else if (inside && _anchor && _focus && i < std::max(*_anchor, *_focus).piece) {
            parts.append(QString()); // an empty piece inside the stretch keeps its line
        }
    }
    return parts.join(u'\n');
}

void SelectionArea::copy() const
{
    const QString text = selectedText();
    if (!text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text);
    }
}

void SelectionArea::showMenu(const QPoint &global)
{
    auto *menu = new QMenu(&_owner);
    menu->setObjectName(u"SelectionMenu"_s);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *copyAction = menu->addAction(u"Копировать"_s);
    copyAction->setEnabled(hasSelection());
    // The connection ends with the owner, not with this area, so the area has to live as long as
    // the owner or the menu.
    QObject::connect(copyAction, &QAction::triggered, &_owner, [this] { copy(); });
    QAction *all = menu->addAction(u"Выделить всё"_s);
    all->setEnabled(!_pieces.isEmpty());
    QObject::connect(all, &QAction::triggered, &_owner, [this] { selectAll(); });
    menu->popup(global);
}

} // namespace hv
