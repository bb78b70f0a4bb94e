/*
 * Runs real scripts and programs through ProjectRun and checks the text a console would show for
 * them. ConsoleRun detects a plan, opens the transcript with its command line, starts the process
 * and adds the output as it arrives; the end or a stop then writes the last line. A failed start
 * leaves the process null and sets the error, so a test has to check the process before waiting on
 * it. The tests need python3 and a C compiler on the machine.
 */
#include "agent/run_plan.h"
#include "agent/run_transcript.h"
#include "support/test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::runTask;
using test::spinUntil;

// One run of the detected plan, its output gathered into a console transcript.
struct ConsoleRun
{
    // Members are destroyed in reverse order, so the process goes first, while the table it was
    // started with and the transcript its output is written to still exist. Keep it declared after
    // both.
    LinuxProcessTable table;
    RunTranscript transcript;
    std::unique_ptr<ShellProcess> process;
    QString error;

    ConsoleRun(const test::TempProject &project, const QString &active)
    {
        // The index and the reader are empty, so the plan rests on the active path and what is on
        // disk.
        const auto plan = ProjectRun::detect(active, {}, {}, project.root());
        if (!plan) {
            error = u"no plan"_s;
            return;
        }
        // Comes before the start, so the command line is the first line of the transcript whatever
        // happens next.
        transcript.begin(plan->commandLine());
        auto started = ProjectRun::start(*plan, table);
        if (!started) {
            error = started.error();
            return;
        }
        process = std::move(started.value());
        // The process is also the context object, so the connection ends with it. The lambda holds
        // this, so a ConsoleRun must not be moved while its process lives.
        QObject::connect(process.get(),
                         &ShellProcess::output,
                         process.get(),
                         [this](const QString &text) { transcript.append(text); });
    }

    void waitForEnd()
    {
        // A failed assertion leaves only this helper, not the test. The transcript then gets no
        // closing line, and the caller's check of the ending fails as well.
        ASSERT_TRUE(runTask(process->waitEnded(std::chrono::seconds(60))));
        transcript.finish(process->statusCode());
    }
};

TEST(ProjectRun, aPythonScriptRunsUnbufferedAndPrintsIntoTheConsole)
{
    const test::TempHome home;
    // The plan passes no argument to the script, so it exits with 2, which the closing line must
    // show.
    const test::TempProject project{{u"main.py"_s,
                                     "import os, sys\n"
                                     "print('привет,', os.environ.get('PYTHONUNBUFFERED'))\n"
                                     "print('в stderr', file=sys.stderr)\n"
                                     "sys.exit(int(sys.argv[1]) if len(sys.argv) > 1 else 2)\n"}};
    ConsoleRun run(project, u"main.py"_s);
    ASSERT_TRUE(run.process) << run.error.toStdString();
    run.waitForEnd();
    const QString text = run.transcript.text();
    EXPECT_TRUE(text.startsWith(u"$ python3 -u "_s + project.path(u"main.py"_s) + u'\n'))
        << text.toStdString();
    // The 1 is PYTHONUNBUFFERED as the script itself sees it.
    EXPECT_TRUE(text.contains(u"привет, 1\n"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"в stderr\n"_s));
    EXPECT_TRUE(text.endsWith(u"\n— код 2\n"_s)) << text.toStdString();
}

TEST(ProjectRun, aOneFileCProgramIsBuiltInOurOwnFolderAndRuns)
{
    const test::TempHome home;
    const test::TempProject project{{u"src/hello.c"_s,
                                     "#include <stdio.h>\n"
                                     "int main(void) { printf(\"Привет из C\\n\"); return 0; }\n"}};
    ConsoleRun run(project, u"src/hello.c"_s);
    ASSERT_TRUE(run.process) << run.error.toStdString();
    run.waitForEnd();
    const QString text = run.transcript.text();
    EXPECT_TRUE(text.contains(u"\nПривет из C\n"_s)) << text.toStdString();
    // Exit code 0 is shown as a word, not as a number.
    EXPECT_TRUE(text.endsWith(u"\n— готово\n"_s)) << text.toStdString();

    const QFileInfo program(ProjectRun::programPath(project.root()));
    EXPECT_TRUE(program.isExecutable());
    EXPECT_TRUE(program.absolutePath().startsWith(home.path()));
    // The mask picks out the bits for group and others. None may be set, so only the owner can
    // enter the build folder.
    EXPECT_EQ(QFile::permissions(program.absolutePath())
                  & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                     | QFile::WriteOther | QFile::ExeOther),
              QFileDevice::Permissions());
}

