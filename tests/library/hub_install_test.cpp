/*
 * Drives the installation of a hub hit from start to end against a loopback server.
 * ModelLibrary::installHub asks for the repository's tree, downloads the files from it and records
 * an imported offer, under an id that hubOfferId derives from the repository and the file name.
 * The outcome is read from the library's state: imported offers, errors by id, the busy flag and
 * the selection. The address of the hub is static state in HubRequest, so it has to be set before
 * each test and reset after it.
 */
#include "core/paths.h"
#include "library/hf_license.h"
#include "library/model_library.h"
#include "library_peers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

using test::spinFor;

using test::HttpChunk;
using test::HttpReply;

// The content begins with the four letters that open a GGUF file, and they count towards the size.
// The size must be at least 4, or the result would be longer than asked for.
QByteArray ggufBytes(qsizetype size)
{
    return "GGUF" + QByteArray(size - 4, 'x');
}

HttpReply bodyReply(const QByteArray &body, int delayMs = 0)
{
    HttpReply reply;
    reply.chunks = {{body, delayMs}};
    return reply;
}

QByteArray treeJson(const QList<std::pair<QString, qint64>> &files)
{
    Json entries = Json::array();
    for (const auto &[path, size] : files) {
        // The size stands inside the lfs object and not beside the path, so these tests depend on
        // the planner reading it from there.
        entries.push_back(
            {{"type", "file"}, {"path", path.toStdString()}, {"lfs", Json{{"size", size}}}});
    }
    return json::dump(entries);
}

class HubInstall : public test::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // The static connection settings are cleared before the new host is set, and the library
        // is made last, when everything it may use is in place. The two seconds of inactivity
        // limit how long a silent server can hold up a test.
        HubRequest::resetForTests();
        HubRequest::connection().host = server.baseUrl();
        HubRequest::connection().inactivity = 2s;
        makeLibrary();
    }
    void TearDown() override
    {
        // The server goes away with the fixture, so its address must not stay behind for the next
        // test.
        HubRequest::resetForTests();
        LibraryFixture::TearDown();
    }

    static HubHit ggufHit()
    {
        HubHit hit;
        hit.id = u"acme/Tiny-GGUF"_s;
        hit.filename = u"tiny-Q4_K_M.gguf"_s;
        hit.quant = u"Q4_K_M"_s;
        // A licence that does not count as free, so the offer must carry a label and a link.
        hit.license = u"llama3"_s;
        return hit;
    }

    void serveGguf(const QByteArray &body)
    {
        // The tree states the true length of the body that is served, so the planned size and the
        // downloaded bytes agree.
        server.route("/api/models/acme/Tiny-GGUF/tree/main",
                     HttpReply::json(treeJson({{u"tiny-Q4_K_M.gguf"_s, body.size()}})));
        server.route("/acme/Tiny-GGUF/resolve/main/tiny-Q4_K_M.gguf", bodyReply(body));
    }

    // Runs the installation to its end. A failed plan does not surface as an exception here but in
    // library->errors(), which the tests therefore check after each call.
    void install(const HubHit &hit) { test::runTask(library->installHub(hit)); }

    [[nodiscard]] std::optional<ModelOffer> importedOffer(const QString &id) const
    {
        for (const ModelOffer &offer : library->imported()) {
            if (offer.id == id) {
                return offer;
            }
        }
        return std::nullopt;
    }

    test::ScriptedHttpServer server;
};

TEST_F(HubInstall, aGgufHitBecomesAnImportedOfferWithItsLicenceAndDownloads)
{
    const QByteArray body = ggufBytes(6000);
    serveGguf(body);
    const HubHit hit = ggufHit();
    const QString id = ModelLibrary::hubOfferId(hit.id, hit.filename);
    install(hit);

    EXPECT_EQ(library->errors().value(id), QString());
    const std::optional<ModelOffer> offer = importedOffer(id);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->name, u"acme/Tiny-GGUF"_s);
    EXPECT_EQ(offer->shortName, u"Tiny-GGUF · Q4_K_M"_s);
    EXPECT_EQ(offer->runtime, u"llama"_s);
    EXPECT_EQ(offer->quant, u"Q4_K_M"_s);
    EXPECT_EQ(offer->blurb, u"Hugging Face · Q4_K_M"_s);
    // The slash of the repository id becomes two underscores, which gives one folder per
    // repository below hub.
    EXPECT_EQ(offer->filename, u"hub/acme__Tiny-GGUF/tiny-Q4_K_M.gguf"_s);
    EXPECT_EQ(offer->sizeBytes, body.size());
    EXPECT_EQ(offer->repoId, hit.id);
    EXPECT_EQ(offer->sourceLabel, u"Hugging Face"_s);
    const HubLicense licence = HubLicense::of(hit.license, hit.id);
    // Makes sure that the two comparisons below really concern a licence with conditions.
    EXPECT_FALSE(licence.free);
    EXPECT_EQ(offer->licenseLabel, licence.label);
    EXPECT_EQ(offer->licenseUrl, licence.url);
    EXPECT_EQ(test::readFile(models(offer->filename)), body);
    EXPECT_TRUE(library->isInstalled(*offer));
    EXPECT_TRUE(library->isHubInstalled(hit));
    EXPECT_EQ(library->selectedId(), id) << "the first model becomes the selection";
    EXPECT_FALSE(library->isBusy(id));
    // The offer is in the settings file, so it is there after a restart.
    test::runTask(settings->settled());
    const Json saved = json::parse(test::readFile(settings->file())).value_or(Json());
    ASSERT_TRUE(saved.contains("imported"));
    EXPECT_EQ(saved["imported"].size(), 1U);
}

