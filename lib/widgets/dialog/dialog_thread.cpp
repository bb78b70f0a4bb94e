/*
 * Shows a dialog as a column of rows, giving a message view to those near the visible part, and
 * keeps the reader's place while heights change. Refreshes, scrolling, resizing and layout
 * requests each read an anchor from the present rows and hand it to _arrange(), the one pass that
 * guesses or measures heights, builds and drops views, sizes the content and sets the scroll bar.
 * _rows holds the heights and _tops their running sums, and the two agree again once a pass has
 * run. The status column under the rows reads the store and sends its taps back to it.
 */
#include "widgets/dialog/dialog_thread.h"

#include "core/detached.h"
#include "state/store.h"
#include "widgets/controls/fill_button.h"
#include "widgets/controls/model_avatar.h"
#include "widgets/controls/rounded_box.h"
#include "widgets/controls/text_link.h"
#include "widgets/controls/thinking_dots.h"
#include "widgets/controls/wrapped_text.h"
#include "widgets/dialog/message_view.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

constexpr double waitingDotSize = 5;
constexpr int waitingAvatarGap = 8;

// The stop link is given this function itself as its style, not a finished TextStyle.
TextStyle _stopStyle()
{
    TextStyle style = Type::meta();
    style.font.setLetterSpacing(QFont::AbsoluteSpacing, StatusColumn::stopLetterSpacing);
    return style;
}

} // namespace

// ---- the card ----

DialogCard::DialogCard(const QString &name, QWidget *parent)
    : QWidget(parent)
    , _text(new WrappedText(QString(), [] { return Type::meta().withColor(Palette::ivory()); }))
    , _row(new QHBoxLayout(this))
{
    setObjectName(name);
    _row->setContentsMargins(paddingX, paddingY, paddingX, paddingY);
    _row->setSpacing(0);
    // This widget paints nothing: it reserves the bar's place in the layout, and paintEvent()
    // finds it by object name and fills its geometry. The name has to match in both places or the
    // copper bar is not drawn.
    auto *bar = new QWidget;
    bar->setFixedSize(barWidth, barHeight);
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    bar->setObjectName(u"DialogCard.bar"_s);
    _row->addWidget(bar, 0, Qt::AlignVCenter);
    _row->addSpacing(barGap);
    _row->addWidget(_text, 1, Qt::AlignVCenter);
    // This gap stands before the first control, so addControl() can take a gap of 0 for it. The
    // review card thus runs text, 12 px, decline link, 8 px, approve button.
    _row->addSpacing(controlsGap);
}

void DialogCard::setText(const QString &text)
{
    _text->setText(text);
}

const QString &DialogCard::text() const
{
    return _text->text();
}

void DialogCard::addControl(QWidget *control, int gap)
{
    if (gap > 0) {
        _row->addSpacing(gap);
    }
    _row->addWidget(control, 0, Qt::AlignVCenter);
}

void DialogCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The box comes first, since its fill would cover the bar.
    RoundedBox{.radius = radius, .fill = Palette::panel(), .border = Palette::line()}.paint(painter,
                                                                                            rect());
    const QWidget *bar = findChild<QWidget *>(u"DialogCard.bar"_s, Qt::FindDirectChildrenOnly);
    if (bar) {
        painter.fillRect(QRectF(bar->geometry()), Palette::copper());
    }
}

// ---- the status column ----

