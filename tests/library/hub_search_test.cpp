// The catalogue's hub search held by the lib: paging, the debounced search, stale pages,
// the newest-models watch, the seen repositories and the Russian descriptions, against a hub and
// translators on the loopback interface.

#include "library/hf_hub.h"
#include "library_peers.h"

#include <QElapsedTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

using test::HttpChunk;
using test::HttpReply;
using test::HttpRequest;

// A request target holds just the path and query, so a dummy host is put in front to make it a
// full URL. The value comes back decoded, and a missing key gives an empty string, which the
// handlers use to tell a plain listing from a search.
QString _query(const HttpRequest &request, const QString &key)
{
    const QUrl url(u"http://x"_s + QString::fromUtf8(request.target));
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

// The newest-models watch and the catalogue ask the same endpoint; limit=24 is what tells them
// apart in these tests.
bool _isNewest(const HttpRequest &request)
{
    return request.target.startsWith("/api/models?") && request.target.contains("limit=24");
}

// Covers first pages, searches and cursor pages. README requests have another path and are not
// counted.
bool _isListing(const HttpRequest &request)
{
    return request.target.startsWith("/api/models?") && !_isNewest(request);
}

// A listing of repository hits; a description is given where the pair has one.
QByteArray _listing(const QList<std::pair<QString, QString>> &records)
{
    Json list = Json::array();
    for (const auto &[id, description] : records) {
        // The description key is left out when empty, so the library sees a hit without a
        // description and has to look for one in the README.
        Json record{{"id", id.toStdString()}, {"downloads", 1}};
        if (!description.isEmpty()) {
            record["description"] = description.toStdString();
        }
        list.push_back(record);
    }
    return json::dump(list);
}

QByteArray _ids(const QStringList &ids)
{
    QList<std::pair<QString, QString>> records;
    for (const QString &id : ids) {
        records.append({id, {}});
    }
    return _listing(records);
}

// Reduces hits to their ids in display order, so a comparison checks order and duplicates but not
// the descriptions, which may still be arriving.
QStringList _hitIds(const QList<HubHit> &hits)
{
    QStringList ids;
    for (const HubHit &hit : hits) {
        ids.append(hit.id);
    }
    return ids;
}

// Rebuilds the body as a single chunk sent after the delay. Just the first chunk is carried over,
// so this suits replies made by the simple json and text helpers.
HttpReply _delayed(HttpReply reply, int ms)
{
    reply.chunks = {
        HttpChunk{reply.chunks.isEmpty() ? QByteArray() : reply.chunks.first().bytes, ms}};
    return reply;
}

// Runs a real ModelLibrary against two scripted servers, one as the hub and one as both
// translators. The hub addresses are shared static state in HubRequest, so SetUp points them at
// the servers before a test makes its library, and TearDown resets them. A test normally replaces
// the hub's handler, calls make, and then compares the library's state with the requests the
// servers recorded.
class HubSearch : public test::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // Clears what an earlier test left in the shared settings; the addresses must be set after
        // this, or they would be lost.
        HubRequest::resetForTests();
        HubRequest::connection().host = hub.baseUrl();
        HubRequest::connection().inactivity = 3s;
        // Both services share one server and are told apart by path: the first uses
        // /translate_a/t, and other paths belong to the second.
        HubRequest::translators().google = translator.baseUrl();
        HubRequest::translators().myMemory = translator.baseUrl();
        hub.setHandler([](const HttpRequest &) { return HttpReply::json("[]"); });
        // The first translator marks its translation, the second is never needed.
        translator.setHandler([](const HttpRequest &request) {
            if (!request.target.startsWith("/translate_a/t?")) {
                return HttpReply::text(404, "no");
            }
            // The prefix shows in the final description that the text went through the translator,
            // and the echoed query shows which text was sent.
            const QString text = u"Перевод: "_s + _query(request, u"q"_s);
            const Json answer = Json::array({Json::array({text.toStdString(), "en"})});
            return HttpReply::json(json::dump(answer));
        });
    }
    void TearDown() override
    {
        // Jobs of the library may still ask while it goes; a test's handler may hold its locals.
        hub.setHandler([](const HttpRequest &) { return HttpReply::text(404, "gone"); });
        translator.setHandler([](const HttpRequest &) { return HttpReply::text(404, "gone"); });
        // The base teardown runs while the addresses still point at the local servers; they are
        // reset after it.
        LibraryFixture::TearDown();
        HubRequest::resetForTests();
    }

    // The 24-hour watch times keep the periodic watch from firing during a test, so requests can
    // be counted exactly. Tests of the watch call watchHub themselves or pass short times.
    ModelLibrary &make(HubTimings timings = {.searchDebounce = 400ms,
                                             .watchDelay = 24h,
                                             .watchPeriod = 24h})
    {
        ModelLibrary &made = makeLibrary();
        made.setHubTimings(timings);
        return made;
    }

    // Returns copies of the recorded hub requests of one kind, oldest first. The log covers the
    // whole test, so counts add up across several libraries.
    [[nodiscard]] QList<HttpRequest> requests(bool (*kind)(const HttpRequest &)) const
    {
        QList<HttpRequest> picked;
        for (const HttpRequest &request : hub.requests()) {
            if (kind(request)) {
                picked.append(request);
            }
        }
        return picked;
    }

    [[nodiscard]] static QString seenFile() { return AppPaths::root() + u"/hub-seen.json"_s; }
    // A missing or unreadable file gives a default Json, which does not equal an array of ids, so
    // a comparison fails plainly instead of throwing.
    [[nodiscard]] static Json seenOnDisk()
    {
        QFile file(seenFile());
        if (!file.open(QIODevice::ReadOnly)) {
            return Json();
        }
        return json::parse(file.readAll()).value_or(Json());
    }

    test::ScriptedHttpServer hub;
    test::ScriptedHttpServer translator;
};

