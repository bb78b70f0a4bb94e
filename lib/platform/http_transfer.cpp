/*
 * Runs one HTTP request at a time on libcurl's multi interface, driven by the Qt event loop.
 * start() checks the request and _begin() sets up the handles; libcurl then names the sockets and
 * the timeout it waits for, and their signals lead to _drive(). While libcurl runs, its callbacks
 * mostly record state (head, buffer, refusal, redirect), and _dispatch() calls the owner's
 * handlers after it has returned, because a handler may abort or delete the transfer. storeBody is
 * the exception and runs inside libcurl's call. _over marks a transfer that has ended, and
 * _teardown() frees the multi handle only when it is set.
 */
#include "platform/http_transfer.h"

#include "platform/curl_library.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// 300 and 304 are left out, so they reach the owner as ordinary answers.
bool _isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Lets an https address without a port and the same one with port 443 count as one server.
int _defaultPort(const QUrl &url)
{
    return url.scheme() == u"https"_s ? 443 : 80;
}

bool _sameServer(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host()
           && a.port(_defaultPort(a)) == b.port(_defaultPort(b));
}

bool _hasLineBreak(const QByteArray &text)
{
    return text.contains('\r') || text.contains('\n');
}

// Up to 18 digits fit a qint64 whatever they are; its maximum has 19. An empty text is not a
// number.
bool _isDigits(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 18) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

CURL *_easyOf(void *easy)
{
    return static_cast<CURL *>(easy);
}

CURLM *_multiOf(void *multi)
{
    return static_cast<CURLM *>(multi);
}

// Only called once a transfer has begun, which loaded the library.
const CurlLibrary &_curl()
{
    return *CurlLibrary::get();
}

// Hands a Qt object over to the event loop for deletion: it may be the one whose signal is
// running right now.
void _dispose(QObject *object)
{
    if (object) {
        object->disconnect();
        object->deleteLater();
    }
}

} // namespace

bool isSuccessStatus(int status)
{
    return status >= 200 && status <= 299;
}

// The first of several headers with the same name wins. An absent header and one with an empty
// value both give an empty result.
QByteArray HttpHead::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

// The timers get no parent: a child would be deleted at once with this object, even when its own
// signal led to the deletion. The destructor passes them to _dispose() instead.
HttpTransfer::HttpTransfer(Handlers handlers, QObject *parent)
    : QObject(parent)
    , _handlers(std::move(handlers))
    , _curlTimer(new QTimer)
    , _inactivity(new IdleTimer(
          [this] { _fail(_error(TransportFault::timeout, u"no data from the server in time"_s)); }))
    , _deliver(new QTimer)
{
    for (QTimer *timer : {_curlTimer, _deliver}) {
        timer->setSingleShot(true);
    }
    // An interval of 0 fires on the next pass of the event loop, so resume() never calls a handler
    // itself.
    _deliver->setInterval(0);
    connect(_curlTimer, &QTimer::timeout, this, [this] { _drive(CURL_SOCKET_TIMEOUT, 0); });
    connect(_deliver, &QTimer::timeout, this, [this] {
        if (!_over && _multi) {
            _dispatch();
        }
    });
}

HttpTransfer::~HttpTransfer()
{
    // Set before the teardown so that the multi handle is freed as well. No handler is called for
    // a transfer that is destroyed while running.
    _over = true;
    _teardown();
    _dispose(_curlTimer);
    _dispose(_inactivity);
    _dispose(_deliver);
}

// A transfer still running is dropped without a call to its handlers. A request refused here
// reports through onFailure before start() returns, so the owner must be ready for that call.
void HttpTransfer::start(TransferRequest request)
{
    _teardown();
    _request = std::move(request);
    _url = _request.url;
    _redirects = 0;
    _over = false;
    _paused = false;
    const QUrl &url = _request.url;
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != u"http"_s && url.scheme() != u"https"_s)) {
        _fail(_error(TransportFault::client, u"unsupported address"_s));
        return;
    }
    for (const auto &[name, value] : std::as_const(_request.headers)) {
        // A line break in a header (a key pasted with one) would add headers of its own.
        if (_hasLineBreak(name) || _hasLineBreak(value) || name.contains(':')) {
            _fail(_error(TransportFault::client, u"invalid request header"_s));
            return;
        }
    }
    if (!_begin()) {
        _fail(_error(TransportFault::client, u"the request could not be set up"_s));
    }
}

void HttpTransfer::abort()
{
    _over = true;
    _teardown();
}

