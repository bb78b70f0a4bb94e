/*
 * Runs small Python scripts through the store and checks that the run button and the console below
 * the editor follow the run: their labels, the transcript, the scroll position and the selection.
 * The store holds the run and its output, while the button and the console are views of it, so
 * most tests act on one view and compare the other with the store. The scripts signal their
 * progress by printed text or by files in the project, and the tests wait for those signals. After
 * a run changes, settle() gives the views time to catch up before they are read.
 */
#include "widgets/files/run_console.h"

#include "state/store_fixture.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/icon_chip.h"
#include "widgets/controls/pressable.h"
#include "widgets/files/editor_panes.h"
#include "widgets/files/run_button.h"
#include "widgets/files/web_surface_loader.h"
#include "widgets/shell/shell_slots.h"
#include "workbench/animation_clock.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::processRuns;
using test::spinFor;
using test::spinUntil;
using test::TempProject;

// Prints `lines` numbered lines, then waits (at most 30 s) for a file "go" before its last line.
QByteArray waitingPrinter(int lines)
{
    // Python holds back output that does not go to a terminal, so each print is flushed; otherwise
    // the test could not see the numbered lines while the script still waits. The wait is 600
    // rounds of 0.05 s, which is 30 s. The name "go" is relative, so it is looked up in the
    // script's working directory.
    return "import os, time\n"
           "for i in range("
           + QByteArray::number(lines)
           + "):\n"
             "    print('строка', i, flush=True)\n"
             "for _ in range(600):\n"
             "    if os.path.exists('go'):\n"
             "        break\n"
             "    time.sleep(0.05)\n"
             "print('конец', flush=True)\n";
}

// Starts a child of its own, writes its pid into child.pid, says "ready" and sleeps.
QByteArray sleeperScript()
{
    // The pid is written to a temporary name and then renamed, so child.pid is complete from the
    // moment it exists. "ready" is printed after that, so a test that has seen it can read the
    // pid. Both processes sleep for 60 s, longer than the test waits for a stop, and so do not end
    // by themselves in time to hide a failed one.
    return "import os, subprocess, time\n"
           "child = subprocess.Popen(['sleep', '60'])\n"
           "with open('child.pid.tmp', 'w') as f:\n"
           "    f.write(str(child.pid))\n"
           "os.replace('child.pid.tmp', 'child.pid')\n"
           "print('ready', flush=True)\n"
           "time.sleep(60)\n";
}

// Shows the editor stage and a separate run button over one store, and stops a run that a test has
// left behind.
class RunConsoleTest : public test::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // Ten minutes is far longer than a test takes, so no autosave falls into one.
        autosaveDelay = std::chrono::minutes(10);
        // Has to be set before a test opens its store. The grace of 300 ms keeps the tests that
        // stop a script short.
        tuneOptions = [](Store::Options &options) {
            options.runStopGrace = std::chrono::milliseconds(300);
        };
        AnimationClock::setManual(true);
        WebSurfaceLoader::setLibraryForTests(nowhere.path() + u"/none.so"_s);
    }
    void TearDown() override
    {
        // A test that fails halfway may leave its script sleeping, so the run is stopped while the
        // store still exists. The button and the stage refer to the store and go before the base
        // fixture is torn down.
        if (store && store->running()) {
            test::runTask(store->stopRun());
        }
        button.reset();
        stage.reset();
        WebSurfaceLoader::setLibraryForTests(std::nullopt);
        AnimationClock::resetForTests();
        StoreFixture::TearDown();
    }

    // The project open with the editor stage and the run button shown.
    Store &show(const TempProject &project)
    {
        Store &made = openStore(project);
        made.showEditor();
        stage = std::make_unique<EditorStage>(made);
        stage->resize(1000, 640);
        stage->show();
        button = std::make_unique<RunButton>(made);
        button->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(stage.get()));
        settle();
        return made;
    }
    // Waits first, if a time is given, for output that is still on its way to the views. Then it
    // handles events three times, because handling one event can queue another, as a layout or a
    // repaint does.
    void settle(int ms = 0)
    {
        if (ms > 0) {
            spinFor(ms);
        }
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
    }
    // The click goes to the button's inner face, which is the part whose tapEnabled() tells
    // whether it reacts.
    void press() { QTest::mouseClick(&button->face(), Qt::LeftButton); }
    // Returns false after 30 s, so callers assert on it and print the transcript or stop there.
    static bool runEnds(Store &made)
    {
        return spinUntil([&made] { return !made.running(); }, 30000);
    }
    // Call this only while the console is open, as the result is dereferenced. Tests that expect
    // it closed compare stage->console() with null themselves.
    RunConsole &console() const
    {
        RunConsole *shown = stage->console();
        EXPECT_NE(shown, nullptr) << "the console is shown";
        return *shown;
    }
    // Returns 0 if the file does not appear within 30 s, and also if its text is not a number, so
    // a caller has one check to make: greater than 0.
    static qint64 childPid(const TempProject &project)
    {
        if (!spinUntil([&project] { return project.exists(u"child.pid"_s); }, 30000)) {
            return 0;
        }
        return project.read(u"child.pid"_s).toLongLong();
    }

    QTemporaryDir nowhere;
    std::unique_ptr<EditorStage> stage;
    std::unique_ptr<RunButton> button;
};