// Text of two or more characters after trimming is a search and waits for the debounce; shorter
// text reloads the plain GGUF listing at once. The handler notes when the search arrives, so the
// wait can be measured from the last key.
TEST_F(HubSearch, typingWaitsForTheLastKeyAndShortTextReloadsAtOnce)
{
    QElapsedTimer clock;
    clock.start();
    qint64 searchedAt = -1;
    hub.setHandler([&](const HttpRequest &request) {
        if (!_query(request, u"search"_s).isEmpty()) {
            searchedAt = clock.elapsed();
            return HttpReply::json(_ids({u"s/" + _query(request, u"search"_s)}));
        }
        return HttpReply::json(_ids({u"g/one"_s}));
    });
    ModelLibrary &lib = make();

    lib.setCatalogQuery(u"q"_s);
    // The loading state is set within the call itself, before the event loop runs.
    EXPECT_TRUE(lib.loading());
    ASSERT_TRUE(test::spinUntil([&] { return !lib.loading(); }));
    EXPECT_EQ(_hitIds(lib.hits()), QStringList{u"g/one"_s});
    EXPECT_EQ(_query(requests(_isListing).last(), u"filter"_s), u"gguf"_s);

    lib.setCatalogQuery(u"qw"_s);
    EXPECT_TRUE(lib.loading());
    test::spinFor(100);
    // Trimmed, this is the same text as before, yet it counts as a key press and restarts the
    // wait.
    lib.setCatalogQuery(u" qw "_s);
    const qint64 lastKey = clock.elapsed();
    test::spinFor(100);
    EXPECT_EQ(requests(_isListing).size(), 1) << "no search before the text has rested";
    EXPECT_TRUE(lib.loading());
    ASSERT_TRUE(test::spinUntil([&] { return !lib.loading(); }));
    // The field keeps the text as typed, with its spaces; just the request uses the trimmed form.
    EXPECT_EQ(lib.catalogQuery(), u" qw "_s);
    EXPECT_EQ(_hitIds(lib.hits()), QStringList{u"s/qw"_s});
    ASSERT_EQ(requests(_isListing).size(), 2);
    // Tells a restarted wait from one that was not. Counted from the first key, the search would
    // come about 400 - 100 = 300 ms after the second. The bound is 360 and not 400 to allow for
    // timers that fire slightly early.
    EXPECT_GE(searchedAt - lastKey, 360);

    lib.setCatalogQuery(u" q"_s);
    // The limit of 300 ms is below the 400 ms debounce, so a short text that waited like a search
    // would fail here.
    ASSERT_TRUE(test::spinUntil([&] { return requests(_isListing).size() == 3; }, 300));
    ASSERT_TRUE(test::spinUntil([&] { return !lib.loading(); }));
    EXPECT_EQ(_hitIds(lib.hits()), QStringList{u"g/one"_s});
}

