// The hub client against a scripted hub on the loopback interface.

#include "library/format_error.h"
#include "library/hf_hub.h"
#include "library_peers.h"

#include <QElapsedTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::HttpChunk;
using test::HttpReply;
using test::HttpRequest;

// Each test scripts the replies of `server`, which comes from the base fixture, runs one hub task
// to its end, then checks both the parsed result and the requests the server recorded.
class HubServer : public test::HubServerFixture
{
protected:
    // The failure text of a task, or "ok".
    template<typename T>
    static QString failureOf(QCoro::Task<T> task)
    {
        // Folding every outcome into one string lets a test compare a failure in a single line.
        // The "transport: " prefix keeps a broken connection apart from an answer that arrived but
        // was refused, and an exception of some other type still escapes and fails the test.
        try {
            (void)test::runTask(std::move(task));
            return u"ok"_s;
        } catch (const FormatError &error) {
            return error.message();
        } catch (const TransportError &error) {
            return u"transport: "_s + error.text();
        }
    }
};

std::pair<QByteArray, QByteArray> _header(const QByteArray &name, const QByteArray &value)
{
    return {name, value};
}

// The id is pasted in without JSON escaping, so it must hold no quotes or backslashes.
QByteArray _listing(const char *id)
{
    return "[{\"id\":\"" + QByteArray(id) + "\",\"downloads\":3}]";
}

TEST_F(HubServer, listingAsksForSearchOrTheGgufListingWithTheClientHeaders)
{
    server.setHandler([](const HttpRequest &) { return HttpReply::json(_listing("o/m")); });
    // The query is trimmed before its length is judged: " q " leaves one character, which is too
    // short to search and gives the plain GGUF listing, while the two characters of "qw" do
    // search. In the third case the plus signs must travel as %2B, since a bare plus in a query
    // may be read as a space. The inner space becomes %20 and the Cyrillic letters go as UTF-8
    // bytes.
    const std::pair<QString, QByteArray> cases[] = {
        {u" q "_s, "/api/models?filter=gguf&limit=40&sort=downloads&direction=-1&full=true"},
        {u"qw"_s, "/api/models?search=qw&limit=40&sort=downloads&direction=-1&full=true"},
        {u" c++ код "_s,
         "/api/models?search=c%2B%2B%20%D0%BA%D0%BE%D0%B4&limit=40&sort=downloads&direction=-1"
         "&full=true"},
    };
    for (const auto &[query, target] : cases) {
        const HubPage page = test::runTask(HfHub::browse(std::nullopt, query));
        // An ASSERT, not an EXPECT, because the next line indexes the first hit and must not run
        // on an empty list.
        ASSERT_EQ(page.hits.size(), 1);
        EXPECT_EQ(page.hits[0].downloads, 3);
        const HttpRequest &request = server.requests().last();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, target) << query.toStdString();
        EXPECT_EQ(request.header("User-Agent"), "Halvetor/0.1 (Macintosh; huggingface)");
        EXPECT_EQ(request.header("Accept"), "application/json");
        // No token is configured here, and the request must not carry an authorization header of
        // any kind.
        EXPECT_FALSE(request.hasHeader("Authorization"));
    }
}

TEST_F(HubServer, pagesFollowTheLinkHeader)
{
    const QString second = server.url(u"/api/models?cursor=abc&limit=40"_s);
    // The cursor in the target decides which page is served. The second page has no Link header,
    // and that absence is what ends the paging with an empty `next`.
    server.setHandler([second](const HttpRequest &request) {
        if (request.target.contains("cursor=abc")) {
            return HttpReply::json(_listing("o/second"));
        }
        HttpReply reply = HttpReply::json(_listing("o/first"));
        reply.headers.append(_header("Link", "<" + second.toUtf8() + ">; rel=\"next\""));
        return reply;
    });
    const HubPage first = test::runTask(HfHub::browse(std::nullopt, u""_s));
    ASSERT_EQ(first.next, second);
    // Once a page link is given, the query plays no part. The target recorded at the end is
    // exactly the link's path and query, with no trace of "ignored".
    const HubPage next = test::runTask(HfHub::browse(first.next, u"ignored"_s));
    ASSERT_EQ(next.hits.size(), 1);
    EXPECT_EQ(next.hits[0].id, u"o/second"_s);
    EXPECT_EQ(next.next, std::nullopt);
    EXPECT_EQ(server.requests().last().target, "/api/models?cursor=abc&limit=40");
}

