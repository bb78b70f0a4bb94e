#include "platform/process_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {

ProcessTable::~ProcessTable() = default;

namespace {

// /proc files are small; a command line is capped like every buffer a peer fills.
constexpr qint64 _maxProcFile = 256 * 1024;

// Read in small steps: /proc files report no size, and a read of the whole cap at once would
// allocate and clear the cap for every file of every process in a scan.
QByteArray _readSmall(const QString &path, qint64 cap = _maxProcFile)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return {};
    }
    QByteArray bytes;
    char chunk[4096];
    while (bytes.size() < cap) {
        const qint64 got = file.read(chunk,
                                     std::min<qint64>(qint64(sizeof chunk), cap - bytes.size()));
        if (got <= 0) {
            break;
        }
        bytes.append(chunk, got);
    }
    return bytes;
}

std::optional<uint> _realUid(const QByteArray &status)
{
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith("Uid:")) {
            const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
            bool ok = false;
            const uint uid = fields.value(0).toUInt(&ok);
            return ok ? std::optional<uint>(uid) : std::nullopt;
        }
    }
    return std::nullopt;
}

// The fields of /proc/<pid>/stat after the command name, which may hold blanks and parentheses:
// state, ppid, pgrp, … (the first is field 3 of the file).
QList<QByteArray> _statFields(const QByteArray &stat)
{
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) {
        return {};
    }
    return stat.mid(close + 1).simplified().split(' ');
}

// One address word of /proc/net/tcp*: a 32-bit value in network order, printed as the machine
// reads it.
std::optional<quint32> _addressWord(QByteArrayView hex)
{
    bool ok = false;
    const quint32 word = hex.toByteArray().toUInt(&ok, 16);
    return ok && hex.size() == 8 ? std::optional<quint32>(word) : std::nullopt;
}

// A line of a socket table is some 150 bytes; a longer one is no line of it.
constexpr qint64 _maxTableLine = 4096;

// Whether a listener bound to this address takes connections to 127.0.0.1; `v6Only` for a
// socket that takes no IPv4.
bool _takesLoopback(QByteArrayView address, bool v6Only)
{
    const quint32 loopback = htonl(INADDR_LOOPBACK);
    if (address.size() == 8) {
        const std::optional<quint32> word = _addressWord(address);
        return word && (*word == 0 || *word == loopback);
    }
    if (address.size() != 32) {
        return false;
    }
    std::array<quint32, 4> words{};
    for (int index = 0; index < 4; ++index) {
        const std::optional<quint32> word = _addressWord(address.sliced(index * 8, 8));
        if (!word) {
            return false;
        }
        words[std::size_t(index)] = *word;
    }
    if (words[0] != 0 || words[1] != 0) {
        return false;
    }
    // Every IPv6 address (which takes IPv4 too unless the socket is IPv6-only), or 127.0.0.1
    // mapped into IPv6.
    return (words[2] == 0 && words[3] == 0 && !v6Only)
           || (words[2] == htonl(0xffffU) && words[3] == loopback);
}

// Netlink messages and their attributes start on 4-byte boundaries.
constexpr std::size_t _netlinkAlign(std::size_t length)
{
    return (length + 3U) & ~std::size_t(3U);
}

int _number(StopSignal which)
{
    return which == StopSignal::kill ? SIGKILL : SIGTERM;
}

} // namespace

LinuxProcessTable::LinuxProcessTable(QString procRoot)
    : _procRoot(std::move(procRoot))
{}

std::optional<ProcessInfo> LinuxProcessTable::read(qint64 pid) const
{
    const QString folder = _procRoot + u'/' + QString::number(pid);
    const auto uid = _realUid(_readSmall(folder + u"/status"_s));
    if (!uid) {
        return std::nullopt;
    }
    ProcessInfo info;
    info.pid = pid;
    info.uid = *uid;
    const QList<QByteArray> stat = _statFields(_readSmall(folder + u"/stat"_s));
    if (stat.size() > 19) {
        info.zombie = stat[0] == "Z" || stat[0] == "X";
        info.ppid = stat[1].toLongLong();
        info.pgid = stat[2].toLongLong();
        info.started = stat[19].toULongLong(); // field 22 of the file
    }
    QByteArray cmdline = _readSmall(folder + u"/cmdline"_s);
    if (cmdline.endsWith('\0')) {
        cmdline.chop(1);
    }
    if (!cmdline.isEmpty()) {
        for (const QByteArray &arg : cmdline.split('\0')) {
            info.argv.append(QFile::decodeName(arg));
        }
    }
    info.exe = QFileInfo(folder + u"/exe"_s).symLinkTarget();
    info.cwd = QFileInfo(folder + u"/cwd"_s).symLinkTarget();
    return info;
}

