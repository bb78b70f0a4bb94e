// How long the model catalogue takes to follow one download's progress: 500 cards (20 offers of
// the library and 480 hub hits), four downloads from a loopback server notifying on every
// chunk. Each measured step is the refresh after one notification plus the repaint it asks for;
// the cards are updated in place, never made again (a hub hit's card takes the hit's details when
// they arrive, in the same widget). The goal is at most 2 ms a step.

#include "base/app_paths.h"
#include "base/app_settings.h"
#include "core/detached.h"
#include "core/json.h"
#include "library/download_peers.h"
#include "library/hub_request.h"
#include "library/model_library.h"
#include "platform/memory_credential_store.h"
#include "project/workspace.h"
#include "state/store.h"
#include "support/run_task.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"
#include "widgets/models/hub_catalog.h"
#include "widgets/models/model_card.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int offerCount = 20;
constexpr int hitCount = 480;
constexpr int downloads = 4;
// Together these fix one download at 400 pieces of 4000 bytes, 1,600,000 bytes spread over about
// 3.2 s at 8 ms a piece. The downloads have to keep notifying until the measured loop ends, so a
// change here has to be weighed against its iteration count.
constexpr int pieces = 400;
constexpr int pieceBytes = 4000;
constexpr int pieceDelayMs = 8;

// Carries the results out of the benchmark function to main, which prints them once the benchmarks
// have run. The times, the steps and the cards made again add up if the function runs more than
// once; the other two are overwritten.
struct Figures
{
    double totalMs = 0;
    double worstMs = 0;
    qint64 steps = 0;
    int cards = 0;
    int cardsMadeAgain = 0;
    int facesChanged = 0;
};

Figures &figures()
{
    static Figures shared;
    return shared;
}

QByteArray listing()
{
    hv::Json records = hv::Json::array();
    for (int i = 0; i < hitCount; ++i) {
        // Every third id ends in -MLX, so the 480 records split into 160 MLX and 320 GGUF.
        const std::string id = "acme/Model-" + std::to_string(i) + (i % 3 == 0 ? "-MLX" : "-GGUF");
        records.push_back(
            {{"id", id}, {"downloads", 1000 - i}, {"license", i % 2 ? "mit" : "llama3"}});
    }
    return hv::json::dump(records);
}

hv::test::HttpReply slowBody()
{
    hv::test::HttpReply reply;
    const QByteArray piece(pieceBytes, 'x');
    // The first piece gives up four bytes to the GGUF mark, so it is still 4000 bytes long and the
    // whole body matches the size each offer declares.
    reply.chunks.append({"GGUF" + piece.left(pieceBytes - 4), pieceDelayMs});
    for (int i = 1; i < pieces; ++i) {
        reply.chunks.append({piece, pieceDelayMs});
    }
    return reply;
}

