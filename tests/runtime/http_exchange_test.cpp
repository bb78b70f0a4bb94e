/*
 * Runs HttpExchange against loopback sockets and checks what its handlers report and which bytes
 * reach the server. RawPeer plays prepared answers, one per complete request, and _exchange sends
 * one request and folds the callbacks into an Outcome. Client and peer share the test's thread, so
 * neither moves until the test spins the event loop. Tests about deletion, abort and refused
 * connections build their own exchange or server where the helpers do not fit.
 */
#include "runtime/http_exchange.h"

#include "support/test_support.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// A loopback peer that answers each connection with exact bytes, so that framing faults can be
// produced on purpose: pieces written apart, then the connection closed, reset or kept open.
class RawPeer final : public QObject
{
public:
    // With stayOpen no close ever arrives, so the exchange has to find the end of the answer from
    // its framing alone.
    enum class End { close, reset, stayOpen };
    struct Answer
    {
        QList<QByteArray> pieces;
        End end = End::close;
    };

    explicit RawPeer(QList<Answer> answers)
        : _answers(std::move(answers))
    {
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            // Drains the queue, since several connections may be pending by the time the signal is
            // handled.
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                socket->setParent(this);
                // One buffer per connection, shared with the handler because a request may arrive
                // over several reads.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    if (_requestComplete(*buffer)) {
                        // Emptying the buffer lets a further request on the same connection start
                        // from nothing.
                        requests.append(std::exchange(*buffer, {}));
                        // The request just stored picks the answer at its own index, and later
                        // requests repeat the last one: with one answer, the third request asks
                        // for index 2 and gets index 0. The list must not be empty, because last()
                        // is evaluated even when the index is in range.
                        _answer(socket, _answers.value(requests.size() - 1, _answers.last()));
                    }
                });
            }
        });
    }

    [[nodiscard]] QString url(const QString &path = u"/v1/chat"_s) const
    {
        // The port is filled in before the path, so that an escape such as %20 in the path is not
        // taken for a place marker by a later arg().
        return u"http://127.0.0.1:%1%2"_s.arg(_server.serverPort()).arg(path);
    }

    QList<QByteArray> requests;

private:
    static bool _requestComplete(const QByteArray &bytes)
    {
        const qsizetype end = bytes.indexOf("\r\n\r\n");
        if (end < 0) {
            return false;
        }
        qsizetype length = 0;
        for (const QByteArray &line : bytes.left(end).split('\n')) {
            if (line.toLower().startsWith("content-length:")) {
                // 15 is the length of "content-length:"; trimming drops the space and the carriage
                // return left by splitting at the newline.
                length = line.mid(15).trimmed().toLongLong();
            }
        }
        // The 4 is the blank line's "\r\n\r\n". With that mark at offset 100 and a length of 2,
        // the request is complete at 106 bytes. Without a Content-Length the head alone is enough.
        return bytes.size() >= end + 4 + length;
    }

    // Sends one piece per call and reschedules itself; once index reaches the number of pieces, it
    // ends the connection as the answer asks. An answer without pieces goes straight to its end.
    void _answer(QTcpSocket *socket, const Answer &answer, qsizetype index = 0)
    {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            return;
        }
        if (index < answer.pieces.size()) {
            socket->write(answer.pieces[index]);
            socket->flush();
            // The 10 ms gap and the flush make the pieces likely to reach the client as separate
            // reads. With the socket as context, the timer's call is dropped if the socket is
            // destroyed, and the answer is captured by copy because the caller's may be gone by
            // then.
            QTimer::singleShot(10, socket, [=, this] { _answer(socket, answer, index + 1); });
            return;
        }
        if (answer.end == End::close) {
            // Lets pending bytes go out before closing, whereas abort() below drops the connection
            // at once.
            socket->disconnectFromHost();
        } else if (answer.end == End::reset) {
            socket->abort();
        }
    }

    QTcpServer _server;
    QList<Answer> _answers;
};

struct Outcome
{
    // Stays 0 when no head was delivered.
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    QString failure; // empty for a whole answer
    // Taken from the error itself, not from the head, so a test can check that the error carries
    // the status.
    int failureStatus = 0;
};