QList<ProcessInfo> LinuxProcessTable::processes()
{
    QList<ProcessInfo> list;
    const QStringList names = QDir(_procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok || pid <= 0) {
            continue;
        }
        if (auto info = read(pid)) {
            list.append(std::move(*info));
        }
    }
    return list;
}

uint LinuxProcessTable::currentUser() const
{
    return ::getuid();
}

bool LinuxProcessTable::signal(qint64 pid, StopSignal which)
{
    // Never a group or every process by accident: only a real process id.
    if (pid <= 0) {
        return false;
    }
    return ::kill(pid_t(pid), _number(which)) == 0;
}

bool LinuxProcessTable::signalGroup(qint64 pgid, StopSignal which)
{
    if (pgid <= 1) {
        return false;
    }
    return ::kill(-pid_t(pgid), _number(which)) == 0;
}

bool LinuxProcessTable::groupAlive(qint64 pgid)
{
    if (pgid <= 1) {
        return false;
    }
    // Signal 0 only asks; a group of another user's processes answers EPERM and is not ours.
    return ::kill(-pid_t(pgid), 0) == 0;
}

bool LinuxProcessTable::groupRunning(qint64 pgid)
{
    if (!groupAlive(pgid)) {
        return false;
    }
    // A zombie still counts for kill(2) but runs nothing, and one whose reaper never waits (a
    // container's first process) would keep the group alive for ever.
    const QStringList names = QDir(_procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QList<QByteArray> fields = _statFields(
            _readSmall(_procRoot + u'/' + name + u"/stat"_s));
        if (fields.size() > 2 && fields[2].toLongLong() == pgid && fields[0] != "Z"
            && fields[0] != "X") {
            return true;
        }
    }
    return false;
}

bool LinuxProcessTable::carries(qint64 pid, const QByteArray &entry) const
{
    if (pid <= 0 || entry.isEmpty()) {
        return false;
    }
    // Environments are small; a huge one is read only this far.
    const QByteArray environment
        = _readSmall(_procRoot + u'/' + QString::number(pid) + u"/environ"_s, 4 * _maxProcFile);
    const QList<QByteArray> variables = environment.split('\0');
    return variables.contains(entry);
}

QString LinuxProcessTable::bootId() const
{
    return QString::fromLatin1(_readSmall(_procRoot + u"/sys/kernel/random/boot_id"_s).trimmed());
}

QList<quint64> LinuxProcessTable::socketInodes(qint64 pid) const
{
    QList<quint64> inodes;
    if (pid <= 0) {
        return inodes;
    }
    const QString folder = _procRoot + u'/' + QString::number(pid) + u"/fd"_s;
    // Open files are links named "socket:[inode]" for sockets; a process holds few of them,
    // and the walk is capped all the same.
    constexpr int maxEntries = 65536;
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::System
                                                     | QDir::NoDotAndDotDot);
    int seen = 0;
    for (const QString &name : names) {
        if (++seen > maxEntries) {
            break;
        }
        const QByteArray link = QFile::encodeName(folder + u'/' + name);
        char target[64];
        const ssize_t length = ::readlink(link.constData(), target, sizeof target);
        if (length <= 0 || length >= ssize_t(sizeof target)) {
            continue;
        }
        const QByteArrayView leaf(target, length);
        if (leaf.startsWith("socket:[") && leaf.endsWith("]")) {
            bool ok = false;
            const quint64 inode = leaf.sliced(8, leaf.size() - 9).toByteArray().toULongLong(&ok);
            if (ok && inode > 0) {
                inodes.append(inode);
            }
        }
    }
    return inodes;
}

QList<quint64> LinuxProcessTable::loopbackListeners(int port) const
{
    QList<quint64> inodes;
    if (port <= 0 || port > 65535) {
        return inodes;
    }
    const QSet<quint64> v6Only = v6OnlyListeners(port);
    // Read line by line and whole: a host with tens of thousands of sockets has a table of
    // megabytes, and a listener past any cut would go unseen.
    for (const QString &name : {u"/net/tcp"_s, u"/net/tcp6"_s}) {
        QFile file(_procRoot + name);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        // /proc files report no size, so the end is where a read gives nothing.
        qsizetype index = 0;
        bool continued = false; // in the rest of a line longer than the cap
        while (true) {
            const QByteArray piece = file.readLine(_maxTableLine);
            if (piece.isEmpty()) {
                break;
            }
            const bool ends = piece.endsWith('\n') || piece.size() < _maxTableLine - 1;
            // The first line names the columns; an overlong line is none of the table's.
            if (!continued && ends && index > 0) {
                if (const std::optional<quint64> inode = loopbackListenerOf(piece, port, v6Only)) {
                    inodes.append(*inode);
                }
            }
            index += ends ? 1 : 0;
            continued = !ends;
        }
    }
    return inodes;
}

