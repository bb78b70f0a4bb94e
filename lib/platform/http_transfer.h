#pragma once

// One HTTP request on libcurl's multi interface, driven by the Qt event loop: no thread, no
// blocking call. Every handler runs from the event loop, never from inside libcurl, so a handler
// may abort or delete the transfer; only storeBody, which takes the bytes where libcurl has them,
// runs inside libcurl and may not.

#include "core/idle_timer.h"
#include "platform/transport_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QSocketNotifier;
class QTimer;

namespace hv {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// A status in 200..299.
[[nodiscard]] bool isSuccessStatus(int status);

struct HttpHead
{
    int status = 0;
    HeaderList headers; // names as the server wrote them, in order
    QUrl url;           // the address that answered, after any followed redirect

    // The first header of that name (case-insensitive), or empty.
    [[nodiscard]] QByteArray header(QByteArrayView name) const;
};

// Which redirects a transfer follows. A redirect that is not followed is the answer itself,
// unless it leads to another server, which fails the transfer.
enum class RedirectPolicy {
    // Same scheme, host and port only: 307 and 308 always, the others only for GET (they would
    // turn a POST into a GET without its body).
    sameServer,
    // As sameServer, and a GET also to any HTTPS server (a content delivery network). The
    // Authorization header stays with the server first asked.
    secureHosts,
};

struct TransferRequest
{
    QByteArray method = "GET";
    QUrl url{};
    HeaderList headers{};
    QByteArray body{};
    RedirectPolicy redirects = RedirectPolicy::sameServer;
    // No byte from the server for this long fails the transfer with a time-out; zero for none.
    std::chrono::milliseconds inactivity{0};
    // More body bytes than this fail the transfer ("answer too large"); negative for no cap.
    qint64 maxBody = -1;
    // Proxies from the environment (http_proxy, https_proxy, all_proxy, no_proxy). A local
    // server on the loopback interface is reached directly.
    bool useProxy = true;
};

class HttpTransfer final : public QObject
{
public:
    struct Handlers
    {
        std::function<void(const HttpHead &)> onHead;   // once, after any followed redirect
        std::function<void(const QByteArray &)> onBody; // body bytes as they arrive
        std::function<void()> onEnd;                    // the whole answer is in
        std::function<void(const TransportError &)> onFailure;
        // Takes the body instead of onBody, for a body too large to copy on its way (a file
        // written as it arrives): it is called from inside libcurl with libcurl's own buffer,
        // which is reused once it returns, and only after onHead has seen the head. It stores
        // the bytes and nothing else: it never calls the transfer. False fails the transfer
        // ("the body could not be stored").
        std::function<bool(QByteArrayView)> storeBody{};
        // After storeBody took bytes, from the event loop: how many since the last call.
        std::function<void(qint64)> onStored{};
    };

    // Caps on what a server can make the transfer hold before a handler sees it.
    static constexpr qsizetype maxHeadLine = 64 * 1024;
    static constexpr qsizetype maxHead = 256 * 1024;
    static constexpr qsizetype maxBuffered = 256 * 1024;
    // How much storeBody takes in one turn of the event loop before the transfer hands the loop
    // back (libcurl would read on for as long as the socket has data).
    static constexpr qint64 maxStoredPerTurn = 1024 * 1024;
    // How much libcurl reads from the socket at once (its default is 16 KiB): a large download
    // then costs a few event-loop turns per megabyte rather than one per 16 KiB.
    static constexpr long readSize = 256 * 1024;
    // The hub sends a repository file through several hops (resolver, mirror, storage).
    static constexpr int maxRedirects = 8;

    explicit HttpTransfer(Handlers handlers, QObject *parent = nullptr);
    ~HttpTransfer() override;
    HttpTransfer(const HttpTransfer &) = delete;
    HttpTransfer &operator=(const HttpTransfer &) = delete;

    // Sends the request. A request that cannot be sent safely fails at once.
    void start(TransferRequest request);
    // Ends the transfer at once and closes its connection; no handler is called afterwards.
    void abort();
    // A handler that falls behind stops the reading; at most `maxBuffered` bytes wait meanwhile
    // (storeBody takes at most the rest of what libcurl has read), and the inactivity limit rests.
    void pause();
    void resume();

    [[nodiscard]] bool isOver() const { return _over; }
    [[nodiscard]] bool isPaused() const { return _paused; }
    [[nodiscard]] const HttpHead &head() const { return _head; }

private:
    struct SocketWatch
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    static size_t _headerCallback(char *data, size_t size, size_t count, void *self);
    static size_t _writeCallback(char *data, size_t size, size_t count, void *self);
    static int _socketCallback(void *easy, int fd, int what, void *self, void *socketData);
    static int _timerCallback(void *multi, long ms, void *self);

    size_t _headerLine(QByteArrayView line);
    bool _headComplete();
    size_t _bodyBytes(const char *data, size_t size);
    size_t _store(const char *data, size_t size);
    void _watch(int fd, int what);
    void _dropWatch(int fd);

    bool _begin();
    void _drive(int fd, int events);
    void _dispatch();
    void _finish(int code);
    void _end();
    void _fail(const TransportError &error);
    void _teardown();
    // Pushes the inactivity limit back: a clock reading, no timer restart, on every piece.
    void _activity() { _inactivity->touch(); }
    void _armInactivity();
    [[nodiscard]] TransportError _error(TransportFault fault, const QString &text) const;
    [[nodiscard]] TransportError _curlError(int code) const;

    Handlers _handlers;
    TransferRequest _request;
    QUrl _url;
    int _redirects = 0;
    std::optional<QUrl> _redirectTo;
    std::optional<TransportError> _refusal; // why a callback stopped the transfer
    std::optional<int> _done;               // libcurl's result, once it is in

    void *_multi = nullptr;
    void *_easy = nullptr;
    void *_headerList = nullptr;
    QByteArray _errorText; // libcurl's own words on its failure
    QHash<int, SocketWatch> _sockets;
    QTimer *_curlTimer;
    IdleTimer *_inactivity;
    QTimer *_deliver;

    HttpHead _head;
    qsizetype _headBytes = 0;
    bool _headReady = false;
    bool _headSent = false;
    QByteArray _buffer; // kept across deliveries, so that its memory is reused
    qint64 _stored = 0; // taken by storeBody and not reported yet
    qint64 _turn = 0;   // taken by storeBody since the loop last had its turn
    qint64 _received = 0;
    bool _curlPaused = false;
    bool _paused = false;
    bool _over = true;
    bool _driving = false;
};

} // namespace hv
