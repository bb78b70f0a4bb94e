/*
 * Runs an HTTP client transfer on the event loop against loopback peers and checks what its
 * handlers are told. One peer sends exact bytes, for faults in framing; fuller servers and a proxy
 * cover TLS, redirects and tunnels. Most tests go through a helper that starts a transfer, spins
 * the loop until the end or failure handler runs, and returns the collected head, body and error.
 * Tests that abort, pause or store the body build their own handlers, because there the order and
 * number of calls is what matters.
 */
#include "platform/http_transfer.h"

#include "runtime/fake_openai_server.h"
#include "support/test_support.h"
#include "support/transfer_peers.h"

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
    // A close lets written bytes drain first and a reset drops the connection at once. With
    // stayOpen the peer does nothing more, so the client must find the end of the answer from its
    // framing.
    enum class End { close, reset, stayOpen };
    struct Answer
    {
        QList<QByteArray> pieces;
        End end = End::close;
    };

    // Answers are picked by the number of requests so far, across connections, and the last one
    // repeats when they run out. A single redirect therefore serves a whole chain of requests. The
    // list must not be empty, because its last element is read for each request.
    explicit RawPeer(QList<Answer> answers)
        : _answers(std::move(answers))
    {
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                socket->setParent(this);
                // One buffer per connection, shared with the slot, since a request may arrive over
                // several reads.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    if (_requestComplete(*buffer)) {
                        // Emptying the buffer as the request is stored lets a further request on
                        // the same connection start afresh.
                        requests.append(std::exchange(*buffer, {}));
                        _answer(socket, _answers.value(requests.size() - 1, _answers.last()));
                    }
                });
            }
        });
    }

    [[nodiscard]] QString url(const QString &path = u"/v1/chat"_s) const
    {
        // The path goes in last. Its own percent escapes, such as %20, would otherwise be taken
        // for place markers by the next substitution.
        return u"http://127.0.0.1:%1%2"_s.arg(_server.serverPort()).arg(path);
    }

    QList<QByteArray> requests;

private:
    // A request is whole once the blank line is there and the announced length has followed. For a
    // body of "{}" that means the head, 4 bytes of line ends and 2 more. Without a Content-Length
    // the head alone is enough; chunked requests are not understood.
    static bool _requestComplete(const QByteArray &bytes)
    {
        const qsizetype end = bytes.indexOf("\r\n\r\n");
        if (end < 0) {
            return false;
        }
        qsizetype length = 0;
        for (const QByteArray &line : bytes.left(end).split('\n')) {
            if (line.toLower().startsWith("content-length:")) {
                // The label with its colon is 15 characters long, and trimming removes the
                // carriage return left by splitting at line feeds.
                length = line.mid(15).trimmed().toLongLong();
            }
        }
        return bytes.size() >= end + 4 + length;
    }

    // Writes one piece, then calls itself from a timer for the next, and applies the ending after
    // the last. An answer without pieces goes straight to its ending.
    void _answer(QTcpSocket *socket, const Answer &answer, qsizetype index = 0)
    {
        // The client may have hung up between two pieces, for example after rejecting the head.
        if (socket->state() != QAbstractSocket::ConnectedState) {
            return;
        }
        if (index < answer.pieces.size()) {
            socket->write(answer.pieces[index]);
            // Pushes the piece out now, so that pieces tend to reach the client as separate reads.
            socket->flush();
            // The answer is captured by copy because the reference may not outlive this call. With
            // the socket as context, the timer does nothing once the socket is gone.
            QTimer::singleShot(10, socket, [=, this] { _answer(socket, answer, index + 1); });
            return;
        }
        if (answer.end == End::close) {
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
    // Remains 0 when no head was reported, which tells a missing answer from one with an error
    // status.
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    QString failure; // empty for a whole answer
    int failureStatus = 0;
    // Means something only when failure is set; on success it keeps this default.
    TransportFault fault = TransportFault::network;
};

// Blocks by spinning the loop, so the peers in this same thread can answer meanwhile. The handlers
// write to locals, which is sound because the transfer is declared after them and destroyed first.
Outcome _transfer(TransferRequest request)
{
    Outcome outcome;
    bool over = false;
    HttpTransfer transfer({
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
                outcome.fault = error.fault();
                over = true;
            },
    });
    // Copied before the request is moved away, for the message of a timed-out wait.
    const QString url = request.url.toString();
    transfer.start(std::move(request));
    EXPECT_TRUE(test::spinUntil([&] { return over; }, 10000)) << url.toStdString();
    EXPECT_TRUE(transfer.isOver());
    return outcome;
}

