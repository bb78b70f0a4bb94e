#include "widgets/dialog/dialog_thread.h"

#include "state/store.h"
#include "widgets/controls/activity_marks.h"
#include "widgets/controls/fill_button.h"
#include "widgets/controls/model_avatar.h"
#include "widgets/controls/text_link.h"
#include "widgets/controls/wrapped_text.h"
#include "widgets/dialog/message_view.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

constexpr double waitingDotSize = 5;
constexpr int waitingAvatarGap = 8;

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
    auto *bar = new QWidget;
    bar->setFixedSize(barWidth, barHeight);
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    bar->setObjectName(u"DialogCard.bar"_s);
    _row->addWidget(bar, 0, Qt::AlignVCenter);
    _row->addSpacing(barGap);
    _row->addWidget(_text, 1, Qt::AlignVCenter);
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
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::line(), 1));
    painter.setBrush(Palette::panel());
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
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
    setObjectName(u"StatusColumn"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, spaceAbove, 0, 0);
    column->setSpacing(itemGap);

    column->addWidget(_notice);

    auto *download = new FillButton(u"Скачать архитектора"_s);
    download->setObjectName(u"ArchitectCard.download"_s);
    download->setAction([&store] { store.downloadArchitect(); });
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

    const QList<AssistantMessage> &messages = _store.messages();
    _waiting->setVisible(_store.busy() && (messages.isEmpty() || messages.last().isUser()));
}

// ---- the thread ----

DialogThread::DialogThread(Store &store, QWidget *parent)
    : QScrollArea(parent)
    , _store(store)
    , _list(new QWidget)
    , _column(new QVBoxLayout(_list))
    , _status(new StatusColumn(store))
{
    setObjectName(u"DialogThread"_s);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    _list->setAutoFillBackground(false);
    _list->setObjectName(u"DialogThread.list"_s);
    _column->setContentsMargins(sideInset, 0, sideInset, bottomInset);
    _column->setSpacing(0);
    _column->addStretch(1);
    _column->addSpacing(spaceAtTop);
    _column->addWidget(_status);
    setWidget(_list);

    QScrollBar *bar = verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        bar->setValue(anchoredValue(max, _fromBottom));
    });
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        _fromBottom = bar->maximum() - value;
    });
}

int DialogThread::anchoredValue(int max, int fromBottom)
{
    return std::clamp(max - fromBottom, 0, std::max(0, max));
}

QList<MessageView *> DialogThread::messageViews() const
{
    QList<MessageView *> views;
    for (const auto &[id, view] : _views) {
        views.append(view);
    }
    return views;
}

void DialogThread::sync()
{
    const QList<AssistantMessage> &messages = _store.messages();
    const bool busy = _store.busy();
    std::vector<std::pair<QString, MessageView *>> old = std::move(_views);
    _views.clear();
    bool reordered = old.size() != static_cast<size_t>(messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const AssistantMessage &message = messages.at(i);
        auto found = std::find_if(old.begin(), old.end(), [&message](const auto &entry) {
            return entry.second && entry.first == message.id;
        });
        MessageView *view = nullptr;
        if (found != old.end()) {
            view = found->second;
            found->second = nullptr;
            reordered = reordered || static_cast<qsizetype>(found - old.begin()) != i;
        } else {
            view = new MessageView(_store, _list);
            reordered = true;
        }
        const bool live = busy && !message.isUser() && i == messages.size() - 1;
        view->setMessage(message, live);
        _views.emplace_back(message.id, view);
    }
    for (const auto &[id, view] : old) {
        delete view;
    }
    if (reordered) {
        // After the stretch and the space at the top, before the status column.
        for (const auto &[id, view] : _views) {
            _column->removeWidget(view);
        }
        int at = 2;
        for (const auto &[id, view] : _views) {
            _column->insertWidget(at++, view);
            view->show();
        }
    }
    _status->sync();
}

} // namespace hv