StatusColumn::StatusColumn(Store &store, QWidget *parent)
    : QWidget(parent)
    , _store(store)
    , _notice(new NoticeLine([&store] { store.undoMutations(); }))
    , _architect(new DialogCard(u"ArchitectCard"_s))
    , _review(new DialogCard(u"ReviewCard"_s))
    , _decline(new TextLink(u"Отклонить"_s, &Type::meta, Tint::of(Tint::Role::mist)))
    , _approve(new FillButton(u"Разрешить"_s))
    , _waiting(new QWidget)
    , _stop(new TextLink(u"Остановить"_s, &_stopStyle, Tint::of(Tint::Role::copper)))
{
    // The callbacks capture the store by reference and not this column, so the store has to
    // outlive the controls. The parts are made without a parent and become children of this widget
    // when its layouts take them in.
    setObjectName(u"StatusColumn"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, spaceAbove, 0, 0);
    column->setSpacing(itemGap);

    column->addWidget(_notice);

    auto *download = new FillButton(u"Скачать архитектора"_s);
    download->setObjectName(u"ArchitectCard.download"_s);
    download->setAction([&store] {
        runDetached(store.downloadArchitect(), u"Downloading the architect failed:"_s);
    });
    _architect->addControl(download);
    column->addWidget(_architect);

    _decline->setObjectName(u"ReviewCard.decline"_s);
    _decline->setOnTap([&store] { store.declineMutations(); });
    _approve->setObjectName(u"ReviewCard.approve"_s);
    _approve->setAction([&store] { store.applyMutations(); });
    _review->addControl(_decline);
    _review->addControl(_approve, declineGap);
    column->addWidget(_review);

    _waiting->setObjectName(u"WaitingRow"_s);
    auto *waitingRow = new QHBoxLayout(_waiting);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    waitingRow->setSpacing(0);
    waitingRow->addWidget(new ModelAvatar(true), 0, Qt::AlignVCenter);
    waitingRow->addSpacing(waitingAvatarGap);
    waitingRow->addWidget(new ThinkingDots(waitingDotSize), 0, Qt::AlignVCenter);
    waitingRow->addStretch(1);
    _stop->setObjectName(u"WaitingRow.stop"_s);
    _stop->setOnTap([&store] { store.stop(); });
    waitingRow->addWidget(_stop, 0, Qt::AlignVCenter);
    column->addWidget(_waiting);
}

TextLink &StatusColumn::undoLink() const
{
    return _notice->undoLink();
}

void StatusColumn::sync()
{
    _notice->setNotice(_store.notice(), _store.canUndo());

    // A hidden card keeps its former text, as the label is asked for only when the card is to be
    // shown.
    const bool architect = _store.needsArchitectDownload();
    _architect->setVisible(architect);
    if (architect) {
        _architect->setText(_store.architectDownloadLabel());
    }

    const bool review = _store.hasMutations();
    _review->setVisible(review);
    if (review) {
        _review->setText(_store.permissionLabel());
    }

    // Busy with the user's message last shows the waiting row. Once a message that is not the
    // user's follows it, the row goes and DialogThread::sync() passes that message on as live
    // instead. The check for an empty list comes first because last() needs an element.
    const QList<AssistantMessage> &messages = _store.messages();
    _waiting->setVisible(_store.busy() && (messages.isEmpty() || messages.last().isUser()));
}

// ---- the thread ----

DialogThread::DialogThread(Store &store, QWidget *parent)
    : QScrollArea(parent)
    , _store(store)
    , _list(new QWidget)
    , _status(new StatusColumn(store, _list))
{
    setObjectName(u"DialogThread"_s);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // _arrange() sizes the content itself, so the scroll area must not stretch it to the viewport.
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    _list->setAutoFillBackground(false);
    _list->setObjectName(u"DialogThread.list"_s);
    // setWidget() also installs the scroll area as an event filter on the list, which is how
    // eventFilter() gets to see its layout requests.
    setWidget(_list);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &DialogThread::_onScrolled);
}

// With max 500 and 120 px below the view the value is 380. If max shrinks to 100, the difference
// is -20 and the result is 0. A negative max counts as 0, which keeps the bounds given to clamp in
// order.
int DialogThread::anchoredValue(int max, int fromBottom)
{
    return std::clamp(max - fromBottom, 0, std::max(0, max));
}

std::pair<qsizetype, qsizetype> DialogThread::rowsWithin(const std::vector<int> &tops,
                                                         int top,
                                                         int bottom)
{
    // One row already takes two entries, its top and its end, so fewer mean no rows.
    if (tops.size() < 2) {
        return {0, 0};
    }
    // The first row ending below `top`, and the first beginning at or below `bottom`.
    const auto ends = tops.begin() + 1;
    // With tops {0, 100, 250, 300} and a band from 100 to 260, the first end above 100 is 250, so
    // first is 1 and the row ending exactly at 100 stays out. No top reaches 260, so last is 3 and
    // the rows are 1 and 2. Both searches need tops that do not decrease, and so heights that are
    // not negative.
    const qsizetype first = std::upper_bound(ends, tops.end(), top) - ends;
    const qsizetype last = std::lower_bound(tops.begin(), tops.end() - 1, bottom) - tops.begin();
    // For a bottom above the top, say 260 to 50, the searches give 2 and 1; the result is then the
    // empty range {2, 2}, not one running backwards.
    return {first, std::max(first, last)};
}

QList<MessageView *> DialogThread::messageViews() const
{
    QList<MessageView *> views;
    for (const Row &row : _rows) {
        if (row.view) {
            views.append(row.view);
        }
    }
    return views;
}