TEST(ProjectRun, twoProjectsBuildTheirOneFileProgramsApart)
{
    const test::TempHome home;
    const test::TempProject first{
        {u"main.c"_s, "#include <stdio.h>\nint main(void) { puts(\"первый\"); }\n"}};
    const test::TempProject second{
        {u"main.c"_s, "#include <stdio.h>\nint main(void) { puts(\"второй\"); }\n"}};
    for (const test::TempProject *project : {&first, &second}) {
        // Both sources are called main.c, so only the project root can keep the two programs
        // apart.
        ConsoleRun run(*project, u"main.c"_s);
        ASSERT_TRUE(run.process) << run.error.toStdString();
        run.waitForEnd();
        EXPECT_TRUE(run.transcript.text().endsWith(u"\n— готово\n"_s))
            << run.transcript.text().toStdString();
    }
    const QString firstProgram = ProjectRun::programPath(first.root());
    EXPECT_NE(firstProgram, ProjectRun::programPath(second.root()));
    // A trailing slash names the same root and must not lead to a second program.
    EXPECT_EQ(firstProgram, ProjectRun::programPath(first.root() + u"/"_s));
    EXPECT_TRUE(firstProgram.startsWith(ProjectRun::buildFolder() + u'/'));
    // The first project's program is still its own after the second one's build.
    QProcess program;
    // Started directly rather than through ProjectRun, which would build it again and hide an
    // overwritten program.
    program.start(firstProgram, {});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(program.readAllStandardOutput()), u"первый\n"_s);
}

TEST(ProjectRun, stopEndsTheChildrenTheScriptStartedToo)
{
    const test::TempHome home;
    // The script's own child ignores SIGTERM, so it outlives the script unless the group is
    // killed once the grace time is over.
    const test::TempProject project{
        {u"main.py"_s,
         "import subprocess, sys\n"
         "child = subprocess.Popen([sys.executable, '-c', 'import signal, time; "
         "signal.signal(signal.SIGTERM, signal.SIG_IGN); print(\"ready\", flush=True); "
         "time.sleep(60)'])\n"
         "print(child.pid, flush=True)\n"
         "child.wait()\n"}};
    ConsoleRun run(project, u"main.py"_s);
    ASSERT_TRUE(run.process) << run.error.toStdString();
    // The child's pid, the one line of digits; it may come before or after "ready".
    const auto childPid = [&] {
        for (const QString &line : run.transcript.text().split(u'\n')) {
            // toLongLong gives 0 for text that is not a whole number, which passes over the
            // command line and "ready".
            if (const qint64 pid = line.toLongLong(); pid > 0) {
                return pid;
            }
        }
        return qint64(0);
    };
    // "ready" is printed after the child has set SIGTERM to be ignored. Stopping earlier could end
    // it by the first signal, and the forced kill would go untested.
    ASSERT_TRUE(
        spinUntil([&] { return run.transcript.text().contains(u"ready\n"_s) && childPid() > 0; },
                  20000))
        << run.transcript.text().toStdString();
    const qint64 child = childPid();
    ASSERT_TRUE(test::processRuns(child));

    // However long a loaded machine takes to report the deaths after SIGKILL.
    EXPECT_TRUE(runTask(run.process->stopAndWait(ProjectRun::stopGrace, std::chrono::seconds(20))));
    // A stop is closed by its own call instead of finish, so no exit code is shown.
    run.transcript.stopped();
    EXPECT_FALSE(test::processRuns(child));
    EXPECT_TRUE(run.transcript.text().endsWith(u"\n— остановлено\n"_s));
}

TEST(ProjectRun, aMissingFolderIsAConsoleLineNotAProcess)
{
    const test::TempHome home;
    LinuxProcessTable table;
    // Built by hand, since the point is how start handles a folder that does not exist.
    const RunPlan plan{u"Make"_s, u"make"_s, {}, home.path() + u"/gone"_s};
    const auto started = ProjectRun::start(plan, table);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), u"Папка запуска не найдена: «"_s + home.path() + u"/gone»."_s);
}

} // namespace
} // namespace hv