TEST_F(HubInstall, aRepositoryHitInstallsAsAnMlxFolder)
{
    const QByteArray config = R"({"model_type":"llama"})";
    const QByteArray weights(20000, 'w');
    server.route("/api/models/acme/Tiny-MLX/tree/main",
                 HttpReply::json(treeJson({{u"config.json"_s, config.size()},
                                           {u"model.safetensors"_s, weights.size()}})));
    server.route("/acme/Tiny-MLX/resolve/main/config.json", bodyReply(config));
    server.route("/acme/Tiny-MLX/resolve/main/model.safetensors", bodyReply(weights));
    // Without a file name the hit stands for the whole repository: all files of the tree go into
    // one folder, the runtime is mlx and the id is made from the repository alone. The description
    // becomes the blurb, where the GGUF hit without one showed its source and quantisation.
    HubHit hit;
    hit.id = u"acme/Tiny-MLX"_s;
    hit.license = u"mit"_s;
    hit.description = u"Маленькая модель."_s;
    const QString id = ModelLibrary::hubOfferId(hit.id);
    install(hit);

    EXPECT_EQ(library->errors().value(id), QString());
    const std::optional<ModelOffer> offer = importedOffer(id);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->runtime, u"mlx"_s);
    EXPECT_EQ(offer->quant, u"MLX"_s);
    EXPECT_EQ(offer->blurb, u"Маленькая модель."_s);
    EXPECT_EQ(offer->filename, u"hub/acme__Tiny-MLX"_s);
    EXPECT_FALSE(offer->remoteURL);
    EXPECT_EQ(offer->licenseLabel, u"бесплатно"_s);
    EXPECT_FALSE(offer->licenseUrl);
    EXPECT_EQ(test::readFile(models(u"hub/acme__Tiny-MLX/model.safetensors"_s)), weights);
    EXPECT_TRUE(library->isInstalled(*offer));
}

TEST_F(HubInstall, weightsAlreadyInstalledAreSelectedWithoutAsking)
{
    // A first model is selected; the one that holds the hit's file is not yet.
    ModelOffer first = offer(u"first"_s, u"llama"_s, u"first.gguf"_s);
    // The file differs from the hit's in folder and in case, "mine/tiny-q4_k_m.gguf" against
    // "tiny-Q4_K_M.gguf", and still has to be recognised as the same weights.
    ModelOffer holder = offer(u"holder"_s, u"llama"_s, u"mine/tiny-q4_k_m.gguf"_s);
    test::sparseFile(models(first.filename), 5000);
    test::sparseFile(models(holder.filename), 5000);
    settings->imported = {first, holder};
    settings->selectedId = first.id;
    // The library from SetUp was made before these settings and files existed, so a new one is
    // made to take them in.
    makeLibrary();
    install(ggufHit());

    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(library->selectedId(), u"holder"_s);
    EXPECT_EQ(library->imported().size(), 2);
}

TEST_F(HubInstall, aCancelWhileTheHubIsAskedLeavesNothing)
{
    HttpReply slowTree = HttpReply::json(treeJson({{u"tiny-Q4_K_M.gguf"_s, 6000}}));
    // The tree answer is held back for 300 ms, which leaves time to cancel while the plan is still
    // open.
    slowTree.chunks = {{slowTree.chunks.value(0).bytes, 300}};
    server.route("/api/models/acme/Tiny-GGUF/tree/main", slowTree);
    const HubHit hit = ggufHit();
    const QString id = ModelLibrary::hubOfferId(hit.id, hit.filename);
    // A QCoro task runs at once up to its first suspension, so the busy flag is already set when
    // the call returns, although nothing has been awaited yet.
    QCoro::Task<void> running = library->installHub(hit);
    EXPECT_TRUE(library->isBusy(id)) << "preparing while the hub plans";
    library->cancelDownload(id);
    EXPECT_FALSE(library->isBusy(id)) << "the card is free at once";
    // Cancelling frees the card but does not end the coroutine. It is run to its end so that the
    // late tree answer gets its chance to leave an offer or an error behind, and the checks below
    // prove that it does not.
    test::runTask(std::move(running));

    EXPECT_TRUE(library->imported().isEmpty());
    EXPECT_TRUE(library->errors().isEmpty());
    EXPECT_FALSE(library->isBusy(id));
}

TEST_F(HubInstall, aPlanThatFailsIsTheCardsErrorAndRecordsNoOffer)
{
    const QByteArray body = ggufBytes(5000);
    bool hubUp = false;
    // The handler captures hubUp by reference, so the same server changes from refusing to
    // answering when the flag is set, without a new route.
    server.setHandler([&](const test::HttpRequest &request) {
        if (!hubUp) {
            return HttpReply::text(404, "no");
        }
        // The target is compared by its beginning, so a query after the path does not matter.
        if (request.target.startsWith("/api/models/acme/Tiny-GGUF/tree/main")) {
            return HttpReply::json(treeJson({{u"tiny-Q4_K_M.gguf"_s, body.size()}}));
        }
        return bodyReply(body);
    });
    const HubHit hit = ggufHit();
    const QString id = ModelLibrary::hubOfferId(hit.id, hit.filename);
    install(hit);

    EXPECT_FALSE(library->errors().value(id).isEmpty());
    EXPECT_TRUE(library->imported().isEmpty());
    EXPECT_FALSE(library->isBusy(id));

    // A second try clears the line and succeeds once the hub answers.
    hubUp = true;
    install(hit);
    EXPECT_EQ(library->errors().value(id), QString());
    EXPECT_TRUE(importedOffer(id));
}

} // namespace
} // namespace hv
