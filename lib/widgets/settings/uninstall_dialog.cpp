/*
 * Builds a modal question over a host widget and turns a button, a key or a click into one
 * optional answer. Every way out runs through _close, which lets the first call win, hides the
 * dialog, schedules its deletion and then runs the callback. Geometry flows one way: the filter on
 * the host copies its rectangle, the resize that follows centres the card, and painting reads the
 * card's position back. uninstallApp supplies the callback and checks that its page and store are
 * still there before it acts.
 */
#include "widgets/settings/uninstall_dialog.h"

#include "core/detached.h"
#include "state/store.h"
#include "widgets/controls/barrier_card.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/fill_button.h"
#include "widgets/controls/text_link.h"
#include "widgets/controls/wrapped_text.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The link keeps this much space around its text.
constexpr int dialogLinkInset = 8;

} // namespace

UninstallDialog::UninstallDialog(QWidget *over, std::function<void(std::optional<bool>)> answer)
    : QWidget(over)
    , _answer(std::move(answer))
{
    setObjectName(u"UninstallDialog"_s);
    setFocusPolicy(Qt::StrongFocus);
    _card = new QWidget(this);
    auto *column = new QVBoxLayout(_card);
    column->setContentsMargins(padding);
    column->setSpacing(0);
    column->addWidget(new ElidedLabel(u"Удалить HALVETOR"_s, &Type::title));
    column->addSpacing(textGap);
    column->addWidget(new WrappedText(u"Только программа оставит на диске настройки, диалоги и "
                                      u"скачанные модели, включая архитектора. «Программу и "
                                      u"данные» сотрёт всё."_s,
                                      [] { return Type::caption().withLineHeight(1.45); }));
    column->addSpacing(actionsGap);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(buttonGap);
    actions->addStretch(1);
    _cancel = new TextLink(u"Отмена"_s, &Type::caption, Tint::of(Tint::Role::mute));
    _cancel->setInset(dialogLinkInset);
    _cancel->setObjectName(u"UninstallDialog.cancel"_s);
    _cancel->setOnTap([this] { _close(std::nullopt); });
    actions->addWidget(_cancel);
    _programOnly = new FillButton(u"Только программа"_s);
    _programOnly->setObjectName(u"UninstallDialog.programOnly"_s);
    _programOnly->setAction([this] { _close(false); });
    actions->addWidget(_programOnly);
    _everything = new FillButton(u"Программу и данные"_s);
    _everything->setObjectName(u"UninstallDialog.programAndData"_s);
    _everything->setAction([this] { _close(true); });
    actions->addWidget(_everything);
    column->addLayout(actions);

    // The new size brings a resize event by the time the widget is shown, and that event places
    // the card, so no direct call to _place is needed here.
    setGeometry(over->rect());
    over->installEventFilter(this);
    // A child added to a window that is already visible stays hidden until shown, and the siblings
    // made before it could need covering, hence both calls.
    raise();
    show();
    setFocus(Qt::PopupFocusReason);
}

// Centres the card and keeps the edge margin free on both sides of a narrow host. A host 400 wide
// gives min(420, 400 - 32) = 368 with 16 left on each side; a host 1000 wide gives the full 420 at
// x = 290.
void UninstallDialog::_place()
{
    const int width = std::min(maxWidth, this->width() - 2 * edge);
    // The wrapped text makes the height depend on the width. A layout without such a dependency
    // reports -1, and then the size hint serves.
    const int height = _card->layout()->heightForWidth(width) > 0
                           ? _card->layout()->heightForWidth(width)
                           : _card->sizeHint().height();
    _card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void UninstallDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _place();
}

bool UninstallDialog::event(QEvent *event)
{
    // The window's chords sleep while the question stands.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override tells Qt that the key is wanted here, so it arrives as an
        // ordinary key press instead of triggering a shortcut.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// Claims that the focus has been moved, so Tab and Shift+Tab cannot carry it to the widgets under
// the dialog.
bool UninstallDialog::focusNextPrevChild(bool)
{
    return true;
}

bool UninstallDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // Only the geometry is copied; the event goes on to the host, which still has to lay
        // itself out.
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void UninstallDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBarrierCard(painter, rect(), card(), radius, barrier, Palette::lineStrong());
}

void UninstallDialog::mousePressEvent(QMouseEvent *event)
{
    // Clicks on the bare card are accepted too, otherwise they would pass to the host beneath.
    event->accept();
    if (!card().contains(event->position().toPoint())) {
        _close(std::nullopt);
    }
}

void UninstallDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        _close(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

void UninstallDialog::_close(std::optional<bool> wipe)
{
    // The dialog lives on until the event loop deletes it, so a second click or key may still
    // arrive; the flag keeps the callback to one call.
    if (_closed) {
        return;
    }
    _closed = true;
    hide();
    // Deletion is deferred because this runs inside a button's own handler, and because _answer is
    // a member that must outlive the call below.
    deleteLater();
    if (_answer) {
        _answer(wipe);
    }
}

void uninstallApp(QWidget *context, Store &store)
{
    // The question can stand for a long time, so both are held weakly and tested when the answer
    // comes.
    QPointer<QWidget> page(context);
    QPointer<Store> owner(&store);
    new UninstallDialog(context->window(), [page, owner](std::optional<bool> wipe) {
        // The first test asks whether there is an answer at all, not what it is: false means only
        // the program and must go on to the store.
        if (!wipe || !page || !page->isVisible() || !owner) {
            return;
        }
        runDetached(owner->uninstallProduct(*wipe), u"Removing the program failed:"_s);
    });
}

} // namespace hv