std::optional<quint64> loopbackListenerOf(QByteArrayView line, int port, const QSet<quint64> &v6Only)
{
    if (port <= 0 || port > 65535) {
        return std::nullopt;
    }
    // Most lines of a large table are other ports: they are passed over before being split.
    const QByteArray portField = ':' + QByteArray::number(port, 16).rightJustified(4, '0').toUpper()
                                 + ' ';
    if (!line.contains(portField)) {
        return std::nullopt;
    }
    constexpr QByteArrayView listening = "0A";
    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
    const QList<QByteArray> fields = line.toByteArray().simplified().split(' ');
    if (fields.size() < 10 || fields[3] != listening) {
        return std::nullopt;
    }
    const QByteArray &local = fields[1];
    const qsizetype colon = local.indexOf(':');
    if (colon < 0) {
        return std::nullopt;
    }
    bool ok = false;
    const int localPort = local.mid(colon + 1).toInt(&ok, 16);
    if (!ok || localPort != port) {
        return std::nullopt;
    }
    const quint64 inode = fields[9].toULongLong(&ok);
    if (!ok || inode == 0
        || !_takesLoopback(QByteArrayView(local).first(colon), v6Only.contains(inode))) {
        return std::nullopt;
    }
    return inode;
}

QList<quint64> loopbackListenersIn(const QByteArray &table, int port, const QSet<quint64> &v6Only)
{
    QList<quint64> inodes;
    const QList<QByteArray> lines = table.split('\n');
    // The first line names the columns.
    for (qsizetype index = 1; index < lines.size(); ++index) {
        if (const std::optional<quint64> inode = loopbackListenerOf(lines[index], port, v6Only)) {
            inodes.append(*inode);
        }
    }
    return inodes;
}

QSet<quint64> v6OnlyListeners(int port)
{
    QSet<quint64> inodes;
    if (port <= 0 || port > 65535) {
        return inodes;
    }
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) {
        return inodes;
    }
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = AF_INET6;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = 1U << TCP_LISTEN;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    // sockaddr_nl is passed as the generic socket address, as the socket calls require.
    if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel)
        != ssize_t(sizeof ask)) {
        ::close(fd);
        return inodes;
    }
    // The dump comes in parts until its end mark; each part is read whole into this buffer.
    // Its records are copied out rather than cast in place: the socket calls set no alignment.
    std::array<char, 32 * 1024> buffer{};
    bool done = false;
    while (!done) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) {
            break;
        }
        const auto size = std::size_t(got);
        std::size_t offset = 0;
        while (!done && offset + sizeof(nlmsghdr) <= size) {
            nlmsghdr header{};
            std::memcpy(&header, buffer.data() + offset, sizeof header);
            if (header.nlmsg_len < sizeof header || offset + header.nlmsg_len > size) {
                done = true;
                break;
            }
            const std::size_t data = offset + _netlinkAlign(sizeof header);
            const std::size_t end = offset + header.nlmsg_len;
            offset += _netlinkAlign(header.nlmsg_len);
            if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY || data + sizeof(inet_diag_msg) > end) {
                continue;
            }
            inet_diag_msg socket{};
            std::memcpy(&socket, buffer.data() + data, sizeof socket);
            if (ntohs(socket.id.idiag_sport) != port) {
                continue;
            }
            // The attributes after the record: a length and a type, then the value.
            std::size_t at = data + _netlinkAlign(sizeof socket);
            while (at + sizeof(rtattr) <= end) {
                rtattr attribute{};
                std::memcpy(&attribute, buffer.data() + at, sizeof attribute);
                if (attribute.rta_len < sizeof attribute || at + attribute.rta_len > end) {
                    break;
                }
                const std::size_t value = at + _netlinkAlign(sizeof attribute);
                if (attribute.rta_type == INET_DIAG_SKV6ONLY && value < at + attribute.rta_len
                    && buffer[value] != 0) {
                    inodes.insert(socket.idiag_inode);
                }
                at += _netlinkAlign(attribute.rta_len);
            }
        }
    }
    ::close(fd);
    return inodes;
}

void superviseChild(QProcess &process)
{
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([parent] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Kept across exec: a descendant orphaned by a double fork (setsid, a cleared
        // environment) gets the child as its parent instead of init, and so stays in the tree
        // that a stop walks.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        // The parent may have died before the death signal was armed.
        if (::getppid() != parent) {
            ::_exit(127);
        }
    });
}

} // namespace hv
