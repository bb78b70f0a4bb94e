/*
 * Sends one HTTP/1.1 request over a socket of its own and parses the answer as it arrives, passing
 * the head, the body pieces and the end or failure to the handlers. A start stores the request and
 * connects; the socket's signals then append to one buffer and run a parser that moves from stage
 * to stage. Once the head is complete, it either picks how the body is delimited or reconnects for
 * a redirect. The flag `_over` is set before the socket is dropped, so late signals do nothing. A
 * handler may delete the exchange, so code that continues after one checks for that first.
 */
#include "runtime/http_exchange.h"

#include <QNetworkProxy>
#include <QSslSocket>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Bounds what may wait in the buffer for a line end, outside body data.
constexpr qsizetype _maxLine = 64 * 1024;
// Bounds the status line and headers together. Interim 1xx heads count too, as the sum is reset
// only by a new connection.
constexpr qsizetype _maxHead = 256 * 1024;
// Five redirects are followed; the sixth fails the exchange.
constexpr int _maxRedirects = 5;

bool _isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int _defaultPort(const QUrl &url)
{
    return url.scheme() == u"https"_s ? 443 : 80;
}

bool _sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host()
           && a.port(_defaultPort(a)) == b.port(_defaultPort(b));
}

bool _hasLineBreak(const QByteArray &text)
{
    return text.contains('\r') || text.contains('\n');
}

} // namespace

// The first field of that name wins. An absent field and one with an empty value both give an
// empty result.
QByteArray HttpHead::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

HttpExchange::HttpExchange(Handlers handlers, QObject *parent)
    : QObject(parent)
    , _handlers(std::move(handlers))
{}

HttpExchange::~HttpExchange()
{
    _dropSocket();
}

// Builds the whole request as one block. Names and values of headers go in as given; `start`
// checks them for line breaks beforehand.
QByteArray HttpExchange::requestBytes(const QByteArray &method,
                                      const QUrl &url,
                                      const HeaderList &headers,
                                      const QByteArray &body)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) {
        target = "/";
    }
    if (url.hasQuery()) {
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    }
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // QUrl gives an IPv6 host without its brackets, and they are needed to tell its colons from
    // the port: "::1" with port 8080 becomes "[::1]:8080".
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    if (url.port(_defaultPort(url)) != _defaultPort(url)) {
        host += ':' + QByteArray::number(url.port());
    }
    QByteArray bytes = method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &[name, value] : headers) {
        bytes += name + ": " + value + "\r\n";
    }
    // An empty POST or PUT still announces a length of 0, so the server does not wait for a body.
    if (!body.isEmpty() || method == "POST" || method == "PUT") {
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    // One connection carries one answer, so the server's close can mark the end of a body sent
    // without a length.
    bytes += "Connection: close\r\n\r\n";
    bytes += body;
    return bytes;
}

// Resets the redirect count and the over flag, then connects. A refused address or header is
// reported through the failure handler before this returns.
void HttpExchange::start(const QByteArray &method,
                         const QUrl &url,
                         const HeaderList &headers,
                         const QByteArray &body)
{
    _method = method;
    _url = url;
    _headers = headers;
    _body = body;
    _redirects = 0;
    _over = false;
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != u"http"_s && url.scheme() != u"https"_s)) {
        _fail(TransportFault::client, u"unsupported address"_s);
        return;
    }
    for (const auto &[name, value] : headers) {
        // A line break in a header (a key pasted with one) would add headers of its own.
        if (_hasLineBreak(name) || _hasLineBreak(value)) {
            _fail(TransportFault::client, u"invalid request header"_s);
            return;
        }
    }
    _connect();
}

// Ends the exchange without calling a handler. When called from inside one, the flag makes the
// running parser stop once the handler returns.
void HttpExchange::abort()
{
    _over = true;
    _dropSocket();
}

