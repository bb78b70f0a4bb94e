/*
 * Lays out the window's content and keeps it in step with the store. A refresh opens or folds the
 * side columns, picks the centre pane, decides where the notice appears and then syncs the brand
 * bar. Panes come from the factories in the slots, are built when first needed and are kept while
 * hidden, so their state survives a switch. Positions are computed in one place, _place, from the
 * shell's size and the columns' current widths. The centre stage lays out its own panes and notice
 * strip, and must be told to do so when either changes without a resize.
 */
#include "widgets/shell/app_shell.h"

#include "state/store.h"
#include "widgets/controls/glyphs.h"
#include "widgets/controls/hairline.h"
#include "widgets/controls/notice_line.h"
#include "widgets/controls/shell_commands.h"
#include "widgets/shell/brand_bar.h"
#include "widgets/shell/help_dialog.h"
#include "widgets/shell/rail.h"
#include "widgets/shell/side_column.h"
#include "workbench/palette.h"

#include <QApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The notice strip under the stage's pane: a hairline on top, then the notice line inset as in
// the dialog's thread.
constexpr int noticeInsetX = 20;
constexpr int noticeInsetY = 10;

} // namespace

// The centre stage: one pane at a time, filling it, and under it the notice strip while the
// strip shows.
class AppShell::CenterStage final : public QWidget
{
public:
    // The strip is a bare widget: its layout gives it a height for a width, and the filter
    // installed here paints its background. The layout also makes the strip the parent of the
    // notice line.
    CenterStage(Store &store, QWidget *parent)
        : QWidget(parent)
        , _strip(new QWidget(this))
        , _notice(new NoticeLine([&store] { store.undoMutations(); }))
    {
        setObjectName(u"CenterStage"_s);
        _strip->setObjectName(u"CenterStage.notice"_s);
        auto *column = new QVBoxLayout(_strip);
        column->setContentsMargins(noticeInsetX, noticeInsetY, noticeInsetX, noticeInsetY);
        column->setSpacing(0);
        column->addWidget(_notice);
        _strip->setVisible(false);
        _strip->installEventFilter(this);
    }

    [[nodiscard]] NoticeLine &notice() const { return *_notice; }

    // Without a text the strip hides and the pane gets its room back, which is why placing comes
    // after the change of visibility.
    void setNotice(const std::optional<QString> &text, bool canUndo)
    {
        _notice->setNotice(text, canUndo);
        _strip->setVisible(text.has_value());
        place();
    }