// Shorthand for the common case. The default is a POST with a body of "{}", so a test that wants
// no body must pass an empty one.
Outcome _transfer(const QString &url,
                  const QByteArray &method = "POST",
                  const HeaderList &headers = {},
                  const QByteArray &body = "{}")
{
    TransferRequest request;
    request.method = method;
    request.url = QUrl(url);
    request.headers = headers;
    request.body = body;
    return _transfer(std::move(request));
}

const QByteArray _chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// With a one-digit index a line is 7 bytes longer than its value: "X-0: " and the line end. One
// value as long as the line cap thus breaks that cap, while many values of 1014 bytes make lines
// just under 1024 that together exceed the cap for the whole head.
QByteArray _headerLines(qsizetype count, qsizetype length)
{
    QByteArray lines;
    for (qsizetype i = 0; i < count; ++i) {
        lines += "X-" + QByteArray::number(i) + ": " + QByteArray(length, 'v') + "\r\n";
    }
    return lines;
}

TEST(HttpTransfer, readsEachFramingToItsEnd)
{
    using End = RawPeer::End;
    const QString closed = u"connection closed by the server"_s;
    const QString malformed = u"malformed answer"_s;
    // Where the peer stays open, the answer must end by its length, last chunk or status, or the
    // wait runs out. Bytes that came before a cut are still expected in the body: the chunk size
    // 64 is hexadecimal for 100, four bytes arrive, and "hellodata" is kept along with the
    // failure. An answer that is malformed from the start hands on no body.
    const struct
    {
        const char *name;
        RawPeer::Answer answer;
        QByteArray body;
        QString failure;
    } cases[] = {
        {"length",
         {{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", "lo"}, End::stayOpen},
         "hello",
         {}},
        {"length cut short",
         {{"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nhel", "lo"}},
         "hello",
         closed},
        {"chunked with extensions and trailers",
         {{_chunkedHead, "5;name=x\r\nhel", "lo\r\n3\r\n, w\r\n0\r\nTrailer: t\r\n\r\n"},
          End::stayOpen},
         "hello, w",
         {}},
        {"chunked cut between chunks", {{_chunkedHead, "5\r\nhello\r\n"}}, "hello", closed},
        {"chunked cut inside a chunk",
         {{_chunkedHead, "5\r\nhello\r\n64\r\ndata"}},
         "hellodata",
         closed},
        {"chunked reset", {{_chunkedHead, "5\r\nhello\r\n"}, End::reset}, "hello", closed},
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
        {"two different lengths",
         {{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde"}},
         "",
         malformed},
        {"a signed length", {{"HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\nhello"}}, "", malformed},
        {"a switch of protocols nobody asked for",
         {{"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\nhello"}},
         "",
         malformed},
        {"a header line over its cap",
         {{"HTTP/1.1 200 OK\r\n" + _headerLines(1, HttpTransfer::maxHeadLine) + "\r\n"}},
         "",
         malformed},
        {"a head over its cap",
         {{"HTTP/1.1 200 OK\r\n" + _headerLines(HttpTransfer::maxHead / 1024 + 1, 1024 - 10)
           + "\r\n"}},
         "",
         malformed},
        {"not HTTP", {{"SSH-2.0-OpenSSH\r\n\r\n"}}, "", malformed},
        {"bad chunk size", {{_chunkedHead, "zz\r\nhello\r\n"}}, "", malformed},
        {"a signed chunk size", {{_chunkedHead, "+5\r\nhello\r\n0\r\n\r\n"}}, "", malformed},
        {"a negative zero chunk size", {{_chunkedHead, "-0\r\n\r\n"}}, "", malformed},
        {"a chunk size with a hexadecimal prefix",
         {{_chunkedHead, "0x5\r\nhello\r\n0\r\n\r\n"}},
         "",
         malformed},
        {"nothing at all", {{}}, "", closed},
        // libcurl refuses a transfer coding it never asked for; the hand-written reader took
        // such a body up to the close.
        {"a coding other than chunked with a length",
         {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabcdef"}},
         "",
         u"malformed answer"_s},
        {"codings over two lines, the last chunked",
         {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n"
           "5\r\nhello\r\n64\r\npart"}},
         "",
         u"malformed answer"_s},
    };
    for (const auto &c : cases) {
        RawPeer peer({c.answer});
        const Outcome outcome = _transfer(peer.url());
        // Compared for failures too, so that partial data is neither lost nor invented.
        EXPECT_EQ(outcome.body, c.body) << c.name;
        EXPECT_EQ(outcome.failure, c.failure) << c.name;
    }
}

TEST(HttpTransfer, aHeadRequestReadsNoBody)
{
    // The head announces 40 bytes that do not come, and the connection stays open. A client that
    // waited for them would not finish.
    RawPeer peer({{{"HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n"}, RawPeer::End::stayOpen}});
    const Outcome outcome = _transfer(peer.url(), "HEAD", {}, {});
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.failure, QString());
    EXPECT_TRUE(peer.requests.value(0).startsWith("HEAD /v1/chat HTTP/1.1\r\n"));
}

TEST(HttpTransfer, aHandlerMayAbortOrDeleteTheTransfer)
{
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789";
    // Two ways of dropping the transfer times four handlers to do it from gives eight runs, each
    // with its own peer.
    for (const bool remove : {false, true}) {
        for (const char *where : {"head", "body", "end", "stored"}) {
            RawPeer peer({{{answer}, RawPeer::End::stayOpen}});
            HttpTransfer *transfer = nullptr;
            int calls = 0;
            // Counts every call but acts only in the chosen handler. The pointer is cleared before
            // the delete, so a later call cannot use the dead object and the final delete has
            // nothing left to do.
            const auto drop = [&](const char *now) {
                ++calls;
                if (qstrcmp(where, now) == 0 && transfer) {
                    if (remove) {
                        delete std::exchange(transfer, nullptr);
                    } else {
                        transfer->abort();
                    }
                }
            };
            HttpTransfer::Handlers handlers{
                .onHead = [&](const HttpHead &) { drop("head"); },
                .onBody = [&](const QByteArray &) { drop("body"); },
                .onEnd = [&] { drop("end"); },
                .onFailure = [&](const TransportError &) { ++calls; },
            };
            // This handler belongs to a stored body, so the body handler is taken out and a store
            // that accepts everything takes its place.
            if (qstrcmp(where, "stored") == 0) {
                handlers.onBody = {};
                handlers.storeBody = [](QByteArrayView) { return true; };
                handlers.onStored = [&](qint64) { drop("stored"); };
            }
            transfer = new HttpTransfer(std::move(handlers));
            // Becomes null when the transfer is deleted, so the wait below can ask about it
            // without touching freed memory.
            const QPointer<HttpTransfer> watched(transfer);
            transfer->start({.method = "GET", .url = QUrl(peer.url())});
            EXPECT_TRUE(
                test::spinUntil([&] { return calls > 0 && (!watched || watched->isOver()); }, 5000))
                << where;
            // The count depends on the handler: dropping in the head gives 1, in the body 2. What
            // matters is that it no longer grows.
            const int seen = calls;
            test::spinFor(50);
            EXPECT_EQ(calls, seen) << where << ": no handler after the abort";
            delete transfer;
        }
    }
}

TEST(HttpTransfer, readsAnAnswerDeliveredOneByteAtATime)
{
    QList<QByteArray> bytes;
    const QByteArray whole = "HTTP/1.1 201 Created\r\nContent-Type: text/event-stream\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n4\r\ndata\r\n2\r\n: \r\n0\r\n\r\n";
    // The 106 bytes leave about 10 ms apart, so line ends, chunk sizes and chunk data are likely
    // to be split between reads. The whole takes a little over a second, well inside the helper's
    // wait.
    for (const char byte : whole) {
        bytes.append(QByteArray(1, byte));
    }
    RawPeer peer({{bytes, RawPeer::End::stayOpen}});
    const Outcome outcome = _transfer(peer.url());
    EXPECT_EQ(outcome.failure, QString());
    EXPECT_EQ(outcome.status, 201);
    // Found although the helper asks for the name in lower case: header lookup ignores case.
    EXPECT_EQ(outcome.contentType, "text/event-stream");
    EXPECT_EQ(outcome.body, "data: ");
}

TEST(HttpTransfer, aFailureAfterTheHeadCarriesItsStatus)
{
    // Six of the 90 announced bytes arrive before the close. The caller must get the network
    // failure together with the 400 and the partial text.
    RawPeer peer({{{"HTTP/1.1 400 Bad Request\r\nContent-Length: 90\r\n\r\nstream"}}});
    const Outcome outcome = _transfer(peer.url());
    EXPECT_EQ(outcome.failure, u"connection closed by the server"_s);
    EXPECT_EQ(outcome.fault, TransportFault::network);
    EXPECT_EQ(outcome.failureStatus, 400);
    EXPECT_EQ(outcome.body, "stream");
}

TEST(HttpTransfer, writesTheRequestWithItsHostLengthAndHeadersInOrder)
{
    RawPeer peer({{{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}}});
    _transfer(peer.url(u"/v1/chat?x=1%202"_s),
              "POST",
              {{"Content-Type", "application/json"},
               {"Accept", "text/event-stream"},
               {"Authorization", "Bearer k"}},
              "{\"a\":1}");
    ASSERT_EQ(peer.requests.size(), 1);
    const QByteArray port = QByteArray::number(QUrl(peer.url()).port());
    // Compared as a whole, so an extra header added by the library, a changed order or a
    // re-encoded query would show. The length of 7 is that of the small JSON body.
    EXPECT_EQ(peer.requests[0],
              "POST /v1/chat?x=1%202 HTTP/1.1\r\nHost: 127.0.0.1:" + port
                  + "\r\nContent-Type: application/json\r\nAccept: text/event-stream\r\n"
                    "Authorization: Bearer k\r\nContent-Length: 7\r\n\r\n{\"a\":1}");
}

TEST(HttpTransfer, followsRedirectsOnlyWithinTheSameServer)
{
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    // Would answer properly if it were reached, so its empty list of requests shows that the
    // redirect was refused before a connection was used.
    RawPeer elsewhere({{{ok}}});
    const auto redirect = [](int status, const QString &to) {
        return RawPeer::Answer{{"HTTP/1.1 " + QByteArray::number(status) + " Moved\r\nLocation: "
                                + to.toUtf8() + "\r\nContent-Length: 0\r\n\r\n"}};
    };
    {
        // A 307 repeats the request as it was: method, key and body go to the new path, since the
        // server is the same.
        RawPeer peer({redirect(307, u"/v2/chat"_s), {{ok}}});
        const Outcome outcome = _transfer(peer.url(), "POST", {{"Authorization", "Bearer k"}});
        EXPECT_EQ(outcome.body, "ok");
        ASSERT_EQ(peer.requests.size(), 2);
        EXPECT_TRUE(peer.requests[1].startsWith("POST /v2/chat HTTP/1.1\r\n"));
        EXPECT_TRUE(peer.requests[1].contains("Authorization: Bearer k\r\n"));
        EXPECT_TRUE(peer.requests[1].endsWith("\r\n\r\n{}"));
    }
    {
        // A GET can follow a 302 without changing its method, unlike the POST in the next case.
        RawPeer peer({redirect(302, u"/health/"_s), {{ok}}});
        EXPECT_EQ(_transfer(peer.url(u"/health"_s), "GET").body, "ok");
        EXPECT_TRUE(peer.requests[1].startsWith("GET /health/ HTTP/1.1\r\n"));
    }
    {
        // A POST is not turned into a GET: the 302 is the answer.
        RawPeer peer({redirect(302, u"/v2/chat"_s)});
        const Outcome outcome = _transfer(peer.url());
        EXPECT_EQ(outcome.status, 302);
        EXPECT_EQ(outcome.failure, QString());
        EXPECT_EQ(peer.requests.size(), 1);
    }
    for (const RedirectPolicy policy : {RedirectPolicy::sameServer, RedirectPolicy::secureHosts}) {
        // Plain HTTP to another server is refused under either policy.
        RawPeer peer({redirect(307, elsewhere.url())});
        EXPECT_EQ(_transfer({.method = "GET", .url = QUrl(peer.url()), .redirects = policy}).failure,
                  u"redirect to another server"_s);
        EXPECT_TRUE(elsewhere.requests.isEmpty());
    }
    {
        // The peer has one answer and repeats it, so the redirects would go on for good without a
        // limit.
        RawPeer peer({redirect(308, u"/again"_s)});
        EXPECT_EQ(_transfer(peer.url()).failure, u"redirect refused"_s);
        EXPECT_EQ(peer.requests.size(), 9); // the first request and 8 redirects
    }
}

TEST(HttpTransfer, aDownloadFollowsAGetToAnotherSecureServerWithoutTheKey)
{
    test::LoopbackCertificate certificate;
    ASSERT_TRUE(certificate.made);
    // Has to be in place before the transfers start, so that the certificate made for this test is
    // accepted.
    const test::ScopedEnv trust("SSL_CERT_FILE", QFile::encodeName(certificate.cert));
    const QStringList tls{u"--tls-cert"_s, certificate.cert, u"--tls-key"_s, certificate.key};
    test::FakeOpenAiServer cdn(Json{{"models", {{"body", "the file"}}}}, tls);
    // Same address but another port, which already counts as another server.
    const std::string away = "https://127.0.0.1:" + std::to_string(cdn.port()) + "/v1/models";
    const Json moved{{"status", 302}, {"headers", {{"Location", away}}}, {"body", ""}};
    // The GET and the chat POST both receive the redirect, so the different results below come
    // from the method and the policy.
    test::FakeOpenAiServer hub(Json{{"models", moved}, {"chat", {moved}}}, tls);
    ASSERT_TRUE(cdn.started() && hub.started());
    const QUrl start(u"https://127.0.0.1:%1/v1/models"_s.arg(hub.port()));
    const HeaderList headers{{"Authorization", "Bearer hub-key"}, {"Accept", "*/*"}};

    const Outcome fetched = _transfer({.method = "GET",
                                       .url = start,
                                       .headers = headers,
                                       .redirects = RedirectPolicy::secureHosts});
    EXPECT_EQ(fetched.failure, QString());
    EXPECT_EQ(fetched.body, "the file");
    ASSERT_EQ(cdn.requests().size(), 1);
    // The key is for the first server and must not travel to the second, while harmless headers
    // such as Accept do.
    EXPECT_FALSE(cdn.requests()[0].hasHeader(u"Authorization"_s));
    EXPECT_EQ(cdn.requests()[0].header(u"Accept"_s), u"*/*"_s);
    EXPECT_EQ(hub.requests()[0].header(u"Authorization"_s), u"Bearer hub-key"_s);

    // The chat road keeps to its server; a POST never crosses to another one.
    EXPECT_EQ(_transfer({.method = "GET", .url = start, .headers = headers}).failure,
              u"redirect to another server"_s);
    const QUrl chat(u"https://127.0.0.1:%1/v1/chat/completions"_s.arg(hub.port()));
    // The redirect is not followed even under the wider policy, so its 302 becomes the answer
    // itself.
    EXPECT_EQ(_transfer({.method = "POST",
                         .url = chat,
                         .headers = headers,
                         .body = "{}",
                         .redirects = RedirectPolicy::secureHosts})
                  .status,
              302);
    // Still the one request from the first download: neither later transfer reached the second
    // server.
    EXPECT_EQ(cdn.requests().size(), 1);
}

TEST(HttpTransfer, goesThroughTheProxyOfTheEnvironmentUnlessBypassed)
{
    test::LoopbackProxy proxy;
    ASSERT_GT(proxy.port, 0);
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    RawPeer peer({{{ok}}});
    const test::ScopedEnv http("http_proxy", proxy.url());
    {
        // Unset for this block, since a value inherited from the machine running the tests could
        // exempt loopback addresses and bypass the proxy.
        const test::ScopedEnv none("no_proxy", std::nullopt);
        const Outcome outcome = _transfer(peer.url(), "GET");
        EXPECT_EQ(outcome.body, "ok");
        // A request line with the full address is the form sent to a proxy; a direct request would
        // carry the path alone.
        EXPECT_EQ(proxy.lines(), QStringList{u"GET "_s + peer.url() + u" HTTP/1.1"});

        // A local server is reached directly, whatever the environment says.
        EXPECT_EQ(_transfer({.method = "GET", .url = QUrl(peer.url()), .useProxy = false}).body,
                  "ok");
        EXPECT_EQ(proxy.lines().size(), 1);
    }
    {
        const test::ScopedEnv bypass("no_proxy", "127.0.0.1");
        EXPECT_EQ(_transfer(peer.url(), "GET").body, "ok");
        // The proxy saw nothing new although its variable is still set, so the exemption took
        // effect.
        EXPECT_EQ(proxy.lines().size(), 1);
    }
    // One request through the proxy, one with the proxy turned off and one exempted by the
    // environment. Each of them reached the peer.
    EXPECT_EQ(peer.requests.size(), 3);

    // HTTPS goes through a tunnel.
    test::LoopbackCertificate certificate;
    ASSERT_TRUE(certificate.made);
    const test::ScopedEnv trust("SSL_CERT_FILE", QFile::encodeName(certificate.cert));
    const test::ScopedEnv https("https_proxy", proxy.url());
    // The exemption made above ended with its block. Clearing it again covers the rest of the
    // test, whatever the environment held before.
    const test::ScopedEnv none("no_proxy", std::nullopt);
    test::FakeOpenAiServer secure(Json::object(),
                                  {u"--tls-cert"_s,
                                   certificate.cert,
                                   u"--tls-key"_s,
                                   certificate.key});
    ASSERT_TRUE(secure.started());
    const Outcome tunnelled = _transfer(u"https://127.0.0.1:%1/health"_s.arg(secure.port()), "GET");
    EXPECT_EQ(tunnelled.failure, QString());
    EXPECT_EQ(tunnelled.status, 200);
    // Entry 0 is the plain GET from before and entry 1 is the tunnel. The proxy is asked for host
    // and port alone, and the request itself travels inside the tunnel.
    EXPECT_EQ(proxy.lines().value(1), u"CONNECT 127.0.0.1:%1 HTTP/1.1"_s.arg(secure.port()));
}

TEST(HttpTransfer, refusesWhatItCannotSendSafely)
{
    // The line break inside the last header value would start a second header, so the request is
    // turned down instead of being sent in two lines.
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
        const Outcome outcome = _transfer(c.url, "POST", c.headers);
        EXPECT_EQ(outcome.failure, c.failure) << c.url.toStdString();
        // The client fault tells a request that was refused locally from trouble on the network.
        EXPECT_EQ(outcome.fault, TransportFault::client) << c.url.toStdString();
    }
}

TEST(HttpTransfer, anAbortEndsTheTransferSilentlyAndClosesTheConnection)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    // A guarded pointer, so the wait below can ask about the socket before it exists and after it
    // is gone.
    QPointer<QTcpSocket> accepted;
    bool closed = false;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        accepted = server.nextPendingConnection();
        QObject::connect(accepted, &QTcpSocket::disconnected, [&] { closed = true; });
    });
    int calls = 0;
    HttpTransfer transfer({
        .onHead = [&](const HttpHead &) { ++calls; },
        .onBody = [&](const QByteArray &) { ++calls; },
        .onEnd = [&] { ++calls; },
        .onFailure = [&](const TransportError &) { ++calls; },
    });
    transfer.start({.method = "POST",
                    .url = QUrl(u"http://127.0.0.1:%1/"_s.arg(server.serverPort())),
                    .body = "{}"});
    // The request has arrived and the server gives no answer, so the abort hits a transfer in the
    // middle of its wait.
    ASSERT_TRUE(test::spinUntil([&] { return accepted && accepted->bytesAvailable() > 0; }, 5000));
    transfer.abort();
    EXPECT_TRUE(test::spinUntil([&] { return closed; }, 5000));
    // An abort counts neither as an end nor as a failure: whoever aborts must do its own tidying
    // up, as no handler will.
    EXPECT_EQ(calls, 0);
}

