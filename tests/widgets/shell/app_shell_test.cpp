/*
 * Drives a real AppShell over a store with synthetic clicks and checks where its parts lie, what
 * they show and what reaches the store. A click changes the store at once, settle() then brings
 * the shell up to date, and widths and colours move on only with AnimationClock::advance(). So a
 * typical test acts, checks the store, settles, advances the clock and then reads the widgets. The
 * shell is built on the commands and both on the store, and they are taken down in the reverse
 * order. The palette, the clock and the loader's library path are static state, so they are put
 * back around each test.
 */
#include "widgets/shell/app_shell.h"

#include "state/store_fixture.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/fill_button.h"
#include "widgets/controls/icon_chip.h"
#include "widgets/controls/notice_line.h"
#include "widgets/controls/pane_label.h"
#include "widgets/controls/shell_commands.h"
#include "widgets/controls/text_link.h"
#include "widgets/files/web_surface_loader.h"
#include "widgets/shell/brand_bar.h"
#include "widgets/shell/help_dialog.h"
#include "widgets/shell/quiet_modes.h"
#include "widgets/shell/rail.h"
#include "widgets/shell/side_column.h"
#include "workbench/animation_clock.h"
#include "workbench/palette.h"

#include <QApplication>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

using test::TempProject;

// Owns one shell and its commands at a time. A test makes its store first, with makeStore() or
// openStore(), and hands it to makeShell(), so store state set up beforehand is what the new shell
// starts from.
class Shell : public test::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // The code editor stays unloaded: no web engine starts offscreen.
        WebSurfaceLoader::setLibraryForTests(u"/nonexistent/libHvWebView.so"_s);
        // Tone and clock are static and would carry over from an earlier test in the same process.
        // Tests here count on starting in the dark tone with no time passed.
        Palette::resetForTests();
        AnimationClock::resetForTests();
        // With the manual clock an animation stands still until advance() moves it, so a width
        // half way through a fold can be read exactly, however slow the machine is. It comes after
        // the reset so that the reset cannot undo it.
        AnimationClock::setManual(true);
        // Far longer than a test runs, so a file changes on disk only through an explicit save.
        // With a short delay the check that a.txt still holds "a" could fail by timing.
        autosaveDelay = std::chrono::minutes(10);
    }
    void TearDown() override
    {
        // The shell was given references to the commands and the store, so it goes first, then the
        // commands, and the base class takes its turn last.
        shell.reset();
        commands.reset();
        StoreFixture::TearDown();
        WebSurfaceLoader::setLibraryForTests(std::nullopt);
        AnimationClock::resetForTests();
        Palette::resetForTests();
    }

    // Builds, shows and activates a shell of the given size. The reference it returns is valid
    // until the next makeShell() or TearDown(), since either replaces or destroys the shell behind
    // it. Passing other slots swaps in a test's own parts, as the run button test does.
    AppShell &makeShell(Store &made,
                        QSize size = {1440, 860},
                        ShellSlots parts = ShellSlots::standard())
    {
        commands = std::make_unique<ShellCommands>(made);
        shell = std::make_unique<AppShell>(made, *commands, std::move(parts));
        shell->resize(size);
        shell->show();
        // EXPECT and not ASSERT: the ASSERT macros of GoogleTest return without a value and do not
        // compile in a function that returns a reference. The window must also be active before
        // the test goes on, because hasFocus() is false for widgets of an inactive window.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(shell.get()));
        QApplication::setActiveWindow(shell.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(shell.get()));
        return *shell;
    }
    // Lets the shell catch up with the store.
    void settle()
    {
        // Queued events are delivered first and the refresh is then called directly, so the checks
        // that follow do not depend on when an update would have run. No animation time passes
        // here: after a fold and settle() the column still has its old width.
        QApplication::processEvents();
        shell->refreshNow();
    }
    static void click(QWidget &widget, QPoint at = {-1, -1})
    {
        // A negative x stands for "no point given" and picks the centre. QTest sends the event
        // straight to this widget without looking at what lies on top, so a covered widget can be
        // clicked too.
        QTest::mouseClick(&widget, Qt::LeftButton, {}, at.x() < 0 ? widget.rect().center() : at);
    }
    [[nodiscard]] BrandBar &bar() const { return shell->brandBar(); }

    // Declared before the shell so that, even without TearDown(), members destroyed in reverse
    // order would take the shell away before the commands it refers to.
    std::unique_ptr<ShellCommands> commands;
    std::unique_ptr<AppShell> shell;
};