MessageView *DialogThread::viewAt(qsizetype index) const
{
    return index >= 0 && index < static_cast<qsizetype>(_rows.size()) ? _rows[index].view : nullptr;
}

QRect DialogThread::messageRect(qsizetype index) const
{
    // _tops is refilled in _arrange(), so its size can lag behind a change of rows. Until the two
    // agree the result is an empty rectangle.
    if (index < 0 || index >= static_cast<qsizetype>(_rows.size())
        || _tops.size() != _rows.size() + 1) {
        return {};
    }
    return {sideInset, _rowTop(index), std::max(0, _width), _rows[index].height};
}

int DialogThread::_rowTop(qsizetype index) const
{
    return _firstTop + _tops[index];
}

DialogThread::Anchor DialogThread::_anchorAt(int value) const
{
    if (_tops.size() != _rows.size() + 1 || _rows.empty()) {
        return {};
    }
    // The band is one pixel high at the scroll value. With _firstTop 16, tops {0, 100, 250} and
    // value 130 it begins at 114, inside row 1. That row starts at 116, so delta is -14.
    const qsizetype index = rowsWithin(_tops, value - _firstTop, value - _firstTop + 1).first;
    // The top of the view is already past the last row, in the status column. The null id makes
    // _arrange() fall back on _fromBottom.
    if (index >= static_cast<qsizetype>(_rows.size())) {
        return {};
    }
    return {_rows[index].id, index, _rowTop(index) - value};
}

void DialogThread::_syncRow(Row &row, const AssistantMessage &message, bool live)
{
    // A built row is measured again when setMessage() returns true. Without a view there are just
    // the recorded length, streaming flag and image count to compare with.
    if (row.view) {
        if (row.view->setMessage(message, live)) {
            row.measured = false;
        }
    } else if (row.textSize != message.text.size() || row.streaming != message.streaming
               || row.images != message.images.size()) {
        row.measured = false;
        row.textSize = -1; // guessed again
    }
}

void DialogThread::sync()
{
    const QList<AssistantMessage> &messages = _store.messages();
    const bool busy = _store.busy();
    // Read before any row changes, because the anchor needs rows and tops of the same layout.
    const Anchor anchor = _anchorAt(verticalScrollBar()->value());
    const auto liveAt = [&](qsizetype i) {
        return busy && !messages.at(i).isUser() && i == messages.size() - 1;
    };
    const qsizetype count = messages.size();
    const qsizetype before = static_cast<qsizetype>(_rows.size());
    // Most refreshes keep every row in its place and maybe add some at the end.
    bool inPlace = count >= before;
    // Ids decide, not content: A, B becoming A, B, C stays in place, while A, C or a shorter list
    // goes to the matching below.
    for (qsizetype i = 0; inPlace && i < before; ++i) {
        inPlace = _rows[i].id == messages.at(i).id;
    }
    if (inPlace) {
        for (qsizetype i = 0; i < before; ++i) {
            _syncRow(_rows[i], messages.at(i), liveAt(i));
        }
        for (qsizetype i = before; i < count; ++i) {
            Row row;
            row.id = messages.at(i).id;
            _rows.push_back(std::move(row));
        }
        if (before == 0 && count > 0) {
            _pinned = true; // a dialog opens on its newest message
        }
        // The status column goes first, as _arrange() reads its height.
        _status->sync();
        _arrange(anchor);
        return;
    }

    // Rows are matched by id, in order where the ids repeat.
    std::vector<Row> old = std::move(_rows);
    // A moved-from vector has unspecified content, so it is emptied before it is filled again.
    _rows.clear();
    _rows.reserve(count);
    // Each id leads to the old positions that carry it, lowest first. If two old rows share an id,
    // the first two messages with it take them in order and a third starts with a fresh row.
    QHash<QString, QList<qsizetype>> byId;
    for (qsizetype k = 0; k < static_cast<qsizetype>(old.size()); ++k) {
        byId[old[k].id].append(k);
    }
    bool keptAny = false;
    for (qsizetype i = 0; i < count; ++i) {
        const AssistantMessage &message = messages.at(i);
        Row row;
        const auto found = byId.find(message.id);
        if (found != byId.end() && !found->isEmpty()) {
            Row &kept = old[found->takeFirst()];
            row = std::move(kept);
            // Moving a Row merely copies the raw view pointer. Without this reset the loop below
            // would delete a view that the new row still uses.
            kept.view = nullptr;
            keptAny = true;
        }
        row.id = message.id;
        _syncRow(row, message, liveAt(i));
        _rows.push_back(std::move(row));
    }
    for (Row &row : old) {
        delete row.view;
    }
    if (!keptAny) {
        _pinned = true; // another dialog opens on its newest message
    }
    _status->sync();
    _arrange(anchor);
}

