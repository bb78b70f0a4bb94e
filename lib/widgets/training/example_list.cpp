/*
 * Shows a scrolling column of examples with widgets only for the rows in view. A new list of
 * examples is compared with the current rows, and one queued pass then measures them and lays them
 * out; showing and resizing run the same two steps at once, while scrolling runs only the second.
 * Measuring turns row heights into positions in the whole column, and placing subtracts the scroll
 * offset and hands tiles to rows by key. Measuring has to come first, because placing gives up
 * while the number of heights differs from the number of rows.
 */
#include "widgets/training/example_list.h"

#include "widgets/controls/wrapped_text.h"
#include "widgets/training/studio_pane.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Spare tiles kept for rows that scroll in, beyond the ones in view.
constexpr qsizetype spareTiles = 8;

// The same text without comparing it: the studio hands out the same shared strings until an
// example changes.
bool _sameText(const QString &a, const QString &b)
{
    // Equal addresses alone do not settle it, since two strings may start at one address with
    // different lengths. The full comparison runs only when the quick test fails.
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

bool _sameShown(const TrainExample &a, const TrainExample &b)
{
    return _sameText(a.id, b.id) && _sameText(a.user, b.user)
           && _sameText(a.assistant, b.assistant);
}

} // namespace

// For heights 50 and 30 with lead 4, gap 8 and trail 16 the tops are 4 and 62, and `y` ends at
// 100. The gap after the last row is taken back, so the column is 100 - 8 + 16 = 108 high; with no
// rows it is 4 + 16 = 20.
ExampleRows ExampleRows::of(const QList<int> &heights, int lead, int gap, int trail)
{
    ExampleRows rows;
    rows.tops.reserve(heights.size());
    int y = lead;
    for (const int height : heights) {
        rows.tops.append(y);
        y += height + gap;
    }
    rows.height = (heights.isEmpty() ? lead : y - gap) + trail;
    return rows;
}

// A row that only touches the band's edge is outside it. With tops 4 and 62 and heights 50 and 30,
// the band from 54 to 62 lies in the gap: row 0 ends at 54 and row 1 starts at 62, so both
// searches stop at 1 and the result is the empty pair {1, 1}.
std::pair<qsizetype, qsizetype> ExampleRows::meeting(const QList<int> &heights,
                                                     int top,
                                                     int extent) const
{
    const qsizetype count = std::min(tops.size(), heights.size());
    qsizetype first = 0;
    qsizetype past = count;
    // The rows stand in order, so both ends are found by halving.
    for (qsizetype low = 0, high = count; low < high;) {
        const qsizetype middle = low + (high - low) / 2;
        if (tops.at(middle) + heights.at(middle) <= top) {
            low = middle + 1;
        } else {
            high = middle;
        }
        first = low;
    }
    // Rows before `first` end above the band, so the search starts there. When `first` equals the
    // count the loop does not run, and the test below reports an empty range.
    for (qsizetype low = first, high = count; low < high;) {
        const qsizetype middle = low + (high - low) / 2;
        if (tops.at(middle) < top + extent) {
            low = middle + 1;
        } else {
            high = middle;
        }
        past = low;
    }
    if (count == 0 || first >= past) {
        return {first, first};
    }
    return {first, past};
}

ExampleList::ExampleList(QWidget *parent)
    : QAbstractScrollArea(parent)
    , _empty(new WrappedText(
          u"Пока пусто — выберите папку, файл или этот проект."_s,
          [] { return Type::caption().withSize(StudioPane::smallSize).withColor(Palette::mute()); },
          viewport()))
{
    setObjectName(u"trainExamples"_s);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(step);
    _empty->hide();
}

void ExampleList::setOnRemove(std::function<void(qsizetype)> onRemove)
{
    _onRemove = std::move(onRemove);
}

void ExampleList::setExamples(const QList<TrainExample> &examples, bool removeEnabled)
{
    _removeEnabled = removeEnabled;
    bool same = examples.size() == _rows.size();
    for (qsizetype i = 0; same && i < examples.size(); ++i) {
        same = _sameShown(_rows.at(i).example, examples.at(i));
    }
    if (!same) {
        // Measured heights are carried over by key when the texts are unchanged. Other rows keep
        // -1, which `_measure` reads as not measured yet.
        QHash<QString, qsizetype> before;
        before.reserve(_rows.size());
        for (qsizetype i = 0; i < _rows.size(); ++i) {
            before.insert(_rows.at(i).key, i);
        }
        QList<Row> rows;
        rows.reserve(examples.size());
        // Ids a, b, a give the keys a#0, b#0 and a#1, so each row has a key of its own.
        QHash<QString, int> seen;
        for (const TrainExample &example : examples) {
            // Two examples of one id (a copied draft) are two rows all the same.
            Row row{example.id + u'#' + QString::number(seen[example.id]++), example, -1};
            const auto old = before.constFind(row.key);
            if (old != before.cend() && _sameShown(_rows.at(*old).example, example)) {
                row.height = _rows.at(*old).height;
            }
            rows.append(std::move(row));
        }
        _rows = std::move(rows);
        _rowsChanged = true;
    }
    // Once the loop is back: a refresh that also changes the pane's layout resizes the list
    // first, and the rows are measured once, at the width they are shown at.
    if (!_relayoutPending) {
        // Further calls before the loop returns find the flag set and share this pass, which reads
        // the rows as they stand by then.
        _relayoutPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                _relayoutPending = false;
                _measure();
                _place();
            },
            Qt::QueuedConnection);
    }
}

