#pragma once

// One HTTP/1.1 request on a connection of its own, its answer read with exact framing: a body
// that ends before its announced length or before its last chunk is a broken connection, never
// a whole answer.

#include "runtime/llm_errors.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

namespace hv {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

struct HttpHead
{
    int status = 0;
    HeaderList headers; // names as the server wrote them, in order

    // The first header of that name (case-insensitive), or empty.
    [[nodiscard]] QByteArray header(QByteArrayView name) const;
};

class HttpExchange final : public QObject
{
public:
    struct Handlers
    {
        std::function<void(const HttpHead &)> onHead;   // once, after any followed redirect
        std::function<void(const QByteArray &)> onBody; // body bytes as they arrive
        std::function<void()> onEnd;                    // the whole answer is in
        std::function<void(const TransportError &)> onFailure;
    };

    explicit HttpExchange(Handlers handlers, QObject *parent = nullptr);
    ~HttpExchange() override;

    // Sends the request. Redirects are followed only to the same scheme, host and port, so that
    // credentials in `headers` never travel to another server: 307 and 308 always, the others
    // only for GET (they would turn a POST into a GET without its body).
    void start(const QByteArray &method,
               const QUrl &url,
               const HeaderList &headers,
               const QByteArray &body = {});
    // Closes the connection at once; no handler is called afterwards.
    void abort();

    [[nodiscard]] bool isOver() const { return _over; }
    [[nodiscard]] const HttpHead &head() const { return _head; }
    [[nodiscard]] QTcpSocket *socket() const { return _socket; }

    // The request as written on the wire, for `url` with the given headers and body.
    [[nodiscard]] static QByteArray requestBytes(const QByteArray &method,
                                                 const QUrl &url,
                                                 const HeaderList &headers,
                                                 const QByteArray &body);

private:
    enum class Stage { statusLine, headers, body, chunkSize, chunkData, chunkEnd, trailers };
    enum class Framing { none, length, chunked, untilClose };

    void _connect();
    void _read();
    void _closed();
    void _socketError(QAbstractSocket::SocketError error);
    // Parses what has arrived; false once the exchange is over or restarted.
    bool _parse();
    bool _headerLine(const QByteArray &line);
    bool _headDone();
    [[nodiscard]] std::optional<QUrl> _redirectTarget() const;
    // False once the exchange is over (or gone: a handler may delete it).
    bool _emitBody(const QByteArray &bytes);
    void _end();
    void _fail(TransportFault fault, const QString &text);
    void _dropSocket();

    Handlers _handlers;
    QByteArray _method;
    QUrl _url;
    HeaderList _headers;
    QByteArray _body;
    int _redirects = 0;

    QPointer<QTcpSocket> _socket;
    QByteArray _buffer;
    Stage _stage = Stage::statusLine;
    Framing _framing = Framing::none;
    qint64 _left = 0; // body or chunk bytes still to come
    qsizetype _headBytes = 0;
    HttpHead _head;
    bool _headSent = false;
    bool _over = false;
};

} // namespace hv