TEST(HttpTransfer, connectionFailuresAndSilenceAreNamed)
{
    // Listening on port 0 yields a free port number. Once the listener is closed, a connection to
    // that port is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    const Outcome refused = _transfer(u"http://127.0.0.1:%1/"_s.arg(port));
    EXPECT_EQ(refused.failure, u"connection refused"_s);
    EXPECT_EQ(refused.fault, TransportFault::network);

    // Four of nine bytes come and then nothing, with the connection left open. The limit of 300 ms
    // ends the wait, and the bytes received so far are kept.
    RawPeer silent({{{"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\npart"}, RawPeer::End::stayOpen}});
    const Outcome quiet = _transfer(
        {.method = "GET", .url = QUrl(silent.url()), .inactivity = std::chrono::milliseconds(300)});
    EXPECT_EQ(quiet.failure, u"no data from the server in time"_s);
    EXPECT_EQ(quiet.fault, TransportFault::timeout);
    EXPECT_EQ(quiet.body, "part");
}

TEST(HttpTransfer, capsTheBodyAndPausesWhileTheHandlerIsBehind)
{
    const QByteArray big(4 * 1024 * 1024, 'b');
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(big.size())
                              + "\r\n\r\n" + big;
    {
        RawPeer peer({{{answer}}});
        const Outcome capped = _transfer(
            {.method = "GET", .url = QUrl(peer.url()), .maxBody = 1024 * 1024});
        EXPECT_EQ(capped.failure, u"answer too large"_s);
        // Holds both for a refusal at the head, where the length is already known, and for one
        // partway through the body.
        EXPECT_LE(capped.body.size(), 1024 * 1024);
    }
    RawPeer peer({{{answer}}});
    qint64 received = 0;
    qsizetype largest = 0;
    bool over = false;
    // Filled in once the transfer exists, because the handlers are built before it. No handler
    // runs until the start below.
    HttpTransfer *self = nullptr;
    HttpTransfer transfer({
        .onHead = {},
        .onBody =
            [&](const QByteArray &bytes) {
                received += bytes.size();
                largest = std::max(largest, bytes.size());
                // True just for the piece that crosses 1 MiB. If 1040000 bytes were received and
                // 16384 more come, the total passes 1048576 and the transfer pauses; later pieces
                // find the earlier total above the mark, so it does not pause again after
                // resuming.
                if (received >= 1024 * 1024 && received - bytes.size() < 1024 * 1024) {
                    self->pause();
                }
            },
        .onEnd = [&] { over = true; },
        .onFailure = [&](const TransportError &) { over = true; },
    });
    self = &transfer;
    transfer.start({.method = "GET", .url = QUrl(peer.url())});
    ASSERT_TRUE(test::spinUntil([&] { return transfer.isPaused(); }, 10000));
    const qint64 atPause = received;
    // Long enough for further data to arrive from the peer, which has most of the 4 MiB still to
    // send.
    test::spinFor(300);
    EXPECT_EQ(received, atPause) << "nothing is handed on while paused";
    transfer.resume();
    ASSERT_TRUE(test::spinUntil([&] { return over; }, 10000));
    // The pause must delay the rest of the body without losing a byte of it.
    EXPECT_EQ(received, big.size());
    // libcurl hands over at most 16 KiB a call, on top of what waits.
    EXPECT_LE(largest, HttpTransfer::maxBuffered + 16 * 1024);
}

