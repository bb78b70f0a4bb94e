/*
 * Serves scripted HTTP replies on a loopback port from the event loop of the test's own thread.
 * `_accept` makes a record for each connection, `_read` gathers bytes until a request is whole,
 * `_answer` picks the reply and sends its head, and `_writePiece` sends the body chunk by chunk,
 * using timers for delays. The record's two flags tell a client that left early from a reply that
 * ended.
 */
#include "support/scripted_http_server.h"

#include <QTimer>

namespace hv::test {

// Kept until the server is destroyed, even after the client has gone, because the socket's
// handlers hold a plain pointer to it. `answering` is set once a request is taken up and
// `finished` after the last piece; a disconnect between the two counts as a client abort.
struct ScriptedHttpServer::Connection
{
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool answering = false;
    bool finished = false;
};

QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

// Tells a header sent with an empty value from one that was not sent; `header` returns an empty
// value for both.
bool HttpRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

HttpReply HttpReply::text(int status, const QByteArray &body, const QByteArray &type)
{
    HttpReply reply;
    reply.status = status;
    reply.headers.append({"Content-Type", type});
    reply.chunks.append({body, 0});
    return reply;
}

HttpReply HttpReply::json(const QByteArray &body, int status)
{
    return text(status, body, "application/json");
}

QList<HttpChunk> HttpReply::splitInside(const QByteArray &body,
                                        const QByteArray &character,
                                        int delayMs)
{
    const qsizetype at = body.indexOf(character);
    if (at < 0 || character.size() < 2) {
        return {{body, 0}};
    }
    // Cuts after the character's first byte. In UTF-8 "Ж" is D0 96, so "aЖb" is sent as "a" with
    // D0, then 96 with "b". A missing or one-byte character leaves the body whole.
    const qsizetype cut = at + 1;
    return {{body.left(cut), 0}, {body.mid(cut), delayMs}};
}

ScriptedHttpServer::ScriptedHttpServer()
{
    // Port 0 lets the system choose a free port, which `port()` then reports.
    _server.listen(QHostAddress::LocalHost, 0);
    connect(&_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::_accept);
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    for (Connection *conn : std::as_const(_connections)) {
        if (conn->socket) {
            // Disconnected first, because `abort()` emits `disconnected` and the handler would
            // count an abort that the client did not make.
            conn->socket->disconnect(this);
            conn->socket->abort();
        }
        delete conn;
    }
}

quint16 ScriptedHttpServer::port() const
{
    return _server.serverPort();
}

QString ScriptedHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString ScriptedHttpServer::url(const QString &path) const
{
    return baseUrl() + path;
}

void ScriptedHttpServer::setHandler(Handler handler)
{
    _handler = std::move(handler);
}

// The first route added for a path wins, and a handler, once set, replaces the routes altogether.
void ScriptedHttpServer::route(const QByteArray &path, HttpReply reply)
{
    _routes.append({path, std::move(reply)});
}

int ScriptedHttpServer::openConnections() const
{
    int n = 0;
    for (const Connection *conn : _connections) {
        if (conn->socket && conn->socket->state() == QAbstractSocket::ConnectedState) {
            ++n;
        }
    }
    return n;
}

void ScriptedHttpServer::_accept()
{
    // One signal may stand for several waiting connections, so they are taken until none is left.
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
        auto *conn = new Connection{socket, {}, false, false};
        _connections.append(conn);
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, conn] { _read(conn); });
        connect(socket, &QTcpSocket::disconnected, this, [this, conn] {
            if (conn->answering && !conn->finished) {
                ++_clientAborts;
            }
        });
    }
}

void ScriptedHttpServer::_read(Connection *conn)
{
    if (!conn->socket) {
        return;
    }
    conn->buffer += conn->socket->readAll();
    // One read may bring several requests or part of one. Whole ones are answered in turn, and the
    // rest stays in the buffer for the next read.
    for (;;) {
        const qsizetype end = conn->buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        HttpRequest request;
        const QList<QByteArray> lines = conn->buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                continue;
            }
            const QByteArray key = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({key, value});
            if (key.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                length = value.toLongLong();
            }
        }
        // The 4 is the blank line's `\r\n\r\n`: with `end` at 60 and a body of 5, the request is
        // whole at 69 bytes. Without a readable Content-Length the body counts as empty.
        if (conn->buffer.size() < end + 4 + length) {
            return;
        }
        request.body = conn->buffer.mid(end + 4, length);
        conn->buffer.remove(0, end + 4 + length);
        _requests.append(request);
        _answer(conn, request);
    }
}

