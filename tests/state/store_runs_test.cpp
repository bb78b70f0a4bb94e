/*
 * Starts real programs through the store and checks what the console shows, which processes are
 * left and what is recorded on disk. A test usually writes a script into a temporary project,
 * opens it, starts the run and waits for "ready" or a pid file before acting, so that it never
 * stops a program that is still starting. The runs need python3, a C compiler and sleep on the
 * machine. Process checks use the pid of the script's child, because a stop that reaches only the
 * script would leave that child behind.
 */
#include "base/app_paths.h"
#include "core/json.h"
#include "platform/family_record.h"
#include "platform/group_process.h"
#include "state/store_fixture.h"
#include "support/refusing_process_table.h"

#include <QFile>

#include <csignal>
#include <thread>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::processRuns;
using test::runTask;
using test::spinFor;
using test::spinUntil;
using test::TempProject;

// A script that starts a child of its own, writes the child's pid into child.pid and says
// "ready" once both run; with `ignoreTerm` the script (and its child) shrug off SIGTERM.
QByteArray sleeperScript(bool ignoreTerm)
{
    QByteArray script = "import os, signal, subprocess, sys, time\n";
    if (ignoreTerm) {
        // An ignored signal stays ignored in a started program, so setting this before Popen makes
        // the sleeping child immune too.
        script += "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n";
    }
    // The pid goes into a temporary file that is then renamed in one step, so a reader that sees
    // child.pid finds the whole number. The flush is needed because output into a pipe is
    // otherwise held back in a buffer. The sleeps end after a minute, which limits what a failed
    // test leaves behind.
    script += "child = subprocess.Popen(['sleep', '60'])\n"
              "with open('child.pid.tmp', 'w') as f:\n"
              "    f.write(str(child.pid))\n"
              "os.replace('child.pid.tmp', 'child.pid')\n"
              "print('ready', flush=True)\n"
              "time.sleep(60)\n";
    return script;
}

// Gives the run tests a store with a short stop grace, and helpers that wait for a project, for a
// run's end and for the child's pid.
class StoreRuns : public test::StoreFixture
{
protected:
    // The 300 ms grace keeps the tests quick where a script ignores SIGTERM and the stop has to
    // wait it out.
    Store &makeRunStore(std::chrono::milliseconds repaint = std::chrono::milliseconds(80))
    {
        tuneOptions = [repaint](Store::Options &options) {
            options.runRepaintDelay = repaint;
            options.runStopGrace = std::chrono::milliseconds(300);
        };
        return makeStore();
    }

    // Waits for the session as well, so that the tests ask for a run plan only once the project is
    // ready.
    void open(Store &s, const TempProject &project)
    {
        runTask(s.openProject(project.root()));
        ASSERT_TRUE(spinUntil([&s] { return s.sessionReady(); }));
    }

    // Returns false on a timeout, so callers assert it. The long default leaves room for compiling
    // the C case.
    static bool runEnds(Store &s, int ms = 20000)
    {
        return spinUntil([&s] { return !s.running(); }, ms);
    }

    // Returns 0 when the file does not appear in time or holds no number. Callers must check for
    // that before using it as a pid: to kill(), 0 means the caller's own process group.
    static qint64 childPid(const TempProject &project)
    {
        if (!spinUntil([&project] { return project.exists(u"child.pid"_s); })) {
            return 0;
        }
        return project.read(u"child.pid"_s).toLongLong();
    }
};