// One stale answer is a page and the other is an error. Neither may touch the hits, the message or
// the seen ids once the text has changed.
TEST_F(HubSearch, pagesThatArriveAfterTheTextChangedAreDropped)
{
    hub.setHandler([](const HttpRequest &request) {
        const QString search = _query(request, u"search"_s);
        if (search == u"ab"_s) {
            return _delayed(HttpReply::json(_ids({u"stale/ab"_s})), 500);
        }
        if (search == u"bad"_s) {
            return _delayed(HttpReply::text(500, "down"), 500);
        }
        return HttpReply::json(_ids({u"fresh/" + search}));
    });
    ModelLibrary &lib = make({.searchDebounce = 10ms, .watchDelay = 24h, .watchPeriod = 24h});

    for (const QString &stale : {u"ab"_s, u"bad"_s}) {
        lib.setCatalogQuery(stale);
        // The text may change just after the old request has reached the hub. Changed earlier, the
        // debounce would drop the search before it was sent, and no late answer would exist to
        // test.
        ASSERT_TRUE(test::spinUntil([&] {
            const QList<HttpRequest> &sent = hub.requests();
            return std::any_of(sent.cbegin(), sent.cend(), [&](const HttpRequest &request) {
                return _query(request, u"search"_s) == stale;
            });
        }));
        // Gives "abc" and "badc", which the hub answers without delay, so the new page is shown
        // well before the old answer leaves at 500 ms.
        lib.setCatalogQuery(stale + u"c"_s);
        ASSERT_TRUE(test::spinUntil([&] { return !lib.loading(); }));
        test::spinFor(700); // the stale answer arrives meanwhile
        EXPECT_EQ(_hitIds(lib.hits()), QStringList{u"fresh/"_s + stale + u"c"_s});
        EXPECT_EQ(lib.catalogMessage(), std::nullopt);
        // A dropped page must not mark its repositories as seen either.
        EXPECT_FALSE(lib.seenHubIds().contains(u"stale/ab"_s));
    }
}

// Three pages overlap on purpose: a and b, then b and c, then a and c. The Link header leads from
// one to the next, and the third page has none, which ends the paging.
TEST_F(HubSearch, nextPagesAppendNewHitsUntilThereIsNoNextLink)
{
    hub.setHandler([this](const HttpRequest &request) {
        HttpReply reply;
        if (request.target.contains("cursor=2")) {
            reply = HttpReply::json(_ids({u"o/b"_s, u"o/c"_s}));
            reply.headers.append(
                {"Link", "<" + hub.url(u"/api/models?cursor=3"_s).toUtf8() + ">; rel=\"next\""});
        } else if (request.target.contains("cursor=3")) {
            reply = HttpReply::json(_ids({u"o/a"_s, u"o/c"_s}));
        } else {
            reply = HttpReply::json(_ids({u"o/a"_s, u"o/b"_s}));
            reply.headers.append(
                {"Link", "<" + hub.url(u"/api/models?cursor=2"_s).toUtf8() + ">; rel=\"next\""});
        }
        return reply;
    });
    ModelLibrary &lib = make();

    test::runTask(lib.loadCatalog());
    EXPECT_EQ(_hitIds(lib.hits()), (QStringList{u"o/a"_s, u"o/b"_s}));
    // The address from the Link header is kept whole and used as it is for the next request.
    EXPECT_EQ(lib.nextPage(), hub.url(u"/api/models?cursor=2"_s));
    test::runTask(lib.loadCatalog()); // hits are shown: no request
    EXPECT_EQ(requests(_isListing).size(), 1);

    // Two calls near the end of the grid make one request.
    auto first = lib.loadCatalog(true);
    auto second = lib.loadCatalog(true);
    EXPECT_TRUE(lib.loadingMore());
    test::runTask(std::move(first));
    test::runTask(std::move(second));
    EXPECT_EQ(requests(_isListing).size(), 2);
    EXPECT_EQ(_hitIds(lib.hits()), (QStringList{u"o/a"_s, u"o/b"_s, u"o/c"_s}));

    // Page 3 brings nothing new, but it still has to be fetched to learn that no page follows.
    test::runTask(lib.loadCatalog(true)); // every hit already present
    EXPECT_EQ(_hitIds(lib.hits()), (QStringList{u"o/a"_s, u"o/b"_s, u"o/c"_s}));
    EXPECT_FALSE(lib.loadingMore());
    EXPECT_EQ(lib.nextPage(), std::nullopt);
    // Without a next address the call does nothing, so the count stays at 3.
    test::runTask(lib.loadCatalog(true));
    EXPECT_EQ(requests(_isListing).size(), 3) << "paging ended";
    // Ids are recorded once each, in the order in which they first appeared.
    EXPECT_EQ(lib.seenHubIds(), (QStringList{u"o/a"_s, u"o/b"_s, u"o/c"_s}));
}

