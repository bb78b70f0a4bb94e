#include "platform/instance_channel.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// What a second start sends, and what the running instance answers.
constexpr QByteArrayView _raiseRequest{"HALVETOR raise\n"};
constexpr QByteArrayView _raiseAnswer{"ok\n"};
// A peer that has not said its request within this time is dropped: a second start sends it
// right after it connects.
constexpr std::chrono::milliseconds _peerPatience{250};
constexpr std::chrono::milliseconds _retryPause{100};
constexpr int _pendingPeers = 4;
constexpr std::size_t _peerCap = 8;

// Whether the process at the other end of a connected local socket runs as our user.
bool _peerIsOurUser(int fd)
{
    struct ucred credentials
    {};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return false;
    }
    return credentials.uid == ::geteuid();
}

bool _fitsSocketAddress(const QString &path)
{
    return QFile::encodeName(path).size() < static_cast<qsizetype>(sizeof(sockaddr_un::sun_path));
}

sockaddr_un _address(const QByteArray &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    return address;
}

// Closes a descriptor when it goes.
struct OwnedFd
{
    int fd = -1;
    OwnedFd() = default;
    explicit OwnedFd(int owned)
        : fd(owned)
    {}
    OwnedFd(const OwnedFd &) = delete;
    OwnedFd &operator=(const OwnedFd &) = delete;
    ~OwnedFd()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

enum class Reached { connected, notYet, refused };

// Connects `fd` to the socket at `path` only while that is a socket of our user and no link: the
// node is opened without following a link, checked, and connected to through that very node
// (its /proc/self/fd name), so that nothing swapped in after the check is reached.
Reached _connectOwnSocket(int fd, const QByteArray &path)
{
    OwnedFd node(::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (node.fd < 0) {
        return Reached::notYet;
    }
    struct stat found
    {};
    if (::fstat(node.fd, &found) != 0) {
        return Reached::notYet;
    }
    if (!S_ISSOCK(found.st_mode) || found.st_uid != ::geteuid()) {
        qWarning("InstanceChannel: no socket of ours at the instance path, not asked");
        return Reached::refused;
    }
    const QByteArray viaNode = "/proc/self/fd/" + QByteArray::number(node.fd);
    sockaddr_un address = _address(viaNode);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0) {
        return Reached::connected;
    }
    if (errno != ENOENT) {
        return Reached::notYet;
    }
    // No /proc here: the path itself, just checked.
    address = _address(path);
    return ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0
               ? Reached::connected
               : Reached::notYet;
}

QString _errnoText(const char *what)
{
    return QString::fromLatin1(what) + u": "_s + QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

struct InstanceChannel::Peer
{
    OwnedFd fd;
    QByteArray heard;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> patience;
};

InstanceChannel::InstanceChannel(QObject *parent)
    : QObject(parent)
{}

InstanceChannel::~InstanceChannel()
{
    _peers.clear();
    _notifier.reset();
    if (_fd < 0) {
        return;
    }
    ::close(_fd);
    // The socket goes with the run, unless another one has taken its place.
    struct stat found
    {};
    const QByteArray path = QFile::encodeName(_path);
    if (::lstat(path.constData(), &found) == 0 && S_ISSOCK(found.st_mode)
        && static_cast<quint64>(found.st_ino) == _inode) {
        ::unlink(path.constData());
    }
}

QString InstanceChannel::socketPath(const QString &dataFolder)
{
    const QString beside = QDir(dataFolder).filePath(socketName);
    if (_fitsSocketAddress(beside)) {
        return beside;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime)) {
        return {};
    }
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(
                                                           QDir::cleanPath(dataFolder)),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(24);
    const QString named = QDir(runtime).filePath(u"halvetor-"_s + QString::fromLatin1(digest));
    return _fitsSocketAddress(named) ? named : QString();
}

Result<void> InstanceChannel::listen(const QString &path)
{
    if (_fd >= 0) {
        return Result<void>::failure(u"listening already"_s);
    }
    if (path.isEmpty() || !_fitsSocketAddress(path)) {
        return Result<void>::failure(u"no place for the instance socket"_s);
    }
    const QByteArray encoded = QFile::encodeName(path);
    struct stat found
    {};
    if (::lstat(encoded.constData(), &found) == 0) {
        if (!S_ISSOCK(found.st_mode)) {
            return Result<void>::failure(u"not a socket, left alone: "_s + path);
        }
        // Only the socket itself is removed, never what a link points to.
        if (::unlink(encoded.constData()) != 0 && errno != ENOENT) {
            return Result<void>::failure(_errnoText("unlink"));
        }
    }
    OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.fd < 0) {
        return Result<void>::failure(_errnoText("socket"));
    }
    const sockaddr_un address = _address(encoded);
    if (::bind(fd.fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        return Result<void>::failure(_errnoText("bind"));
    }
    // Owner-only; a peer that connects before this is still checked by its credentials.
    if (::chmod(encoded.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd.fd, _pendingPeers) != 0
        || ::lstat(encoded.constData(), &found) != 0) {
        const QString error = _errnoText("listen");
        ::unlink(encoded.constData());
        return Result<void>::failure(error);
    }
    _fd = std::exchange(fd.fd, -1);
    _path = path;
    _inode = static_cast<quint64>(found.st_ino);
    _notifier = std::make_unique<QSocketNotifier>(_fd, QSocketNotifier::Read);
    connect(_notifier.get(), &QSocketNotifier::activated, this, &InstanceChannel::_accept);
    return {};
}

bool InstanceChannel::listening() const
{
    return _fd >= 0;
}

void InstanceChannel::_accept()
{
    for (;;) {
        OwnedFd accepted(::accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (accepted.fd < 0) {
            return;
        }
        if (!_peerIsOurUser(accepted.fd)) {
            qWarning("InstanceChannel: a peer of another user is refused");
            continue;
        }
        if (_peers.size() >= _peerCap) {
            // Silent peers never keep a second start out: the one waiting longest makes room.
            _drop(_peers.front().get());
        }
        auto peer = std::make_unique<Peer>();
        peer->fd.fd = std::exchange(accepted.fd, -1);
        Peer *raw = peer.get();
        peer->notifier = std::make_unique<QSocketNotifier>(raw->fd.fd, QSocketNotifier::Read);
        connect(raw->notifier.get(), &QSocketNotifier::activated, this, [this, raw] { _hear(raw); });
        peer->patience = std::make_unique<QTimer>();
        peer->patience->setSingleShot(true);
        connect(raw->patience.get(), &QTimer::timeout, this, [this, raw] { _drop(raw); });
        peer->patience->start(_peerPatience);
        _peers.push_back(std::move(peer));
        // A second start has sent its request with its connection: heard before anyone else.
        _hear(raw);
    }
}

void InstanceChannel::_hear(Peer *peer)
{
    std::array<char, _raiseRequest.size() + 1> bytes{};
    const qsizetype room = _raiseRequest.size() + 1 - peer->heard.size();
    const ssize_t got = ::read(peer->fd.fd, bytes.data(), static_cast<std::size_t>(room));
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (got <= 0) {
        _drop(peer);
        return;
    }
    peer->heard.append(bytes.data(), got);
    if (peer->heard.size() < _raiseRequest.size()) {
        return;
    }
    if (peer->heard != _raiseRequest) {
        qWarning("InstanceChannel: an unknown message is dropped");
        _drop(peer);
        return;
    }
    // A fresh socket's buffer always takes the short answer at once.
    [[maybe_unused]] const ssize_t sent = ::send(peer->fd.fd,
                                                 _raiseAnswer.data(),
                                                 static_cast<std::size_t>(_raiseAnswer.size()),
                                                 MSG_NOSIGNAL);
    _drop(peer);
    Q_EMIT raiseRequested();
}

void InstanceChannel::_drop(Peer *peer)
{
    const auto found = std::find_if(_peers.begin(), _peers.end(), [peer](const auto &held) {
        return held.get() == peer;
    });
    if (found == _peers.end()) {
        return;
    }
    // Not deleted inside its own notifier's or timer's signal.
    std::unique_ptr<Peer> gone = std::move(*found);
    _peers.erase(found);
    gone->notifier->setEnabled(false);
    gone->patience->stop();
    QTimer::singleShot(0, this, [held = std::shared_ptr<Peer>(std::move(gone))] {});
}

QCoro::Task<bool> InstanceChannel::askToRaise(QString path, std::chrono::milliseconds bound)
{
    if (path.isEmpty() || !_fitsSocketAddress(path)) {
        co_return false;
    }
    const QByteArray encoded = QFile::encodeName(path);
    const QDeadlineTimer deadline(bound);
    for (;;) {
        OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (fd.fd < 0) {
            co_return false;
        }
        const Reached reached = _connectOwnSocket(fd.fd, encoded);
        if (reached == Reached::refused) {
            co_return false;
        }
        if (reached == Reached::connected) {
            if (!_peerIsOurUser(fd.fd)) {
                qWarning("InstanceChannel: the socket belongs to another user");
                co_return false;
            }
            if (::send(fd.fd,
                       _raiseRequest.data(),
                       static_cast<std::size_t>(_raiseRequest.size()),
                       MSG_NOSIGNAL)
                != _raiseRequest.size()) {
                co_return false;
            }
            QByteArray answer;
            QSocketNotifier readable(fd.fd, QSocketNotifier::Read);
            while (answer.size() < _raiseAnswer.size()) {
                std::array<char, 4> bytes{};
                const ssize_t got = ::read(fd.fd, bytes.data(), bytes.size());
                if (got > 0) {
                    answer.append(bytes.data(), got);
                    continue;
                }
                if (got == 0 || (errno != EAGAIN && errno != EINTR) || deadline.hasExpired()) {
                    break;
                }
                const auto left = std::chrono::milliseconds(deadline.remainingTime());
                co_await qCoro(&readable, &QSocketNotifier::activated, left);
            }
            if (answer == _raiseAnswer) {
                co_return true;
            }
            // Dropped before an answer (a crowd of peers at the running one): asked again.
        }
        if (deadline.hasExpired()) {
            co_return false;
        }
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(_retryPause);
        co_await pause;
    }
}

} // namespace hv