// Compares the whole console text, so stray or missing lines fail too. The failing script prints
// to stderr, which must land in the same console.
TEST_F(StoreRuns, programsPrintIntoTheConsoleAndEndWithTheirExitLine)
{
    struct Case
    {
        QString name;
        TempProject::Entry file;
        QString printed;
        // Begins with a newline, so output that itself ends in one is followed by an empty line
        // before the closing words.
        QString closing;
    };
    const QList<Case> cases{
        {u"python"_s,
         {u"main.py"_s, "print('привет из питона')\n"},
         u"привет из питона\n"_s,
         u"\n— готово\n"_s},
        {u"python failing"_s,
         {u"main.py"_s, "import sys\nprint('упал', file=sys.stderr)\nsys.exit(2)\n"},
         u"упал\n"_s,
         u"\n— код 2\n"_s},
        {u"one-file C"_s,
         {u"main.c"_s,
          "#include <stdio.h>\nint main(void) { printf(\"привет из C\\n\"); return 0; }\n"},
         u"привет из C\n"_s,
         u"\n— готово\n"_s},
    };
    for (const Case &c : cases) {
        const std::string name = c.name.toStdString();
        TempProject project{c.file};
        store.reset();
        Store &s = makeRunStore();
        open(s, project);
        const std::optional<RunPlan> plan = s.runPlan();
        ASSERT_TRUE(plan) << name;

        s.runProject();
        // The state is set before runProject() returns; no waiting is needed to see the run and
        // its panel.
        EXPECT_TRUE(s.running()) << name;
        EXPECT_TRUE(s.runPanelOpen()) << name;
        EXPECT_EQ(s.runTitle(), plan->label) << name;
        ASSERT_TRUE(runEnds(s)) << name;

        const QString expected = u"$ "_s + plan->commandLine() + u"\n"_s + c.printed + c.closing;
        EXPECT_EQ(s.runOutput(), expected) << name;
        EXPECT_TRUE(s.runPanelOpen()) << name;
        EXPECT_FALSE(s.notice()) << name;
    }
}

// Once with a script that obeys SIGTERM and once with one that ignores it, where only a forced
// kill after the grace can work.
TEST_F(StoreRuns, stopEndsTheWholeProcessGroupAlsoWhenItIgnoresTerm)
{
    for (const bool ignoreTerm : {false, true}) {
        TempProject project{{u"main.py"_s, sleeperScript(ignoreTerm)}};
        store.reset();
        Store &s = makeRunStore();
        open(s, project);
        s.runProject();
        ASSERT_TRUE(spinUntil([&s] { return s.runOutput().contains(u"ready\n"_s); }))
            << s.runOutput().toStdString();
        const qint64 child = childPid(project);
        ASSERT_GT(child, 0);
        ASSERT_TRUE(processRuns(child));

        runTask(s.stopRun());
        EXPECT_FALSE(s.running()) << ignoreTerm;
        // Checked without a wait: the stop's task may finish only when the child is gone too.
        EXPECT_FALSE(processRuns(child)) << "the script's child outlived the stop";
        EXPECT_TRUE(s.runOutput().endsWith(u"\n— остановлено\n"_s)) << s.runOutput().toStdString();
        EXPECT_EQ(s.runOutput().count(u"остановлено"_s), 1);
        EXPECT_TRUE(s.runPanelOpen());

        spinFor(200); // the killed shell's end must not add a closing line of its own
        EXPECT_TRUE(s.runOutput().endsWith(u"\n— остановлено\n"_s));
    }
}

// A script whose child leaves the script's session and process group and says "ready".
QByteArray escaperScript()
{
    // start_new_session gives the child a session and a process group of its own, so a signal sent
    // to the script's group does not reach it.
    return "import os, subprocess, time\n"
           "child = subprocess.Popen(['sleep', '60'], start_new_session=True)\n"
           "with open('child.pid.tmp', 'w') as f:\n"
           "    f.write(str(child.pid))\n"
           "os.replace('child.pid.tmp', 'child.pid')\n"
           "print('ready', flush=True)\n"
           "time.sleep(60)\n";
}