TEST_F(Shell, itsPartsLieWhereTheLayoutSaysOpenAndFoldedAtFullAndMinimumSize)
{
    // One store serves both sizes, while the shell is built anew for each. The pane state
    // therefore carries over from one size to the next.
    Store &made = makeStore();
    for (const QSize size : {QSize(1440, 860), QSize(880, 640)}) {
        AppShell &view = makeShell(made, size);
        for (const bool open : {true, false}) {
            SCOPED_TRACE(testing::Message() << size.width() << (open ? " open" : " folded"));
            // On the first pass the panes are open already, so the shell is checked just as it was
            // built. Both panes are toggled together, which is why asking about the projects pane
            // is enough.
            if (made.projectsOpen() != open) {
                made.toggleProjects();
                made.toggleModels();
                settle();
                // The fold takes 180 ms, so 200 ms puts both columns at their final width.
                AnimationClock::advance(200ms);
            }
            const int projects = open ? 268 : 56;
            const int models = open ? 274 : 56;
            // The column widths are given as plain numbers, the rest of the geometry comes from
            // ShellLayout. The test thus shows that the widgets follow the layout, not that the
            // layout's own arithmetic is right.
            const ShellLayout expected = ShellLayout::of(size, projects, models);
            EXPECT_EQ(view.brandBar().geometry(), expected.brandBar);
            EXPECT_EQ(view.projectsColumn().geometry(), expected.projects);
            EXPECT_EQ(view.centerStage().geometry(), expected.centre);
            EXPECT_EQ(view.modelsColumn().geometry(), expected.models);
            EXPECT_EQ(view.layoutNow().centre, expected.centre);
            // The pane pointer is tested first, so a column without a pane counts as not visible
            // instead of crashing the test.
            EXPECT_EQ(view.projectsColumn().pane() && view.projectsColumn().pane()->isVisible(),
                      open);
            EXPECT_EQ(view.projectsColumn().rail()->isVisible(), !open);
            EXPECT_EQ(view.modelsColumn().rail()->isVisible(), !open);
            // The content is laid out over the whole column.
            EXPECT_EQ(view.modelsColumn().rail()->size(), expected.models.size());
            // The chips stay inside the bar, 12 px from its right edge.
            EXPECT_EQ(bar().themeChip().geometry().right() + 1, size.width() - 12);
        }
        // The inner loop ends folded. Opening both again lets the next size start with its open
        // pass without a toggle.
        made.toggleProjects();
        made.toggleModels();
    }
}

TEST_F(Shell, foldingAPaneSwitchesItsContentAtOnceAndNarrowsTheColumnIn180Milliseconds)
{
    Store &made = makeStore();
    AppShell &view = makeShell(made);
    SideColumn &projects = view.projectsColumn();
    ASSERT_TRUE(projects.pane());
    EXPECT_EQ(projects.width(), 268);

    made.toggleProjects();
    // Content and width change at different moments: settling swaps pane for rail, while the width
    // waits for the clock and is still 268.
    settle();
    EXPECT_TRUE(projects.rail()->isVisible()) << "the rail at once";
    EXPECT_FALSE(projects.pane()->isVisible());
    EXPECT_EQ(projects.width(), 268);
    AnimationClock::advance(90ms);
    // Half of 180 ms is half of the way on a symmetric curve: (268 + 56) / 2 = 162, with 3 px left
    // for rounding.
    EXPECT_NEAR(projects.width(), 162, 3) << "half way along the ease-in-out";
    EXPECT_EQ(projects.rail()->width(), projects.width()) << "laid out at the width of the moment";
    // One pixel separates the column from the stage, in the middle of the movement as well as at
    // its end.
    EXPECT_EQ(view.centerStage().geometry().left(), projects.width() + 1);
    AnimationClock::advance(90ms);
    EXPECT_EQ(projects.width(), 56);
    // The stage gets what the columns and two 1 px gaps leave over: 1440 - 56 - 1 - 1 - 274 =
    // 1108.
    EXPECT_EQ(view.centerStage().width(), 1440 - 56 - 1 - 1 - 274);

    made.toggleProjects();
    settle();
    EXPECT_TRUE(projects.pane()->isVisible()) << "the open pane at once";
    EXPECT_FALSE(projects.rail()->isVisible());
    AnimationClock::advance(180ms);
    EXPECT_EQ(projects.width(), 268);
}

