#include "platform/process_table.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::spinUntil;

void _write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(LinuxProcessTable, readsCommandLineAndRealUserFromAProcTree)
{
    QTemporaryDir proc;
    _write(proc.filePath(u"42/status"_s), "Name:\tpython3\nUid:\t1000\t0\t0\t0\nGid:\t1000\n");
    static const char cmdline[] = "python3\0/data/Ходы/run.py\0--x\0";
    _write(proc.filePath(u"42/cmdline"_s), QByteArray(cmdline, sizeof(cmdline) - 1));
    _write(proc.filePath(u"43/status"_s), "Name:\tbroken\n");
    _write(proc.filePath(u"self/status"_s), "Uid:\t0\t0\t0\t0\n");
    LinuxProcessTable table(proc.path());
    const QList<ProcessInfo> list = table.processes();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].pid, 42);
    EXPECT_EQ(list[0].uid, 1000u);
    EXPECT_EQ(list[0].argv, (QStringList{u"python3"_s, u"/data/Ходы/run.py"_s, u"--x"_s}));
}

// /proc files are read in steps: a file longer than one step comes whole, one longer than the
// cap comes up to the cap, and an environment entry past its cap is not seen.
TEST(LinuxProcessTable, readsLongProcFilesUpToTheirCaps)
{
    QTemporaryDir proc;
    const QByteArray longArg(10000, 'a');
    const QByteArray hugeArg(300 * 1024, 'b');
    _write(proc.filePath(u"7/status"_s), "Uid:\t1000\t0\t0\t0\n");
    const QByteArray shell("sh\0", 3);
    _write(proc.filePath(u"7/cmdline"_s), shell + longArg + '\0');
    _write(proc.filePath(u"8/status"_s), "Uid:\t1000\t0\t0\t0\n");
    _write(proc.filePath(u"8/cmdline"_s), shell + hugeArg + '\0');
    const QByteArray entry("HALVETOR_ROOT=/d\0", 17);
    _write(proc.filePath(u"7/environ"_s),
           QByteArray("A=1\0", 4) + QByteArray(5000, 'x') + '\0' + entry);
    _write(proc.filePath(u"8/environ"_s), QByteArray(1024 * 1024 + 10, 'y') + '\0' + entry);
    LinuxProcessTable table(proc.path());

    const std::optional<ProcessInfo> whole = table.read(7);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->argv.size(), 2);
    EXPECT_EQ(whole->argv[0], u"sh"_s);
    EXPECT_TRUE(whole->argv[1] == QString::fromLatin1(longArg)) << whole->argv[1].size();
    const std::optional<ProcessInfo> cut = table.read(8);
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->argv.size(), 2);
    EXPECT_EQ(cut->argv[1].size(), 256 * 1024 - 3); // the cap, less "sh" and its separator

    EXPECT_TRUE(table.carries(7, "HALVETOR_ROOT=/d"));
    EXPECT_FALSE(table.carries(8, "HALVETOR_ROOT=/d"));
}

TEST(LinuxProcessTable, seesAndStopsARealChildInItsOwnGroup)
{
    LinuxProcessTable table;
    QProcess child;
    superviseChild(child);
    child.start(u"sh"_s, {u"-c"_s, u"sleep 30 & wait"_s});
    ASSERT_TRUE(child.waitForStarted());
    const qint64 pid = child.processId();
    std::optional<ProcessInfo> info;
    ASSERT_TRUE(spinUntil([&] {
        info = table.read(pid);
        return info && info->argv.size() == 3;
    }));
    EXPECT_EQ(info->uid, table.currentUser());
    EXPECT_EQ(info->argv.value(2), u"sleep 30 & wait"_s);
    EXPECT_EQ(::getpgid(pid_t(pid)), pid_t(pid)); // the leader of a group of its own
    EXPECT_TRUE(table.groupAlive(pid));
    EXPECT_TRUE(table.groupRunning(pid));

    // The group signal reaches the grandchild too: no process of the group is left.
    EXPECT_TRUE(table.signalGroup(pid, StopSignal::kill));
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_TRUE(spinUntil([&] { return !table.groupAlive(pid); }, 5000));
    EXPECT_FALSE(table.groupRunning(pid));
    EXPECT_FALSE(table.signal(0, StopSignal::kill));
    EXPECT_FALSE(table.signalGroup(1, StopSignal::kill));
}

} // namespace
} // namespace hv
