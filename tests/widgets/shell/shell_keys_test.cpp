/*
 * Sends key presses to the whole root view and checks that a chord performs its command once,
 * wherever the focus is, and what the open help lets through. ShellCommands sits in the middle:
 * its actions appear in the menus, carry the shortcuts, and report each run through the performed
 * signal. The tests count that signal and then look at the store or at the files on disk. The view
 * must be the active window with a focused widget, since Qt matches shortcuts against the active
 * window. Menu labels follow the store through the event loop, so a short spin comes before they
 * are read.
 */
#include "state/store_fixture.h"
#include "widgets/controls/chord.h"
#include "widgets/controls/icon_chip.h"
#include "widgets/controls/shell_commands.h"
#include "widgets/files/web_surface_loader.h"
#include "widgets/shell/app_menu_bar.h"
#include "widgets/shell/app_shell.h"
#include "widgets/shell/brand_bar.h"
#include "widgets/shell/halvetor_app.h"
#include "widgets/shell/help_dialog.h"
#include "workbench/animation_clock.h"
#include "workbench/palette.h"
#include "workbench/theme_fade.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

using test::TempProject;

// Uses the full HalvetorApp, menu bar included, because menu and shell could both answer the same
// chord and only together would show a double action.
class ShellKeys : public test::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // The code editor stays unloaded: no web engine starts offscreen.
        WebSurfaceLoader::setLibraryForTests(u"/nonexistent/libHvWebView.so"_s);
        Palette::resetForTests();
        AnimationClock::resetForTests();
        // No test here advances the clock; the checks concern store state, files and labels, not
        // animation.
        AnimationClock::setManual(true);
        // Keeps autosave away from the files, so what is on disk shows which save command ran.
        autosaveDelay = std::chrono::minutes(10);
    }
    void TearDown() override
    {
        // The view uses the store and the fade, so it is destroyed while both still exist.
        view.reset();
        StoreFixture::TearDown();
        WebSurfaceLoader::setLibraryForTests(std::nullopt);
        AnimationClock::resetForTests();
        Palette::resetForTests();
    }

    // The root view with its menu bar and the shell, shown and active; it never boots (the store
    // is ready as the test made it).
    HalvetorApp &show(Store &made)
    {
        // A boot waits for this delay after the first frame. One hour cannot pass in a test, so
        // the state prepared in the store stays untouched.
        view = std::make_unique<HalvetorApp>(made,
                                             fade,
                                             HalvetorApp::Options{std::chrono::hours(1)});
        view->resize(1200, 800);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QApplication::setActiveWindow(view.get());
        // Shortcuts are matched only in an active window; without this wait the first chord could
        // be lost.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        return *view;
    }
    // The labels of a menu's items, separators as "—".
    static QStringList labels(const QMenu &menu)
    {
        QStringList result;
        for (const QAction *action : menu.actions()) {
            result.append(action->isSeparator() ? u"—"_s : action->text());
        }
        return result;
    }
    QMenu &menu(const QString &name) const
    {
        // The search goes by object name, such as "Menu.file", which does not change with the
        // visible title.
        auto *found = view->menuBar().findChild<QMenu *>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return *found;
    }

    ThemeFade fade;
    std::unique_ptr<HalvetorApp> view;
};