// Paging stays on the hub: a next link to another server ends the listing, and such a link is
// never asked for.
TEST_F(HubServer, aNextLinkToAnotherServerIsNoPage)
{
    // A working server that would answer with a valid listing, so an empty request log at the end
    // shows that the client refused to ask, not that the asking failed.
    test::ScriptedHttpServer other;
    other.setHandler([](const HttpRequest &) { return HttpReply::json(_listing("o/elsewhere")); });
    const QString away = other.url(u"/api/models?cursor=abc"_s);
    server.setHandler([away](const HttpRequest &) {
        HttpReply reply = HttpReply::json(_listing("o/first"));
        reply.headers.append(_header("Link", "<" + away.toUtf8() + ">; rel=\"next\""));
        return reply;
    });
    const HubPage first = test::runTask(HfHub::browse(std::nullopt, u""_s));
    ASSERT_EQ(first.hits.size(), 1);
    EXPECT_EQ(first.next, std::nullopt);
    // Here the foreign link is handed in directly as the page, bypassing the filter on the Link
    // header. It must be refused a second time, as a format error and before a request is sent.
    EXPECT_EQ(failureOf(HfHub::browse(away, u""_s)),
              u"Hugging Face прислал ответ, который не удалось прочитать."_s);
    EXPECT_TRUE(other.requests().isEmpty());

    // A listing that cannot be read fails as the page's format error, wherever it was read.
    server.setHandler([](const HttpRequest &) { return HttpReply::json("[{\"id\":"); });
    EXPECT_EQ(failureOf(HfHub::browse(std::nullopt, u""_s)),
              u"Hugging Face прислал ответ, который не удалось прочитать."_s);
}

TEST_F(HubServer, newestAsksForTheRecentGgufRepositories)
{
    // The reply offers a next page on purpose. The newest listing is a single page, so the link is
    // ignored and the request count stays at one.
    server.setHandler([](const HttpRequest &) {
        HttpReply reply = HttpReply::json(_listing("o/new"));
        reply.headers.append(_header("Link", "<http://127.0.0.1:1/next>; rel=\"next\""));
        return reply;
    });
    const QList<HubHit> hits = test::runTask(HfHub::newest());
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().last().target,
              "/api/models?filter=gguf&limit=24&sort=lastModified&direction=-1&full=true");
}

TEST_F(HubServer, statusFailuresCarryTheirRussianLine)
{
    // The retry headers and the JSON error text do not reach the user: the expected line names
    // only the status code.
    HttpReply limited = HttpReply::json(R"({"error":"rate limited"})", 429);
    limited.headers.append(_header("Retry-After", "30"));
    limited.headers.append(_header("RateLimit", "\"api\";r=0;t=30"));
    server.setHandler([&limited](const HttpRequest &request) {
        // The question mark matters. It matches the listings alone, while the tree requests
        // continue with a slash and fall through to the branches below.
        if (request.target.startsWith("/api/models?")) {
            return limited;
        }
        if (request.target.startsWith("/api/models/closed/")) {
            return HttpReply::json(R"({"error":"gated"})", 403);
        }
        if (request.target.startsWith("/api/models/auth/")) {
            return HttpReply::json(R"({"error":"auth"})", 401);
        }
        return HttpReply::json(R"({"error":"missing"})", 404);
    });
    EXPECT_EQ(failureOf(HfHub::browse(std::nullopt, u"qwen"_s)),
              u"Hugging Face ответил кодом 429."_s);
    EXPECT_EQ(failureOf(HfHub::newest()), u"Hugging Face ответил кодом 429."_s);
    const QString closed = u"Репозиторий закрыт. Нужна открытая модель без лицензии gated."_s;
    // For a file tree, 401 and 403 both mean a closed repository and share one line. Other codes,
    // such as the 404 below, name the repository and the status instead.
    EXPECT_EQ(failureOf(HfHubTest::tree(u"closed/model"_s)), closed);
    EXPECT_EQ(failureOf(HfHubTest::tree(u"auth/model"_s)), closed);
    EXPECT_EQ(failureOf(HfHubTest::tree(u"owner/name"_s)),
              u"Не удалось прочитать owner/name (404)."_s);
}