    void place()
    {
        // Asks whether the strip would show if the stage did. Plain isVisible is false until the
        // window is up, and the first layout would leave the strip no room.
        const int strip = _strip->isVisibleTo(this) ? _strip->heightForWidth(width()) : 0;
        // Hidden panes are sized as well, so switching to one needs no new layout. With a stage of
        // 800 by 600 and a strip 40 high, each pane gets 800 by 560 and the strip starts at y =
        // 560.
        for (QObject *child : children()) {
            auto *pane = qobject_cast<QWidget *>(child);
            if (pane && pane != _strip) {
                pane->setGeometry(0, 0, width(), height() - strip);
            }
        }
        _strip->setGeometry(0, height() - strip, width(), strip);
        // A pane that joins later is stacked above its older siblings, so the strip is lifted
        // again on each placing.
        _strip->raise();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::ink());
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Returning true ends the strip's own painting here; the notice line is a child with its
        // own paint event and still draws on top.
        if (watched == _strip && event->type() == QEvent::Paint) {
            QPainter painter(_strip);
            painter.fillRect(_strip->rect(), Palette::ink());
            painter.fillRect(QRect(0, 0, _strip->width(), 1), Palette::line());
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    QWidget *_strip;
    NoticeLine *_notice;
};

AppShell::AppShell(Store &store, ShellCommands &commands, QWidget *parent)
    : AppShell(store, commands, ShellSlots::standard(), parent)
{}

// Builds the fixed parts as children of the shell, which owns them, and takes the replaceable ones
// from the given slots. A slot may be empty: its place then simply stays bare.
AppShell::AppShell(Store &store, ShellCommands &commands, ShellSlots parts, QWidget *parent)
    : StoreView(store, parent)
    , _slots(std::move(parts))
    , _brandBar(new BrandBar(
          store, [this] { _showHelp(); }, this))
    , _projects(new SideColumn(PaneSide::left, ShellLayout::projectsOpen, this))
    , _leftLine(new Hairline(true, this))
    , _centre(new CenterStage(store, this))
    , _rightLine(new Hairline(true, this))
    , _models(new SideColumn(PaneSide::right, ShellLayout::modelsOpen, this))
{
    setObjectName(u"AppShell"_s);
    // The focus point of the key map: it takes the focus by itself and Tab passes it by.
    setFocusPolicy(Qt::NoFocus);
    for (const ShellCommand command : ShellCommands::keyMap()) {
        addAction(commands.action(command));
    }
    _projects->setRail(new Rail(PaneSide::left,
                                u"Проекты"_s,
                                folderGlyph(13, true),
                                u"Показать проекты"_s,
                                [&store] { store.toggleProjects(); }));
    _models->setRail(
        new Rail(PaneSide::right, u"Модели"_s, nodesGlyph(), u"Показать модели"_s, [&store] {
            store.toggleModels();
        }));
    if (_slots.runButton) {
        _brandBar->setRunButton(_slots.runButton(store));
    }
    // A column can change its width while the shell keeps its size, so no resize event would come
    // to move the neighbours.
    connect(_projects, &SideColumn::widthChanged, this, &AppShell::_place);
    connect(_models, &SideColumn::widthChanged, this, &AppShell::_place);
    // Comes last, because a refresh reaches into the columns, the centre stage and the brand bar,
    // which must be complete by then.
    refreshNow();
}

// Looks the stage up without adding an entry. The result is null when the stage has no pane, or
// when its pane has been deleted elsewhere, since the map holds weak pointers.
QWidget *AppShell::stageWidget() const
{
    const auto found = _stages.find(_shown);
    return found == _stages.end() ? nullptr : found->second.data();
}

QWidget &AppShell::centerStage() const
{
    return *_centre;
}

NoticeLine &AppShell::noticeLine() const
{
    return _centre->notice();
}

HelpDialog *AppShell::helpDialog() const
{
    return _help.data();
}

// Computed afresh at each call, so it is right even between a change of width and the next
// placing.
ShellLayout AppShell::layoutNow() const
{
    return ShellLayout::of(size(), _projects->currentWidth(), _models->currentWidth());
}

void AppShell::refresh()
{
    Store &store = this->store();
    // Builds a column's pane the first time the column is open and leaves it there when the column
    // folds. A column that starts folded costs nothing until then.
    const auto fill = [&store](SideColumn *column, const ShellSlots::Factory &factory) {
        if (column->open() && !column->pane() && factory) {
            column->setPane(factory(store));
        }
    };
    // The column must be opened before it is filled, as the filling tests whether it is open.
    _projects->setOpen(store.projectsOpen());
    fill(_projects, _slots.projectsPane);
    _models->setOpen(store.modelsOpen());
    fill(_models, _slots.modelsPane);

    // Open settings win over the centre mode, which stays untouched in the store and decides again
    // once they close.
    if (store.settingsOpen()) {
        _showStage(Stage::settings);
    } else {
        switch (store.center()) {
        case CenterMode::dialog:
            _showStage(Stage::dialog);
            break;
        case CenterMode::editor:
            _showStage(Stage::editor);
            break;
        case CenterMode::train:
            _showStage(Stage::train);
            break;
        }
    }
    // The dialog's thread shows the notice under its messages; every other stage, and the dialog
    // while it has nothing to show, shows it in the strip under the pane.
    const bool inThread = _shown == Stage::dialog && stageWidget() && !store.dialogIsEmpty();
    // Depends on _shown, so it has to follow _showStage. Passing no text hides the strip, which
    // keeps a notice from appearing twice.
    _centre->setNotice(inThread ? std::nullopt : store.notice(), store.canUndo());
    _brandBar->sync();
}

// Makes the pane if there is none, then shows it and hides the others. A pane that was deleted
// elsewhere leaves a null pointer and is built again here on the next refresh.
void AppShell::_showStage(Stage stage)
{
    // The reference into the map stays valid while other entries are added, so the new pane can be
    // stored through it below.
    QPointer<QWidget> &pane = _stages[stage];
    if (!pane) {
        const ShellSlots::Factory *factory = nullptr;
        switch (stage) {
        case Stage::dialog:
            factory = &_slots.dialogPane;
            break;
        case Stage::editor:
            factory = &_slots.editorPane;
            break;
        case Stage::train:
            factory = &_slots.trainPane;
            break;
        case Stage::settings:
            factory = &_slots.settingsPane;
            break;
        }
        // An empty factory leaves the stage without a pane; the other panes are still hidden below
        // and the centre shows its plain background.
        if (*factory) {
            pane = (*factory)(store());
        }
        if (pane) {
            // Changing the parent hides a widget, so the loop below has to show it explicitly. It
            // is placed first, as the stage gets no resize when a child joins.
            pane->setParent(_centre);
            _centre->place();
        }
    }
    _shown = stage;
    for (const auto &[key, widget] : _stages) {
        if (widget) {
            widget->setVisible(key == stage);
        }
    }
}

// Takes all rectangles from one layout, so the columns, the lines and the centre agree with each
// other.
void AppShell::_place()
{
    const ShellLayout layout = layoutNow();
    _brandBar->setGeometry(layout.brandBar);
    _projects->setGeometry(layout.projects);
    _leftLine->setGeometry(layout.leftLine);
    _centre->setGeometry(layout.centre);
    _rightLine->setGeometry(layout.rightLine);
    _models->setGeometry(layout.models);
}

void AppShell::resizeEvent(QResizeEvent *event)
{
    StoreView::resizeEvent(event);
    _place();
}

void AppShell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::ink());
}