void catalogueProgress(benchmark::State &state)
{
    hv::test::TempHome home;
    hv::AppPaths::resetForTests();
    hv::test::runTask(hv::AppPaths::init());
    hv::test::ScriptedHttpServer hub;
    const QByteArray pages = listing();
    const hv::test::HttpReply body = slowBody();
    hub.setHandler([&](const hv::test::HttpRequest &request) {
        // A models query with limit=24 falls through to the empty array below, so the full listing
        // answers only the other models queries.
        if (request.target.startsWith("/api/models?") && !request.target.contains("limit=24")) {
            return hv::test::HttpReply::json(pages);
        }
        if (request.target.startsWith("/files/")) {
            return body;
        }
        return hv::test::HttpReply::json("[]");
    });
    hv::HubRequest::resetForTests();
    // The hub and both translator hosts point at the loopback server before the library is built,
    // which keeps these requests off the network.
    hv::HubRequest::connection().host = hub.baseUrl();
    hv::HubRequest::translators() = hv::TranslatorHosts{hub.baseUrl(), hub.baseUrl()};

    hv::MemoryCredentialStore credentials;
    hv::AppSettings settings(credentials, home.path() + u"/settings.json"_s);
    for (int i = 0; i < offerCount; ++i) {
        hv::ModelOffer offer;
        offer.id = u"offer-"_s + QString::number(i);
        offer.name = u"Offer model "_s + QString::number(i);
        offer.blurb = u"Модель для бенчмарка каталога."_s;
        offer.filename = offer.id + u".gguf"_s;
        offer.origin = u"imported"_s;
        offer.sizeBytes = qint64(pieces) * pieceBytes;
        offer.remoteURL = hub.url(u"/files/"_s + offer.id + u".gguf"_s);
        settings.imported.append(offer);
    }
    hv::ModelLibrary library(settings);
    // A day is far longer than the run, so the watch adds no work of its own to the measured
    // steps.
    library.setHubTimings(
        {.watchDelay = std::chrono::hours(24), .watchPeriod = std::chrono::hours(24)});
    hv::DownloadPeers peers;
    peers.pace.notifyEvery = std::chrono::milliseconds(0);
    library.setDownloadPeers(std::move(peers));
    hv::Workspace workspace(settings);
    hv::Store store(workspace, library, settings);

    QWidget window;
    window.resize(1280, 820);
    window.show();
    QPointer<hv::HubCatalogDialog> dialog = hv::HubCatalog::open(&window, store, {});
    // Each poll refreshes the dialog itself, and the wait ends only at exactly 20 + 480 = 500
    // cards.
    const bool listed = hv::test::spinUntil([&] {
        dialog->refreshNow();
        return dialog->cards().size() == offerCount + hitCount;
    });
    if (!listed) {
        state.SkipWithError("the catalogue did not fill");
        return;
    }
    // Handles the events left from filling the dialog, so that the first measured step doesn't pay
    // for them.
    QApplication::processEvents();

    bool notified = false;
    QObject::connect(&library, &hv::ModelLibrary::changed, &window, [&notified] {
        notified = true;
    });
    const QList<hv::ModelOffer> offers = library.libraryOffers();
    for (int i = 0; i < downloads; ++i) {
        hv::runDetached(library.startDownload(offers.at(i)), u"A benchmark download failed:"_s);
    }
    // The baseline for the counts after the loop: the sum of face builds, and the card pointers,
    // by which a widget is recognised as the same one.
    int faceBuildsBefore = 0;
    QSet<const hv::ModelCard *> cardsBefore;
    for (hv::ModelCard *card : dialog->cards()) {
        faceBuildsBefore += card->faceBuilds();
        cardsBefore.insert(card);
    }

    Figures &out = figures();
    for (auto _ : state) {
        // Drops notifications that came during the previous step, so each step waits for a new
        // one; several that arrive together count as one.
        notified = false;
        if (!hv::test::spinUntil([&notified] { return notified; }, 5000)) {
            state.SkipWithError("the downloads stopped reporting");
            break;
        }
        QElapsedTimer clock;
        clock.start();
        // A widget's update is only posted, so the window's update requests are delivered at once
        // to bring the painting inside the timed span.
        dialog->refreshNow();
        // The repaint the refresh asked for: the busy cards' action rows.
        QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        // The benchmark takes seconds: 2,000,000 ns become 2 ms and are reported as 0.002. The
        // wait for the notification is left out.
        state.SetIterationTime(ms / 1000.0);
        out.totalMs += ms;
        out.worstMs = std::max(out.worstMs, ms);
        ++out.steps;
    }
    out.cards = int(dialog->cards().size());
    int faceBuildsAfter = 0;
    for (hv::ModelCard *card : dialog->cards()) {
        faceBuildsAfter += card->faceBuilds();
        out.cardsMadeAgain += cardsBefore.contains(card) ? 0 : 1;
    }
    out.facesChanged = faceBuildsAfter - faceBuildsBefore;
    for (const hv::ModelOffer &offer : offers.mid(0, downloads)) {
        library.cancelDownload(offer.id);
    }
    // Lets the cancelled downloads wind down, for up to 5 s, before the dialog closes and the
    // server and library go out of scope.
    hv::test::spinUntil([&] { return library.busyIds().isEmpty(); }, 5000);
    if (dialog) {
        dialog->close();
    }
    // These settings outlive the function and still name a server that stops existing when it
    // returns.
    hv::HubRequest::resetForTests();
    hv::AppPaths::resetForTests();
}

} // namespace

// The fixed count spares the trial runs with which the benchmark library otherwise looks for a
// number of iterations.
BENCHMARK(catalogueProgress)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(300);

int main(int argc, char **argv)
{
    // Has to precede QApplication, which picks its platform plugin when constructed; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Figures &out = figures();
    // No steps are recorded when a filter leaves the benchmark out or the catalogue didn't fill;
    // the check then avoids dividing by zero.
    if (out.steps > 0) {
        std::printf(
            "catalogue of %d cards, %d downloads: %.3f ms per progress update on average, "
            "%.3f ms at worst, %d cards made again, %d cards given new hub details in place "
            "(goal: at most 2 ms, no card made again)\n",
            out.cards,
            downloads,
            out.totalMs / double(out.steps),
            out.worstMs,
            out.cardsMadeAgain,
            out.facesChanged);
    }
    return 0;
}