TEST_F(HubServer, treeReadsFilesWithTheirLfsSizes)
{
    // The route is keyed by the path alone: the request recorded further down also carries
    // "?recursive=1" and is still matched.
    server.route("/api/models/o/m/tree/main", HttpReply::json(R"([
        {"type":"directory","path":"sub"},
        {"type":"file","path":"config.json","size":50},
        {"type":"file","path":"sub/model.safetensors","lfs":{"size":123,"sha256":"ab"}},
        {"type":"file","path":"w.gguf","size":7,"lfs":{"size":999}},
        {"type":"file","path":"nosize.txt"},
        {"type":"file","path":""},
        {"type":"file"},
        "stray"])"));
    const QList<HubFile> files = test::runTask(HfHubTest::tree(u"o/m"_s));
    // The directory, the entry with an empty path, the one without a path and the stray string are
    // dropped. A file's own size wins over its LFS size, so w.gguf counts 7 and not 999. The LFS
    // size fills in when the own size is absent, giving 123, and a file with neither stays in the
    // list with 0.
    EXPECT_EQ(files,
              (QList<HubFile>{{u"config.json"_s, 50},
                              {u"sub/model.safetensors"_s, 123},
                              {u"w.gguf"_s, 7},
                              {u"nosize.txt"_s, 0}}));
    EXPECT_EQ(server.requests().last().target, "/api/models/o/m/tree/main?recursive=1");

    // A size of the wrong type fails the whole tree, unlike the malformed entries above, which are
    // merely skipped.
    server.route("/api/models/o/bad/tree/main",
                 HttpReply::json(R"([{"type":"file","path":"a","lfs":{"size":"big"}}])"));
    EXPECT_EQ(failureOf(HfHubTest::tree(u"o/bad"_s)),
              u"Hugging Face прислал ответ, который не удалось прочитать."_s);
    // An object where an array is expected yields an empty tree, not a failure.
    server.route("/api/models/o/odd/tree/main", HttpReply::json(R"({"files":[]})"));
    EXPECT_TRUE(test::runTask(HfHubTest::tree(u"o/odd"_s)).isEmpty());
}

TEST_F(HubServer, hungAnswerEndsAtTheInactivityLimit)
{
    HttpReply hung;
    hung.neverAnswer = true;
    // The handler holds `hung` by reference, so the assignments further down change what the
    // server sends without setting a new handler.
    server.setHandler([&hung](const HttpRequest &) { return hung; });
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(failureOf(HfHub::newest()).startsWith(u"transport: "_s));
    EXPECT_LT(clock.elapsed(), 10000);

    // A body that stalls half-way also ends; one that keeps coming slowly does not.
    HttpReply stalled = HttpReply::json("[{\"id\":\"o/m\"}]");
    // The first half of the body comes at once and the second only after a pause of 5000, which
    // lies beyond the limit. The joined text would be valid JSON, so only the silence can make
    // this fail.
    stalled.chunks = {{"[{\"id\":", 0}, {"\"o/m\"}]", 5000}};
    stalled.chunked = true;
    hung = stalled;
    EXPECT_TRUE(failureOf(HfHub::newest()).startsWith(u"transport: "_s));

    HttpReply slow;
    slow.chunked = true;
    // The same body again, but with pauses of 300, each short enough to stay under the limit.
    slow.chunks = {{"[{\"id\":", 0}, {"\"o/m\"", 300}, {"}]", 300}};
    hung = slow;
    EXPECT_EQ(test::runTask(HfHub::newest()).size(), 1);
}

