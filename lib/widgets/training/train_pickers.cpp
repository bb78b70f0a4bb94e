#include "widgets/training/train_pickers.h"

#include "base/device_fit.h"
#include "core/detached.h"
#include "core/text.h"
#include "library/model_library.h"
#include "state/store.h"
#include "widgets/controls/chevron.h"
#include "widgets/controls/fill_button.h"
#include "widgets/controls/wrapped_text.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

constexpr double chevronSide = 9;
constexpr int noteGap = 8;
constexpr int deleteGap = 12;

TextStyle _detailStyle()
{
    return Type::caption().withSize(DiskPickRow::detailSize).withColor(Palette::mute());
}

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
        content->setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        return widget() ? widget()->sizeHint() : QSize();
    }
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, 0}; }
};

QWidget *_titleOf(const QString &title)
{
    auto *label = new WrappedText(title, &Type::title);
    return label;
}

} // namespace

// ---- texts ----

QString TrainPickTexts::agentRow(const TrainStudio &studio, const std::optional<TrainAgent> &current)
{
    if (current) {
        return current->name;
    }
    const QString name = trimmed(studio.name());
    return name.isEmpty() ? u"Новый агент"_s : name;
}

QString TrainPickTexts::agentDetail(const TrainAgent &agent)
{
    QStringList parts;
    const QString base = trimmed(agent.baseName.value_or(QString()));
    if (!base.isEmpty()) {
        parts.append(base);
    }
    parts.append(agent.hasAdapter ? u"адаптер на диске"_s : u"без адаптера"_s);
    return parts.join(u" · "_s);
}

QString TrainPickTexts::installNote(bool installed)
{
    return installed ? u"на диске"_s : u"нет на диске"_s;
}

QString TrainPickTexts::baseDetail(const ModelLibrary &library, const ModelOffer &offer)
{
    QString fit;
    switch (HostMachine::fit(offer).kind) {
    case DeviceFitKind::yes:
        fit = u"подходит"_s;
        break;
    case DeviceFitKind::tight:
        fit = u"впритык"_s;
        break;
    case DeviceFitKind::no:
        fit = u"не подойдёт"_s;
        break;
    case DeviceFitKind::unknown:
        break;
    }
    QStringList parts;
    for (const QString &part :
         {offer.shortName, offer.ram, installNote(library.isInstalled(offer)), fit}) {
        const QString text = trimmed(part);
        if (!text.isEmpty()) {
            parts.append(text);
        }
    }
    return parts.join(u" · "_s);
}

QString TrainPickTexts::deleteAgentText(const QString &name)
{
    return u"«"_s + name
           + u"» будет стёрт с диска: адаптер, эталоны этого прогона и запись в каталоге. "
             u"Основа MLX останется."_s;
}

QString TrainPickTexts::deleteBaseText(const QString &name)
{
    return u"«"_s + name
           + u"» будет стёрта с диска. Агенты, обученные на ней, не запустятся, пока основу не "
             u"скачаете снова."_s;
}

// ---- sheet ----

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
    const int height = std::max(0, std::min({wanted, _maxHeight, this->height() - 2 * outerMargin}));
    _card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
    update();
}

void TrainSheet::dismiss()
{
    if (_finished) {
        return;
    }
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
    deleteLater();
}

bool TrainSheet::event(QEvent *event)
{
    // The window's chords stay asleep while the sheet is up.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return StoreView::event(event);
}

bool TrainSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    } else if (watched == _card && event->type() == QEvent::LayoutRequest) {
        placeCard();
    }
    return StoreView::eventFilter(watched, event);
}

bool TrainSheet::focusNextPrevChild(bool)
{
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
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor::fromRgba(barrier));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, Palette::panel());
    painter.setPen(QPen(Palette::line(), 1));
    painter.drawPath(shape);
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

// ---- picker row ----

