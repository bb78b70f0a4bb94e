#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

class QProcess;

namespace hv {

// One process of the machine as the process table shows it.
struct ProcessInfo
{
    qint64 pid = 0;
    qint64 ppid = 0;     // the parent
    qint64 pgid = 0;     // the process group
    quint64 started = 0; // when it started, in clock ticks after the machine booted
    bool zombie = false; // ended, and not yet waited for by its parent
    uint uid = 0;        // real user id
    QString exe;         // the executable's resolved path; empty when it cannot be read
    QString cwd;         // working folder; empty when it cannot be read
    QStringList argv;    // the command line, one entry per argument
};

enum class StopSignal {
    terminate, // a request to end: SIGTERM
    kill,      // no way around it: SIGKILL
};

// The machine's processes and the signals that end them. Signals go only to the process ids the
// caller names; choosing them is the caller's business.
class ProcessTable
{
public:
    virtual ~ProcessTable();

    // Every process that can be read; one that ends during the scan is skipped.
    [[nodiscard]] virtual QList<ProcessInfo> processes() = 0;
    [[nodiscard]] virtual uint currentUser() const = 0;
    // False when the signal could not be sent (the process is gone, or not ours to signal).
    virtual bool signal(qint64 pid, StopSignal which) = 0;
    // To every process of the group whose leader is `pgid`.
    virtual bool signalGroup(qint64 pgid, StopSignal which) = 0;
    // Whether a process of ours is still in the group `pgid` (its leader may be gone already).
    // Cheap; a zombie that its reaper has not waited for yet counts.
    [[nodiscard]] virtual bool groupAlive(qint64 pgid) = 0;
    // The same without zombies: a scan of every process, so for a last look only.
    [[nodiscard]] virtual bool groupRunning(qint64 pgid) = 0;
    // One process, or nothing when it is gone or cannot be read.
    [[nodiscard]] virtual std::optional<ProcessInfo> read(qint64 pid) const = 0;
    // Whether the environment of a process of ours holds `entry` ("NAME=value").
    [[nodiscard]] virtual bool carries(qint64 pid, const QByteArray &entry) const = 0;
    // What tells this boot of the machine from the others: process ids and start times are
    // only meaningful within one.
    [[nodiscard]] virtual QString bootId() const = 0;
    // The inodes of the sockets a process of ours holds open; empty when it cannot be read.
    [[nodiscard]] virtual QList<quint64> socketInodes(qint64 pid) const = 0;
    // The inodes of the TCP sockets that listen on `port` and take connections to 127.0.0.1
    // (bound to it, to every IPv4 address, or to every IPv6 address unless the socket is
    // IPv6-only, or to 127.0.0.1 mapped into IPv6).
    [[nodiscard]] virtual QList<quint64> loopbackListeners(int port) const = 0;

protected:
    ProcessTable() = default;
    ProcessTable(const ProcessTable &) = default;
    ProcessTable &operator=(const ProcessTable &) = default;
};

// Linux: a scan of /proc (the root is injectable for tests), kill(2) for the signals.
class LinuxProcessTable final : public ProcessTable
{
public:
    explicit LinuxProcessTable(QString procRoot = QStringLiteral("/proc"));

    [[nodiscard]] QList<ProcessInfo> processes() override;
    [[nodiscard]] uint currentUser() const override;
    bool signal(qint64 pid, StopSignal which) override;
    bool signalGroup(qint64 pgid, StopSignal which) override;
    [[nodiscard]] bool groupAlive(qint64 pgid) override;
    [[nodiscard]] bool groupRunning(qint64 pgid) override;
    // One /proc/<pid> folder read; nothing when it cannot be read.
    [[nodiscard]] std::optional<ProcessInfo> read(qint64 pid) const override;
    [[nodiscard]] bool carries(qint64 pid, const QByteArray &entry) const override;
    [[nodiscard]] QString bootId() const override;
    [[nodiscard]] QList<quint64> socketInodes(qint64 pid) const override;
    [[nodiscard]] QList<quint64> loopbackListeners(int port) const override;

private:
    QString _procRoot;
};

// The listening sockets of one /proc/net/tcp or /proc/net/tcp6 table that take connections to
// 127.0.0.1:port, by inode. The table does not say which IPv6 sockets take no IPv4: `v6Only`
// names them.
[[nodiscard]] QList<quint64> loopbackListenersIn(const QByteArray &table,
                                                 int port,
                                                 const QSet<quint64> &v6Only = {});

// The inode of the listener that one line of such a table describes, when it takes connections
// to 127.0.0.1:port.
[[nodiscard]] std::optional<quint64> loopbackListenerOf(QByteArrayView line,
                                                        int port,
                                                        const QSet<quint64> &v6Only = {});

// The IPv6 TCP sockets listening on `port` that are IPv6-only, by inode, as the kernel's socket
// diagnostics tell them; empty when it cannot be asked.
[[nodiscard]] QSet<quint64> v6OnlyListeners(int port);

// Makes `process` start as the leader of a process group of its own (so that it and its
// children can be stopped together) that is killed when this application dies, also on a crash,
// and the subreaper of what it starts: while it lives, every descendant stays below it.
void superviseChild(QProcess &process);

} // namespace hv