// The child has left the group, so the stop has to find it in another way. In the second pass the
// process table refuses to end it, and the console must then name the survivor.
TEST_F(StoreRuns, stopEndsAChildThatLeftTheGroupAndSaysWhenOneLivesOn)
{
    test::RefusingProcessTable table;
    for (const bool refused : {false, true}) {
        TempProject project{{u"main.py"_s, escaperScript()}};
        store.reset();
        tuneOptions = [&table](Store::Options &options) {
            options.runStopGrace = std::chrono::milliseconds(300);
            options.processes = &table;
        };
        Store &s = makeStore();
        open(s, project);
        s.runProject();
        ASSERT_TRUE(spinUntil([&s] { return s.runOutput().contains(u"ready\n"_s); }))
            << s.runOutput().toStdString();
        const qint64 child = childPid(project);
        ASSERT_GT(child, 0);
        // Holds the pid that may not be ended; 0 refuses none.
        table.refused = refused ? child : 0;

        runTask(s.stopRun());
        EXPECT_FALSE(s.running());
        // Reads as "the child runs exactly when it was refused": with refused false the right side
        // is true, so processRuns() must be false, and the other way round.
        EXPECT_NE(processRuns(child), !refused) << refused;
        const QString closing = u"\n— остановлено\n"_s;
        // The survivor's line follows the usual closing line and gives its pid. The test then
        // kills the child itself, which would otherwise sleep out its minute.
        if (refused) {
            EXPECT_TRUE(s.runOutput().endsWith(closing + u"— не остановились процессы "_s
                                               + QString::number(child) + u": они ещё работают\n"_s))
                << s.runOutput().toStdString();
            ::kill(pid_t(child), SIGKILL);
        } else {
            EXPECT_TRUE(s.runOutput().endsWith(closing)) << s.runOutput().toStdString();
        }
        table.refused = 0;
    }
}

TEST_F(StoreRuns, theNextStartEndsWhatARunLeftWhenTheProgramDied)
{
    // A run of a program that then died: its shell went with it (the death signal), the
    // script's child did not.
    LinuxProcessTable table;
    TempProject project{{u"main.py"_s, sleeperScript(false)}};
    GroupProcess leftover(table);
    // The "; wait" gives the shell something to do after python, so it stays as the parent instead
    // of being replaced by it. Killing the leader then ends the shell alone.
    ASSERT_TRUE(leftover.start(u"/bin/sh"_s,
                               {u"-c"_s, u"python3 main.py; wait"_s},
                               project.root(),
                               QProcessEnvironment::systemEnvironment()));
    const qint64 child = childPid(project);
    ASSERT_GT(child, 0);
    const QString file = AppPaths::runtime() + u"/run-family.json"_s;
    ASSERT_TRUE(
        FamilyRecord(file, table).remember(leftover.pid(), leftover.started(), leftover.mark()));
    ::kill(pid_t(leftover.pid()), SIGKILL);
    ASSERT_TRUE(runTask(leftover.waitEnded(std::chrono::seconds(5))));
    // Without a living child at this point the check below would pass for nothing.
    ASSERT_TRUE(processRuns(child));

    // Making the store is enough to start the cleaning up; no project is opened. It goes on in the
    // background, hence the wait.
    makeRunStore();
    EXPECT_TRUE(spinUntil([child] { return !processRuns(child); }, 5000));
    EXPECT_FALSE(QFile::exists(file));
}

// The record must exist while the program runs, since it is what a later start works from, and it
// must be gone once the run is stopped.
TEST_F(StoreRuns, aRunIsWrittenDownWhileItRuns)
{
    TempProject project{{u"main.py"_s, sleeperScript(false)}};
    Store &s = makeRunStore();
    open(s, project);
    const QString file = AppPaths::runtime() + u"/run-family.json"_s;
    s.runProject();
    ASSERT_TRUE(spinUntil([&s] { return s.runOutput().contains(u"ready\n"_s); }));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const std::optional<Json> record = json::parse(written.readAll());
    ASSERT_TRUE(record);
    // A missing key gives 0 and fails here. A group of 1 must not occur either: kill() takes a
    // negated group, and -1 means every process it may signal.
    EXPECT_GT(json::intOr(*record, "group", 0), 1);
    EXPECT_TRUE(json::textOr(*record, "mark").startsWith(u"HALVETOR_RUN="_s));
    runTask(s.stopRun());
    EXPECT_FALSE(QFile::exists(file));
}

