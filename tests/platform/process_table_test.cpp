#include "platform/process_table.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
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

// Listeners are told by port, state and an address that takes connections to 127.0.0.1; a
// connected socket on the same port, another address or a malformed line is not one.
TEST(LinuxProcessTable, findsTheListenersOfALoopbackPortInTheSocketTables)
{
    const QByteArray head = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when "
                            "retrnsmt   uid  timeout inode\n";
    const auto line =
        [](const QByteArray &local, const char *state, const char *inode) -> QByteArray {
        return QByteArray("   0: ") + local + " 00000000:0000 " + state
               + " 00000000:00000000 00:00000000 00000000  1000        0 " + inode
               + " 1 0000000000000000 100 0 0 10 0\n";
    };
    // Words of the table are in network order as this machine reads them.
    const auto word = [](quint32 hostOrder) {
        return QByteArray::number(htonl(hostOrder), 16).rightJustified(8, '0').toUpper();
    };
    const QByteArray loopback = word(INADDR_LOOPBACK) + ":5208"; // port 21000
    const QByteArray any = word(0) + ":5208";
    const QByteArray other = word(0x7F000002) + ":5208"; // 127.0.0.2
    const QByteArray elsewhere = word(INADDR_LOOPBACK) + ":5209";
    const QByteArray v4 = head + line(loopback, "0A", "101") + line(any, "0A", "102")
                          + line(other, "0A", "103") + line(elsewhere, "0A", "104")
                          + line(loopback, "01", "105") + "   7: garbage\n";
    EXPECT_EQ(loopbackListenersIn(v4, 21000), (QList<quint64>{101, 102}));
    EXPECT_EQ(loopbackListenersIn(v4, 21001), (QList<quint64>{104}));
    EXPECT_TRUE(loopbackListenersIn(v4, 0).isEmpty());
    const QByteArray v6Any = word(0) + word(0) + word(0) + word(0) + ":5208";
    const QByteArray v6Mapped = word(0) + word(0) + word(0xffff) + word(INADDR_LOOPBACK) + ":5208";
    const QByteArray v6Loopback = word(0) + word(0) + word(0) + word(1) + ":5208"; // ::1
    const QByteArray v6 = head + line(v6Any, "0A", "201") + line(v6Mapped, "0A", "202")
                          + line(v6Loopback, "0A", "203");
    EXPECT_EQ(loopbackListenersIn(v6, 21000), (QList<quint64>{201, 202}));
    // An IPv6-only socket on every IPv6 address takes no IPv4.
    EXPECT_EQ(loopbackListenersIn(v6, 21000, {201, 202}), (QList<quint64>{202}));

    // A table of megabytes (tens of thousands of sockets on the host) is read to its end, and
    // a line longer than any of the table's is no listener, nor does it hide the next one.
    QTemporaryDir proc;
    ASSERT_TRUE(proc.isValid());
    QByteArray big = head;
    for (int index = 0; index < 36000; ++index) {
        big += line(word(0x0A000001) + ":5208", "01", "7"); // connected, from 10.0.0.1
    }
    big += line(loopback, "0A", "301");
    big += "   8: " + QByteArray(10000, '0') + "\n";
    big += line(loopback, "0A", "302");
    ASSERT_GT(big.size(), 4 * 1024 * 1024);
    _write(proc.filePath(u"net/tcp"_s), big);
    _write(proc.filePath(u"net/tcp6"_s), head + line(v6Any, "0A", "303"));
    EXPECT_EQ(LinuxProcessTable(proc.path()).loopbackListeners(21000),
              (QList<quint64>{301, 302, 303}));
}

// A listening IPv6 socket of this process on every address; -1 when none can be made.
int _listenV6(bool v6Only, quint16 port = 0)
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int only = v6Only ? 1 : 0;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(port);
    if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) != 0
        || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int _portOf(int fd)
{
    sockaddr_in6 address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin6_port);
}

// A listener on [::]:port that is IPv6-only takes no connection to 127.0.0.1:port and does not
// count against it; one that takes IPv4 too does.
TEST(LinuxProcessTable, anIpv6OnlyListenerDoesNotCountForTheLoopbackPort)
{
    const int only = _listenV6(true);
    if (only < 0) {
        GTEST_SKIP() << "no IPv6 on this machine";
    }
    const int dual = _listenV6(false);
    ASSERT_GE(dual, 0);
    LinuxProcessTable table;
    const QList<quint64> mine = table.socketInodes(::getpid());

    const int onlyPort = _portOf(only);
    EXPECT_EQ(v6OnlyListeners(onlyPort).size(), 1);
    EXPECT_TRUE(mine.contains(*v6OnlyListeners(onlyPort).begin()));
    EXPECT_TRUE(table.loopbackListeners(onlyPort).isEmpty());

    const int dualPort = _portOf(dual);
    EXPECT_TRUE(v6OnlyListeners(dualPort).isEmpty());
    const QList<quint64> dualListeners = table.loopbackListeners(dualPort);
    ASSERT_EQ(dualListeners.size(), 1);
    EXPECT_TRUE(mine.contains(dualListeners.first()));
    ::close(only);
    ::close(dual);
}

// A listener of this process is found on its port and among its open sockets; a closed port has
// none.
TEST(LinuxProcessTable, tellsTheListenerOfAPortAmongTheSocketsOfItsProcess)
{
    LinuxProcessTable table;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QList<quint64> listeners = table.loopbackListeners(server.serverPort());
    ASSERT_EQ(listeners.size(), 1);
    EXPECT_TRUE(table.socketInodes(::getpid()).contains(listeners.first()));
    const int port = server.serverPort();
    server.close();
    EXPECT_TRUE(table.loopbackListeners(port).isEmpty());
    EXPECT_TRUE(table.socketInodes(0).isEmpty());
}

} // namespace
} // namespace hv
