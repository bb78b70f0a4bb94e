// The models column with installed models, the catalogue following a download, and the
// catalogue filtered. The hub is a scripted loopback server for these states and after them.

#include "library/hub_request.h"
#include "library/library_peers.h"
#include "library/model_library.h"
#include "screen_states.h"
#include "state/store.h"
#include "state/store_fixture.h"
#include "support/scripted_http_server.h"
#include "widgets/models/hub_catalog.h"
#include "widgets/models/model_card.h"
#include "widgets/models/models_pane.h"
#include "widgets/models/offer_row.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace hv::screens {
namespace {

QByteArray _listing()
{
    const std::pair<const char *, const char *> repos[] = {
        {"bartowski/Qwen2.5-Coder-7B-Instruct-GGUF", "apache-2.0"},
        {"unsloth/Llama-3.2-3B-Instruct-GGUF", "llama3.2"},
        {"mlx-community/Qwen2.5-7B-Instruct-4bit-MLX", "apache-2.0"},
        {"lmstudio-community/gemma-2-9b-it-GGUF", "gemma"},
        {"TheBloke/Mistral-7B-Instruct-v0.2-GGUF", "apache-2.0"},
        {"mlx-community/Llama-3.2-1B-Instruct-MLX", "llama3.2"},
        {"Qwen/Qwen2.5-0.5B-Instruct-GGUF", "apache-2.0"},
        {"microsoft/Phi-3-mini-4k-instruct-gguf", "mit"},
    };
    Json records = Json::array();
    for (const auto &[id, license] : repos) {
        records.push_back({{"id", id}, {"downloads", 1}, {"license", license}});
    }
    return json::dump(records);
}

// The loopback hub: the listing, the trees of two repositories and a model file that arrives
// slowly; it lives as long as the window.
test::ScriptedHttpServer &_hub(QWidget &window)
{
    auto *hub = new test::ScriptedHttpServer;
    hub->setParent(&window);
    const QByteArray listing = _listing();
    const QByteArray tree
        = R"([{"type":"file","path":"qwen2.5-coder-7b-instruct-q4_k_m.gguf","lfs":{"size":1200000000}}])";
    hub->setHandler([listing, tree](const test::HttpRequest &request) {
        // The searches of the catalogue's own states: one never answered, one the hub fails,
        // one that finds nothing.
        if (request.target.contains("search=zzqx-slow")) {
            test::HttpReply reply;
            reply.neverAnswer = true;
            return reply;
        }
        if (request.target.contains("search=zzqx-broken")) {
            return test::HttpReply::text(503, "unavailable");
        }
        if (request.target.contains("search=zzqx")) {
            return test::HttpReply::json("[]");
        }
        if (request.target.startsWith("/api/models?") && !request.target.contains("limit=24")) {
            return test::HttpReply::json(listing);
        }
        if (request.target.startsWith(
                "/api/models/bartowski/Qwen2.5-Coder-7B-Instruct-GGUF/tree")) {
            return test::HttpReply::json(tree);
        }
        if (request.target.contains("/resolve/main/")) {
            test::HttpReply reply;
            // Pieces sharing one buffer: enough to stand at a share of the whole while the
            // pictures are taken.
            const QByteArray piece(2 << 20, 'x');
            reply.chunks.append({"GGUF" + piece, 0});
            for (int i = 0; i < 600; ++i) {
                reply.chunks.append({piece, 40});
            }
            return reply;
        }
        return test::HttpReply::text(404, "missing");
    });
    HubRequest::connection().host = hub->baseUrl();
    HubRequest::translators() = TranslatorHosts{hub->baseUrl(), hub->baseUrl()};
    return *hub;
}

void _modelsStates(Scene &scene)
{
    Store &store = scene.store();
    ModelLibrary &library = StoreTest::library(store);
    (void)_hub(scene.window());
    if (!store.modelsOpen()) {
        store.toggleModels();
    }
    // Two models of the user's own, imported from disk.
    QTemporaryDir disk;
    QStringList files;
    for (const QString &name :
         {u"qwen2.5-coder-3b-q4_k_m.gguf"_s, u"llama-3.2-1b-instruct-q8_0.gguf"_s}) {
        const QString path = QDir(disk.path()).filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("GGUF" + QByteArray(4096, 'x'));
        }
        files.append(path);
    }
    auto importing = library.importFiles(files);
    scene.settle(600);
    auto *pane = scene.window().findChild<ModelsPane *>();
    if (!pane) {
        return;
    }
    pane->refreshNow();
    // The real pointer rests on the second model: its hover fill and its delete line.
    if (OfferRow *row = pane->rows().value(1)) {
        QCursor::setPos(row->mapToGlobal(row->rect().center()));
    }
    scene.settle(300);
    scene.shootPointed(u"models-pane"_s);
    QCursor::setPos(scene.window().mapToGlobal(QPoint(scene.window().width() / 2, 2)));
    scene.settle(300);