TEST_F(Shell, railsAndFoldButtonsToggleTheirPane)
{
    Store &made = makeStore();
    AppShell &view = makeShell(made);
    Rail &left = *view.projectsColumn().rail();
    Rail &right = *view.modelsColumn().rail();
    EXPECT_EQ(left.label(), u"Проекты"_s);
    EXPECT_EQ(left.toolTip(), u"Показать проекты"_s);
    EXPECT_EQ(right.label(), u"Модели"_s);
    EXPECT_EQ(right.toolTip(), u"Показать модели"_s);

    auto *label = view.projectsColumn().pane()->findChild<PaneLabel *>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->foldButton().toolTip(), u"Скрыть проекты"_s);
    click(label->foldButton());
    // The store is read before settle(), which shows that the click itself changed it. The shell
    // has to settle and finish the fold before the rail can be clicked at its full size.
    EXPECT_FALSE(made.projectsOpen());
    settle();
    AnimationClock::advance(200ms);
    ASSERT_TRUE(left.isVisible());
    // x = 28 is the middle of the 56 px rail and y = 400 is well down its length, so the whole
    // surface has to react and not just a button on it.
    click(left, QPoint(28, 400));
    EXPECT_TRUE(made.projectsOpen()) << "a click anywhere on the rail";

    made.toggleModels();
    settle();
    AnimationClock::advance(200ms);
    click(right.foldButton());
    EXPECT_TRUE(made.modelsOpen()) << "the rail's own fold button";
}

TEST_F(Shell, theModeTabsSwitchTheCentreAndNoneIsMarkedWhileTheSettingsAreOpen)
{
    Store &made = makeStore();
    AppShell &view = makeShell(made);
    // These references stay good through the whole test, since switching modes changes the state
    // of the tabs and does not rebuild the bar.
    QuietModes &modes = bar().modes();
    EXPECT_TRUE(modes.tab(CenterMode::dialog)->current());
    EXPECT_EQ(view.stage(), AppShell::Stage::dialog);
    EXPECT_EQ(view.stageWidget()->objectName(), u"DialogPane"_s);
    EXPECT_FALSE(bar().saveButton().isVisible());

    click(*modes.tab(CenterMode::editor));
    EXPECT_EQ(made.center(), CenterMode::editor);
    settle();
    EXPECT_EQ(view.stage(), AppShell::Stage::editor);
    EXPECT_TRUE(view.stageWidget()->isVisible());
    EXPECT_TRUE(modes.tab(CenterMode::editor)->current());
    EXPECT_FALSE(modes.tab(CenterMode::dialog)->current());
    EXPECT_TRUE(bar().saveButton().isVisible()) << "no project, yet «Сохранить» stays";
    // Visible and enabled are separate: the editor mode shows the button, but with no document
    // there is nothing to save.
    EXPECT_FALSE(bar().saveButton().tapEnabled());

    click(bar().settingsChip());
    EXPECT_TRUE(made.settingsOpen());
    settle();
    EXPECT_EQ(view.stage(), AppShell::Stage::settings);
    EXPECT_TRUE(bar().settingsChip().selected());
    // The centre mode is still the editor underneath, so a tab marked by mode alone would stay lit
    // here.
    for (ModeTab *tab : modes.tabs()) {
        EXPECT_FALSE(tab->current()) << tab->label().toStdString();
    }
    EXPECT_FALSE(bar().saveButton().isVisible()) << "hidden in editor mode while the settings show";

    click(*modes.tab(CenterMode::train));
    // One click on a tab does two things, closing the settings and choosing the mode. If it only
    // set the mode, the settings would go on covering the stage.
    EXPECT_FALSE(made.settingsOpen());
    EXPECT_EQ(made.center(), CenterMode::train);
    settle();
    EXPECT_EQ(view.stage(), AppShell::Stage::train);
    EXPECT_FALSE(view.findChild<QWidget *>(u"SettingsPane"_s)->isVisible());
    EXPECT_FALSE(bar().settingsChip().selected());

    // No settle() between the clicks: the second one has to act on the store's current state, as
    // the chip has not been refreshed since the first.
    click(bar().settingsChip());
    click(bar().settingsChip());
    EXPECT_FALSE(made.settingsOpen()) << "the gear toggles";
}