TEST_F(HubSearch, failuresBecomeTheCatalogueMessage)
{
    // Captured by reference, so the test can turn the hub from failing to working without
    // replacing the handler.
    int status = 500;
    hub.setHandler([&](const HttpRequest &request) {
        if (request.target.contains("cursor=2")) {
            return HttpReply::text(503, "busy");
        }
        if (status != 200) {
            return HttpReply::text(status, "down");
        }
        HttpReply reply = HttpReply::json(_ids({u"o/a"_s}));
        reply.headers.append(
            {"Link", "<" + hub.url(u"/api/models?cursor=2"_s).toUtf8() + ">; rel=\"next\""});
        return reply;
    });
    ModelLibrary &lib = make();

    test::runTask(lib.loadCatalog());
    EXPECT_TRUE(lib.hits().isEmpty());
    EXPECT_EQ(lib.catalogMessage(), u"Hugging Face ответил кодом 500."_s);

    status = 200;
    // The second argument forces a reload; a successful one clears the earlier message.
    test::runTask(lib.loadCatalog(false, true));
    EXPECT_EQ(lib.catalogMessage(), std::nullopt);
    test::runTask(lib.loadCatalog(true));
    // A failed next page leaves the hits already shown in place and just adds the message.
    EXPECT_EQ(_hitIds(lib.hits()), QStringList{u"o/a"_s});
    EXPECT_EQ(lib.catalogMessage(), u"Hugging Face ответил кодом 503."_s);
    EXPECT_FALSE(lib.loadingMore());

    hub.setHandler([](const HttpRequest &) { return HttpReply::json("[]"); });
    test::runTask(lib.loadCatalog(false, true));
    // A successful but empty answer also gets a message, so an empty grid is explained.
    EXPECT_EQ(lib.catalogMessage(), u"Ничего не нашлось."_s);

    // No server is expected on port 1 of the loopback address, so the connection fails before any
    // status code and the offline message is used.
    HubRequest::connection().host = u"http://127.0.0.1:1"_s;
    test::runTask(lib.loadCatalog(false, true));
    EXPECT_EQ(lib.catalogMessage(), u"Нет сети. Подключитесь и скачайте снова."_s);
    EXPECT_FALSE(lib.loading());
    lib.setCatalogQuery(u"abc"_s);
    // Typing clears the old message at once, before the new search has run.
    EXPECT_EQ(lib.catalogMessage(), std::nullopt);
}