void AppShell::showEvent(QShowEvent *event)
{
    StoreView::showEvent(event);
    // Only the first show may claim the focus; when the window is shown again later, the focus
    // stays where the user left it.
    if (_focusTaken) {
        return;
    }
    _focusTaken = true;
    const QWidget *focused = QApplication::focusWidget();
    // A widget of this window that already has the focus keeps it. Focus in another window does
    // not count, since keys typed here would not reach the shell from there.
    if (!focused || focused->window() != window()) {
        setFocus(Qt::OtherFocusReason);
    }
}

void AppShell::_showHelp()
{
    if (_help) {
        return;
    }
    // Read before the dialog exists, because the dialog may take the focus. The weak pointer
    // covers a widget that is deleted while the help is open.
    const QPointer<QWidget> before = QApplication::focusWidget();
    // Under the help the window keeps still: the chords that switch the stage, fold the panes,
    // open a project, run or stop stay asleep; saving, quitting and the window's own keys act.
    QList<QKeySequence> asleep;
    for (const ShellCommand command : ShellCommands::keyMap()) {
        if (command != ShellCommand::saveActive && command != ShellCommand::saveAll) {
            asleep.append(ShellCommands::chordOf(command));
        }
    }
    _help = new HelpDialog(this, asleep);
    connect(_help, &HelpDialog::dismissed, this, [this, before] {
        // Gone for the shell at once, although it is deleted only later: the help opens again
        // even before the loop has come round to deleting it.
        _help.clear();
        // The old widget gets the focus back only if it still lives inside the shell. A widget is
        // not its own ancestor, so when the shell itself had the focus the other branch returns
        // it.
        if (before && isAncestorOf(before)) {
            before->setFocus(Qt::PopupFocusReason);
        } else {
            setFocus(Qt::PopupFocusReason);
        }
    });
}

} // namespace hv