DiskPickRow::DiskPickRow(QString name,
                         QString detail,
                         std::function<void()> onTap,
                         std::function<void()> onDelete,
                         QWidget *parent)
    : QWidget(parent)
    , _name(std::move(name))
    , _detail(std::move(detail))
    , _main(new Pressable(this))
{
    setObjectName(u"DiskPickRow"_s);
    _main->setObjectName(u"DiskPickRow.pick"_s);
    _main->setOnTap(std::move(onTap));
    _main->setPainter([this](QPainter &painter, const QRectF &box, bool hover, bool) {
        if (hover) {
            QPainterPath shape;
            shape.addRoundedRect(box.adjusted(1, 1, -1, -1), radiusPx - 1, radiusPx - 1);
            painter.fillPath(shape, Palette::hover());
        }
        const TextStyle row = Type::row();
        const TextStyle small = _detailStyle();
        const QRectF inner = box.adjusted(insetX, insetY, -insetX, -insetY);
        row.drawLine(painter,
                     QRectF(inner.left(), inner.top(), inner.width(), row.lineBox()),
                     _name,
                     Qt::AlignLeft);
        small.drawLine(painter,
                       QRectF(inner.left(),
                              inner.top() + row.lineBox(),
                              inner.width(),
                              small.lineBox()),
                       _detail,
                       Qt::AlignLeft);
    });
    setOnDelete(std::move(onDelete));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DiskPickRow::setDetail(const QString &detail)
{
    if (detail != _detail) {
        _detail = detail;
        _main->update();
    }
}

void DiskPickRow::setOnDelete(std::function<void()> onDelete)
{
    if (!onDelete) {
        delete _delete;
        _delete = nullptr;
        _place();
        return;
    }
    if (!_delete) {
        _delete = new Pressable(this);
        _delete->setObjectName(u"DiskPickRow.delete"_s);
        _delete->setPainter([](QPainter &painter, const QRectF &box, bool hover, bool) {
            _detailStyle()
                .withColor(hover ? Palette::danger() : Palette::mute())
                .drawLine(painter, box, u"Удалить"_s, Qt::AlignRight);
        });
        _delete->show();
    }
    _delete->setOnTap(std::move(onDelete));
    _place();
}

bool DiskPickRow::deletable() const
{
    return _delete != nullptr;
}

QSize DiskPickRow::sizeHint() const
{
    const double height = 2 * insetY + Type::row().lineBox() + _detailStyle().lineBox();
    return {200, static_cast<int>(std::ceil(height))};
}

void DiskPickRow::_place()
{
    int mainWidth = width();
    if (_delete) {
        const int word = static_cast<int>(std::ceil(_detailStyle().advance(u"Удалить"_s)));
        const int zone = word + 2 * insetX;
        _delete->setGeometry(width() - zone, 0, zone - insetX, height());
        mainWidth = width() - zone + insetX - deleteGap;
    }
    _main->setGeometry(0, 0, std::max(0, mainWidth), height());
}

void DiskPickRow::resizeEvent(QResizeEvent *)
{
    _place();
}

void DiskPickRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radiusPx, radiusPx);
    painter.fillPath(shape, Palette::panelLift());
    painter.setPen(QPen(Palette::line(), 1));
    painter.drawPath(shape);
}

// ---- agent picker ----

namespace {

// Title, caption and the scrolling list of a picker; returns the list's column.
QVBoxLayout *_pickerFrame(QVBoxLayout &column, const QString &title, const QString &caption)
{
    column.addWidget(_titleOf(title));
    column.addSpacing(TrainSheet::titleGap);
    column.addWidget(new WrappedText(caption, [] {
        return Type::caption().withLineHeight(DeleteConfirm::textLineHeight);
    }));
    column.addSpacing(TrainSheet::captionGap);
    auto *content = new QWidget;
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(AgentPickDialog::rowGap);
    list->addStretch(1);
    column.addWidget(new ListScroll(content), 1);
    return list;
}

} // namespace

AgentPickDialog::AgentPickDialog(Store &store, QWidget *over, Choice chosen)
    : TrainSheet(store, over, maxWidth, maxHeight)
    , _chosen(std::move(chosen))
{
    setObjectName(u"AgentPickDialog"_s);
    _list = _pickerFrame(column(),
                         u"Агент"_s,
                         u"Кого дообучать. Новый — с нуля, существующий — продолжит адаптер."_s);
    auto *fresh = new DiskPickRow(u"Новый агент"_s,
                                  u"Имя задаётся полем ниже, каталог ещё пуст"_s,
                                  [this] {
                                      const Choice choice = _chosen;
                                      finish();
                                      if (choice) {
                                          choice(std::nullopt);
                                      }
                                  },
                                  {});
    _list->insertWidget(0, fresh);
    _rows.append(fresh);
    refreshNow();
    placeCard();
}

QList<DiskPickRow *> AgentPickDialog::rows() const
{
    QList<DiskPickRow *> list;
    for (const QPointer<DiskPickRow> &row : _rows) {
        if (row) {
            list.append(row);
        }
    }
    return list;
}

void AgentPickDialog::refresh()
{
    const QList<TrainAgent> agents = TrainStudio::agentsOnDisk(store().library());
    QStringList shown;
    for (const TrainAgent &agent : agents) {
        shown.append(agent.dir + u'\n' + agent.name + u'\n' + TrainPickTexts::agentDetail(agent));
    }
    if (shown == _shown) {
        return;
    }
    _shown = shown;
    while (_rows.size() > 1) {
        delete _rows.takeLast().data();
    }
    for (const TrainAgent &agent : agents) {
        auto *row = new DiskPickRow(
            agent.name,
            TrainPickTexts::agentDetail(agent),
            [this, agent] {
                const Choice choice = _chosen;
                finish();
                if (choice) {
                    choice(agent);
                }
            },
            [this, agent] { _delete(agent); });
        _list->insertWidget(static_cast<int>(_rows.size()), row);
        _rows.append(row);
    }
    placeCard();
}