// Opens a connection with fresh parser state, for the first request and again for each redirect.
// The redirect count is left alone here, or the limit would never be reached.
void HttpExchange::_connect()
{
    _dropSocket();
    _buffer.clear();
    _stage = Stage::statusLine;
    _framing = Framing::none;
    _left = 0;
    _headBytes = 0;
    _head = {};
    _headSent = false;
    const bool secure = _url.scheme() == u"https"_s;
    if (secure && !QSslSocket::supportsSsl()) {
        _fail(TransportFault::network, u"secure connection failed"_s);
        return;
    }
    QTcpSocket *socket = secure ? new QSslSocket(this) : new QTcpSocket(this);
    _socket = socket;
    // Connects directly, whatever proxy the application has set.
    socket->setProxy(QNetworkProxy::NoProxy);
    connect(socket, &QTcpSocket::readyRead, this, &HttpExchange::_read);
    connect(socket, &QTcpSocket::disconnected, this, &HttpExchange::_closed);
    connect(socket, &QTcpSocket::errorOccurred, this, &HttpExchange::_socketError);
    const QByteArray request = requestBytes(_method, _url, _headers, _body);
    const auto send = [this, request] {
        if (_socket) {
            _socket->write(request);
        }
    };
    const QString host = _url.host();
    if (secure) {
        auto *ssl = static_cast<QSslSocket *>(socket);
        // Over TLS the request waits for the handshake to finish, not just for the TCP connection.
        connect(ssl, &QSslSocket::encrypted, this, send);
        ssl->connectToHostEncrypted(host, quint16(_url.port(_defaultPort(_url))));
    } else {
        connect(socket, &QTcpSocket::connected, this, send);
        socket->connectToHost(host, quint16(_url.port(_defaultPort(_url))));
    }
}

void HttpExchange::_read()
{
    if (_over || !_socket) {
        return;
    }
    _buffer.append(_socket->readAll());
    _parse();
}

// Reads what the socket still holds before judging the close. Only a body delimited by the close
// may end here: with a length of 100 and 60 bytes received, the 60 are delivered and the exchange
// then fails.
void HttpExchange::_closed()
{
    if (_over || !_socket) {
        return;
    }
    _buffer.append(_socket->readAll());
    if (!_parse()) {
        return;
    }
    if (_stage == Stage::body && _framing == Framing::untilClose) {
        _end();
        return;
    }
    _fail(TransportFault::network, u"connection closed by the server"_s);
}

void HttpExchange::_socketError(QAbstractSocket::SocketError error)
{
    if (_over) {
        return;
    }
    switch (error) {
    // Qt reports a remote close as this error and then as a disconnect. The first of the two
    // settles the exchange, so the second finds nothing to do.
    case QAbstractSocket::RemoteHostClosedError:
        _closed();
        return;
    case QAbstractSocket::ConnectionRefusedError:
        _fail(TransportFault::network, u"connection refused"_s);
        return;
    case QAbstractSocket::HostNotFoundError:
        _fail(TransportFault::network, u"host not found"_s);
        return;
    case QAbstractSocket::SocketTimeoutError:
        _fail(TransportFault::timeout, u"connection timed out"_s);
        return;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        _fail(TransportFault::network, u"secure connection failed"_s);
        return;
    default:
        // Bytes that came before a reset still count.
        if (_socket) {
            _buffer.append(_socket->readAll());
            // False means that these bytes already settled the exchange, so a reset after a
            // complete answer is not a failure.
            if (!_parse()) {
                return;
            }
        }
        // A body that runs until the close fails here too, since a reset does not show that it was
        // complete.
        _fail(TransportFault::network, u"network failure"_s);
        return;
    }
}