TEST_F(RunConsoleTest, withNothingToRunTheButtonIsInertAndTheConsoleSaysWhy)
{
    TempProject project{{u"README.md"_s, "# заметки\n"}};
    Store &made = show(project);
    made.openFile(u"README.md"_s);
    settle();
    ASSERT_FALSE(made.runPlan());
    EXPECT_EQ(button->look(), RunButton::Look::disabled);
    EXPECT_EQ(button->toolTip(), u"Нечего запускать · Ctrl+R"_s);
    EXPECT_FALSE(button->face().tapEnabled());
    // The click must leave no trace at all, neither a run nor a notice. The console's chip further
    // down is the contrast: it reports why there is nothing to run.
    press();
    settle();
    EXPECT_FALSE(made.running());
    EXPECT_FALSE(made.notice()) << "a dimmed button does nothing";
    EXPECT_EQ(stage->console(), nullptr);

    // Measured before the console opens, as the reference for the height it takes and for the
    // height that comes back once it is closed.
    const int fullHeight = stage->canvas().height();
    made.toggleRunPanel();
    settle();
    RunConsole &shown = console();
    EXPECT_EQ(stage->canvas().height(), fullHeight - RunConsole::panelHeight - 1)
        << "the splits lose the console's height and its line";
    EXPECT_TRUE(shown.emptyLine().isVisible());
    EXPECT_FALSE(shown.output().isVisible());
    EXPECT_EQ(RunConsole::emptyText(), u"Вывод программы появится здесь."_s);
    EXPECT_EQ(shown.titleLabel().text(), u"Консоль"_s);
    EXPECT_EQ(shown.runChip().toolTip(), u"Запустить снова"_s);

    // The console's chip asks the store anyway, which says why nothing runs.
    QTest::mouseClick(&shown.runChip(), Qt::LeftButton);
    settle();
    EXPECT_EQ(made.notice(), u"Нечего запускать: нет точки входа (main, Cargo, Go, npm…)."_s);
    EXPECT_EQ(shown.closeChip().toolTip(), u"Скрыть консоль"_s);
    QTest::mouseClick(&shown.closeChip(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(made.runPanelOpen());
    EXPECT_EQ(stage->console(), nullptr);
    EXPECT_EQ(stage->canvas().height(), fullHeight);
}

TEST_F(RunConsoleTest, aScriptRunsFromTheButtonAndItsOutputCanBeSelectedAndCopied)
{
    TempProject project{{u"main.py"_s, "print('привет из питона')\nprint('вторая строка')\n"}};
    Store &made = show(project);
    const std::optional<RunPlan> plan = made.runPlan();
    ASSERT_TRUE(plan);
    EXPECT_EQ(button->look(), RunButton::Look::idle);
    EXPECT_EQ(button->toolTip(), plan->label + u" · Ctrl+R"_s);
    EXPECT_EQ(RunButton::label(button->look()), u"Запуск"_s);

    // The slot hands over a new widget without a parent, so the test owns it and deletes it.
    const std::unique_ptr<QWidget> inTheBar(ShellSlots::standard().runButton(made));
    EXPECT_NE(qobject_cast<RunButton *>(inTheBar.get()), nullptr) << "the brand bar gets it";

    press();
    // The run counts as started as soon as the click is handled, so no wait is needed here.
    EXPECT_TRUE(made.running());
    ASSERT_TRUE(runEnds(made)) << made.runOutput().toStdString();
    settle(120);
    RunConsole &shown = console();
    QTextEdit &output = shown.output();
    EXPECT_TRUE(output.isVisible());
    EXPECT_FALSE(shown.emptyLine().isVisible());
    // The view must show the store's transcript unchanged, including the lines that the script did
    // not print itself.
    EXPECT_EQ(output.toPlainText(), made.runOutput());
    EXPECT_TRUE(output.toPlainText().contains(u"привет из питона\nвторая строка\n"_s));
    EXPECT_EQ(shown.titleLabel().text(), plan->label) << "the last run's label stays";

    // A drag over the text selects it; the keys copy it.
    QWidget *page = output.viewport();
    // Starts just inside the text's left and top margins and ends near the lower right corner, so
    // the selection begins with the first line. That is why the copied text is expected to start
    // with the "$ " at the head of the transcript.
    const QPoint from(RunConsole::outputSide + 1, RunConsole::outputTop + 4);
    const QPoint to(page->width() - 4, page->height() - 4);
    QTest::mousePress(page, Qt::LeftButton, {}, from);
    QTest::mouseMove(page, to);
    QTest::mouseRelease(page, Qt::LeftButton, {}, to);
    ASSERT_TRUE(output.textCursor().hasSelection());
    // Emptied first, so that text from an earlier copy cannot satisfy the checks below.
    QApplication::clipboard()->clear();
    QTest::keyClick(&output, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith(u"$ "_s)) << copied.toStdString();
    EXPECT_TRUE(copied.contains(u"привет из питона"_s)) << copied.toStdString();
}

TEST_F(RunConsoleTest, stopEndsTheRunAndTheProcessesItStartedFromEitherControl)
{
    for (const bool fromConsole : {false, true}) {
        SCOPED_TRACE(fromConsole ? "the console's chip" : "the run button");
        TempProject project{{u"main.py"_s, sleeperScript()}};
        // Each round needs a store without a previous run. The widgets go first because they refer
        // to the store, and show() then builds all three again.
        stage.reset();
        button.reset();
        store.reset();
        Store &made = show(project);
        press();
        ASSERT_TRUE(spinUntil([&made] { return made.runOutput().contains(u"ready\n"_s); }, 30000))
            << made.runOutput().toStdString();
        // Read while the script still runs, since the pid is needed later to tell whether the
        // child is gone.
        const qint64 child = childPid(project);
        ASSERT_GT(child, 0);
        settle(100);
        // The button and the console's chip both have to offer the stop, whichever of the two is
        // used below.
        EXPECT_EQ(button->look(), RunButton::Look::running);
        EXPECT_EQ(RunButton::label(button->look()), u"Стоп"_s);
        EXPECT_EQ(button->toolTip(), u"Остановить · Ctrl+R"_s);
        EXPECT_EQ(console().runChip().toolTip(), u"Остановить"_s);
        EXPECT_EQ(console().runChip().glyph().key, u"stop"_s);

        if (fromConsole) {
            QTest::mouseClick(&console().runChip(), Qt::LeftButton);
        } else {
            press();
        }
        ASSERT_TRUE(runEnds(made));
        // The child may disappear a little later than the run is reported as ended, so it is
        // polled for up to 5 s. That is well below its 60 s of sleep, so it has to have been ended
        // by the stop.
        EXPECT_TRUE(spinUntil([child] { return !processRuns(child); }, 5000))
            << "the script's own child outlived the stop";
        settle(120);
        // The closing line is added behind the script's own text, so the transcript ends with it
        // and still contains "ready".
        EXPECT_TRUE(made.runOutput().endsWith(u"\n— остановлено\n"_s))
            << made.runOutput().toStdString();
        EXPECT_TRUE(made.runOutput().contains(u"ready\n"_s)) << "the transcript keeps its text";
        EXPECT_EQ(console().output().toPlainText(), made.runOutput());
        EXPECT_EQ(button->look(), RunButton::Look::idle);
        EXPECT_EQ(console().runChip().toolTip(), u"Запустить снова"_s);
    }
}

// Uses one script that pauses between its output, so that a change in the store without new output
// can be told apart from new output.
TEST_F(RunConsoleTest, newOutputBringsTheEndIntoViewAndKeepsTheSelectionWhileOtherChangesDoNot)
{
    TempProject project{{u"main.py"_s, waitingPrinter(200)}};
    Store &made = show(project);
    press();
    ASSERT_TRUE(spinUntil([&made] { return made.runOutput().contains(u"строка 199\n"_s); }, 30000))
        << made.runOutput().toStdString();
    settle(150);
    QTextEdit &output = console().output();
    QScrollBar &bar = *output.verticalScrollBar();
    ASSERT_GT(bar.maximum(), 0) << "200 lines do not fit";
    EXPECT_EQ(bar.value(), bar.maximum()) << "the newest line is in view";

    // The user scrolls up and selects; a change elsewhere in the store moves nothing.
    QTextCursor pick(output.document());
    pick.setPosition(3);
    pick.setPosition(20, QTextCursor::KeepAnchor);
    // Setting the cursor may scroll it into view, so the bar is moved to the top after it and not
    // before.
    output.setTextCursor(pick);
    bar.setValue(0);
    // Notifies the store's listeners without touching the output. A console that scrolled on every
    // notification would leave 0 here.
    made.toggleProjects();
    settle(150);
    EXPECT_EQ(bar.value(), 0);

    // The empty file is enough, as the script just checks that it exists. It then prints its last
    // line and ends.
    QFile go(project.root() + u"/go"_s);
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    ASSERT_TRUE(runEnds(made));
    settle(150);
    EXPECT_TRUE(output.toPlainText().endsWith(u"конец\n\n— готово\n"_s))
        << output.toPlainText().right(60).toStdString();
    EXPECT_EQ(bar.value(), bar.maximum()) << "new output moved the view back to the end";
    // The text was added behind positions 3 to 20, so those positions still mark the same
    // characters. A console that replaced its whole text would lose them.
    EXPECT_EQ(output.textCursor().selectionStart(), 3) << "appending kept the selection";
    EXPECT_EQ(output.textCursor().selectionEnd(), 20);

    // Hidden and shown again: the transcript is kept and the new console starts at its end.
    QTest::mouseClick(&console().closeChip(), Qt::LeftButton);
    settle();
    EXPECT_EQ(stage->console(), nullptr);
    EXPECT_FALSE(made.runOutput().isEmpty());
    made.toggleRunPanel();
    settle(150);
    QScrollBar &again = *console().output().verticalScrollBar();
    EXPECT_GT(again.maximum(), 0);
    EXPECT_EQ(again.value(), again.maximum());

    // A new run clears the transcript and shows it from the start of its own.
    project.write(u"main.py"_s, "print('снова')\n");
    // Started through the store and not by a click, so the console has to notice the new run by
    // itself. The first script's word for "line" must be gone from the text.
    made.runProject();
    ASSERT_TRUE(runEnds(made));
    settle(150);
    EXPECT_EQ(console().output().toPlainText(), made.runOutput());
    EXPECT_FALSE(console().output().toPlainText().contains(u"строка"_s));
}

} // namespace
} // namespace hv