// The watch asks for the newest repositories. It fills an empty catalogue, puts missing ones in
// front of a plain listing, and leaves search results alone. In each case the ids go to the seen
// file, which the second library below starts from.
TEST_F(HubSearch, watchFillsOrPrependsTheNewestAndRecordsThem)
{
    QStringList newest{u"n/one"_s, u"o/a"_s, u"n/two"_s};
    hub.setHandler([&](const HttpRequest &request) {
        if (_isNewest(request)) {
            return HttpReply::json(_ids(newest));
        }
        return HttpReply::json(_ids({u"o/a"_s, u"o/b"_s}));
    });

    {
        ModelLibrary &lib = make();
        test::runTask(lib.watchHub());
        EXPECT_EQ(_hitIds(lib.hits()), newest);
        // The newest list has no further pages, so a catalogue filled by the watch offers no next
        // page.
        EXPECT_EQ(lib.nextPage(), std::nullopt);
        EXPECT_FALSE(lib.watching());
        EXPECT_EQ(seenOnDisk(), json::from(newest));
    }

    ModelLibrary &lib = make();
    test::runTask(lib.loadCatalog());
    newest = {u"n/three"_s, u"o/b"_s, u"n/one"_s};
    test::runTask(lib.watchHub());
    // o/b is already listed and keeps its place, while the other two go in front in the hub's
    // order. n/one was seen in the first run but is not among these hits, so it is added: the
    // shown list decides, not the seen one.
    EXPECT_EQ(_hitIds(lib.hits()), (QStringList{u"n/three"_s, u"n/one"_s, u"o/a"_s, u"o/b"_s}));

    // During a search nothing is mixed in, but the file is written even with nothing new.
    lib.setCatalogQuery(u"qwen"_s);
    ASSERT_TRUE(test::spinUntil([&] { return !lib.loading(); }));
    const QList<HubHit> searched = lib.hits();
    // These ids are known already, so the file can come back only if the watch writes it without
    // checking for news.
    ASSERT_TRUE(QFile::remove(seenFile()));
    auto one = lib.watchHub();
    auto other = lib.watchHub(); // a second run while one is on its way does nothing
    test::runTask(std::move(one));
    test::runTask(std::move(other));
    EXPECT_EQ(lib.hits(), searched);
    // One request from the first library, one from the second, and one for the two overlapping
    // calls here.
    EXPECT_EQ(requests(_isNewest).size(), 3);
    // The order is that of first sight across both libraries: three from the first watch, then o/b
    // from the listing, then n/three.
    EXPECT_EQ(seenOnDisk(),
              json::from(QStringList{u"n/one"_s, u"o/a"_s, u"n/two"_s, u"o/b"_s, u"n/three"_s}));

    // Failures are silent.
    HubRequest::connection().host = u"http://127.0.0.1:1"_s;
    lib.setCatalogQuery({});
    test::runTask(lib.watchHub());
    EXPECT_FALSE(lib.watching());
}

TEST_F(HubSearch, watchRunsAfterItsFirstWaitThenPeriodicallyUntilStopped)
{
    ModelLibrary &lib = make({.searchDebounce = 400ms, .watchDelay = 24h, .watchPeriod = 24h});
    test::spinFor(100);
    EXPECT_TRUE(requests(_isNewest).isEmpty());
    // New timings take effect on a running library: the 24-hour wait is replaced, the first run
    // comes after 50 ms and later ones every 150 ms.
    lib.setHubTimings({.searchDebounce = 400ms, .watchDelay = 50ms, .watchPeriod = 150ms});
    ASSERT_TRUE(test::spinUntil([&] { return requests(_isNewest).size() >= 3; }));
    lib.stopWatch();
    // Stopping twice has to be harmless.
    lib.stopWatch();
    // Lets a request that was already under way reach the hub before the count is taken. The 400
    // ms after that would hold at least two more periods if the watch were still running.
    test::spinFor(100);
    const qsizetype runs = requests(_isNewest).size();
    test::spinFor(400);
    EXPECT_EQ(requests(_isNewest).size(), runs);
}