// The script ignores SIGTERM, so a polite signal on closing would not be enough.
TEST_F(StoreRuns, closingTheStoreEndsTheRunWithoutWaitingForTheEventLoop)
{
    TempProject project{{u"main.py"_s, sleeperScript(true)}};
    Store &s = makeRunStore();
    open(s, project);
    s.runProject();
    ASSERT_TRUE(spinUntil([&s] { return s.runOutput().contains(u"ready\n"_s); }));
    const qint64 child = childPid(project);
    ASSERT_GT(child, 0);

    // As at the application's exit: no event loop turns after the store goes.
    store.reset();
    bool gone = false;
    // Sleeps the thread instead of turning the event loop, so a kill that relied on a timer would
    // never come. Looks 100 times, 20 ms apart.
    for (int waited = 0; waited < 2000 && !gone; waited += 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gone = !processRuns(child);
    }
    EXPECT_TRUE(gone) << "the script's child, which ignores SIGTERM, outlived the store";
}

TEST_F(StoreRuns, aSecondRunStopsTheFirstAndStartsTheConsoleOver)
{
    TempProject project{{u"main.py"_s, sleeperScript(false)}};
    Store &s = makeRunStore();
    open(s, project);
    s.runProject();
    ASSERT_TRUE(spinUntil([&s] { return s.runOutput().contains(u"ready\n"_s); }));
    const qint64 first = childPid(project);
    ASSERT_GT(first, 0);
    // Otherwise the next childPid() would find the old file and return the first child's pid.
    project.remove(u"child.pid"_s);

    s.runProject();
    // The first console stays until the first run has ended.
    const qint64 second = childPid(project);
    ASSERT_GT(second, 0);
    // The second child exists by now, so the first run was ended before the second was started.
    EXPECT_FALSE(processRuns(first));
    ASSERT_TRUE(spinUntil([&s] { return s.runOutput().contains(u"ready\n"_s); }));
    EXPECT_TRUE(s.running());
    EXPECT_TRUE(s.runOutput().startsWith(u"$ "_s));
    // The console was begun anew, so the first run's closing line must not show up in the second's
    // output.
    EXPECT_FALSE(s.runOutput().contains(u"остановлено"_s)) << s.runOutput().toStdString();

    runTask(s.stopRun());
    EXPECT_FALSE(processRuns(second));
}

// Opening another project does not wait for the old run to end, so the test waits for the stop and
// the closed panel before it looks at the rest.
TEST_F(StoreRuns, switchingProjectStopsTheRunAndEmptiesTheConsole)
{
    TempProject project{{u"main.py"_s, sleeperScript(false)}};
    TempProject other{{u"notes.txt"_s, "nothing to run"}};
    Store &s = makeRunStore();
    open(s, project);
    s.runProject();
    ASSERT_TRUE(spinUntil([&s] { return s.runOutput().contains(u"ready\n"_s); }));
    const qint64 child = childPid(project);
    ASSERT_GT(child, 0);

    open(s, other);
    ASSERT_TRUE(spinUntil([&s] { return !s.running() && !s.runPanelOpen(); }));
    EXPECT_TRUE(s.runOutput().isEmpty());
    EXPECT_FALSE(s.runTitle());
    EXPECT_FALSE(processRuns(child));
    EXPECT_FALSE(s.runPlan());
}

