#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <utility>

namespace hv::test {

struct HttpRequest
{
    QByteArray method;
    QByteArray target; // path with query, as sent
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of the first header with that name (case-insensitive), or empty.
    [[nodiscard]] QByteArray header(const QByteArray &name) const;
    [[nodiscard]] bool hasHeader(const QByteArray &name) const;
};

// One piece of the answer, written after waiting `delayMs` from the piece before.
struct HttpChunk
{
    QByteArray bytes;
    int delayMs = 0;
};

struct HttpReply
{
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QList<HttpChunk> chunks;
    // Transfer-Encoding: chunked, one HTTP chunk per piece. Otherwise Content-Length when no piece
    // waits, else the body ends when the connection closes.
    bool chunked = false;
    // Close the connection right after the last piece, without ending the body properly.
    bool closeAbruptly = false;
    // Read the request and never answer.
    bool neverAnswer = false;

    static HttpReply text(int status, const QByteArray &body, const QByteArray &type = "text/plain");
    static HttpReply json(const QByteArray &body, int status = 200);
    // `body` in two pieces, the cut falling inside the first occurrence of the multi-byte UTF-8
    // character `character`.
    static QList<HttpChunk> splitInside(const QByteArray &body,
                                        const QByteArray &character,
                                        int delayMs = 30);
};

// A loopback HTTP/1.1 server whose answers a test scripts. Every request is recorded.
class ScriptedHttpServer final : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HttpReply(const HttpRequest &)>;

    ScriptedHttpServer();
    ~ScriptedHttpServer() override;

    [[nodiscard]] quint16 port() const;
    [[nodiscard]] QString baseUrl() const; // http://127.0.0.1:<port>
    [[nodiscard]] QString url(const QString &path) const;

    // Answers every request; the handler sees each request as it arrives.
    void setHandler(Handler handler);
    // Answers requests for one path (without query) with a fixed reply; others get 404.
    void route(const QByteArray &path, HttpReply reply);

    [[nodiscard]] const QList<HttpRequest> &requests() const { return _requests; }
    [[nodiscard]] int openConnections() const;
    // Connections the client closed before the answer was complete.
    [[nodiscard]] int clientAborts() const { return _clientAborts; }

private:
    struct Connection;
    void _accept();
    void _read(Connection *conn);
    void _answer(Connection *conn, const HttpRequest &request);
    void _writePiece(QPointer<QTcpSocket> socket, HttpReply reply, qsizetype index);

    QTcpServer _server;
    Handler _handler;
    QList<std::pair<QByteArray, HttpReply>> _routes;
    QList<HttpRequest> _requests;
    QList<Connection *> _connections;
    int _clientAborts = 0;
};

// A loopback port that nothing listens on: an address for a peer that must not be reached.
[[nodiscard]] int closedLoopbackPort();

} // namespace hv::test