// One id more than the file may hold. Memory keeps all 4001, while the file drops the oldest,
// owner/m0, which is why ids.mid(1) is expected.
TEST_F(HubSearch, seenIdsKeepTheLast4000OnDisk)
{
    QStringList ids;
    for (int i = 0; i < 4001; ++i) {
        ids.append(u"owner/m"_s + QString::number(i));
    }
    hub.setHandler([&](const HttpRequest &) { return HttpReply::json(_ids(ids)); });
    ModelLibrary &lib = make();
    test::runTask(lib.loadCatalog());
    EXPECT_EQ(lib.seenHubIds().size(), 4001);
    QFile file(seenFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The file is written compactly, with no spaces or line breaks.
    EXPECT_FALSE(text.contains('\n'));
    EXPECT_FALSE(text.contains(' '));
    EXPECT_EQ(json::parse(text).value_or(Json()), json::from(ids.mid(1)));
}

// A bad file never stops the library. Anything but an array counts as empty, and inside an array
// the entries that are not strings, are empty or repeat are skipped. The sample of seven entries
// therefore gives a/b and c/d.
TEST_F(HubSearch, seenFileIsReadLeniently)
{
    const std::pair<QByteArray, QStringList> cases[] = {
        {R"({"ids":["a/b"]})", {}},
        {R"(["a/b", 1, "", null, ["x"], "c/d", "a/b"])", {u"a/b"_s, u"c/d"_s}},
        {"not json", {}},
        {"", {}},
    };
    hub.setHandler([](const HttpRequest &) { return HttpReply::json(_ids({u"e/f"_s})); });
    for (const auto &[content, loaded] : cases) {
        QFile file(seenFile());
        // Truncating removes what the previous case saved. The content has to be in place before
        // make, because the new library reads it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        ModelLibrary &lib = make();
        EXPECT_EQ(lib.seenHubIds(), loaded) << content.toStdString();
        test::runTask(lib.loadCatalog());
        // The next save replaces the damaged content with a plain array: the ids that could be
        // read, then the new one.
        EXPECT_EQ(seenOnDisk(), json::from(loaded + QStringList{u"e/f"_s}));
    }
}

// Decides whether an offer and a hub hit stand for the same model. Several clues are enough on
// their own, so each case changes one field of an otherwise unrelated offer to show which clue
// matched.
TEST_F(HubSearch, sameWeightsByRepositoryIdOrFile)
{
    // The download addresses below are compared with the configured host, so it has to be the real
    // one here.
    HubRequest::connection().host = u"https://huggingface.co"_s; // nothing is asked
    HubHit hit;
    hit.id = u"TheOwner/Tiny_Model-GGUF"_s;
    hit.filename = u"tiny.Q4_K_M.gguf"_s;
    auto offerNamed = [](const QString &id) {
        ModelOffer made;
        made.id = id;
        made.name = u"some name"_s;
        made.filename = u"other.gguf"_s;
        return made;
    };
    // The offer id form of the repository: "hub-", then the id in lower case with the slash and
    // the underscore turned into hyphens.
    const QString repoBase = u"hub-theowner-tiny-model-gguf"_s;
    struct Case
    {
        const char *what;
        ModelOffer offer;
        bool same;
    };
    ModelOffer byRepo = offerNamed(u"x"_s);
    byRepo.repoId = hit.id;
    ModelOffer byName = offerNamed(u"x"_s);
    byName.name = hit.id;
    ModelOffer byFile = offerNamed(u"x"_s);
    // File names match without their folder and without regard to letter case.
    byFile.filename = u"sub/TINY.q4_k_m.GGUF"_s;
    ModelOffer byUrl = offerNamed(u"x"_s);
    byUrl.remoteURL = u"HTTPS://HUGGINGFACE.CO/theowner/tiny_model-gguf/resolve/main/a.gguf"_s;
    ModelOffer otherUrl = offerNamed(u"x"_s);
    // Begins with the same repository address but goes on with "-2", so a plain prefix test would
    // wrongly accept it.
    otherUrl.remoteURL = u"https://huggingface.co/theowner/tiny_model-gguf-2/resolve/a.gguf"_s;
    // By its id alone this looks like another file of the repository, since it begins with
    // repoBase and a hyphen. The repository id names a different one and overrules the prefix.
    ModelOffer longerRepo = offerNamed(repoBase + u"-v2-tiny-q8-0"_s);
    longerRepo.repoId = u"TheOwner/Tiny_Model-GGUF-v2"_s;
    ModelOffer sameRepoOtherCase = offerNamed(repoBase + u"-tiny-q8-0"_s);
    sameRepoOtherCase.repoId = u"theowner/tiny_model-gguf"_s;
    const Case cases[] = {
        {"repository id", byRepo, true},
        {"name", byName, true},
        {"id of the file", offerNamed(repoBase + u"-tiny-q4-k-m"_s), true},
        {"id of the repository", offerNamed(repoBase), true},
        {"id of another file of the repository", offerNamed(repoBase + u"-tiny-q8-0"_s), true},
        {"file name", byFile, true},
        {"download address", byUrl, true},
        {"another repository's address", otherUrl, false},
        {"another repository sharing the id prefix", longerRepo, false},
        {"the repository in another case", sameRepoOtherCase, true},
        {"unrelated", offerNamed(u"hub-theowner-tiny"_s), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ModelLibrary::sameHubWeights(c.offer, hit), c.same) << c.what;
    }
    HubHit repository;
    repository.id = u"o/m"_s;
    ModelOffer noFile = offerNamed(u"x"_s);
    // Neither side has a file name here. Two empty names must not count as the same file, or
    // unrelated repositories would match.
    noFile.filename = QString();
    EXPECT_FALSE(ModelLibrary::sameHubWeights(noFile, repository));
}

// An installed file of a repository makes its other variants count as installed too. The offer
// must have its file on disk and must not be downloading.
TEST_F(HubSearch, hitOfAnInstalledRepositoryCountsUnlessItDownloads)
{
    const QString repo = u"TheOwner/Tiny_Model-GGUF"_s;
    ModelOffer installed = offer(ModelLibrary::hubOfferId(repo, u"tiny.Q4_K_M.gguf"_s),
                                 u"llama"_s,
                                 u"hub/tiny.Q4_K_M.gguf"_s);
    installed.name = u"Tiny"_s;
    test::sparseFile(models(installed.filename), 5000);
    ModelOffer missing = offer(ModelLibrary::hubOfferId(u"o/gone"_s),
                               u"llama"_s,
                               u"hub/gone.gguf"_s);
    // Set before make, so the library starts with both offers. Just the first has a file on disk.
    settings->imported = {installed, missing};
    ModelLibrary &lib = make();

    HubHit variant;
    variant.id = repo;
    variant.filename = u"tiny.Q8_0.gguf"_s;
    EXPECT_TRUE(lib.isHubInstalled(variant));
    HubHit gone;
    gone.id = u"o/gone"_s;
    // Being imported is not enough: without the file the repository does not count as installed.
    EXPECT_FALSE(lib.isHubInstalled(gone));

    ModelLibraryTest::markDownloading(lib, installed.id);
    // The file is still on disk, but a running download makes it count as not installed until the
    // download ends.
    EXPECT_FALSE(lib.isHubInstalled(variant));
    ModelLibraryTest::endDownload(lib, installed.id);
    EXPECT_TRUE(lib.isHubInstalled(variant));
}

// Twenty hits without descriptions queue twenty README jobs. The 300 ms reply delay holds each
// slot long enough to see that the fifth job waits for one of four slots.
TEST_F(HubSearch, descriptionsRunAtMostFourAtOnce)
{
    QStringList ids;
    for (int i = 0; i < 20; ++i) {
        ids.append(u"o/m"_s + QString::number(i));
    }
    hub.setHandler([&](const HttpRequest &request) {
        if (request.target.endsWith("/raw/main/README.md")) {
            // Takes "o/m0" out of "/o/m0/raw/main/README.md", so each README names its own
            // repository and a description given to the wrong hit would show.
            const QByteArray repo = request.target.mid(1).split('/').mid(0, 2).join('/');
            return _delayed(HttpReply::text(200, "# T\n\nModel " + repo + " writes code."), 300);
        }
        return HttpReply::json(_ids(ids));
    });
    ModelLibrary &lib = make();
    test::runTask(lib.loadCatalog());
    EXPECT_EQ(lib.blurbJobs(), 4);

    auto readmes = [this] {
        return std::count_if(hub.requests().cbegin(),
                             hub.requests().cend(),
                             [](const HttpRequest &r) { return r.target.endsWith("README.md"); });
    };
    ASSERT_TRUE(test::spinUntil([&] { return readmes() == 4; }));
    // 150 ms is half the reply delay, so the first four jobs are still busy and a fifth request
    // could come only from a fifth slot.
    test::spinFor(150);
    EXPECT_EQ(readmes(), 4) << "the fifth waits for a free slot";
    int most = 0;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            // Sampled on each pass of the wait, so the highest number seen over the whole queue is
            // checked, not just the start. Twenty jobs in fours take five rounds of 300 ms, far
            // below the 20-second limit.
            most = std::max(most, lib.blurbJobs());
            return lib.blurbJobs() == 0 && readmes() == 20;
        },
        20000));
    EXPECT_LE(most, 4);
    ASSERT_TRUE(test::spinUntil([&] { return lib.blurbs().size() == 20; }));
    for (const HubHit &hit : lib.hits()) {
        // The heading "# T" is dropped, and the paragraph below it is what gets translated.
        EXPECT_EQ(hit.description, u"Перевод: Model "_s + hit.id + u" writes code."_s);
    }
}