// A body stored straight from libcurl: what the store saw of it, and how it was reported.
struct Stored
{
    // What the store accepted, in order. A refused piece is not added.
    QByteArray body;
    bool headFirst = true; // onHead ran before the first store
    qint64 reported = 0;   // the sum of onStored
    // The largest amount reported by one call, from which the test tells whether a long download
    // lets the loop run in between.
    qint64 largestTurn = 0;
    QString failure;
    bool over = false;
};

// Stores the body of `answer` until the store has `refuseAfter` bytes (then refuses them);
// `pauseAt` bytes reported pause the transfer for a while, and nothing may be stored meanwhile
// beyond the rest of libcurl's read.
Stored _store(const QByteArray &answer,
              qint64 maxBody = -1,
              qint64 refuseAfter = -1,
              qint64 pauseAt = -1)
{
    RawPeer peer({{{answer}}});
    Stored stored;
    bool headSeen = false;
    HttpTransfer *self = nullptr;
    HttpTransfer transfer({
        .onHead = [&](const HttpHead &) { headSeen = true; },
        .onBody = [&](const QByteArray &) { ADD_FAILURE() << "onBody beside storeBody"; },
        .onEnd = [&] { stored.over = true; },
        .onFailure =
            [&](const TransportError &error) {
                stored.failure = error.text();
                stored.over = true;
            },
        .storeBody =
            [&](QByteArrayView bytes) {
                // Once a piece is stored before the head was seen, this stays false for the rest
                // of the transfer.
                stored.headFirst = stored.headFirst && headSeen;
                // Checked before the bytes are added, so the stored body cannot exceed the limit.
                // The piece that would cross it is refused whole.
                if (refuseAfter >= 0 && stored.body.size() + bytes.size() > refuseAfter) {
                    return false;
                }
                stored.body += bytes;
                return true;
            },
        .onStored =
            [&](qint64 bytes) {
                stored.reported += bytes;
                stored.largestTurn = std::max(stored.largestTurn, bytes);
                // As with a body handed on, only the report that crosses the mark pauses, so the
                // transfer can run to its end after the resume.
                if (pauseAt >= 0 && stored.reported >= pauseAt
                    && stored.reported - bytes < pauseAt) {
                    self->pause();
                }
            },
    });
    self = &transfer;
    transfer.start({.method = "GET", .url = QUrl(peer.url()), .maxBody = maxBody});
    // Two spins follow: the first allows for the read that was under way when the pause came, the
    // second expects complete stillness. Without the resume the wait for the end would run out.
    if (pauseAt >= 0) {
        EXPECT_TRUE(test::spinUntil([&] { return transfer.isPaused(); }, 10000));
        const qsizetype atPause = stored.body.size();
        test::spinFor(300);
        EXPECT_LE(stored.body.size(), atPause + HttpTransfer::readSize)
            << "only the rest of libcurl's read is stored while paused";
        const qsizetype heldBack = stored.body.size();
        test::spinFor(100);
        EXPECT_EQ(stored.body.size(), heldBack) << "then nothing";
        transfer.resume();
    }
    EXPECT_TRUE(test::spinUntil([&] { return stored.over; }, 10000));
    return stored;
}