// Returns true when it needs more bytes. False means the exchange has ended, has moved to a new
// connection or was deleted by a handler, so the caller must touch no member after it. `at` is the
// first unread position in the buffer.
bool HttpExchange::_parse()
{
    qsizetype at = 0;
    // Takes the next line without its ending, LF or CRLF. With no line end yet, `at` stays put, so
    // the line is read from its start when more bytes come.
    const auto line = [&]() -> std::optional<QByteArray> {
        const qsizetype end = _buffer.indexOf('\n', at);
        if (end < 0) {
            return std::nullopt;
        }
        QByteArray text = _buffer.mid(at, end - at);
        at = end + 1;
        if (text.endsWith('\r')) {
            text.chop(1);
        }
        return text;
    };
    // Drops the consumed bytes and keeps the unfinished line for the next read, failing if that
    // line has outgrown the limit.
    const auto keepRest = [&] {
        _buffer.remove(0, at);
        if (_buffer.size() > _maxLine && _stage != Stage::body && _stage != Stage::chunkData) {
            _fail(TransportFault::client, u"malformed answer"_s);
            return false;
        }
        return true;
    };
    while (!_over) {
        switch (_stage) {
        case Stage::statusLine:
        case Stage::headers: {
            const auto text = line();
            if (!text) {
                return keepRest();
            }
            _headBytes += text->size() + 2;
            if (_headBytes > _maxHead) {
                _fail(TransportFault::client, u"malformed answer"_s);
                return false;
            }
            if (_stage == Stage::statusLine) {
                const QList<QByteArray> parts = text->split(' ');
                bool ok = false;
                const int status = parts.size() >= 2 ? parts[1].toInt(&ok) : 0;
                // "HTTP/1.1 200 OK" splits into three parts, and the reason text may be missing.
                // The code must be exactly three characters and at least 100.
                if (!text->startsWith("HTTP/1.") || !ok || parts[1].size() != 3 || status < 100) {
                    _fail(TransportFault::client, u"malformed answer"_s);
                    return false;
                }
                _head.status = status;
                _stage = Stage::headers;
                break;
            }
            if (!text->isEmpty()) {
                if (!_headerLine(*text)) {
                    return false;
                }
                break;
            }
            _buffer.remove(0, at);
            at = 0;
            if (!_headDone()) {
                return false;
            }
            break;
        }
        case Stage::body: {
            if (at >= _buffer.size()) {
                _buffer.clear();
                return true;
            }
            QByteArray piece = _buffer.mid(at);
            // The piece leaves the buffer before the handler sees it, so no byte is delivered
            // twice.
            _buffer.clear();
            at = 0;
            if (_framing == Framing::length) {
                // Bytes past the announced length are dropped: with 5 left and 8 received, 5 are
                // delivered.
                if (piece.size() > _left) {
                    piece.truncate(_left);
                }
                _left -= piece.size();
            }
            if (!_emitBody(piece)) {
                return false;
            }
            // The announced length ends the body at once, without waiting for the close.
            if (_framing == Framing::length && _left == 0) {
                _end();
                return false;
            }
            return true;
        }
        case Stage::chunkSize: {
            const auto text = line();
            if (!text) {
                return keepRest();
            }
            const qsizetype extension = text->indexOf(';');
            const QByteArray size = (extension < 0 ? *text : text->left(extension)).trimmed();
            bool ok = false;
            // "1a;name=x" gives 26: the extension is cut and the rest read as hexadecimal. Fifteen
            // digits always fit a signed 64-bit number; longer sizes are refused.
            const qint64 length = size.size() <= 15 ? size.toLongLong(&ok, 16) : -1;
            if (!ok || length < 0) {
                _fail(TransportFault::client, u"malformed answer"_s);
                return false;
            }
            _left = length;
            // A chunk of size 0 carries no data and marks the end of the body.
            _stage = length == 0 ? Stage::trailers : Stage::chunkData;
            break;
        }
        case Stage::chunkData: {
            if (at >= _buffer.size()) {
                _buffer.clear();
                return true;
            }
            // A chunk may span several reads, and one read may hold several chunks, so this takes
            // the smaller of what is due and what is here.
            const qsizetype take = qsizetype(std::min<qint64>(_left, _buffer.size() - at));
            const QByteArray piece = _buffer.mid(at, take);
            at += take;
            _left -= take;
            if (_left == 0) {
                _stage = Stage::chunkEnd;
            }
            if (!_emitBody(piece)) {
                return false;
            }
            break;
        }
        case Stage::chunkEnd: {
            const auto text = line();
            if (!text) {
                return keepRest();
            }
            // Chunk data must be followed by a bare line end; anything else means that the size
            // did not match the data.
            if (!text->isEmpty()) {
                _fail(TransportFault::client, u"malformed answer"_s);
                return false;
            }
            _stage = Stage::chunkSize;
            break;
        }
        case Stage::trailers: {
            const auto text = line();
            if (!text) {
                return keepRest();
            }
            // Trailer fields are read and discarded; the blank line after them completes the
            // answer.
            if (text->isEmpty()) {
                _end();
                return false;
            }
            break;
        }
        }
    }
    return false;
}

bool HttpExchange::_headerLine(const QByteArray &line)
{
    if ((line.startsWith(' ') || line.startsWith('\t')) && !_head.headers.isEmpty()) {
        _head.headers.last().second += ' ' + line.trimmed();
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) {
        _fail(TransportFault::client, u"malformed answer"_s);
        return false;
    }
    _head.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    return true;
}