// Holds back delivery, not the network at once: libcurl goes on until the buffer is full or
// _store() pauses it. The inactivity timer stops because the silence is now the owner's choice,
// not the server's.
void HttpTransfer::pause()
{
    _paused = true;
    _inactivity->stop();
}

void HttpTransfer::resume()
{
    if (!_paused) {
        return;
    }
    _paused = false;
    if (!_over) {
        _armInactivity();
        _deliver->start();
    }
}

// Runs once per hop: start() calls it for the first address and _finish() for each redirect. It
// resets what belongs to a single answer, while _request, _url and the redirect count carry over.
bool HttpTransfer::_begin()
{
    if (!CurlLibrary::get()) {
        return false;
    }
    _head = {};
    _headBytes = 0;
    _headReady = false;
    _headSent = false;
    _buffer.resize(0);
    _stored = 0;
    _turn = 0;
    _received = 0;
    _curlPaused = false;
    _refusal.reset();
    _redirectTo.reset();
    _done.reset();
    // libcurl writes its message here for as long as the easy handle lives, so it is a member. The
    // zeros make it read as empty when nothing was written.
    _errorText = QByteArray(CURL_ERROR_SIZE + 1, '\0');

    // The multi handle outlives a redirect, so the next hop can reuse a connection that is still
    // open.
    if (!_multi) {
        _multi = _curl().multiInit();
        if (!_multi) {
            return false;
        }
        _curl().multiSetopt(_multiOf(_multi),
                            CURLMOPT_SOCKETFUNCTION,
                            &HttpTransfer::_socketCallback);
        _curl().multiSetopt(_multiOf(_multi), CURLMOPT_SOCKETDATA, this);
        _curl().multiSetopt(_multiOf(_multi), CURLMOPT_TIMERFUNCTION, &HttpTransfer::_timerCallback);
        _curl().multiSetopt(_multiOf(_multi), CURLMOPT_TIMERDATA, this);
    }
    CURL *easy = _curl().easyInit();
    if (!easy) {
        return false;
    }
    _easy = easy;

    // The Authorization header never travels to a server other than the one first asked.
    const bool home = _sameServer(_url, _request.url);
    // A name without a value removes the header: libcurl would otherwise add "Expect:
    // 100-continue" to some uploads and wait for an interim answer.
    curl_slist *list = _curl().slistAppend(nullptr, "Expect:");
    for (const auto &[name, value] : std::as_const(_request.headers)) {
        if (!home && name.compare("Authorization", Qt::CaseInsensitive) == 0) {
            continue;
        }
        // libcurl takes "Name:" as a request to drop the header. The form "Name;" is what sends it
        // with an empty value.
        const QByteArray line = value.isEmpty() ? QByteArray(name + ';')
                                                : QByteArray(name + ": " + value);
        list = _curl().slistAppend(list, line.constData());
    }
    // libcurl does not copy the list, so it has to outlive the easy handle; _teardown() frees it
    // after that handle.
    _headerList = list;

    const QByteArray url = _url.toEncoded();
    _curl().easySetopt(easy, CURLOPT_URL, url.constData());
    _curl().easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    _curl().easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Redirects are followed by _headComplete() and _finish(), which apply the request's own
    // policy to each target.
    _curl().easySetopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Without this the proxy's answer to CONNECT would reach _headerLine() as if it were the
    // server's.
    _curl().easySetopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    _curl().easySetopt(easy, CURLOPT_HTTPHEADER, list);
    _curl().easySetopt(easy, CURLOPT_ERRORBUFFER, _errorText.data());
    _curl().easySetopt(easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::_headerCallback);
    _curl().easySetopt(easy, CURLOPT_HEADERDATA, this);
    _curl().easySetopt(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::_writeCallback);
    _curl().easySetopt(easy, CURLOPT_WRITEDATA, this);
    _curl().easySetopt(easy, CURLOPT_BUFFERSIZE, readSize);
    // With useProxy set the option is left alone, and libcurl takes the proxy from its usual
    // environment variables.
    if (!_request.useProxy) {
        _curl().easySetopt(easy, CURLOPT_PROXY, "");
    }
    // The system's trust store, which OpenSSL lets the environment move.
    const QByteArray caFile = qgetenv("SSL_CERT_FILE");
    if (!caFile.isEmpty()) {
        _curl().easySetopt(easy, CURLOPT_CAINFO, caFile.constData());
    }

    const QByteArray &method = _request.method;
    // NOBODY also tells libcurl to expect no body; merely changing the method's name would leave
    // it waiting for one.
    if (method == "HEAD") {
        _curl().easySetopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        if (method == "POST") {
            _curl().easySetopt(easy, CURLOPT_POST, 1L);
        } else {
            _curl().easySetopt(easy, CURLOPT_CUSTOMREQUEST, method.constData());
        }
        // A POST sets its data even when the body is empty, else libcurl would ask its read
        // callback, which reads standard input by default. The body is not copied, so
        // _request.body must stay unchanged until the teardown.
        if (method == "POST" || !_request.body.isEmpty()) {
            _curl().easySetopt(easy, CURLOPT_POSTFIELDS, _request.body.constData());
            _curl().easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(_request.body.size()));
        }
    }
    _armInactivity();
    // Adding the handle moves no data yet: libcurl asks for a timeout through _timerCallback(),
    // and the first _drive() comes from the event loop.
    return _curl().multiAddHandle(_multiOf(_multi), easy) == CURLM_OK;
}