void DialogThread::_onScrolled(int value)
{
    // _arrange() moves the scroll bar too; that must not pass for the user's scrolling or start a
    // pass within a pass.
    if (_arranging) {
        return;
    }
    const int max = verticalScrollBar()->maximum();
    // With max 500, a value of 500 pins the thread and 499 releases it. The pass that follows
    // builds the rows that have come into range.
    _pinned = value >= max;
    _fromBottom = max - value;
    _arrange(_anchorAt(value));
}

void DialogThread::resizeEvent(QResizeEvent *event)
{
    // Taken first, because the base class fits the scroll bar to the new size and may change its
    // value.
    const Anchor anchor = _anchorAt(verticalScrollBar()->value());
    QScrollArea::resizeEvent(event);
    _arrange(anchor);
}

bool DialogThread::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _list && event->type() == QEvent::LayoutRequest && !_arranging) {
        // A row or the status column changed its height by itself (a card folded, a notice).
        for (Row &row : _rows) {
            // The request does not tell which view sent it, so each built row has to be measured
            // again. Rows without a view keep their mark.
            row.measured = row.measured && !row.view;
        }
        _arrange(_anchorAt(verticalScrollBar()->value()));
        return true;
    }
    return QScrollArea::eventFilter(watched, event);
}

// Needs a built view. The message's size and flags are noted along with the height, so that
// _syncRow() can still notice a change after the view has been dropped.
void DialogThread::_measure(Row &row, int width)
{
    const AssistantMessage &message = row.view->message();
    row.height = row.view->heightForWidth(width);
    row.measured = true;
    row.textSize = message.text.size();
    row.streaming = message.streaming;
    row.images = message.images.size();
}