void AgentPickDialog::_delete(const TrainAgent &agent)
{
    confirmDeleteAgent(this, store(), agent);
}

// ---- base picker ----

BasePickDialog::BasePickDialog(Store &store, QWidget *over, QList<ModelOffer> bases, Choice chosen)
    : TrainSheet(store, over, maxWidth, maxHeight)
    , _bases(std::move(bases))
    , _chosen(std::move(chosen))
{
    setObjectName(u"BasePickDialog"_s);
    QVBoxLayout *list = _pickerFrame(column(),
                                     u"Основа"_s,
                                     u"Любая MLX-модель из каталога. GGUF дообучить нельзя."_s);
    for (const ModelOffer &base : std::as_const(_bases)) {
        auto *row = new DiskPickRow(base.name,
                                    QString(),
                                    [this, base] {
                                        const Choice choice = _chosen;
                                        finish();
                                        if (choice) {
                                            choice(base);
                                        }
                                    },
                                    {});
        list->insertWidget(static_cast<int>(_rows.size()), row);
        _rows.append(row);
    }
    refreshNow();
    placeCard();
}

QList<DiskPickRow *> BasePickDialog::rows() const
{
    return _rows;
}

void BasePickDialog::refresh()
{
    const ModelLibrary &library = store().library();
    for (qsizetype i = 0; i < _rows.size(); ++i) {
        const ModelOffer &base = _bases.at(i);
        DiskPickRow *row = _rows.at(i);
        row->setDetail(TrainPickTexts::baseDetail(library, base));
        const bool installed = library.isInstalled(base);
        if (installed != row->deletable()) {
            row->setOnDelete(installed ? std::function<void()>([this, base] { _delete(base); })
                                       : std::function<void()>());
        }
    }
}

void BasePickDialog::_delete(const ModelOffer &base)
{
    confirmDeleteBase(this, store(), base);
}

// ---- confirmation ----

DeleteConfirm::DeleteConfirm(Store &store,
                             QWidget *over,
                             const QString &title,
                             const QString &text,
                             std::function<void(bool confirmed)> done)
    : TrainSheet(store, over, maxWidth, maxWidth)
    , _done(std::move(done))
    , _cancel(new Pressable)
    , _confirm(new FillButton(u"Удалить"_s))
{
    setObjectName(u"DeleteConfirm"_s);
    column().addWidget(_titleOf(title));
    column().addSpacing(titleGap);
    column().addWidget(
        new WrappedText(text, [] { return Type::caption().withLineHeight(textLineHeight); }));
    column().addSpacing(captionGap + 4);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    _cancel->setObjectName(u"DeleteConfirm.cancel"_s);
    _cancel->setFixedSize(static_cast<int>(std::ceil(Type::row().advance(u"Отмена"_s))) + 8,
                          FillButton::buttonHeight);
    _cancel->setPainter([](QPainter &painter, const QRectF &box, bool hover, bool) {
        Type::row()
            .withColor(hover ? Palette::ivory() : Palette::mute())
            .drawLine(painter, box, u"Отмена"_s, Qt::AlignLeft);
    });
    _cancel->setOnTap([this] { _end(false); });
    _confirm->setObjectName(u"DeleteConfirm.delete"_s);
    _confirm->setAction([this] { _end(true); });
    buttons->addWidget(_cancel);
    buttons->addStretch(1);
    buttons->addWidget(_confirm);
    column().addLayout(buttons);
    placeCard();
}

void DeleteConfirm::dismissed()
{
    const auto done = _done;
    _done = {};
    if (done) {
        done(false);
    }
}

void DeleteConfirm::_end(bool confirmed)
{
    const auto done = _done;
    _done = {};
    finish();
    if (done) {
        done(confirmed);
    }
}

// ---- rows ----

PickerRow::PickerRow(QWidget *parent)
    : Pressable(parent)
    , _noteTint(Tint::of(Tint::Role::mute))
    , _fade(this)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _fade.setState(0);
}

void PickerRow::setText(const QString &text, bool muted)
{
    if (text != _text || muted != _muted) {
        _text = text;
        _muted = muted;
        update();
    }
}

void PickerRow::setNote(const QString &note, Tint tint)
{
    if (note != _note || !(tint == _noteTint)) {
        _note = note;
        _noteTint = tint;
        update();
    }
}