TEST_F(Shell, theTabUnderlineTakes120Milliseconds)
{
    Store &made = makeStore();
    makeShell(made);
    ModeTab &editor = *bar().modes().tab(CenterMode::editor);
    EXPECT_EQ(editor.barColor().alpha(), 0);
    made.showEditor();
    settle();
    AnimationClock::advance(60ms);
    // 60 of 120 ms have passed, so the alpha should be near half of 255. The wide bounds leave the
    // exact curve open but rule out a jump to either end.
    EXPECT_GT(editor.barColor().alpha(), 60);
    EXPECT_LT(editor.barColor().alpha(), 200);
    AnimationClock::advance(60ms);
    EXPECT_EQ(editor.barColor(), Palette::copper());
    EXPECT_EQ(editor.labelColor(), Palette::copper());
    EXPECT_EQ(editor.labelFont().weight(), QFont::DemiBold);
    EXPECT_EQ(bar().modes().tab(CenterMode::dialog)->labelFont().weight(), QFont::Normal);
}

TEST_F(Shell, inTheEditorTheBarCountsUnsavedFilesAndSavesTheActiveOne)
{
    TempProject project{{u"a.txt"_s, "a"}, {u"b.txt"_s, "b"}};
    Store &made = openStore(project);
    ShellSlots withRun = ShellSlots::standard();
    // A slot is a factory that the shell calls with its store. The fixed size makes the widget's
    // geometry predictable for the gap checks below.
    withRun.runButton = [](Store &) {
        auto *run = new QWidget;
        run->setObjectName(u"RunSlot"_s);
        run->setFixedSize(60, 30);
        return run;
    };
    makeShell(made, {1440, 860}, withRun);
    made.openFile(u"a.txt"_s);
    made.updateDocumentText(u"a2"_s, u"a.txt"_s);
    // The file opened last is the active document, so b.txt is what the save button will write,
    // while a.txt stays edited in the background.
    made.openFile(u"b.txt"_s);
    made.updateDocumentText(u"b2"_s, u"b.txt"_s);
    settle();
    ASSERT_EQ(made.center(), CenterMode::editor);
    EXPECT_TRUE(bar().dirtyCount().isVisible());
    EXPECT_EQ(bar().dirtyCount().text(), u"2 не сохранено"_s);
    ASSERT_TRUE(bar().runButton());
    EXPECT_TRUE(bar().runButton()->isVisible()) << "a project is open";
    // The three gap checks read the row from left to right: run button, count, save button,
    // settings chip. Each adds 1 to right() to get the true edge before adding the gap.
    EXPECT_EQ(bar().runButton()->geometry().right() + 1 + BrandBar::runGap,
              bar().dirtyCount().geometry().left());
    EXPECT_EQ(bar().dirtyCount().geometry().right() + 1 + BrandBar::dirtyGap,
              bar().saveButton().geometry().left());
    EXPECT_EQ(bar().saveButton().geometry().right() + 1 + BrandBar::saveGap,
              bar().settingsChip().geometry().left());
    ASSERT_TRUE(bar().saveButton().tapEnabled());

    click(bar().saveButton());
    EXPECT_EQ(project.read(u"b.txt"_s), "b2");
    EXPECT_EQ(project.read(u"a.txt"_s), "a") << "only the active document";
    settle();
    // The count covers the whole project but the button looks only at the active document: a.txt
    // is still unsaved, so 1 remains while the button is off.
    EXPECT_EQ(bar().dirtyCount().text(), u"1 не сохранено"_s);
    EXPECT_FALSE(bar().saveButton().tapEnabled()) << "the active document is saved";

    made.showDialog();
    settle();
    EXPECT_FALSE(bar().runButton()->isVisible());
    EXPECT_FALSE(bar().dirtyCount().isVisible());
}