    const QList<ModelOffer> installed = library.installedOffers();
    if (installed.size() >= 2) {
        ModelLibraryTest::setRemoving(library, installed.at(0).id, true);
        ModelLibraryTest::setError(library,
                                   installed.at(1).id,
                                   u"Не удалось удалить файл с диска."_s);
        Q_EMIT library.changed();
        scene.settle(300);
        scene.shoot(u"models-pane-removing-error"_s);
        ModelLibraryTest::setRemoving(library, installed.at(0).id, false);
        ModelLibraryTest::setError(library, installed.at(1).id, QString());
        Q_EMIT library.changed();
        scene.settle(300);
    }

    pane->openCatalog();
    HubCatalogDialog *catalog = pane->catalog();
    if (!catalog) {
        return;
    }
    scene.settle(800);
    const QString key = u"hit:bartowski/Qwen2.5-Coder-7B-Instruct-GGUF"_s;
    if (ModelCard *card = catalog->card(key)) {
        QTest::mouseClick(card,
                          Qt::LeftButton,
                          Qt::NoModifier,
                          card->buttonRect().center().toPoint());
    }
    scene.settle(2400);
    scene.shoot(u"models-download-progress"_s);

    catalog->setEngineTab(EngineTab::gguf);
    catalog->setLicenseTab(LicenseTab::free);
    catalog->refreshNow();
    scene.settle(300);
    scene.shoot(u"models-catalogue-filtered"_s);
    store.setLightTheme(true);
    scene.settle();
    scene.shoot(u"models-catalogue-filtered-light"_s);
    store.setLightTheme(false);
    scene.settle();

    // A search the hub is still answering, one it fails and one that finds nothing.
    catalog->setEngineTab(EngineTab::all);
    catalog->setLicenseTab(LicenseTab::all);
    catalog->refreshNow();
    if (auto *search = catalog->findChild<QLineEdit *>(u"HubCatalog.search"_s)) {
        const auto ask = [&](const QString &text) {
            search->setFocus();
            QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(search, Qt::Key_Backspace);
            QTest::keyClicks(search, text);
        };
        // The empty search first: the hub's reading line shows only while no hit is left.
        for (const auto &[query, name] :
             {std::pair{u"zzqx-none"_s, u"models-catalogue-empty"_s},
              std::pair{u"zzqx-slow"_s, u"models-catalogue-loading"_s},
              std::pair{u"zzqx-broken"_s, u"models-catalogue-failed"_s}}) {
            ask(query);
            scene.settle(1500);
            scene.shoot(name);
        }
        ask(QString());
        scene.settle(600);
    }

    library.cancelDownload(ModelLibrary::hubOfferId(u"bartowski/Qwen2.5-Coder-7B-Instruct-GGUF"_s));
    catalog->close();
    scene.settle(300);
}

const Registration models(700, u"models"_s, &_modelsStates);

} // namespace
} // namespace hv::screens