// For this callback and the next, returning anything but the number of bytes given makes libcurl
// end the transfer with a write error. _refusal or _redirectTo, set beforehand, tells _finish()
// the real reason.
size_t HttpTransfer::_headerCallback(char *data, size_t size, size_t count, void *self)
{
    return static_cast<HttpTransfer *>(self)->_headerLine(
        QByteArrayView(data, qsizetype(size * count)));
}

size_t HttpTransfer::_writeCallback(char *data, size_t size, size_t count, void *self)
{
    return static_cast<HttpTransfer *>(self)->_bodyBytes(data, size * count);
}

int HttpTransfer::_socketCallback(void *, int fd, int what, void *self, void *)
{
    static_cast<HttpTransfer *>(self)->_watch(fd, what);
    return 0;
}

int HttpTransfer::_timerCallback(void *, long ms, void *self)
{
    QTimer *timer = static_cast<HttpTransfer *>(self)->_curlTimer;
    if (ms < 0) {
        timer->stop();
    } else {
        // The cap of one day, 86400000 ms, keeps the value within an int. A timeout of 0 fires on
        // the next pass of the event loop.
        timer->start(int(std::min<long>(ms, 24L * 3600 * 1000)));
    }
    return 0;
}

// Takes one header line per call. A status line opens a head, fields fill it and the empty line
// closes it through _headComplete(); interim answers go through the same steps before the final
// one.
size_t HttpTransfer::_headerLine(QByteArrayView raw)
{
    if (_over || _refusal) {
        return 0;
    }
    _activity();
    const auto refuse = [this] {
        _refusal = _error(TransportFault::client, u"malformed answer"_s);
        return size_t(0);
    };
    // The total covers interim answers and trailers too, since it is reset only in _begin().
    _headBytes += raw.size();
    if (raw.size() > maxHeadLine || _headBytes > maxHead) {
        return refuse();
    }
    // The owner may already have the head, so trailers are accepted but not added to it.
    if (_headReady) {
        return size_t(raw.size()); // trailers
    }
    QByteArrayView line = raw;
    if (line.endsWith('\n')) {
        line.chop(1);
    }
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    // "HTTP/1.1 200 OK" splits into a version, "200" and "OK"; a missing reason is fine. The
    // length test refuses "0200", and the lower bound refuses "099".
    if (line.startsWith("HTTP/")) {
        const QList<QByteArray> parts = line.toByteArray().split(' ');
        bool ok = false;
        const int status = parts.size() >= 2 ? parts[1].toInt(&ok) : 0;
        if (!ok || parts[1].size() != 3 || status < 100) {
            return refuse();
        }
        _head = {};
        _head.status = status;
        _head.url = _url;
        return size_t(raw.size());
    }
    if (_head.status == 0) {
        return refuse();
    }
    if (line.isEmpty()) {
        return _headComplete() ? size_t(raw.size()) : size_t(0);
    }
    // A folded line continues the field before it, joined by one space. With no field to continue,
    // it falls through to the colon test.
    if ((line.startsWith(' ') || line.startsWith('\t')) && !_head.headers.isEmpty()) {
        _head.headers.last().second += ' ' + line.trimmed().toByteArray();
        return size_t(raw.size());
    }
    const qsizetype colon = line.indexOf(':');
    // The first colon splits the line, so "X-Origin: a:80" keeps "a:80" as its value. A colon in
    // first place would mean an empty name.
    if (colon <= 0) {
        return refuse();
    }
    _head.headers.append({line.first(colon).trimmed().toByteArray(),
                          line.sliced(colon + 1).trimmed().toByteArray()});
    return size_t(raw.size());
}