TEST_F(StoreRuns, aLongOutputIsCutToItsTail)
{
    // 20000 numbered lines of 8 characters: 160000 characters in all.
    TempProject project{{u"main.py"_s,
                         "import sys\n"
                         "for i in range(20000):\n"
                         "    sys.stdout.write('%07d\\n' % i)\n"}};
    Store &s = makeRunStore();
    open(s, project);
    const std::optional<RunPlan> plan = s.runPlan();
    ASSERT_TRUE(plan);
    s.runProject();
    ASSERT_TRUE(runEnds(s));

    // Rebuilds the full transcript. The console must be an unbroken tail of it, which shows that
    // nothing was lost or doubled in the middle.
    QString whole = u"$ "_s + plan->commandLine() + u"\n"_s;
    for (int i = 0; i < 20000; ++i) {
        whole += u"%1\n"_s.arg(i, 7, 10, QChar(u'0'));
    }
    whole += u"\n— готово\n"_s;
    const QString &output = s.runOutput();
    EXPECT_FALSE(output.startsWith(u"$ "_s));
    // Cutting happens only now and then, so the final size is not fixed; it lies between the
    // length kept by a cut and the limit.
    EXPECT_GE(output.size(), RunTranscript::kept);
    EXPECT_LE(output.size(), RunTranscript::limit);
    EXPECT_TRUE(whole.endsWith(output)) << "the console is not the run's last output";
}

// The script pauses 0.6 s between two lines. A 20 ms delay lets a repaint fall into the pause and
// show "first" alone; a delay of 30 s must not.
TEST_F(StoreRuns, outputRepaintsAreHeldBackByTheRepaintDelay)
{
    TempProject project{{u"main.py"_s,
                         "import time\n"
                         "print('first', flush=True)\n"
                         "time.sleep(0.6)\n"
                         "print('second', flush=True)\n"}};
    for (const auto delay : {std::chrono::milliseconds(20), std::chrono::milliseconds(30000)}) {
        store.reset();
        Store &s = makeRunStore(delay);
        open(s, project);
        // What the screens could show at each repaint.
        QStringList shown;
        // Declared after `shown` and so destroyed before it, which ends the connection while the
        // list still exists.
        QObject context;
        QObject::connect(&s, &Store::changed, &context, [&s, &shown] {
            shown.append(s.runOutput());
        });
        s.runProject();
        ASSERT_TRUE(runEnds(s));
        const bool midRun = std::any_of(shown.begin(), shown.end(), [](const QString &text) {
            return text.contains(u"first"_s) && !text.contains(u"second"_s);
        });
        EXPECT_EQ(midRun, delay.count() < 1000) << delay.count();
        // The end of a run is shown at once, even when the delay is longer than the test's whole
        // wait.
        EXPECT_TRUE(shown.last().endsWith(u"\n— готово\n"_s));
    }
}

TEST_F(StoreRuns, thePlanIsCachedUntilTheIndexChanges)
{
    TempProject project{{u"notes.txt"_s, "nothing to run"}};
    Store &s = makeRunStore();
    open(s, project);
    EXPECT_FALSE(s.runPlan());
    // Without a plan nothing starts, and the user gets a notice instead.
    s.runProject();
    EXPECT_EQ(s.notice(), u"Нечего запускать: нет точки входа (main, Cargo, Go, npm…)."_s);
    EXPECT_FALSE(s.running());

    // On disk but not indexed yet: the cached answer stands.
    project.write(u"main.py"_s, "print('ok')\n");
    EXPECT_FALSE(s.runPlan());
    // Indexing is what drops the cached answer; writing the file did not.
    runTask(workspace->index());
    const std::optional<RunPlan> plan = s.runPlan();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->label, u"Python · main.py"_s);
}

TEST_F(StoreRuns, aRunThatCannotStartSaysWhyInTheConsole)
{
    TempProject project{{u"main.py"_s, "print('ok')\n"}};
    Store &s = makeRunStore();
    open(s, project);
    // Asking for the plan while the folder exists puts it into the cache, so the run gets as far
    // as trying to start.
    ASSERT_TRUE(s.runPlan());
    // The cached plan outlives its folder.
    const QString root = project.root();
    ASSERT_TRUE(QDir(root).removeRecursively());

    s.runProject();
    // The failure is known before runProject() returns, and the panel stays open so that the
    // reason can be read.
    EXPECT_FALSE(s.running());
    EXPECT_TRUE(s.runPanelOpen());
    EXPECT_TRUE(s.runOutput().endsWith(u"\nПапка запуска не найдена: «"_s + root + u"».\n"_s))
        << s.runOutput().toStdString();
}

} // namespace
} // namespace hv