TEST_F(Shell, theThemeChipShowsTheMoonInTheLightToneAndNamesTheToneItSwitchesTo)
{
    Store &made = makeStore();
    makeShell(made);
    IconChip &chip = bar().themeChip();
    // Glyph and tooltip both stand for the tone a click leads to: sun and "light" while dark, moon
    // and "dark" while light.
    EXPECT_EQ(chip.glyph().key, u"sun"_s);
    EXPECT_EQ(chip.toolTip(), u"Светлая тема"_s);
    click(chip);
    EXPECT_TRUE(made.isLight());
    settle();
    EXPECT_EQ(chip.glyph().key, u"moon"_s);
    EXPECT_EQ(chip.toolTip(), u"Тёмная тема"_s);
    EXPECT_EQ(bar().helpChip().toolTip(), u"Справка"_s);
    EXPECT_EQ(bar().settingsChip().toolTip(), u"Настройки"_s);
}

TEST_F(Shell, theHelpListsTheChordsAndAClickOutsideDismissesIt)
{
    Store &made = makeStore();
    AppShell &view = makeShell(made);
    EXPECT_EQ(HelpDialog::text(),
              u"Ctrl+1 Диалог\nCtrl+2 Редактор\nCtrl+3 Обучение\nCtrl+O Открыть проект\n"
              u"Ctrl+S Сохранить\n[ ] Свернуть панели\n⏎ Отправить"_s);
    click(bar().helpChip());
    HelpDialog *help = view.helpDialog();
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->geometry(), view.rect()) << "over the whole window";
    // The help needs the focus for Escape to reach it.
    EXPECT_TRUE(help->hasFocus());
    const QRect card = help->card();
    // QRect::center() works in whole pixels, so an odd size can put it one off.
    EXPECT_NEAR(card.center().x(), view.width() / 2, 1) << "centred";
    EXPECT_NEAR(card.center().y(), view.height() / 2, 1);

    click(bar().helpChip());
    // Comparing the pointer with the first dialog shows that the second click neither replaced the
    // help nor dismissed it.
    EXPECT_EQ(view.helpDialog(), help) << "one at a time, and the bar lies under it";
    click(*help, card.center());
    EXPECT_TRUE(help->isVisible()) << "a click on the card keeps it";
    click(*help, QPoint(card.left() - 20, card.top()));
    // deleteLater() posts a DeferredDelete event that processEvents() does not handle, so it is
    // sent explicitly to have the dialog really destroyed before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(view.helpDialog());
    EXPECT_TRUE(view.hasFocus()) << "the focus comes back";

    click(bar().helpChip());
    ASSERT_TRUE(view.helpDialog());
    QTest::keyClick(view.helpDialog(), Qt::Key_Escape);
    // Here the deferred delete is not flushed on purpose of the check: the shell must drop its
    // pointer on dismissal, or the next click would find the old help and open nothing.
    EXPECT_FALSE(view.helpDialog()) << "gone before it is deleted";
    click(bar().helpChip());
    ASSERT_TRUE(view.helpDialog()) << "and it opens again at once";
    EXPECT_TRUE(view.helpDialog()->isVisible());
}