QSize PickerRow::sizeHint() const
{
    return {160, rowHeight};
}

void PickerRow::stateChanged()
{
    _fade.setState(hover() && active() ? 1 : 0);
    update();
}

void PickerRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, rowRadius, rowRadius);
    painter.fillPath(shape, _fade.blend([](int state) {
        return state == 1 ? Palette::hover() : Palette::panelLift();
    }));
    painter.setPen(QPen(Palette::line(), 1));
    painter.drawPath(shape);

    double right = width() - insetX;
    const QRectF chevron(right - chevronSide,
                         (height() - chevronSide) / 2,
                         chevronSide,
                         chevronSide);
    paintChevron(painter, chevron, true, Palette::mute());
    right = chevron.left() - noteGap;
    if (!_note.isEmpty()) {
        const TextStyle note = Type::caption().withSize(noteSize).withColor(_noteTint.color());
        const double noteWidth = std::ceil(note.advance(_note));
        note.drawLine(painter,
                      QRectF(right - noteWidth, 0, noteWidth, height()),
                      _note,
                      Qt::AlignRight);
        right -= noteWidth + noteGap;
    }
    const TextStyle row = _muted ? Type::row().withColor(Palette::mute()) : Type::row();
    row.drawLine(painter,
                 QRectF(insetX, 0, std::max(0.0, right - insetX), height()),
                 _text,
                 Qt::AlignLeft);
}

AgentRow::AgentRow(Store &store, QWidget *parent)
    : PickerRow(parent)
    , _store(store)
{
    setObjectName(u"AgentRow"_s);
    setOnTap([this] { pickAgent(this, _store); });
}

void AgentRow::sync(const std::optional<TrainAgent> &current)
{
    const TrainStudio &studio = _store.trainStudio();
    setText(TrainPickTexts::agentRow(studio, current));
    setTapEnabled(!studio.busy());
}

BaseRow::BaseRow(Store &store, QWidget *parent)
    : PickerRow(parent)
    , _store(store)
{
    setObjectName(u"BaseRow"_s);
    setOnTap([this] { pickBase(this, _store, _bases); });
}

void BaseRow::sync(const QList<ModelOffer> &bases)
{
    _bases = bases;
    const TrainStudio &studio = _store.trainStudio();
    const ModelLibrary &library = _store.library();
    if (const std::optional<ModelOffer> base = studio.currentBase(library)) {
        setText(base->name);
        const bool installed = library.isInstalled(*base);
        setNote(TrainPickTexts::installNote(installed),
                Tint::of(installed ? Tint::Role::sage : Tint::Role::mute));
    } else {
        setText(u"Выберите основу"_s, true);
        setNote(QString(), Tint::of(Tint::Role::mute));
    }
    setTapEnabled(!studio.busy());
}

// ---- the functions ----

AgentPickDialog *pickAgent(QWidget *over, Store &store)
{
    QPointer<Store> owner(&store);
    return new AgentPickDialog(store, over, [owner](const std::optional<TrainAgent> &agent) {
        if (!owner) {
            return;
        }
        TrainStudio &studio = owner->trainStudio();
        if (agent) {
            runDetached(studio.selectAgent(*agent), u"Loading an agent:"_s);
        } else {
            runDetached(studio.selectNewAgent(), u"Starting a new agent:"_s);
        }
    });
}

BasePickDialog *pickBase(QWidget *over, Store &store, const QList<ModelOffer> &bases)
{
    QPointer<Store> owner(&store);
    return new BasePickDialog(store, over, bases, [owner](const ModelOffer &base) {
        if (owner) {
            owner->trainStudio().setBase(base.id);
        }
    });
}

DeleteConfirm *confirmDeleteAgent(QWidget *over, Store &store, const TrainAgent &agent)
{
    QPointer<Store> owner(&store);
    return new DeleteConfirm(store,
                             over,
                             u"Удалить агента"_s,
                             TrainPickTexts::deleteAgentText(agent.name),
                             [owner, agent](bool confirmed) {
                                 if (!confirmed || !owner) {
                                     return;
                                 }
                                 runDetached(owner->trainStudio().deleteAgent(owner->library(),
                                                                              agent),
                                             u"Deleting an agent:"_s);
                             });
}

DeleteConfirm *confirmDeleteBase(QWidget *over, Store &store, const ModelOffer &base)
{
    QPointer<Store> owner(&store);
    return new DeleteConfirm(store,
                             over,
                             u"Удалить основу"_s,
                             TrainPickTexts::deleteBaseText(base.name),
                             [owner, base](bool confirmed) {
                                 if (confirmed && owner) {
                                     runDetached(owner->library().delete_(base),
                                                 u"Deleting a base:"_s);
                                 }
                             });
}

} // namespace hv