void DialogThread::_arrange(const Anchor &anchor)
{
    // Stays set to the end of the pass, so that scroll and layout signals raised by the steps
    // below do not call back into it.
    _arranging = true;
    const QList<AssistantMessage> &messages = _store.messages();
    const bool busy = _store.busy();
    const int width = std::max(1, viewport()->width() - 2 * sideInset);
    // Text wraps differently at another width, so measured heights no longer hold. Rows without a
    // view keep the old figure as an estimate, since a new guess is made only for a textSize of
    // -1.
    if (width != _width) {
        for (Row &row : _rows) {
            row.measured = false;
        }
        _width = width;
    }
    const qsizetype count = static_cast<qsizetype>(_rows.size());
    std::optional<TextStyle> reading;
    double charWidth = 0;
    for (qsizetype i = 0; i < count; ++i) {
        Row &row = _rows[i];
        if (!row.view && !row.measured && row.textSize < 0 && i < messages.size()) {
            // The font is looked up at most once in a pass, and not at all when no row needs a
            // guess.
            if (!reading) {
                reading = Type::reading();
                charWidth = QFontMetricsF(reading->font).averageCharWidth();
            }
            const AssistantMessage &message = messages.at(i);
            row.height = MessageView::guessHeight(message, width, reading->lineBox(), charWidth);
            row.textSize = message.text.size();
            row.streaming = message.streaming;
            row.images = message.images.size();
        }
    }
    const int statusHeight = _status->hasHeightForWidth() ? _status->heightForWidth(width)
                                                          : _status->sizeHint().height();
    const int viewHeight = viewport()->height();
    qsizetype anchorIndex = -1;
    if (!_pinned && !anchor.id.isNull()) {
        // The old index is tried before the search, which also holds on to the same row where ids
        // repeat.
        if (anchor.index < count && _rows[anchor.index].id == anchor.id) {
            anchorIndex = anchor.index;
        } else {
            for (qsizetype i = 0; i < count; ++i) {
                if (_rows[i].id == anchor.id) {
                    anchorIndex = i;
                    break;
                }
            }
        }
    }

    // Measuring the rows that come into view moves the rows after them, and may bring others
    // into view: a few rounds settle it.
    int listHeight = viewHeight;
    int max = 0;
    int value = 0;
    // The rows one on another from their heights, under the free space of a short thread, and
    // the scroll value that keeps the end or the anchor in its place.
    const auto stack = [&] {
        _tops.resize(_rows.size() + 1);
        _tops[0] = 0;
        for (qsizetype i = 0; i < count; ++i) {
            _tops[i + 1] = _tops[i] + _rows[i].height;
        }
        // In a view of 600 with rows of 300 and a status column of 50, content is 16 + 300 + 50 +
        // 4 = 370, so _firstTop is 600 - 370 + 16 = 246 and max is 0. With rows of 1000, content
        // is 1070, _firstTop is 16 and max is 470.
        const int content = spaceAtTop + _tops.back() + statusHeight + bottomInset;
        listHeight = std::max(viewHeight, content);
        _firstTop = listHeight - content + spaceAtTop;
        max = listHeight - viewHeight;
        if (_pinned) {
            value = max;
        } else if (anchorIndex >= 0) {
            // If the anchor row now begins at 156 and delta is -14, the value is 170, and the row
            // again starts 14 px above the view's top.
            value = std::clamp(_rowTop(anchorIndex) - anchor.delta, 0, max);
        } else {
            value = anchoredValue(max, _fromBottom);
        }
    };
    std::pair<qsizetype, qsizetype> band{0, 0};
    constexpr int rounds = 4;
    for (int round = 0; round < rounds; ++round) {
        stack();
        band = rowsWithin(_tops,
                          value - _firstTop - buildMargin,
                          value - _firstTop + viewHeight + buildMargin);
        bool moved = false;
        for (qsizetype i = band.first; i < band.second; ++i) {
            Row &row = _rows[i];
            // Scrolling and resizing lead here without a sync(), so the store's list may differ
            // from the rows. Checking index and id keeps a row from showing another message.
            if (!row.view && i < messages.size() && messages.at(i).id == row.id) {
                row.view = new MessageView(_store, _list);
                const bool live = busy && !messages.at(i).isUser() && i == messages.size() - 1;
                row.view->setMessage(messages.at(i), live);
                row.measured = false;
            }
            if (row.view && !row.measured) {
                const int before = row.height;
                _measure(row, width);
                moved = moved || row.height != before;
            }
        }
        if (!moved) {
            break;
        }
    }

    // Views far from the view go, unless they hold something of the user's. Those are kept in
    // their place and measured like the visible ones.
    for (qsizetype i = 0; i < count; ++i) {
        Row &row = _rows[i];
        if (!row.view) {
            continue;
        }
        const bool near = i >= band.first && i < band.second;
        if (!near && !row.view->holdsUserState()) {
            // The view disappears at once but is destroyed from the event loop, so one still
            // handling an event is not deleted under it. The row keeps its height and goes on
            // taking the same room.
            row.view->hide();
            row.view->deleteLater();
            row.view = nullptr;
            continue;
        }
        if (!row.measured) {
            _measure(row, width);
        }
    }
    // Views kept outside the band may just have been measured, so tops and scroll value are worked
    // out once more before anything is placed.
    stack();

    for (qsizetype i = 0; i < count; ++i) {
        Row &row = _rows[i];
        if (!row.view) {
            continue;
        }
        const QRect target(sideInset, _rowTop(i), width, row.height);
        if (row.view->geometry() != target) {
            row.view->setGeometry(target);
        }
        // A child added to a parent already on screen starts hidden, so a new view needs this.
        if (row.view->isHidden()) {
            row.view->show();
        }
    }
    const QRect statusBox(sideInset, _firstTop + _tops.back(), width, statusHeight);
    if (_status->geometry() != statusBox) {
        _status->setGeometry(statusBox);
    }
    if (_list->size() != QSize(viewport()->width(), listHeight)) {
        _list->resize(viewport()->width(), listHeight);
    }
    QScrollBar *bar = verticalScrollBar();
    if (bar->maximum() != max) {
        bar->setRange(0, max); // the content's own resize sets it too, but not while hidden
    }
    bar->setPageStep(viewHeight);
    // setValue() clamps to the range, hence the range is set before it. The distance is then read
    // back from the bar, to match the value it really took.
    bar->setValue(value);
    _fromBottom = max - bar->value();
    // What the rows asked for while they were measured here is done.
    QCoreApplication::removePostedEvents(_list, QEvent::LayoutRequest);
    // Lowered after the queue is cleared: a request left in it would arrive with the flag down and
    // make eventFilter() measure each built row again.
    _arranging = false;
}

} // namespace hv