TEST_F(Shell, theNoticeShowsUnderEveryStageThatDoesNotShowItInItsThread)
{
    TempProject project{{u"a.txt"_s, "a"}};
    Store &made = openStore(project);
    AppShell &view = makeShell(made);
    NoticeLine &line = view.noticeLine();
    const QString nothing = u"Нечего запускать: нет точки входа (main, Cargo, Go, npm…)."_s;
    // A project with only a.txt has no entry point, so running it leaves a notice without starting
    // anything.
    made.runProject();
    settle();
    ASSERT_EQ(made.notice(), nothing);

    // One way to reach a stage, and whether the notice line belongs under the pane there. The
    // stage name only labels failures.
    struct Case
    {
        const char *stage;
        std::function<void()> show;
        bool underThePane;
    };
    // The order counts: the cases share one store, and once a message is appended the dialog is no
    // longer empty, so the empty dialog has to come before it.
    const QList<Case> cases{
        {"editor", [&] { made.showEditor(); }, true},
        {"training", [&] { made.showTrain(); }, true},
        {"settings", [&] { made.showSettings(); }, true},
        {"empty dialog", [&] { made.showDialog(); }, true},
        {"dialog with messages",
         [&] {
             StoreTest::messages(made).append(AssistantMessage(u"user"_s, u"Вопрос"_s));
             made.showDialog();
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stage);
        c.show();
        settle();
        ASSERT_EQ(made.notice(), nothing) << "switching the stage keeps the notice";
        QWidget *pane = view.stageWidget();
        ASSERT_TRUE(pane);
        const QWidget *strip = line.parentWidget();
        EXPECT_EQ(line.isVisibleTo(&view), c.underThePane);
        if (c.underThePane) {
            EXPECT_EQ(line.text(), nothing);
            EXPECT_GT(strip->height(), 0);
            // Pane and strip must meet without a gap or an overlap, and the strip must end at the
            // bottom of the stage. Together the two checks show that the pane gave up just the
            // strip's height.
            EXPECT_EQ(pane->geometry().bottom() + 1, strip->geometry().top()) << "under the pane";
            EXPECT_EQ(strip->geometry().bottom() + 1, view.centerStage().height());
            EXPECT_FALSE(line.undoLink().isVisibleTo(&view));
        } else {
            EXPECT_EQ(pane->height(), view.centerStage().height()) << "the pane fills the stage";
        }
    }

    // The notice goes where the store clears it, on every stage alike.
    made.showEditor();
    made.openFile(u"a.txt"_s);
    settle();
    EXPECT_FALSE(made.notice());
    EXPECT_FALSE(line.isVisibleTo(&view));
    // With the notice gone the strip takes no room and the pane has the whole stage back.
    EXPECT_EQ(view.stageWidget()->height(), view.centerStage().height());
}

TEST_F(Shell, theSidePanesAreTheirScreens)
{
    Store &made = makeStore();
    AppShell &view = makeShell(made);
    QWidget *projects = view.projectsColumn().pane();
    ASSERT_TRUE(projects);
    EXPECT_EQ(projects->objectName(), u"ProjectsPane"_s);
    auto *label = projects->findChild<PaneLabel *>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->title(), u"Проект"_s);
    EXPECT_DOUBLE_EQ(label->titleOpacity(), PaneLabel::restingOpacity);
    click(label->titleArea());
    // The fixture's picker records the title of each request, so the click is proved by that
    // record and no real file dialog has to open.
    EXPECT_EQ(picker.titles, QStringList{u"Открыть"_s}) << "the title opens a project";
    QWidget *models = view.modelsColumn().pane();
    ASSERT_TRUE(models);
    EXPECT_EQ(models->objectName(), u"ModelsPane"_s);
}

TEST_F(Shell, theShellTakesTheFocusWhenFirstShown)
{
    Store &made = makeStore();
    AppShell &view = makeShell(made);
    EXPECT_TRUE(view.hasFocus());
    // NoFocus keeps the shell out of the Tab chain and ignores clicks, but setFocus() still works
    // on it. That lets it hold the keyboard when no control does.
    EXPECT_EQ(view.focusPolicy(), Qt::NoFocus) << "Tab passes it by";
}

} // namespace
} // namespace hv