void ScriptedHttpServer::_answer(Connection *conn, const HttpRequest &request)
{
    HttpReply reply;
    if (_handler) {
        reply = _handler(request);
    } else {
        const QByteArray path = request.target.left(
            request.target.indexOf('?') < 0 ? request.target.size() : request.target.indexOf('?'));
        reply = HttpReply::text(404, "not found");
        for (const auto &[routePath, routeReply] : std::as_const(_routes)) {
            if (routePath == path) {
                reply = routeReply;
                break;
            }
        }
    }
    conn->answering = true;
    conn->finished = false;
    // The connection stays open and marked as answering, so a client that gives up is counted as
    // an abort.
    if (reply.neverAnswer) {
        return;
    }
    bool waits = false;
    qsizetype total = 0;
    for (const HttpChunk &chunk : std::as_const(reply.chunks)) {
        waits = waits || chunk.delayMs > 0;
        total += chunk.bytes.size();
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    for (const auto &[key, value] : std::as_const(reply.headers)) {
        head += key + ": " + value + "\r\n";
    }
    // The client must learn where the body ends: from the chunked coding, from a length when
    // everything is sent at once, or else from the closing of the connection.
    if (reply.chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    } else if (!waits && !reply.closeAbruptly) {
        head += "Content-Length: " + QByteArray::number(total) + "\r\n";
    } else {
        head += "Connection: close\r\n";
    }
    head += "\r\n";
    conn->socket->write(head);
    _writePiece(conn->socket, reply, 0);
}

// The socket is a guarded pointer and the reply a copy, because a delayed piece runs after
// `_answer` has returned and perhaps after the client has left.
void ScriptedHttpServer::_writePiece(QPointer<QTcpSocket> socket, HttpReply reply, qsizetype index)
{
    if (!socket) {
        return;
    }
    Connection *conn = nullptr;
    for (Connection *c : std::as_const(_connections)) {
        if (c->socket == socket) {
            conn = c;
        }
    }
    if (index >= reply.chunks.size()) {
        // An abrupt close leaves out the final empty chunk, so the client can tell that the body
        // was cut short.
        if (reply.chunked && !reply.closeAbruptly) {
            socket->write("0\r\n\r\n");
        }
        if (conn) {
            // Set before the closing below, so that the server's own disconnect is not taken for a
            // client abort.
            conn->finished = true;
        }
        bool waits = false;
        for (const HttpChunk &chunk : std::as_const(reply.chunks)) {
            waits = waits || chunk.delayMs > 0;
        }
        if (reply.closeAbruptly || (!reply.chunked && waits)) {
            socket->flush();
            if (reply.closeAbruptly) {
                socket->abort();
            } else {
                // Unlike `abort()`, this lets bytes still waiting go out before the connection
                // closes.
                socket->disconnectFromHost();
            }
        }
        return;
    }
    const HttpChunk chunk = reply.chunks[index];
    auto write = [this, socket, reply, index, chunk] {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
            return;
        }
        if (reply.chunked) {
            // The chunk's size is written in hexadecimal: 26 bytes are announced as `1a`.
            socket->write(QByteArray::number(chunk.bytes.size(), 16) + "\r\n" + chunk.bytes
                          + "\r\n");
        } else {
            socket->write(chunk.bytes);
        }
        socket->flush();
        _writePiece(socket, reply, index + 1);
    };
    if (chunk.delayMs > 0) {
        // With the server as context, a timer still pending when the server is destroyed does not
        // fire.
        QTimer::singleShot(chunk.delayMs, this, write);
    } else {
        write();
    }
}

int closedLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    // The system has just given out this port and nobody listens on it now, so a connection is
    // refused unless another process takes it meanwhile.
    probe.close();
    return port;
}

} // namespace hv::test