// Decides what a finished head means. False stops the transfer, either for good with _refusal set
// or to go on elsewhere with _redirectTo set.
bool HttpTransfer::_headComplete()
{
    const int status = _head.status;
    if (status >= 100 && status <= 199) {
        // An interim answer; a switch of protocols was never asked for.
        if (status == 101) {
            _refusal = _error(TransportFault::client, u"malformed answer"_s);
            return false;
        }
        // Cleared so that the next line has to be a status line again; the final answer inherits
        // nothing from the interim one.
        _head = {};
        return true;
    }
    // Lengths are plain digits, and repeated ones agree.
    QByteArray length;
    for (const auto &[name, value] : std::as_const(_head.headers)) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0) {
            continue;
        }
        // Values are compared as text: "10" followed by "010" is refused although the numbers
        // agree, and so is a list such as "10, 10".
        if (!_isDigits(value) || (!length.isEmpty() && length != value)) {
            _refusal = _error(TransportFault::client, u"malformed answer"_s);
            return false;
        }
        length = value;
    }
    const QByteArray location = _head.header("Location");
    const bool get = _request.method == "GET";
    // 307 and 308 keep the method and body, so any request may follow them. The other three may
    // turn a request into a GET, so only a GET does: a POST answered with 302 ends as an ordinary
    // answer with that status.
    const bool followed = status == 307 || status == 308 || (_isRedirect(status) && get);
    if (followed && !location.isEmpty()) {
        const QUrl target = _url.resolved(QUrl::fromEncoded(location));
        // The target is compared with the hop just asked, not with the first address. secureHosts
        // lets a GET move to another host, but only over https.
        const bool allowed = _sameServer(target, _url)
                             || (_request.redirects == RedirectPolicy::secureHosts && get
                                 && target.scheme() == u"https"_s && !target.host().isEmpty());
        if (!allowed) {
            _refusal = _error(TransportFault::client, u"redirect to another server"_s);
            return false;
        }
        if (_redirects >= maxRedirects) {
            _refusal = _error(TransportFault::client, u"redirect refused"_s);
            return false;
        }
        // This connection ends here; the next request goes out from the event loop.
        _redirectTo = target;
        return false;
    }
    _headReady = true;
    return true;
}