TEST_F(ShellKeys, eachChordReachesItsStoreOperationExactlyOnce)
{
    TempProject project{{u"a.txt"_s, "a"}, {u"b.txt"_s, "b"}};
    Store &made = openStore(project);
    made.openFile(u"a.txt"_s);
    made.updateDocumentText(u"a2"_s, u"a.txt"_s);
    // Both files are edited and b.txt is opened last, so it is the active one. That makes saving
    // one file and saving both distinguishable.
    made.openFile(u"b.txt"_s);
    made.updateDocumentText(u"b2"_s, u"b.txt"_s);
    HalvetorApp &app = show(made);
    // Counts runs at the source. Two handlers for one chord would show up as 2 here, while in the
    // store a double toggle would cancel out and look like no press at all.
    QSignalSpy performed(&app.commands(), &ShellCommands::performed);

    // A chord, the command it must perform and a check of the effect, run right after the press.
    struct Press
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        ShellCommand command;
        std::function<void()> check;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    // The presses share one store and build on each other. Save comes before save all, so that
    // a.txt is still "a" at the first and becomes "a2" at the second, and the second comma finds
    // the settings already open.
    const QList<Press> presses{
        {Qt::Key_O, ctrl, ShellCommand::pickProject, [&] { EXPECT_EQ(picker.titles.size(), 1); }},
        {Qt::Key_S,
         ctrl,
         ShellCommand::saveActive,
         [&] {
             EXPECT_EQ(project.read(u"b.txt"_s), "b2");
             EXPECT_EQ(project.read(u"a.txt"_s), "a");
         }},
        {Qt::Key_S,
         ctrl | Qt::ShiftModifier,
         ShellCommand::saveAll,
         [&] { EXPECT_EQ(project.read(u"a.txt"_s), "a2"); }},
        {Qt::Key_1,
         ctrl,
         ShellCommand::showDialog,
         [&] { EXPECT_EQ(made.center(), CenterMode::dialog); }},
        {Qt::Key_2,
         ctrl,
         ShellCommand::showEditor,
         [&] { EXPECT_EQ(made.center(), CenterMode::editor); }},
        {Qt::Key_3,
         ctrl,
         ShellCommand::showTrain,
         [&] { EXPECT_EQ(made.center(), CenterMode::train); }},
        {Qt::Key_BracketLeft,
         ctrl,
         ShellCommand::toggleProjects,
         [&] { EXPECT_FALSE(made.projectsOpen()) << "folded, not folded and unfolded"; }},
        {Qt::Key_BracketRight,
         ctrl,
         ShellCommand::toggleModels,
         [&] { EXPECT_FALSE(made.modelsOpen()); }},
        {Qt::Key_Comma, ctrl, ShellCommand::showSettings, [&] { EXPECT_TRUE(made.settingsOpen()); }},
        {Qt::Key_Comma,
         ctrl,
         ShellCommand::showSettings,
         [&] { EXPECT_TRUE(made.settingsOpen()) << "a second press leaves the settings open"; }},
        {Qt::Key_Period,
         ctrl,
         ShellCommand::stop,
         [&] {
             // Stop is performed, and so counted, even when idle. It must leave no notice behind,
             // since the press after it expects one of its own.
             EXPECT_FALSE(made.busy());
             EXPECT_FALSE(made.notice().has_value()) << "nothing was running: nothing changes";
         }},
        {Qt::Key_R,
         ctrl,
         ShellCommand::runProject,
         [&] {
             // Neither text file is an entry point, so the command answers with a notice; that is
             // proof enough that it reached the store.
             EXPECT_EQ(made.notice(),
                       u"Нечего запускать: нет точки входа (main, Cargo, Go, npm…)."_s);
         }},
    };
    for (const Press &press : presses) {
        SCOPED_TRACE(
            QKeySequence(QKeyCombination(press.modifiers, press.key)).toString().toStdString());
        // Cleared for each press, so the size below counts this chord alone.
        performed.clear();
        QTest::keyClick(&app, press.key, press.modifiers);
        // ASSERT, because the next line reads the first record and there is none when nothing was
        // performed.
        ASSERT_EQ(performed.size(), 1);
        EXPECT_EQ(performed.at(0).at(0).value<ShellCommand>(), press.command);
        press.check();
    }
}

