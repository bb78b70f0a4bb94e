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