size_t HttpTransfer::_bodyBytes(const char *data, size_t size)
{
    if (_over || _refusal) {
        return 0;
    }
    _activity();
    if (_handlers.storeBody) {
        return _store(data, size);
    }
    // What waits stays within maxBuffered: a piece that does not fit is held by libcurl until
    // the buffer is handed on (a piece larger than the cap comes alone).
    if (!_buffer.isEmpty() && _buffer.size() + qsizetype(size) > maxBuffered) {
        _curlPaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Counted after the pause above, because libcurl hands a held piece over again and it would
    // count twice. With maxBody at 100, a body of 100 bytes passes and the 101st is refused; a
    // negative maxBody sets no limit.
    _received += qint64(size);
    if (_request.maxBody >= 0 && _received > _request.maxBody) {
        _refusal = _error(TransportFault::client, u"answer too large"_s);
        return 0;
    }
    _buffer.append(data, qsizetype(size));
    return size;
}

size_t HttpTransfer::_store(const char *data, size_t size)
{
    // The head goes first: onHead may refuse the answer or open what takes the body. libcurl
    // keeps the piece (and the rest of its read) until the transfer continues.
    if (!_headSent) {
        _curlPaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    _received += qint64(size);
    if (_request.maxBody >= 0 && _received > _request.maxBody) {
        _refusal = _error(TransportFault::client, u"answer too large"_s);
        return 0;
    }
    // This handler runs inside libcurl's call, so it must not abort or delete the transfer;
    // returning false is its way to stop.
    if (!_handlers.storeBody(QByteArrayView(data, qsizetype(size)))) {
        _refusal = _error(TransportFault::client, u"the body could not be stored"_s);
        return 0;
    }
    // _stored waits for _dispatch() to report it through onStored. _turn limits what one turn of
    // the event loop may store, so that a fast server cannot starve the rest of the application.
    _stored += qint64(size);
    _turn += qint64(size);
    // Paused from here, libcurl still hands over the rest of the read it is in (nothing is held
    // back, so nothing is copied), then reads no more until the transfer continues.
    if (!_curlPaused && (_paused || _turn >= maxStoredPerTurn)) {
        _curlPaused = true;
        _curl().easyPause(_easyOf(_easy), CURLPAUSE_RECV);
    }
    return size;
}

void HttpTransfer::_watch(int fd, int what)
{
    if (what == CURL_POLL_REMOVE) {
        _dropWatch(fd);
        return;
    }
    SocketWatch &watch = _sockets[fd];
    const auto notifier = [this, fd](QSocketNotifier *&slot, QSocketNotifier::Type type, int event) {
        if (!slot) {
            slot = new QSocketNotifier(qintptr(fd), type);
            connect(slot, &QSocketNotifier::activated, this, [this, fd, event] {
                _drive(fd, event);
            });
        }
        return slot;
    };
    const bool in = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool out = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    // A notifier is created the first time its direction is wanted and afterwards only switched on
    // or off. When a socket goes from reading to writing, its read notifier stays, disabled.
    if (in || watch.read) {
        notifier(watch.read, QSocketNotifier::Read, CURL_CSELECT_IN)->setEnabled(in);
    }
    if (out || watch.write) {
        notifier(watch.write, QSocketNotifier::Write, CURL_CSELECT_OUT)->setEnabled(out);
    }
}

void HttpTransfer::_dropWatch(int fd)
{
    const auto found = _sockets.find(fd);
    if (found == _sockets.end()) {
        return;
    }
    for (QSocketNotifier *notifier : {found->read, found->write}) {
        if (notifier) {
            // Disabled at once, as deletion comes later: by then the descriptor may be closed or
            // its number reused.
            notifier->setEnabled(false);
            _dispose(notifier);
        }
    }
    _sockets.erase(found);
}

void HttpTransfer::_drive(int fd, int events)
{
    // _driving keeps libcurl from being entered again from within one of its own callbacks.
    if (_over || _driving || !_multi) {
        return;
    }
    int running = 0;
    _driving = true;
    _turn = 0;
    _curl().multiSocketAction(_multiOf(_multi), curl_socket_t(fd), events, &running);
    _driving = false;
    _dispatch();
}

// Hands on what libcurl left behind, in a fixed order: head, stored count, buffered body, then the
// end. It loops because a handler or an unpause can make more ready. After each handler gone() is
// asked first, since this object may no longer exist.
void HttpTransfer::_dispatch()
{
    const QPointer<HttpTransfer> alive(this);
    const auto gone = [&] { return !alive || _over; };
    while (!gone()) {
        int left = 0;
        while (CURLMsg *message = _curl().multiInfoRead(_multiOf(_multi), &left)) {
            if (message->msg == CURLMSG_DONE) {
                // libcurl reports the end once, so it is kept here until everything before it has
                // been delivered, which a pause may put off.
                _done = int(message->data.result);
            }
        }
        if (_headReady && !_headSent) {
            // Set before the handler runs; it is also what lets _store() accept body bytes from
            // now on.
            _headSent = true;
            if (_handlers.onHead) {
                _handlers.onHead(_head);
                if (gone()) {
                    return;
                }
            }
        }
        if (_stored > 0) {
            const qint64 stored = std::exchange(_stored, 0);
            if (_handlers.onStored) {
                _handlers.onStored(stored);
                if (gone()) {
                    return;
                }
            }
            continue;
        }
        // Checked after the head and the stored count, so those still go out during a pause; the
        // buffered body and the end wait for resume().
        if (_paused) {
            return;
        }
        if (!_buffer.isEmpty()) {
            if (_handlers.onBody) {
                _handlers.onBody(_buffer);
                if (gone()) {
                    return;
                }
            }
            // Emptied in place: the next pieces reuse its memory. A handler that kept a copy
            // shares it (a download's hash does until it has read it): the buffer then starts
            // afresh at the size it just held rather than growing piece by piece, copying as it
            // grows.
            if (_buffer.isDetached()) {
                _buffer.resize(0);
            } else {
                const qsizetype held = _buffer.size();
                _buffer = QByteArray();
                _buffer.reserve(held);
            }
            continue;
        }
        // The flag is cleared before unpausing because the callbacks may set it again during that
        // call. Clearing it afterwards would lose the new pause and leave the transfer stuck.
        if (_curlPaused && !_done) {
            // Unpausing may hand over the held bytes at once; they are delivered in the next turn.
            _curlPaused = false;
            _driving = true;
            _turn = 0;
            _curl().easyPause(_easyOf(_easy), CURLPAUSE_CONT);
            _driving = false;
            continue;
        }
        // Comes last, so bytes that arrived before a broken connection reach onBody before
        // onFailure is called. Nothing may touch this object afterwards.
        if (_done) {
            _finish(*_done);
        }
        return;
    }
}

void HttpTransfer::_finish(int code)
{
    // The redirect and the refusal are looked at before the code, because both stopped libcurl on
    // purpose and left it with an error code. The target is taken out first, as _begin() resets
    // _redirectTo.
    if (_redirectTo) {
        _url = *std::exchange(_redirectTo, std::nullopt);
        ++_redirects;
        _teardown();
        if (!_begin()) {
            _fail(_error(TransportFault::client, u"the request could not be set up"_s));
        }
        return;
    }
    if (_refusal) {
        _fail(*_refusal);
        return;
    }
    if (code != CURLE_OK) {
        _fail(_curlError(code));
        return;
    }
    // libcurl can succeed without a head that was ever completed; the owner would then get an end
    // without an onHead.
    if (!_headSent) {
        _fail(_error(TransportFault::client, u"malformed answer"_s));
        return;
    }
    _end();
}

// The handler comes last, when all handles are gone, so it may delete this object or call start()
// again.
void HttpTransfer::_end()
{
    _over = true;
    _teardown();
    if (_handlers.onEnd) {
        _handlers.onEnd();
    }
}

void HttpTransfer::_fail(const TransportError &error)
{
    _over = true;
    _teardown();
    if (_handlers.onFailure) {
        _handlers.onFailure(error);
    }
}

// Frees in the order libcurl needs: the easy handle leaves the multi handle before its cleanup,
// and the multi handle goes last. Pointers are cleared, so a second call finds nothing to free.
void HttpTransfer::_teardown()
{
    _inactivity->stop();
    _curlTimer->stop();
    _deliver->stop();
    if (_easy) {
        _curl().multiRemoveHandle(_multiOf(_multi), _easyOf(_easy));
        _curl().easyCleanup(_easyOf(_easy));
        _easy = nullptr;
    }
    if (_headerList) {
        _curl().slistFreeAll(static_cast<curl_slist *>(_headerList));
        _headerList = nullptr;
    }
    // The keys are copied because _dropWatch() removes entries from the map.
    const QList<int> sockets = _sockets.keys();
    for (const int fd : sockets) {
        _dropWatch(fd);
    }
    // Skipped for a redirect or a restart, where _over is false and _begin() uses the handle
    // again.
    if (_over && _multi) {
        _curl().multiCleanup(_multiOf(_multi));
        _multi = nullptr;
    }
}

// An inactivity limit of zero or less means none. A redirect during a pause leaves the timer off
// until resume().
void HttpTransfer::_armInactivity()
{
    if (_request.inactivity.count() > 0 && !_paused) {
        _inactivity->start(_request.inactivity);
    }
}

// The status is given only once a head was accepted: a body that grows too large after a 200
// reports 200, a malformed header under the same status reports 0.
TransportError HttpTransfer::_error(TransportFault fault, const QString &text) const
{
    return TransportError(fault, text, _headSent || _headReady ? _head.status : 0);
}

TransportError HttpTransfer::_curlError(int code) const
{
    // Read as a C string, so the zeros that fill the rest of the buffer are left out.
    const QByteArray words = _errorText.constData();
    // libcurl's chunk reader reports a broken chunk under several codes; its words name it.
    if (words.contains("chunked")) {
        return _error(TransportFault::client, u"malformed answer"_s);
    }
    // Sorts libcurl's codes by what the owner can tell apart: network for a connection that failed
    // or broke, timeout for silence, client for an address or answer that cannot be used.
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        return _error(TransportFault::network, u"connection refused"_s);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return _error(TransportFault::network, u"host not found"_s);
    case CURLE_OPERATION_TIMEDOUT:
        return _error(TransportFault::timeout, u"connection timed out"_s);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
        return _error(TransportFault::network, u"secure connection failed"_s);
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return _error(TransportFault::client, u"malformed answer"_s);
    case CURLE_URL_MALFORMAT:
        return _error(TransportFault::client, u"unsupported address"_s);
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
        // A body cut short is a broken connection, never a whole answer.
        return _error(TransportFault::network, u"connection closed by the server"_s);
    default:
        break;
    }
    // Codes without a case of their own are logged with libcurl's words, since the owner sees just
    // a general network failure.
    qWarning("HTTP transfer failed: %s (%s)",
             _curl().easyStrerror(CURLcode(code)),
             words.constData());
    return _error(TransportFault::network, u"network failure"_s);
}

} // namespace hv