int ExampleList::rowTop(qsizetype index) const
{
    return _column.tops.value(index, 0);
}

void ExampleList::scrollToRow(qsizetype index)
{
    if (index < 0 || index >= _heights.size()) {
        return;
    }
    QScrollBar *bar = verticalScrollBar();
    const int top = _column.tops.at(index);
    const int bottom = top + _heights.at(index);
    const int extent = viewport()->height();
    if (top < bar->value()) {
        bar->setValue(top);
    } else if (bottom > bar->value() + extent) {
        // In a view 100 high, a row at 300 that is 40 high scrolls to 240, its bottom on the lower
        // edge. One 150 high would need 350, which hides its start, so the smaller value 300 wins.
        bar->setValue(std::min(top, bottom - extent));
    }
}

void ExampleList::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    _measure();
    _place();
}

void ExampleList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    _measure();
    _place();
}

void ExampleList::scrollContentsBy(int, int)
{
    // The tiles are moved by their geometry rather than by shifting the viewport's pixels, since
    // rows scrolling in need tiles as well.
    _place();
}

int ExampleList::_tileWidth() const
{
    return std::max(1, viewport()->width() - 2 * StudioPane::inset);
}

void ExampleList::_measure()
{
    // A list not shown yet has no width of its own: it is measured once it gets one.
    if (!isVisible()) {
        return;
    }
    int width = _tileWidth();
    // Rows that will overflow the view bring the scroll bar, which narrows the view: they are
    // measured at that width at once rather than at both.
    const bool barShown = viewport()->width() < contentsRect().width();
    if (!barShown && verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded
        && !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, verticalScrollBar())) {
        // Rows are taken at the height of a tile with empty texts, so no text is laid out just to
        // guess whether the bar will appear. Should the guess miss, the bar's arrival resizes the
        // viewport and the rows are measured again.
        const qint64 least = lead + StudioPane::inset
                             + qint64(_rows.size())
                                   * (ExampleTile::heightFor(width, {}, {}) + StudioPane::tileGap);
        if (least > viewport()->height()) {
            width = std::max(1, width - verticalScrollBar()->sizeHint().width());
        }
    }
    if (width == _measuredWidth && !_rowsChanged) {
        return;
    }
    // Cleared only past the visibility check, so a change made while the list is hidden is still
    // pending when it is shown.
    _rowsChanged = false;
    const bool widthChanged = width != _measuredWidth;
    _measuredWidth = width;
    _heights.resize(_rows.size());
    for (qsizetype i = 0; i < _rows.size(); ++i) {
        Row &row = _rows[i];
        if (widthChanged || row.height < 0) {
            row.height = ExampleTile::heightFor(width, row.example.user, row.example.assistant);
        }
        _heights[i] = row.height;
    }
    _column = ExampleRows::of(_heights, lead, StudioPane::tileGap, StudioPane::inset);
    _updateRange();
}

void ExampleList::_updateRange()
{
    QScrollBar *bar = verticalScrollBar();
    const int extent = viewport()->height();
    bar->setPageStep(extent);
    bar->setRange(0, std::max(0, _column.height - extent));
}

ExampleTile *ExampleList::_makeTile()
{
    if (!_spare.isEmpty()) {
        return _spare.takeLast();
    }
    auto *tile = new ExampleTile(viewport());
    // The index is asked for at the click, not captured here, because a tile is reused for other
    // rows.
    tile->setOnRemove([this, tile] {
        if (_onRemove) {
            _onRemove(tile->index());
        }
    });
    return tile;
}

void ExampleList::_place()
{
    if (!isVisible() || _heights.size() != _rows.size()) {
        return;
    }
    // Runs before the offset is read and before tiles are handed out: a shorter range can clamp
    // the bar's value, which calls this method again through `scrollContentsBy`.
    _updateRange();
    const int offset = verticalScrollBar()->value();
    const int width = _tileWidth();
    const auto [first, past] = _column.meeting(_heights, offset, viewport()->height());
    QHash<QString, ExampleTile *> kept;
    kept.reserve(past - first);
    QList<ExampleTile *> shown;
    shown.reserve(past - first);
    for (qsizetype i = first; i < past; ++i) {
        const Row &row = _rows.at(i);
        // Taking the tile out of the map leaves behind just the tiles whose rows are no longer in
        // view, and the loop further down retires those.
        ExampleTile *tile = _tileByKey.take(row.key);
        if (tile == nullptr) {
            tile = _makeTile();
        }
        tile->setExample(i, row.example);
        tile->setRemoveEnabled(_removeEnabled);
        const QRect place(StudioPane::inset, _column.tops.at(i) - offset, width, row.height);
        if (tile->geometry() != place) {
            tile->setGeometry(place);
        }
        if (tile->isHidden()) {
            tile->show();
        }
        kept.insert(row.key, tile);
        shown.append(tile);
    }
    for (ExampleTile *gone : std::as_const(_tileByKey)) {
        gone->hide();
        _spare.append(gone);
    }
    while (_spare.size() > spareTiles) {
        delete _spare.takeLast();
    }
    _tileByKey = std::move(kept);
    _shown = std::move(shown);

    const bool empty = _rows.isEmpty();
    if (empty) {
        _empty->setGeometry(StudioPane::inset, lead, width, _empty->heightForWidth(width));
    }
    _empty->setVisible(empty);
}

} // namespace hv