// Four hits take four routes: an English text that the second translator handles, a Russian text
// used as it is, a README with nothing but a heading and a table row, and a README whose transfer
// breaks off.
TEST_F(HubSearch, descriptionJobsFallBackAndAreCachedForTheRun)
{
    const QString russian = u"Русская модель для программистов"_s;
    hub.setHandler([&](const HttpRequest &request) {
        if (request.target == "/o/headings/raw/main/README.md") {
            return HttpReply::text(200, "# Only\n| a |\n");
        }
        if (request.target == "/o/broken/raw/main/README.md") {
            HttpReply cut = HttpReply::text(200, "partial");
            // The body arrives in two pieces and the connection is then cut, so the partial text
            // must not be used as a description.
            cut.chunks = {{"part", 0}, {"ial", 50}};
            cut.chunked = true;
            cut.closeAbruptly = true;
            return cut;
        }
        return HttpReply::json(_listing({{u"o/english"_s, u"A code model"_s},
                                         {u"o/russian"_s, russian},
                                         {u"o/headings"_s, {}},
                                         {u"o/broken"_s, {}}}));
    });
    translator.setHandler([](const HttpRequest &request) {
        if (request.target.startsWith("/translate_a/t?")) {
            // The first translator refuses, which sends the text on to the second one below.
            return HttpReply::text(429, "slow down");
        }
        return HttpReply::json(R"({"responseData":{"translatedText":"Модель для кода"}})");
    });
    ModelLibrary &lib = make();
    test::runTask(lib.loadCatalog());
    ASSERT_TRUE(test::spinUntil([&] { return lib.blurbJobs() == 0; }));
    ASSERT_TRUE(test::spinUntil([&] { return lib.blurbs().size() == 4; }));

    const QHash<QString, QString> expected{{u"o/english"_s, u"Модель для кода"_s},
                                           {u"o/russian"_s, russian},
                                           {u"o/headings"_s, QString()},
                                           {u"o/broken"_s, QString()}};
    // The two README failures are stored as empty strings and not left out. That is what stops
    // them from being tried again on the next listing.
    EXPECT_EQ(lib.blurbs(), expected);
    QStringList shown;
    for (const HubHit &hit : lib.hits()) {
        shown.append(hit.description);
    }
    EXPECT_EQ(shown, (QStringList{u"Модель для кода"_s, russian, QString(), QString()}));
    // One translation was asked for (headings give no text to translate), through both services.
    EXPECT_EQ(translator.requests().size(), 2);
    const qsizetype hubRequests = hub.requests().size();

    // Listed again: nothing is queued again, the cached text is there at once.
    test::runTask(lib.loadCatalog(false, true));
    EXPECT_EQ(lib.hits().first().description, u"Модель для кода"_s);
    test::spinFor(200);
    // The one extra request is the listing itself; neither README is fetched again, although both
    // gave no text.
    EXPECT_EQ(hub.requests().size(), hubRequests + 1);
    EXPECT_EQ(translator.requests().size(), 2);
}

// When no translation can be had, the original text is shown with the spaces around it trimmed, so
// a translator outage never leaves this hit blank.
TEST_F(HubSearch, bothTranslatorsFailingLeavesTheEnglishText)
{
    hub.setHandler([](const HttpRequest &) {
        return HttpReply::json(_listing({{u"o/english"_s, u"  A code model  "_s}}));
    });
    translator.setHandler([](const HttpRequest &) { return HttpReply::text(500, "down"); });
    ModelLibrary &lib = make();
    test::runTask(lib.loadCatalog());
    ASSERT_TRUE(test::spinUntil([&] { return lib.blurbs().contains(u"o/english"_s); }));
    EXPECT_EQ(lib.blurbs().value(u"o/english"_s), u"A code model"_s);
    EXPECT_EQ(lib.hits().first().description, u"A code model"_s);
    // The failed translation has to give its slot back, or later descriptions would wait for it.
    EXPECT_EQ(lib.blurbJobs(), 0);
}

} // namespace
} // namespace hv
