#include "platform/shell_process.h"

#include "support/refusing_process_table.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::runTask;
using test::spinUntil;

QProcessEnvironment _envWithShell(const QString &shell)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"SHELL"_s, shell);
    return env;
}

// Runs `line` through /bin/sh as the login shell and collects everything it prints.
// A stop that succeeds ends as soon as the family is seen gone; a loaded machine may take more
// than the product's second to report a death after SIGKILL, which is no fault of the stop.
constexpr std::chrono::seconds seenGone{20};

struct ShellRun
{
    LinuxProcessTable table;
    ShellProcess process{table};
    QString output;

    explicit ShellRun(const QString &line, const QString &folder = QDir::tempPath())
    {
        QObject::connect(&process, &ShellProcess::output, &process, [this](const QString &text) {
            output += text;
        });
        QString error;
        started = process.start(line, folder, _envWithShell(u"/bin/sh"_s), &error);
        startError = error;
    }
    // The first number the run printed: a process id it reports.
    [[nodiscard]] qint64 reportedPid() const
    {
        return output.section(u'\n', 0, 0).trimmed().toLongLong();
    }

    bool started = false;
    QString startError;
};

TEST(ShellProcess, loginShellIsAnExecutableShellOrBash)
{
    QTemporaryDir dir;
    const QString plainFile = dir.filePath(u"not-a-program"_s);
    QFile(plainFile).open(QIODevice::WriteOnly);
    const auto program = [&dir](const QString &name) {
        QDir().mkpath(dir.filePath(u"bin"_s));
        const QString path = dir.filePath(u"bin/"_s + name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    const QString fish = program(u"fish"_s);
    const QString tcsh = program(u"tcsh"_s);
    const QString nu = program(u"nu"_s);
    const QString zsh = program(u"zsh"_s);
    const struct
    {
        QString shell;
        QString expected;
    } cases[] = {
        {u"/bin/sh"_s, u"/bin/sh"_s},
        {QString(), u"/bin/bash"_s},
        {u"sh"_s, u"/bin/bash"_s},
        {dir.filePath(u"missing"_s), u"/bin/bash"_s},
        {plainFile, u"/bin/bash"_s},
        {dir.path(), u"/bin/bash"_s},
        // Shells that do not speak POSIX, wherever they are.
        {fish, u"/bin/bash"_s},
        {tcsh, u"/bin/bash"_s},
        {nu, u"/bin/bash"_s},
        {zsh, zsh},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ShellProcess::loginShell(_envWithShell(c.shell)), c.expected)
            << c.shell.toStdString();
    }
    QProcessEnvironment unset = QProcessEnvironment::systemEnvironment();
    unset.remove(u"SHELL"_s);
    EXPECT_EQ(ShellProcess::loginShell(unset), u"/bin/bash"_s);
}

TEST(ShellProcess, startsTheLoginShellWithDashLcInTheGivenFolder)
{
    QTemporaryDir dir;
    // A stand-in shell that records how it was called, then runs the line.
    const QString shell = dir.filePath(u"dash"_s);
    {
        QFile script(shell);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s|' \"$@\"\npwd\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    LinuxProcessTable table;
    ShellProcess process(table);
    QString output;
    QObject::connect(&process, &ShellProcess::output, &process, [&](const QString &text) {
        output += text;
    });
    ASSERT_TRUE(process.start(u"echo 'a b'"_s, dir.path(), _envWithShell(shell)));
    ASSERT_TRUE(runTask(process.waitEnded(std::chrono::seconds(20))));
    EXPECT_EQ(output, u"-lc|echo 'a b'|"_s + dir.path() + u'\n');
    EXPECT_EQ(process.statusCode(), 0);
}

TEST(ShellProcess, handsOnBothStreamsDecodedAcrossReadsAndTheShellsStatus)
{
    // The letter "ж" arrives in two writes half a second apart.
    ShellRun run(
        u"printf '\\320'; sleep 0.3; printf '\\266\\n'; echo oops >&2; printf '\\377'; exit 3"_s);
    ASSERT_TRUE(run.started) << run.startError.toStdString();
    ASSERT_TRUE(runTask(run.process.waitEnded(std::chrono::seconds(20))));
    EXPECT_TRUE(run.output.startsWith(u"ж\n"_s)) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(u"oops\n"_s));
    EXPECT_TRUE(run.output.contains(u"\ufffd"_s)); // the lone 0xFF byte, kept as a replacement
    EXPECT_FALSE(run.process.crashed());
    EXPECT_EQ(run.process.statusCode(), 3);

    ShellRun killed(u"kill -9 $$"_s);
    ASSERT_TRUE(runTask(killed.process.waitEnded(std::chrono::seconds(20))));
    EXPECT_TRUE(killed.process.crashed());
    EXPECT_EQ(killed.process.statusCode(), 137);
}

TEST(ShellProcess, aFolderThatIsMissingFailsTheStart)
{
    QTemporaryDir dir;
    ShellRun run(u"echo hi"_s, dir.filePath(u"gone"_s));
    EXPECT_FALSE(run.started);
    EXPECT_TRUE(run.startError.contains(dir.filePath(u"gone"_s)));
    EXPECT_EQ(run.process.startError(), run.startError);
    EXPECT_TRUE(run.process.hasEnded());
}

TEST(GroupProcess, stopEndsTheWholeGroupAlsoWhatOutlivesTheLeaderOrIgnoresSigterm)
{
    const struct
    {
        const char *what;
        QString line;
    } cases[] = {
        // The shell dies from SIGTERM at once; its child ignores it and must be killed.
        {"child ignores SIGTERM", u"(trap '' TERM; exec sleep 60) & echo $!; wait"_s},
        // Nothing ignores SIGTERM: the grace time is not needed.
        {"plain child", u"sleep 60 & echo $!; wait"_s},
        // The leader and its child both ignore SIGTERM.
        {"leader ignores SIGTERM", u"trap '' TERM; sleep 60 & echo $!; wait; wait"_s},
    };
    for (const auto &c : cases) {
        ShellRun run(c.line);
        ASSERT_TRUE(run.started) << c.what;
        ASSERT_TRUE(spinUntil([&] { return run.reportedPid() > 0; })) << c.what;
        const qint64 child = run.reportedPid();
        ASSERT_TRUE(test::processRuns(child)) << c.what;

        EXPECT_TRUE(runTask(run.process.stopAndWait(std::chrono::milliseconds(300), seenGone)))
            << c.what;
        EXPECT_TRUE(run.process.hasEnded()) << c.what;
        EXPECT_TRUE(spinUntil([&] { return !test::processRuns(child); }, 5000)) << c.what;
    }
}

TEST(GroupProcess, stopEndsWhatLeftTheGroupToo)
{
    const struct
    {
        const char *what;
        QString line;
    } cases[] = {
        // A session and a group of its own, the shell still its parent.
        {"setsid", u"setsid sleep 60 & echo $!; wait"_s},
        // A double fork: out of the group, and init is its parent.
        {"setsid in a subshell that ends", u"(setsid sleep 60 & echo $!); wait; sleep 60"_s},
        // A double fork that also clears its environment: neither group, mark nor init's
        // parentage tells it, only the run's shell that adopted it.
        {"setsid without the environment in a subshell that ends",
         u"(setsid env -i sleep 60 & echo $!); wait; sleep 60"_s},
        // Its own group, and it ignores SIGTERM.
        {"setsid ignoring SIGTERM", u"(trap '' TERM; exec setsid sleep 60) & echo $!; wait"_s},
    };
    for (const auto &c : cases) {
        ShellRun run(c.line);
        ASSERT_TRUE(run.started) << c.what;
        ASSERT_TRUE(spinUntil([&] { return run.reportedPid() > 0; })) << c.what;
        const qint64 escaped = run.reportedPid();
        ASSERT_TRUE(spinUntil([&] { return ::getpgid(pid_t(escaped)) == escaped; })) << c.what;

        EXPECT_TRUE(runTask(run.process.stopAndWait(std::chrono::milliseconds(300), seenGone)))
            << c.what;
        EXPECT_TRUE(run.process.survivors().isEmpty()) << c.what;
        EXPECT_TRUE(spinUntil([&] { return !test::processRuns(escaped); }, 5000)) << c.what;
        if (test::processRuns(escaped)) {
            ::kill(pid_t(escaped), SIGKILL);
        }
    }
}

TEST(GroupProcess, aStopSaysWhichProcessesOutlivedIt)
{
    test::RefusingProcessTable table;
    ShellProcess process(table);
    QString output;
    QObject::connect(&process, &ShellProcess::output, &process, [&output](const QString &text) {
        output += text;
    });
    ASSERT_TRUE(process.start(u"setsid sleep 60 & echo $!; wait"_s,
                              QDir::tempPath(),
                              _envWithShell(u"/bin/sh"_s)));
    ASSERT_TRUE(spinUntil([&] { return output.trimmed().toLongLong() > 0; }));
    const qint64 escaped = output.trimmed().toLongLong();
    ASSERT_TRUE(spinUntil([&] { return ::getpgid(pid_t(escaped)) == escaped; }));
    table.refused = escaped;

    EXPECT_FALSE(runTask(process.stopAndWait(std::chrono::milliseconds(100))));
    EXPECT_EQ(process.survivors(), QList<qint64>{escaped});
    EXPECT_TRUE(test::processRuns(escaped));
    ::kill(pid_t(escaped), SIGKILL);
}

TEST(GroupProcess, goingAwayKillsWhatIsLeftOfTheGroup)
{
    qint64 child = 0;
    {
        ShellRun run(u"(trap '' TERM; exec sleep 60) & echo $!; exit 0"_s);
        ASSERT_TRUE(runTask(run.process.waitEnded(std::chrono::seconds(20))));
        child = run.reportedPid();
        ASSERT_GT(child, 0);
        EXPECT_TRUE(test::processRuns(child)); // outlived its shell
    }
    EXPECT_TRUE(spinUntil([&] { return !test::processRuns(child); }, 5000));
}

} // namespace
} // namespace hv
