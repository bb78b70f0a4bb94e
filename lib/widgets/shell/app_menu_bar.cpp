/*
 * Fills the menus with actions shared with the rest of the shell and adds a few that act on the
 * top-level window. Because the shared actions belong to the command set, a text set here shows
 * wherever the same action appears. Store changes start a zero-length timer, and its timeout runs
 * relabel, so a burst of changes costs one pass. Full screen and maximise read the window's real
 * state at the moment of use and keep no copy of it.
 */
#include "widgets/shell/app_menu_bar.h"

#include "state/store.h"
#include "widgets/controls/shell_commands.h"

#include <QAction>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The desktop's own chord for a standard command, else the usual one on Linux desktops.
QList<QKeySequence> _standard(QKeySequence::StandardKey key, const QKeySequence &usual)
{
    // Some platforms bind no key to a standard command and return an empty list; without the
    // fallback the item would have no chord there.
    QList<QKeySequence> chords = QKeySequence::keyBindings(key);
    if (chords.isEmpty()) {
        chords.append(usual);
    }
    return chords;
}

} // namespace

AppMenuBar::AppMenuBar(Store &store, ShellCommands &commands, QWidget *parent)
    : QMenuBar(parent)
    , _store(store)
    , _commands(commands)
{
    setObjectName(u"AppMenuBar"_s);
    // An empty label leaves the action's text alone. It is used for the items that relabel names
    // from the store, and for one whose text was already set in another menu.
    const auto item = [&commands](QMenu *menu, ShellCommand command, const QString &label) {
        QAction *action = commands.action(command);
        if (!label.isEmpty()) {
            action->setText(label);
        }
        menu->addAction(action);
    };

    QMenu *app = addMenu(u"HALVETOR"_s);
    app->setObjectName(u"Menu.app"_s);
    item(app, ShellCommand::showSettings, u"Настройки…"_s);
    app->addSeparator();
    QAction *quit = app->addAction(u"Выйти"_s);
    quit->setObjectName(u"Menu.quit"_s);
    quit->setShortcuts(_standard(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q)));
    quit->setMenuRole(QAction::QuitRole);
    // Quitting closes the window rather than the application object, so the window's close
    // handling runs and can still refuse.
    connect(quit, &QAction::triggered, this, [this] {
        if (QWidget *top = window()) {
            top->close();
        }
    });

    QMenu *file = addMenu(u"Файл"_s);
    file->setObjectName(u"Menu.file"_s);
    item(file, ShellCommand::pickProject, u"Открыть проект…"_s);
    item(file, ShellCommand::saveActive, u"Сохранить"_s);
    item(file, ShellCommand::saveAll, u"Сохранить все"_s);
    item(file, ShellCommand::stop, u"Остановить"_s);

    QMenu *view = addMenu(u"Вид"_s);
    view->setObjectName(u"Menu.view"_s);
    // The three toggles get their texts from relabel at the end of the constructor.
    item(view, ShellCommand::toggleProjects, {});
    item(view, ShellCommand::toggleModels, {});
    item(view, ShellCommand::showDialog, u"Диалог"_s);
    item(view, ShellCommand::showEditor, u"Редактор"_s);
    item(view, ShellCommand::showTrain, u"Обучение"_s);
    item(view, ShellCommand::toggleTheme, {});
    // The same action as in the application menu: one chord, two places.
    item(view, ShellCommand::showSettings, {});
    view->addSeparator();
    _fullScreen = view->addAction(u"Во весь экран"_s);
    _fullScreen->setObjectName(u"Menu.fullScreen"_s);
    _fullScreen->setCheckable(true);
    _fullScreen->setShortcuts(_standard(QKeySequence::FullScreen, QKeySequence(Qt::Key_F11)));
    // Bound to triggered and not to toggled: setChecked below emits toggled as well, and merely
    // opening the menu would then switch the window's mode.
    connect(_fullScreen, &QAction::triggered, this, &AppMenuBar::_toggleFullScreen);
    // Full screen can also be left by the window manager, so the check mark is read from the
    // window each time the menu opens.
    connect(view, &QMenu::aboutToShow, this, [this] {
        _fullScreen->setChecked(window() && window()->isFullScreen());
    });

    QMenu *windows = addMenu(u"Окно"_s);
    windows->setObjectName(u"Menu.window"_s);
    QAction *minimise = windows->addAction(u"Свернуть"_s);
    minimise->setObjectName(u"Menu.minimise"_s);
    connect(minimise, &QAction::triggered, this, [this] {
        if (QWidget *top = window()) {
            top->showMinimized();
        }
    });
    QAction *maximise = windows->addAction(u"Развернуть"_s);
    maximise->setObjectName(u"Menu.maximise"_s);
    connect(maximise, &QAction::triggered, this, &AppMenuBar::_toggleMaximised);

    // Names the toggles once now, since the first store change may come much later.
    relabel();
    _pending.setSingleShot(true);
    // A zero interval fires when control is back in the event loop. Three changes in one handler
    // therefore start the timer once and relabel once, after the last of them.
    _pending.setInterval(0);
    connect(&_pending, &QTimer::timeout, this, &AppMenuBar::relabel);
    connect(&store, &Store::changed, this, [this] {
        if (!_pending.isActive()) {
            _pending.start();
        }
    });
}

void AppMenuBar::relabel()
{
    // A direct call does the work of a queued one, so the queued one is dropped.
    _pending.stop();
    // Each text names what the next click will do, not the present state: open projects give
    // "Скрыть проекты", and a light theme offers the dark one.
    _commands.action(ShellCommand::toggleProjects)
        ->setText(_store.projectsOpen() ? u"Скрыть проекты"_s : u"Показать проекты"_s);
    _commands.action(ShellCommand::toggleModels)
        ->setText(_store.modelsOpen() ? u"Скрыть модели"_s : u"Показать модели"_s);
    _commands.action(ShellCommand::toggleTheme)
        ->setText(_store.isLight() ? u"Тёмная тема"_s : u"Светлая тема"_s);
}

// Decides by the window and not by the action's check mark, which Qt has already flipped when
// triggered arrives.
void AppMenuBar::_toggleFullScreen()
{
    QWidget *top = window();
    if (!top) {
        return;
    }
    if (top->isFullScreen()) {
        top->showNormal();
    } else {
        top->showFullScreen();
    }
}

// A window that is not maximised, a full-screen one included unless it also carries the maximised
// state, goes to showMaximized.
void AppMenuBar::_toggleMaximised()
{
    QWidget *top = window();
    if (!top) {
        return;
    }
    if (top->isMaximized()) {
        top->showNormal();
    } else {
        top->showMaximized();
    }
}

} // namespace hv