// A stored body arrives whole and in order, never before its head, reported from the event
// loop in turns that give the loop back; a refusal, a cap or a pause stops it as they stop a
// body handed on.
TEST(HttpTransfer, storesABodyStraightFromLibcurl)
{
    // The extra 5 bytes leave a remainder at the end, so a store that handles whole blocks alone
    // would lose it.
    QByteArray big(6 * 1024 * 1024 + 5, '\0');
    for (qsizetype i = 0; i < big.size(); ++i) {
        // The first term repeats after 256 bytes, and the second shifts the pattern by one for
        // each further 7919. Position 7936 thus gives 1 where position 0 gives 0, so blocks that
        // are swapped or missing are noticed even when they are a multiple of 256 long.
        big[i] = char((i * 31 + i / 7919) & 0xFF);
    }
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(big.size())
                              + "\r\n\r\n" + big;

    const Stored whole = _store(answer);
    EXPECT_EQ(whole.failure, QString());
    // Compared to a plain truth value, as an equality check would print megabytes of bytes when it
    // fails.
    EXPECT_TRUE(whole.body == big);
    EXPECT_TRUE(whole.headFirst);
    EXPECT_EQ(whole.reported, big.size());
    // A turn may overshoot its limit by one read, because a read in progress is finished before
    // the loop gets control back.
    EXPECT_LE(whole.largestTurn, HttpTransfer::maxStoredPerTurn + HttpTransfer::readSize);

    // Here the store itself refuses after 1 MiB, with no cap on the transfer. The next run leaves
    // the store willing and sets the cap, so the two must end with different messages.
    const Stored refused = _store(answer, -1, 1024 * 1024);
    EXPECT_EQ(refused.failure, u"the body could not be stored"_s);
    EXPECT_LE(refused.body.size(), 1024 * 1024);

    const Stored capped = _store(answer, 1024 * 1024);
    EXPECT_EQ(capped.failure, u"answer too large"_s);
    EXPECT_LE(capped.body.size(), 1024 * 1024);

    const Stored paused = _store(answer, -1, -1, 1024 * 1024);
    EXPECT_EQ(paused.failure, QString());
    EXPECT_TRUE(paused.body == big);
    // The reports must add up to the full size even though they were interrupted by the pause.
    EXPECT_EQ(paused.reported, big.size());
}

} // namespace
} // namespace hv
