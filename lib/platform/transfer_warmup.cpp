#include "platform/transfer_warmup.h"

#include "platform/http_transfer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The most the peer reads of a request, and the most the transfer takes of the answer.
constexpr qsizetype _maxRequest = 64 * 1024;
constexpr qint64 _maxAnswer = 64 * 1024;

constexpr QByteArrayView _endMark = "data: [DONE]\n\n";

QByteArray _chunk(QByteArrayView data)
{
    return QByteArray::number(data.size(), 16) + "\r\n" + data.toByteArray() + "\r\n";
}

// An answer as a local engine streams it: one delta and the end mark, in chunks.
QByteArray _answer()
{
    return QByteArray("HTTP/1.1 200 OK\r\n"
                      "Content-Type: text/event-stream\r\n"
                      "Transfer-Encoding: chunked\r\n"
                      "\r\n")
           + _chunk("data: {\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\n\n") + _chunk(_endMark)
           + "0\r\n\r\n";
}

// Whether `request` holds its whole head and as many body bytes as the head announces.
bool _isWhole(const QByteArray &request)
{
    const qsizetype headEnd = request.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return false;
    }
    qsizetype length = 0;
    for (const QByteArray &line : request.first(headEnd).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0
            && line.first(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0) {
            length = line.sliced(colon + 1).trimmed().toLongLong();
        }
    }
    return request.size() - (headEnd + 4) >= length;
}

// Answers the first connection to a listener on 127.0.0.1 once its request is in, and takes no
// other. Its notifiers run on the thread that made it.
class LoopbackPeer final
{
public:
    LoopbackPeer()
    {
        _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (_listener < 0) {
            qWarning("transfer warm-up: cannot open a socket: %s", std::strerror(errno));
            return;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // sockaddr_in is read through the generic socket address, as the socket calls require.
        auto *generic = reinterpret_cast<sockaddr *>(&address);
        if (::bind(_listener, generic, sizeof(address)) != 0 || ::listen(_listener, 1) != 0
            || ::getsockname(_listener, generic, &length) != 0) {
            qWarning("transfer warm-up: cannot listen on the loopback interface: %s",
                     std::strerror(errno));
            return;
        }
        _port = ntohs(address.sin_port);
        _acceptWatch = std::make_unique<QSocketNotifier>(qintptr(_listener), QSocketNotifier::Read);
        QSocketNotifier *watch = _acceptWatch.get();
        QObject::connect(watch, &QSocketNotifier::activated, watch, [this] { _accept(); });
    }

    ~LoopbackPeer()
    {
        _readWatch.reset();
        _acceptWatch.reset();
        for (const int fd : {_connection, _listener}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;

    // 0 when it could not listen.
    [[nodiscard]] int port() const { return _port; }

private:
    void _accept()
    {
        const int fd = ::accept4(_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        _acceptWatch->setEnabled(false);
        _connection = fd;
        _readWatch = std::make_unique<QSocketNotifier>(qintptr(fd), QSocketNotifier::Read);
        QSocketNotifier *watch = _readWatch.get();
        QObject::connect(watch, &QSocketNotifier::activated, watch, [this] { _read(); });
    }

    void _read()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::recv(_connection, buffer, sizeof buffer, 0);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            }
            if (count <= 0 || _request.size() + count > _maxRequest) {
                // The client is gone or sends more than a request: no answer.
                _readWatch->setEnabled(false);
                ::shutdown(_connection, SHUT_RDWR);
                return;
            }
            _request.append(buffer, qsizetype(count));
        }
        if (!_isWhole(_request)) {
            return;
        }
        _readWatch->setEnabled(false);
        const QByteArray answer = _answer();
        // A fresh connection takes an answer this small in one write; if it does not, the
        // transfer fails at once instead of waiting for its time limit.
        if (::send(_connection, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL)
            != ssize_t(answer.size())) {
            ::shutdown(_connection, SHUT_RDWR);
        }
    }

    int _listener = -1;
    int _connection = -1;
    int _port = 0;
    QByteArray _request;
    std::unique_ptr<QSocketNotifier> _acceptWatch;
    std::unique_ptr<QSocketNotifier> _readWatch;
};

} // namespace

bool warmUpTransfers(std::chrono::milliseconds limit)
{
    // This thread's own loop; on the worker that the preload runs on, the only one there.
    QEventLoop loop;
    bool whole = false;
    {
        LoopbackPeer peer;
        if (peer.port() == 0) {
            return false;
        }
        bool over = false;
        int status = 0;
        QByteArray body;
        HttpTransfer transfer({
            .onHead = [&status](const HttpHead &head) { status = head.status; },
            .onBody = [&body](const QByteArray &bytes) { body += bytes; },
            .onEnd =
                [&] {
                    whole = isSuccessStatus(status) && body.endsWith(_endMark);
                    over = true;
                    loop.quit();
                },
            .onFailure =
                [&](const TransportError &error) {
                    qWarning("transfer warm-up failed: %s", qPrintable(error.text()));
                    over = true;
                    loop.quit();
                },
        });
        QTimer timeLimit;
        timeLimit.setSingleShot(true);
        QObject::connect(&timeLimit, &QTimer::timeout, &loop, [&loop] {
            qWarning("transfer warm-up: no answer in time");
            loop.quit();
        });
        transfer.start({
            .method = "POST",
            .url = QUrl(u"http://127.0.0.1:"_s + QString::number(peer.port())
                        + u"/v1/chat/completions"_s),
            .headers = {{"Content-Type", "application/json; charset=utf-8"},
                        {"Accept", "text/event-stream"}},
            .body = R"({"stream":true})",
            .redirects = RedirectPolicy::sameServer,
            .inactivity = limit,
            .maxBody = _maxAnswer,
            .useProxy = false,
        });
        // A transfer that cannot start fails inside start(), before the loop would run.
        if (!over) {
            timeLimit.start(limit);
            loop.exec();
        }
    }
    // The transfer hands its notifiers and timers to this thread's loop for deletion: they go
    // now rather than whenever the thread next runs one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return whole;
}

} // namespace hv