TEST_F(ShellKeys, theChordsWorkWhereverTheFocusIsInTheWindow)
{
    Store &made = makeStore();
    HalvetorApp &app = show(made);
    auto *shell = qobject_cast<AppShell *>(app.content());
    ASSERT_TRUE(shell);
    EXPECT_TRUE(shell->hasFocus()) << "the shell's focus point";
    QTest::keyClick(&app, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(made.center(), CenterMode::editor);

    // A plain focusable child takes the focus away from the shell, so the next chord has to work
    // as a window shortcut and not through the shell's own key handling.
    auto *field = new QWidget(shell);
    field->setFocusPolicy(Qt::StrongFocus);
    field->show();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_FALSE(made.projectsOpen());
    QSignalSpy performed(&app.commands(), &ShellCommands::performed);
    QTest::keyClick(field, Qt::Key_BracketLeft, Qt::ControlModifier | Qt::AltModifier);
    // The pane is already folded. Had the chord matched with Alt added, it would be open again, so
    // both the count and the state are checked.
    EXPECT_EQ(performed.size(), 0) << "Alt is not part of a chord";
    EXPECT_FALSE(made.projectsOpen());
}

TEST_F(ShellKeys, theMenuBarHoldsTheCommandsInOrderAndItsLabelsFollowTheStore)
{
    Store &made = makeStore();
    HalvetorApp &app = show(made);
    QStringList titles;
    // The menu bar's actions are the menus' titles, in the order shown.
    for (const QAction *action : app.menuBar().actions()) {
        titles.append(action->text());
    }
    EXPECT_EQ(titles, (QStringList{u"HALVETOR"_s, u"Файл"_s, u"Вид"_s, u"Окно"_s}));
    EXPECT_EQ(labels(menu(u"Menu.app"_s)), (QStringList{u"Настройки…"_s, u"—"_s, u"Выйти"_s}));
    EXPECT_EQ(labels(menu(u"Menu.file"_s)),
              (QStringList{u"Открыть проект…"_s,
                           u"Сохранить"_s,
                           u"Сохранить все"_s,
                           u"Остановить"_s}));
    EXPECT_EQ(labels(menu(u"Menu.view"_s)),
              (QStringList{u"Скрыть проекты"_s,
                           u"Скрыть модели"_s,
                           u"Диалог"_s,
                           u"Редактор"_s,
                           u"Обучение"_s,
                           u"Светлая тема"_s,
                           u"Настройки…"_s,
                           u"—"_s,
                           u"Во весь экран"_s}));
    EXPECT_EQ(labels(menu(u"Menu.window"_s)), (QStringList{u"Свернуть"_s, u"Развернуть"_s}));

    ShellCommands &commands = app.commands();
    // The theme command has no key, so further down it is run by triggering its action.
    EXPECT_EQ(commands.action(ShellCommand::saveAll)->shortcut(), QKeySequence(u"Ctrl+Shift+S"_s));
    EXPECT_TRUE(commands.action(ShellCommand::toggleTheme)->shortcut().isEmpty());
    // Both menus hold the very same QAction, so its label, shortcut and enabled state cannot drift
    // apart, and the chord is not ambiguous as it would be with two actions.
    EXPECT_TRUE(menu(u"Menu.app"_s).actions().contains(commands.action(ShellCommand::showSettings)));
    EXPECT_TRUE(
        menu(u"Menu.view"_s).actions().contains(commands.action(ShellCommand::showSettings)));
    for (const QMenu *each : app.menuBar().findChildren<QMenu *>()) {
        EXPECT_FALSE(each->actions().contains(commands.action(ShellCommand::runProject)))
            << "running the project is the shell's key only";
    }

    QTest::keyClick(&app, Qt::Key_BracketRight, Qt::ControlModifier);
    // The label is not updated inside the key press, so the event loop has to turn before it is
    // read.
    test::spinFor(5);
    EXPECT_EQ(commands.action(ShellCommand::toggleModels)->text(), u"Показать модели"_s);
    QTest::keyClick(&app, Qt::Key_BracketRight, Qt::ControlModifier);
    test::spinFor(5);
    EXPECT_EQ(commands.action(ShellCommand::toggleModels)->text(), u"Скрыть модели"_s);
    // Here the store is changed directly, without a command, which shows that the labels listen to
    // the store and not to their own triggers.
    made.toggleProjects();
    made.setLightTheme(true);
    test::spinFor(5);
    EXPECT_EQ(commands.action(ShellCommand::toggleProjects)->text(), u"Показать проекты"_s);
    EXPECT_EQ(commands.action(ShellCommand::toggleTheme)->text(), u"Тёмная тема"_s);
    commands.action(ShellCommand::toggleTheme)->trigger();
    // setLightTheme(true) above made it light, so one toggle gives dark.
    EXPECT_FALSE(made.isLight());
}

TEST_F(ShellKeys, noChordActsBehindTheOpenHelp)
{
    Store &made = makeStore();
    HalvetorApp &app = show(made);
    auto *shell = qobject_cast<AppShell *>(app.content());
    ASSERT_TRUE(shell);
    QTest::mouseClick(&shell->brandBar().helpChip(), Qt::LeftButton);
    HelpDialog *help = shell->helpDialog();
    ASSERT_TRUE(help);
    QSignalSpy performed(&app.commands(), &ShellCommands::performed);
    // Keys go to whatever has the focus at that moment, as real typing would. If Tab let the focus
    // slip behind the help, the bracket chord after it would be sent there and fold the pane.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_2, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(performed.size(), 0);
    EXPECT_EQ(made.center(), CenterMode::dialog);
    EXPECT_TRUE(made.projectsOpen());
    EXPECT_TRUE(help->hasFocus()) << "Tab stays in the help";

    QTest::keyClick(help, Qt::Key_Escape);
    // Finishes the dialog's deferred deletion, so the chord below meets the shell without any
    // remains of the help.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(shell->helpDialog());
    // The shell has the focus back after the help closes; otherwise focusWidget() could be null
    // here.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(made.center(), CenterMode::editor) << "the chords work again";
}

TEST_F(ShellKeys, underTheOpenHelpSavingTheWindowKeysAndQuittingStillAct)
{
    TempProject project{{u"a.txt"_s, "a"}, {u"b.txt"_s, "b"}};
    Store &made = openStore(project);
    made.openFile(u"a.txt"_s);
    made.updateDocumentText(u"a2"_s, u"a.txt"_s);
    made.openFile(u"b.txt"_s);
    made.updateDocumentText(u"b2"_s, u"b.txt"_s);
    HalvetorApp &app = show(made);
    auto *shell = qobject_cast<AppShell *>(app.content());
    ASSERT_TRUE(shell);
    QTest::mouseClick(&shell->brandBar().helpChip(), Qt::LeftButton);
    ASSERT_TRUE(shell->helpDialog());
    // The keys below prove something only if they really start from the help.
    ASSERT_EQ(QApplication::focusWidget(), shell->helpDialog());
    // Asks for the focus afresh at each press, because going full screen may leave the application
    // without a focused widget for a while. The help then takes the key, which keeps the press
    // inside the window under test.
    const auto focus = [shell]() -> QWidget * {
        QWidget *focused = QApplication::focusWidget();
        return focused ? focused : shell->helpDialog();
    };

    QTest::keyClick(focus(), Qt::Key_S, Qt::ControlModifier);
    // Saving does not switch what lies behind the help, unlike the mode and fold chords, which
    // stay blocked there.
    EXPECT_EQ(project.read(u"b.txt"_s), "b2") << "the active document is saved";
    EXPECT_EQ(project.read(u"a.txt"_s), "a");
    QTest::keyClick(focus(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(project.read(u"a.txt"_s), "a2") << "and all of them";

    auto *fullScreen = app.menuBar().findChild<QAction *>(u"Menu.fullScreen"_s);
    ASSERT_TRUE(fullScreen);
    // An empty sequence would send no key at all and the count below would fail for the wrong
    // reason. The shortcut is read from the action, as the full-screen key differs between
    // platforms.
    ASSERT_FALSE(fullScreen->shortcut().isEmpty());
    QSignalSpy toggled(fullScreen, &QAction::triggered);
    QTest::keySequence(focus(), fullScreen->shortcut());
    EXPECT_EQ(toggled.size(), 1) << "the window's own key";
    EXPECT_TRUE(shell->helpDialog()) << "the help stays open";

    QTest::keyClick(focus(), Qt::Key_Q, Qt::ControlModifier);
    // Comes last, since the window is closed after it and takes no more keys.
    EXPECT_FALSE(app.isVisible()) << "quitting closes the window";
}

TEST_F(ShellKeys, quittingClosesTheWindow)
{
    Store &made = makeStore();
    HalvetorApp &app = show(made);
    auto *quit = app.menuBar().findChild<QAction *>(u"Menu.quit"_s);
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->shortcut(), QKeySequence(u"Ctrl+Q"_s));
    // Triggers the action itself, so closing is checked apart from key delivery, which the test
    // before covers with Ctrl+Q.
    quit->trigger();
    EXPECT_FALSE(app.isVisible());
}

// key() gives the sequence Qt matches, of() the text shown to the user. The two must agree, or a
// label would name a chord that does not work: S gives "Ctrl+S" in both.
TEST(Chord, isCtrlWithAnOptionalShiftAndPrintsAsCtrlPlus)
{
    EXPECT_EQ(Chord::key(Qt::Key_S), QKeySequence(u"Ctrl+S"_s));
    EXPECT_EQ(Chord::key(Qt::Key_S, true), QKeySequence(u"Ctrl+Shift+S"_s));
    EXPECT_EQ(Chord::of(u"S"_s), u"Ctrl+S"_s);
    EXPECT_EQ(Chord::of(u"1"_s), u"Ctrl+1"_s);
}

} // namespace
} // namespace hv