// Runs one request until onEnd or onFailure, or for 10 seconds at most. A timeout fails the test
// but still returns what has arrived so far.
Outcome _exchange(const QString &url,
                  const QByteArray &method = "POST",
                  const HeaderList &headers = {},
                  const QByteArray &body = "{}")
{
    Outcome outcome;
    bool over = false;
    // Declared after the variables its handlers write to, so it is destroyed before them.
    HttpExchange exchange({
        .onHead =
            [&](const HttpHead &head) {
                outcome.status = head.status;
                outcome.contentType = head.header("content-type");
            },
        .onBody = [&](const QByteArray &bytes) { outcome.body += bytes; },
        .onEnd = [&] { over = true; },
        .onFailure =
            [&](const TransportError &error) {
                outcome.failure = error.text();
                outcome.failureStatus = error.status();
                over = true;
            },
    });
    exchange.start(method, QUrl(url), headers, body);
    EXPECT_TRUE(test::spinUntil([&] { return over; }, 10000)) << url.toStdString();
    EXPECT_TRUE(exchange.isOver());
    return outcome;
}

const QByteArray _chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// Whole answers often use stayOpen, which shows that the end was found without a close; the cut
// ones close or reset early. Chunk sizes are hexadecimal: in the extensions case 5 covers "hello"
// across two pieces and 3 covers ", w", while a size of 64 announces 100 bytes of which only
// "data" or "part" comes.
TEST(HttpExchange, readsEachFramingToItsEnd)
{
    using End = RawPeer::End;
    const struct
    {
        const char *name;
        RawPeer::Answer answer;
        // Checked for failures as well: the bytes that came before a cut must still have been
        // delivered.
        QByteArray body;
        // Empty where the answer must count as whole.
        QString failure;
    } cases[] = {
        {"length",
         {{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", "lo"}, End::stayOpen},
         "hello",
         {}},
        {"length cut short",
         {{"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nhel", "lo"}},
         "hello",
         u"connection closed by the server"_s},
        {"chunked with extensions and trailers",
         {{_chunkedHead, "5;name=x\r\nhel", "lo\r\n3\r\n, w\r\n0\r\nTrailer: t\r\n\r\n"},
          End::stayOpen},
         "hello, w",
         {}},
        {"chunked cut between chunks",
         {{_chunkedHead, "5\r\nhello\r\n"}},
         "hello",
         u"connection closed by the server"_s},
        {"chunked cut inside a chunk",
         {{_chunkedHead, "5\r\nhello\r\n64\r\ndata"}},
         "hellodata",
         u"connection closed by the server"_s},
        {"chunked reset",
         {{_chunkedHead, "5\r\nhello\r\n"}, End::reset},
         "hello",
         u"connection closed by the server"_s},
        {"until the connection closes", {{"HTTP/1.0 200 OK\r\n\r\nhel", "lo"}}, "hello", {}},
        {"no body", {{"HTTP/1.1 204 No Content\r\n\r\n"}, End::stayOpen}, "", {}},
        {"an interim answer first",
         {{"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
          End::stayOpen},
         "ok",
         {}},
        {"folded header lines",
         {{"HTTP/1.1 200 OK\r\nX: a\r\n b\r\nContent-Length: 0\r\n\r\n"}},
         "",
         {}},
        {"codings over two lines, the last chunked",
         {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n"
           "5\r\nhello\r\n64\r\npart"}},
         "hellopart",
         u"connection closed by the server"_s},
        {"a coding other than chunked ends at the close, not at the length",
         {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabcdef"}},
         "abcdef",
         {}},
        {"two different lengths",
         {{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde"}},
         "",
         u"malformed answer"_s},
        {"not HTTP", {{"SSH-2.0-OpenSSH\r\n\r\n"}}, "", u"malformed answer"_s},
        {"bad chunk size", {{_chunkedHead, "zz\r\nhello\r\n"}}, "", u"malformed answer"_s},
        {"nothing at all", {{}}, "", u"connection closed by the server"_s},
    };
    for (const auto &c : cases) {
        RawPeer peer({c.answer});
        const Outcome outcome = _exchange(peer.url());
        EXPECT_EQ(outcome.body, c.body) << c.name;
        EXPECT_EQ(outcome.failure, c.failure) << c.name;
    }
}

// The announced 40 bytes never come and the connection stays open, so an exchange that waited for
// them would run into the time limit.
TEST(HttpExchange, aHeadRequestReadsNoBody)
{
    RawPeer peer({{{"HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n"}, RawPeer::End::stayOpen}});
    const Outcome outcome = _exchange(peer.url(), "HEAD", {}, {});
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.failure, QString());
    EXPECT_TRUE(peer.requests.value(0).startsWith("HEAD /v1/chat HTTP/1.1\r\n"));
}

TEST(HttpExchange, aHandlerMayDeleteTheExchange)
{
    // Head and body go out in one piece, so a single read can hold all that the three callbacks
    // need, and the exchange may be deleted with bytes still unprocessed.
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789";
    for (const char *where : {"head", "body", "end"}) {
        RawPeer peer({{{answer}, RawPeer::End::stayOpen}});
        HttpExchange *exchange = nullptr;
        const auto drop = [&](const char *now) {
            if (qstrcmp(where, now) == 0) {
                // The pointer is cleared before the delete runs, so a second call for the same
                // stage would delete null, which does nothing.
                delete std::exchange(exchange, nullptr);
            }
        };
        exchange = new HttpExchange({
            .onHead = [&](const HttpHead &) { drop("head"); },
            .onBody = [&](const QByteArray &) { drop("body"); },
            .onEnd = [&] { drop("end"); },
            .onFailure = [](const TransportError &) {},
        });
        // Becomes null when the exchange is destroyed, which is how the loop below sees that the
        // handler ran.
        const QPointer<HttpExchange> watched(exchange);
        exchange->start("GET", QUrl(peer.url()), {});
        EXPECT_TRUE(test::spinUntil([&] { return !watched; }, 5000)) << where;
        // Gives events still queued at the deletion time to run, so that a late use of the deleted
        // exchange can show up here.
        test::spinFor(50);
    }
}

// Splits the answer at each possible place, including inside line ends and chunk sizes. The 106
// bytes go out 10 ms apart, so this takes a little over a second of the 10 allowed.
TEST(HttpExchange, readsAnAnswerDeliveredOneByteAtATime)
{
    QList<QByteArray> bytes;
    const QByteArray whole = "HTTP/1.1 201 Created\r\nContent-Type: text/event-stream\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n4\r\ndata\r\n2\r\n: \r\n0\r\n\r\n";
    for (const char byte : whole) {
        bytes.append(QByteArray(1, byte));
    }
    RawPeer peer({{bytes, RawPeer::End::stayOpen}});
    const Outcome outcome = _exchange(peer.url());
    EXPECT_EQ(outcome.failure, QString());
    EXPECT_EQ(outcome.status, 201);
    EXPECT_EQ(outcome.contentType, "text/event-stream");
    // The chunks "data" and ": " joined; the trailing space belongs to the body.
    EXPECT_EQ(outcome.body, "data: ");
}

TEST(HttpExchange, aFailureAfterTheHeadCarriesItsStatus)
{
    // Only 6 of the 90 announced bytes arrive before the close, so the failure comes after the
    // head and part of the body were delivered.
    RawPeer peer({{{"HTTP/1.1 400 Bad Request\r\nContent-Length: 90\r\n\r\nstream"}}});
    const Outcome outcome = _exchange(peer.url());
    EXPECT_EQ(outcome.failure, u"connection closed by the server"_s);
    EXPECT_EQ(outcome.failureStatus, 400);
    EXPECT_EQ(outcome.body, "stream");
}

TEST(HttpExchange, writesTheRequestWithItsHostLengthAndHeadersInOrder)
{
    RawPeer peer({{{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}}});
    // The escaped space in the query must go out as it was given, not decoded or escaped again.
    _exchange(peer.url(u"/v1/chat?x=1%202"_s),
              "POST",
              {{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}},
              "{\"a\":1}");
    ASSERT_EQ(peer.requests.size(), 1);
    // The peer listens on a port chosen by the system, so the expected Host line is built at run
    // time.
    const QByteArray port = QByteArray::number(QUrl(peer.url()).port());
    EXPECT_EQ(peer.requests[0],
              "POST /v1/chat?x=1%202 HTTP/1.1\r\nHost: 127.0.0.1:" + port
                  + "\r\nContent-Type: application/json\r\nAuthorization: Bearer k\r\n"
                    "Content-Length: 7\r\nConnection: close\r\n\r\n{\"a\":1}");

    // Without a port in the address the Host line has none, and without a body there is no
    // Content-Length.
    EXPECT_EQ(HttpExchange::requestBytes("GET", QUrl(u"https://example.test/"_s), {}, {}),
              "GET / HTTP/1.1\r\nHost: example.test\r\nConnection: close\r\n\r\n");
    // An IPv6 host keeps its brackets in the Host line, and an empty path is sent as "/".
    EXPECT_EQ(HttpExchange::requestBytes("GET", QUrl(u"http://[::1]:8080"_s), {}, {}),
              "GET / HTTP/1.1\r\nHost: [::1]:8080\r\nConnection: close\r\n\r\n");
}

TEST(HttpExchange, followsRedirectsOnlyWithinTheSameServer)
{
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    // Outlives the blocks below, so one of them can check that no request ever reached it.
    RawPeer elsewhere({{{ok}}});
    const auto redirect = [](int status, const QString &to) {
        return RawPeer::Answer{{"HTTP/1.1 " + QByteArray::number(status) + " Moved\r\nLocation: "
                                + to.toUtf8() + "\r\nContent-Length: 0\r\n\r\n"}};
    };
    {
        // A 307 repeats the request unchanged: method, headers and body all have to show up again
        // at the new path.
        RawPeer peer({redirect(307, u"/v2/chat"_s), {{ok}}});
        const Outcome outcome = _exchange(peer.url(), "POST", {{"Authorization", "Bearer k"}});
        EXPECT_EQ(outcome.body, "ok");
        ASSERT_EQ(peer.requests.size(), 2);
        EXPECT_TRUE(peer.requests[1].startsWith("POST /v2/chat HTTP/1.1\r\n"));
        EXPECT_TRUE(peer.requests[1].contains("Authorization: Bearer k\r\n"));
        EXPECT_TRUE(peer.requests[1].endsWith("\r\n\r\n{}"));
    }
    {
        RawPeer peer({redirect(302, u"/health/"_s), {{ok}}});
        EXPECT_EQ(_exchange(peer.url(u"/health"_s), "GET").body, "ok");
        EXPECT_TRUE(peer.requests[1].startsWith("GET /health/ HTTP/1.1\r\n"));
    }
    {
        // A POST is not turned into a GET: the 302 is the answer.
        RawPeer peer({redirect(302, u"/v2/chat"_s)});
        const Outcome outcome = _exchange(peer.url());
        EXPECT_EQ(outcome.status, 302);
        EXPECT_EQ(outcome.failure, QString());
        EXPECT_EQ(peer.requests.size(), 1);
    }
    {
        RawPeer peer({redirect(307, elsewhere.url())});
        EXPECT_EQ(_exchange(peer.url()).failure, u"redirect to another server"_s);
        EXPECT_TRUE(elsewhere.requests.isEmpty());
    }
    {
        RawPeer peer({redirect(308, u"/again"_s)});
        EXPECT_EQ(_exchange(peer.url()).failure, u"redirect refused"_s);
        // The single answer is repeated, so the redirects never end: the first request and five
        // followed redirects make 6, and the sixth redirect is refused.
        EXPECT_EQ(peer.requests.size(), 6);
    }
}

TEST(HttpExchange, refusesWhatItCannotSendSafely)
{
    // The line break inside the last case's value would otherwise end the Authorization line and
    // add X-Other as a header of its own. Comparing the failure text tells these refusals apart
    // from a failed connection.
    const struct
    {
        QString url;
        HeaderList headers;
        QString failure;
    } cases[] = {
        {u"ftp://127.0.0.1/x"_s, {}, u"unsupported address"_s},
        {u"http:///nohost"_s, {}, u"unsupported address"_s},
        {u"http://127.0.0.1:1/x"_s,
         {{"Authorization", "Bearer k\r\nX-Other: 1"}},
         u"invalid request header"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(_exchange(c.url, "POST", c.headers).failure, c.failure) << c.url.toStdString();
    }
}

TEST(HttpExchange, anAbortEndsTheExchangeSilentlyAndClosesTheConnection)
{
    // Accepts the connection but never answers, so the exchange is still waiting when it is
    // aborted.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QPointer<QTcpSocket> accepted;
    bool closed = false;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        accepted = server.nextPendingConnection();
        QObject::connect(accepted, &QTcpSocket::disconnected, [&] { closed = true; });
    });
    int calls = 0;
    HttpExchange exchange({
        .onHead = [&](const HttpHead &) { ++calls; },
        .onBody = [&](const QByteArray &) { ++calls; },
        .onEnd = [&] { ++calls; },
        .onFailure = [&](const TransportError &) { ++calls; },
    });
    exchange.start("POST", QUrl(u"http://127.0.0.1:%1/"_s.arg(server.serverPort())), {}, "{}");
    // Waits until request bytes have arrived, so that the abort hits an open connection and not
    // one still being set up.
    ASSERT_TRUE(test::spinUntil([&] { return accepted && accepted->bytesAvailable() > 0; }, 5000));
    exchange.abort();
    EXPECT_TRUE(test::spinUntil([&] { return closed; }, 5000));
    // Checked after the loop has spun until the close, so a callback caused by the abort in that
    // time would be counted.
    EXPECT_EQ(calls, 0);
}

TEST(HttpExchange, aRefusedConnectionIsANetworkFailure)
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    // Listening on port 0 yields a free port; once closed, nothing should be listening there and
    // connecting is refused.
    probe.close();
    EXPECT_EQ(_exchange(u"http://127.0.0.1:%1/"_s.arg(port)).failure, u"connection refused"_s);
}

} // namespace
} // namespace hv