TEST_F(HubServer, brokenBodyAndMissingServerFailAsTransport)
{
    HttpReply broken;
    // Twelve bytes are sent of the hundred promised, then the connection closes. The result must
    // be a transport failure and not a format error about cut-off JSON.
    broken.chunks = {{"[{\"id\":\"o/m\"", 0}};
    broken.headers.append(_header("Content-Length", "100"));
    broken.closeAbruptly = true;
    server.setHandler([&broken](const HttpRequest &) { return broken; });
    EXPECT_TRUE(failureOf(HfHub::browse(std::nullopt, u""_s)).startsWith(u"transport: "_s));

    // Nothing is expected to listen on port 1, so the connection is refused. The settings are
    // changed in place and the next request picks them up.
    HubRequest::connection().host = u"http://127.0.0.1:1"_s;
    // `failureOf` would reduce the error to text. The test needs the fault kind as well, and
    // `std::current_exception` is set only while the handler runs.
    try {
        (void)test::runTask(HfHub::newest());
        // Without this line a call that threw nothing would pass unnoticed.
        ADD_FAILURE() << "a refused connection gave an answer";
    } catch (const TransportError &error) {
        EXPECT_EQ(error.fault(), TransportFault::network);
        EXPECT_EQ(ModelLibraryTest::message(std::current_exception()),
                  u"Нет сети. Подключитесь и скачайте снова."_s);
    }
}

// Anyone may publish a repository of thousands of split parts, and the newest-models watch reads
// the answer without a click: one record with a family of 20,000 parts, one with as many families
// that lack a part, read in one pass into their two hits. The benchmark reads ten times as many.
TEST_F(HubServer, answerOfTensOfThousandsOfSplitPartsIsRead)
{
    constexpr int parts = 20000;
    // Padded to six digits, so 20000 reads "020000", the same width as the part numbers.
    const QByteArray total = QByteArray::number(parts).rightJustified(6, '0');
    QByteArray body = R"([{"id":"o/a","siblings":[)";
    body.reserve(3 * 1024 * 1024);
    // One family of every part, listed last part first.
    for (int index = parts; index >= 1; --index) {
        // Part 1 is written last and is the one entry without a trailing comma, which keeps the
        // array valid.
        body += R"({"rfilename":"a-Q4_K_M-)" + QByteArray::number(index).rightJustified(6, '0')
                + "-of-" + total + ".gguf\",\"size\":2}" + (index > 1 ? "," : "");
    }
    // The one complete file of the second repository. It is written without a comma, so each
    // family after it can begin with one.
    body += R"(]},{"id":"o/b","siblings":[{"rfilename":"b-Q8_0.gguf","size":7})";
    // First parts of families that lack their second.
    for (int family = 0; family < parts - 1; ++family) {
        body += R"(,{"rfilename":"b)" + QByteArray::number(family)
                + "-Q4_K_M-00001-of-00002.gguf\",\"size\":1}";
    }
    body += "]}]";
    // Guards the test itself: if the generated names became shorter, the body might no longer be
    // large enough to prove anything.
    ASSERT_GT(body.size(), 2 * 1000 * 1000);
    server.setHandler([&body](const HttpRequest &) { return HttpReply::json(body); });

    const QList<HubHit> hits = test::runTask(HfHub::newest(), std::chrono::minutes(2));
    ASSERT_EQ(hits.size(), 2);
    // The key is built from the first part's name although that part came last in the listing, so
    // the order of the parts must not matter.
    EXPECT_EQ(hits[0].key(),
              u"o/a::a-Q4_K_M-000001-of-"_s + QString::fromLatin1(total) + u".gguf"_s);
    EXPECT_EQ(hits[0].quant, u"Q4_K_M"_s);
    // The sizes of all parts are added up: 20,000 parts of 2 bytes give 40,000.
    EXPECT_EQ(hits[0].sizeBytes, 2 * parts);
    // The 19,999 incomplete families are passed over, and the single whole file becomes the hit.
    EXPECT_EQ(hits[1].key(), u"o/b::b-Q8_0.gguf"_s);
    EXPECT_EQ(hits[1].sizeBytes, 7);
}

TEST_F(HubServer, answerOverTheCapFails)
{
    HubRequest::connection().maxBody = 1000;
    // The body is an array of blanks, 5002 bytes long and valid JSON. It would parse as an empty
    // listing, so only the cap of 1000 can make it fail.
    server.setHandler(
        [](const HttpRequest &) { return HttpReply::json("[" + QByteArray(5000, ' ') + "]"); });
    EXPECT_TRUE(failureOf(HfHub::newest()).startsWith(u"transport: "_s));
}

} // namespace
} // namespace hv