// Decides what follows a complete head: another head, a redirect, a body or the end. Returns true
// when the parser should go on with the same buffer.
bool HttpExchange::_headDone()
{
    const int status = _head.status;
    // An interim answer is skipped and the real one follows on the same connection. 101 would
    // switch to another protocol, so it fails.
    if (status >= 100 && status <= 199) {
        if (status == 101) {
            _fail(TransportFault::client, u"malformed answer"_s);
            return false;
        }
        _head = {};
        _stage = Stage::statusLine;
        return true;
    }
    if (const auto target = _redirectTarget()) {
        // A redirect repeats the request with the same headers and body, so they may go only to
        // the origin they were meant for.
        if (!_sameOrigin(*target, _url)) {
            _fail(TransportFault::client, u"redirect to another server"_s);
            return false;
        }
        if (++_redirects > _maxRedirects) {
            _fail(TransportFault::client, u"redirect refused"_s);
            return false;
        }
        _url = *target;
        _dropSocket();
        _connect();
        // The exchange goes on, but the parser must stop: its state now belongs to the new
        // connection.
        return false;
    }
    // Repeated field lines form one list: the last transfer coding decides, and any coding but
    // chunked leaves the body to the close, whatever length is announced.
    QList<QByteArray> codings;
    QByteArray length;
    for (const auto &[name, value] : std::as_const(_head.headers)) {
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            for (const QByteArray &coding : value.split(',')) {
                codings.append(coding.trimmed().toLower());
            }
        } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // A repeated length is accepted only when the values agree.
            if (!length.isEmpty() && length != value.trimmed()) {
                _fail(TransportFault::client, u"malformed answer"_s);
                return false;
            }
            length = value.trimmed();
        }
    }
    // These answers have no body, even when their headers announce a length.
    if (_method == "HEAD" || status == 204 || status == 304) {
        _framing = Framing::none;
    } else if (!codings.isEmpty()) {
        _framing = codings.last() == "chunked" ? Framing::chunked : Framing::untilClose;
    } else if (!length.isEmpty()) {
        bool ok = false;
        _left = length.toLongLong(&ok);
        if (!ok || _left < 0) {
            _fail(TransportFault::client, u"malformed answer"_s);
            return false;
        }
        _framing = Framing::length;
    } else {
        _framing = Framing::untilClose;
    }
    // From here on a failure carries the answer's status.
    _headSent = true;
    if (_handlers.onHead) {
        const QPointer<HttpExchange> alive(this);
        _handlers.onHead(_head);
        if (!alive) {
            return false;
        }
    }
    // The handler may have aborted the exchange.
    if (_over) {
        return false;
    }
    // An empty body must end here, because the body stage would wait for bytes that never come.
    if (_framing == Framing::none || (_framing == Framing::length && _left == 0)) {
        _end();
        return false;
    }
    _stage = _framing == Framing::chunked ? Stage::chunkSize : Stage::body;
    return true;
}

std::optional<QUrl> HttpExchange::_redirectTarget() const
{
    const int status = _head.status;
    const bool followed = status == 307 || status == 308
                          || (_isRedirect(status) && _method == "GET");
    const QByteArray location = _head.header("Location");
    if (!followed || location.isEmpty()) {
        return std::nullopt;
    }
    return _url.resolved(QUrl::fromEncoded(location));
}

// Returns false when the handler deleted or aborted the exchange; the parser must then stop at
// once.
bool HttpExchange::_emitBody(const QByteArray &bytes)
{
    if (!bytes.isEmpty() && _handlers.onBody) {
        const QPointer<HttpExchange> alive(this);
        _handlers.onBody(bytes);
        if (!alive) {
            return false;
        }
    }
    return !_over;
}

// The handler is called last, with the socket already gone, so it may delete the exchange or start
// it again.
void HttpExchange::_end()
{
    _over = true;
    _dropSocket();
    if (_handlers.onEnd) {
        _handlers.onEnd();
    }
}

void HttpExchange::_fail(TransportFault fault, const QString &text)
{
    _over = true;
    _dropSocket();
    if (_handlers.onFailure) {
        // The status is 0 while no head has been accepted, which tells a failed connection from an
        // answer that broke off.
        _handlers.onFailure(TransportError(fault, text, _headSent ? _head.status : 0));
    }
}

// Does nothing without a socket, so it can be called repeatedly. The member is cleared and the
// signals cut before the abort, so the abort cannot call back into this exchange.
void HttpExchange::_dropSocket()
{
    QTcpSocket *socket = _socket;
    _socket = nullptr;
    if (socket) {
        socket->disconnect(this);
        socket->abort();
        // Not a child any more: a handler that deletes this exchange from inside the socket's
        // own signal must not delete the socket with it.
        socket->setParent(nullptr);
        // Deletion waits for the event loop, as this may run inside one of the socket's own
        // signals.
        socket->deleteLater();
    }
}

} // namespace hv
