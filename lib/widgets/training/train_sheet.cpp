/*
 * Lays a barrier over the whole window of a given widget and centres a card on it, as tall as its
 * content up to a cap. A window resize and a change in the card's layout both lead to placeCard.
 * Escape or a press outside the card goes through dismiss, which calls dismissed and then finish;
 * calling finish directly closes the sheet without that notice.
 */
#include "widgets/training/train_sheet.h"

#include "widgets/controls/barrier_card.h"
#include "widgets/controls/wrapped_text.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// A scrolling list that asks for the height of its whole content, so that the card is as tall
// as its rows until its cap.
class ListScroll final : public QScrollArea
{
public:
    explicit ListScroll(QWidget *content)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidget(content);
        viewport()->setAutoFillBackground(false);
        // Must follow setWidget, which turns the content's background filling on.
        content->setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        // QScrollArea's own hint is capped at a modest size, which would keep the card from
        // growing with its rows.
        return widget() ? widget()->sizeHint() : QSize();
    }
    // Lets the layout squeeze the list below its hint once the card reaches its cap, so the rows
    // scroll.
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, 0}; }
};

} // namespace

TrainSheet::TrainSheet(Store &store, QWidget *over, int maxWidth, int maxHeight)
    : StoreView(store, over->window())
    , _maxWidth(maxWidth)
    , _maxHeight(maxHeight)
    , _card(new QWidget(this))
    , _column(new QVBoxLayout(_card))
{
    setFocusPolicy(Qt::StrongFocus);
    _column->setContentsMargins(padding, padding, padding, padding);
    _column->setSpacing(0);
    _card->installEventFilter(this);
    QWidget *host = parentWidget();
    setGeometry(host->rect());
    host->installEventFilter(this);
    raise();
    // A child added to a window that is already visible stays hidden until shown. The focus then
    // brings Escape to keyPressEvent.
    show();
    setFocus(Qt::PopupFocusReason);
}

QRect TrainSheet::card() const
{
    return _card->geometry();
}

void TrainSheet::placeCard()
{
    const int width = std::max(0, std::min(_maxWidth, this->width() - 2 * outerMargin));
    int wanted = _column->hasHeightForWidth() ? _column->totalHeightForWidth(width)
                                              : _column->totalSizeHint().height();
    wanted = std::max(wanted, _column->totalSizeHint().height());
    // For example, a wanted height of 450 under a cap of 500, in a sheet 400 tall with margins of
    // 20, becomes 360 and starts at y = 20.
    const int height = std::max(0, std::min({wanted, _maxHeight, this->height() - 2 * outerMargin}));
    _card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
    // The sheet paints the card's background itself, so moving the card requires repainting the
    // sheet.
    update();
}

void TrainSheet::dismiss()
{
    if (_finished) {
        return;
    }
    // Runs before _finished is set, so it may call finish, and the call below then does nothing.
    // Calling dismiss from it would recurse.
    dismissed();
    finish();
}

void TrainSheet::finish()
{
    if (_finished) {
        return;
    }
    _finished = true;
    if (parentWidget()) {
        parentWidget()->removeEventFilter(this);
    }
    hide();
    // Deferred because finish can run inside one of the sheet's own event handlers.
    deleteLater();
}

bool TrainSheet::event(QEvent *event)
{
    // The window's chords stay asleep while the sheet is up.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting makes Qt deliver the key as an ordinary key press instead of triggering a
        // shortcut.
        event->accept();
        return true;
    }
    return StoreView::event(event);
}

bool TrainSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // A changed size reaches placeCard through resizeEvent.
        setGeometry(parentWidget()->rect());
    } else if (watched == _card && event->type() == QEvent::LayoutRequest) {
        // No layout manages the card from outside, so its changed content has to be answered here.
        placeCard();
    }
    return StoreView::eventFilter(watched, event);
}

bool TrainSheet::focusNextPrevChild(bool)
{
    // Claims the focus move as done, so Tab cannot reach the widgets behind the barrier.
    return true;
}

void TrainSheet::resizeEvent(QResizeEvent *event)
{
    StoreView::resizeEvent(event);
    placeCard();
}

void TrainSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBarrierCard(painter, rect(), card(), radius, barrier, Palette::line());
}

void TrainSheet::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (!card().contains(event->position().toPoint())) {
        dismiss();
    }
}

void TrainSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        dismiss();
        return;
    }
    StoreView::keyPressEvent(event);
}

QWidget *TrainSheet::titleOf(const QString &title)
{
    return new WrappedText(title, &Type::title);
}

QVBoxLayout *TrainSheet::addPickerList(const QString &title, const QString &caption)
{
    _column->addWidget(titleOf(title));
    _column->addSpacing(titleGap);
    _column->addWidget(
        new WrappedText(caption, [] { return Type::caption().withLineHeight(textLineHeight); }));
    _column->addSpacing(captionGap);
    auto *content = new QWidget;
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(rowGap);
    // Keeps short lists at the top. Rows must be inserted before this stretch; one appended with
    // addWidget would land below it.
    list->addStretch(1);
    _column->addWidget(new ListScroll(content), 1);
    return list;
}

} // namespace hv
