/*
 * Checks how a model selection moves through the library. Offers and files are prepared first,
 * then makeLibrary() builds the library from the settings, because construction already judges the
 * saved selection and binds a runtime. After that a selection has to agree in several places: the
 * library, the settings object, the saved file and LocalLlm::binding(), which is shared by the
 * whole process and so is filled with stale values before some checks. The last two tests need no
 * fixture and compare tables of inputs with the ids and messages made from them.
 */
#include "library/model_library.h"

#include "library/format_error.h"
#include "library_peers.h"
#include "runtime/llm_errors.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

class Selection : public test::EngineFixture
{
protected:
    // Polls the file, since the save may reach the disk after the call that caused it. The key has
    // to be present: with an expected null, a file that lacks "selectedId" does not match, only
    // one that holds an explicit null.
    [[nodiscard]] bool savedSelection(const Json &expected) const
    {
        return test::spinUntil([&] {
            const Json saved = savedFile();
            return saved.is_object() && saved.contains("selectedId")
                   && saved["selectedId"] == expected;
        });
    }
};

// Starts from remote mode with an old error on the offer, so one select() has to switch the mode,
// clear the error, bind the runtime, warm the model and save.
TEST_F(Selection, selectingAnInstalledOfferBindsWarmsAndSaves)
{
    ModelOffer gguf = installedGguf(u"chat"_s);
    gguf.mmprojFilename = u"proj.gguf"_s;
    test::sparseFile(models(u"proj.gguf"_s), 5000);
    settings->imported = {gguf};
    settings->inferenceMode = u"remote"_s;
    ModelLibrary &lib = makeLibrary();
    ModelLibraryTest::setError(lib, gguf.id, u"Нет сети. Подключитесь и скачайте снова."_s);
    test::SignalLog changes(&lib, &ModelLibrary::changed);

    lib.select(gguf);

    EXPECT_EQ(lib.selectedId(), gguf.id);
    EXPECT_EQ(settings->selectedId, gguf.id);
    EXPECT_EQ(settings->inferenceMode, u"local"_s);
    EXPECT_FALSE(lib.errors().contains(gguf.id));
    // One signal covers the whole selection, although the id, the mode and the error list all
    // change.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(lib.selected(), gguf);
    const RuntimeBinding &bound = LocalLlm::binding();
    EXPECT_EQ(bound.runtime, u"llama"_s);
    EXPECT_EQ(bound.adapter, QString());
    EXPECT_EQ(bound.mmproj, models(u"proj.gguf"_s));
    // Warming is awaited because it may begin after select() has returned; the list must then hold
    // the model's full path once.
    EXPECT_TRUE(test::spinUntil([&] { return !host.warmed.isEmpty(); }));
    EXPECT_EQ(host.warmed, QStringList{models(u"chat.gguf"_s)});
    EXPECT_TRUE(savedSelection(Json("chat")));
    EXPECT_EQ(savedFile()["inferenceMode"], "local");
}

// Each offer is refused for a different reason: a reserved id, an architect purpose under an
// ordinary id, a file that is not there, and a path that climbs out of the models folder.
TEST_F(Selection, offersThatMayNotBeSelectedAreIgnored)
{
    ModelOffer architect = installedGguf(u"qwen35-4b-q4"_s);
    ModelOffer purpose = installedGguf(u"planner"_s);
    purpose.origin = u"catalog"_s;
    purpose.purpose = u"architect"_s;
    const ModelOffer missing = offer(u"missing"_s, u"llama"_s, u"missing.gguf"_s);
    const ModelOffer escaping = offer(u"escaping"_s, u"llama"_s, u"../chat.gguf"_s);
    // The file outside the folder really exists, so its absence cannot be what refuses the
    // escaping offer.
    test::sparseFile(models(u"../chat.gguf"_s), 5000);
    ModelLibrary &lib = makeLibrary();
    test::SignalLog changes(&lib, &ModelLibrary::changed);
    for (const ModelOffer &refused : {architect, purpose, missing, escaping}) {
        lib.select(refused);
        EXPECT_EQ(lib.selectedId(), std::nullopt) << refused.id.toStdString();
    }
    // A refused select() must leave no trace: no signal, no change in the settings and no warming.
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(settings->selectedId, std::nullopt);
    EXPECT_TRUE(host.warmed.isEmpty());
    EXPECT_FALSE(ModelLibrary::isArchitectOffer(missing));
    // The id alone marks this offer as an architect; no purpose is set on it.
    EXPECT_TRUE(ModelLibrary::isArchitectOffer(offer(u"mlx-qwen35-4b-4bit"_s, u"mlx"_s, u"x"_s)));
}

// selected() answers for the present moment: an installed offer disappears from it while marked as
// downloading and returns when the mark is lifted, without building the library again.
TEST_F(Selection, downloadingOfferIsNotSelectedUntilItEnds)
{
    const ModelOffer gguf = installedGguf(u"chat"_s);
    settings->selectedId = gguf.id;
    ModelLibrary &lib = makeLibrary();
    ASSERT_EQ(lib.selected(), gguf);
    ModelLibraryTest::markDownloading(lib, gguf.id);
    EXPECT_EQ(lib.selected(), std::nullopt);
    lib.select(gguf);
    EXPECT_TRUE(host.warmed.isEmpty());
    ModelLibraryTest::endDownload(lib, gguf.id);
    EXPECT_EQ(lib.selected(), gguf);
}

// A saved id is dropped at construction when it belongs to an architect, matches no offer, or
// matches an offer whose file is absent. The drop is written back to the settings and to the file.
TEST_F(Selection, constructionDropsASelectionThatCannotBeServed)
{
    const struct
    {
        const char *name;
        QString selected;
    } cases[] = {{"architect", u"qwen35-4b-q4"_s},
                 {"unknown", u"gone"_s},
                 {"uninstalled", u"bare"_s}};
    for (const auto &c : cases) {
        // The list is assigned afresh in each round, and the id set again below, because the
        // previous round added an offer and cleared the selection.
        settings->imported = {offer(u"bare"_s, u"llama"_s, u"bare.gguf"_s)};
        installedGguf(u"qwen35-4b-q4"_s);
        settings->selectedId = c.selected;
        // Stale values show that construction rewrites the binding even when nothing is selected:
        // the runtime falls back to llama and the adapter is emptied.
        LocalLlm::binding() = {u"mlx"_s, u"stale"_s, u"stale"_s};
        const ModelLibrary &lib = makeLibrary();
        EXPECT_EQ(lib.selectedId(), std::nullopt) << c.name;
        EXPECT_EQ(settings->selectedId, std::nullopt) << c.name;
        EXPECT_EQ(LocalLlm::binding().runtime, u"llama"_s) << c.name;
        EXPECT_EQ(LocalLlm::binding().adapter, QString()) << c.name;
        EXPECT_TRUE(savedSelection(Json(nullptr))) << c.name;
        // Without this, the null saved by one round would satisfy savedSelection() in the next
        // before anything new was written.
        QFile::remove(settings->file());
    }
}

// Remote mode keeps construction from binding only when there is a server address. Two spaces
// count as no address, so the first library still binds mlx.
TEST_F(Selection, constructionBindsUnlessARemoteServerIsSet)
{
    ModelOffer mlx = offer(u"mlx"_s, u"mlx"_s, u"mlx-folder"_s);
    test::sparseFile(models(u"mlx-folder/config.json"_s), 100);
    test::sparseFile(models(u"mlx-folder/model.safetensors"_s), 5000);
    settings->imported = {mlx};
    settings->selectedId = mlx.id;
    settings->inferenceMode = u"remote"_s;

    settings->remoteUrl = u"  "_s;
    makeLibrary();
    EXPECT_EQ(LocalLlm::binding().runtime, u"mlx"_s);

    // Emptied so that an empty runtime after the next construction proves the binding was left
    // alone. The selection itself survives, since a remote server does not make the local model
    // invalid.
    LocalLlm::binding() = {};
    settings->remoteUrl = u"http://127.0.0.1:1"_s;
    makeLibrary();
    EXPECT_EQ(LocalLlm::binding().runtime, QString());
    EXPECT_EQ(library->selectedId(), mlx.id);
    EXPECT_TRUE(host.warmed.isEmpty()); // construction warms nothing up
}

TEST_F(Selection, bindingByRuntime)
{
    ModelLibrary &lib = makeLibrary();
    // Takes the offer by value, so each row of the table gets its own changed copy.
    const auto with =
        [](ModelOffer made, std::optional<QString> adapter, std::optional<QString> projector) {
            made.adapterPath = std::move(adapter);
            made.mmprojFilename = std::move(projector);
            return made;
        };
    // The runtime decides which extras are kept. mlx takes the adapter, trimmed from "  /t/adapter
    // \n" to "/t/adapter", and no projector. llama takes the projector and no adapter; the
    // projector's file need not exist, but a blank name or one that climbs out gives an empty
    // path. The other two runtimes take neither, and no offer at all means plain llama.
    const struct
    {
        std::optional<ModelOffer> offer;
        RuntimeBinding bound;
    } cases[] = {
        {std::nullopt, {u"llama"_s, {}, {}}},
        {with(offer(u"a"_s, u"mlx"_s, u"m"_s), u"  /t/adapter \n"_s, u"p.gguf"_s),
         {u"mlx"_s, u"/t/adapter"_s, {}}},
        {with(offer(u"b"_s, u"llama"_s, u"m.gguf"_s), u"/t/adapter"_s, u" sub/missing.gguf "_s),
         {u"llama"_s, {}, models(u"sub/missing.gguf"_s)}},
        {with(offer(u"c"_s, u"llama"_s, u"m.gguf"_s), std::nullopt, u"../../proj.gguf"_s),
         {u"llama"_s, {}, {}}},
        {with(offer(u"d"_s, u"llama"_s, u"m.gguf"_s), std::nullopt, u"   "_s), {u"llama"_s, {}, {}}},
        {with(offer(u"e"_s, u"vedorud"_s, u"v"_s), u"/t/adapter"_s, u"p.gguf"_s),
         {u"vedorud"_s, {}, {}}},
        {with(offer(u"f"_s, u"kovrin"_s, u"k"_s), std::nullopt, u"p.gguf"_s), {u"kovrin"_s, {}, {}}},
    };
    for (const auto &c : cases) {
        // All three fields start stale, so a field that bindRuntime() failed to overwrite would
        // show up in the comparison.
        LocalLlm::binding() = {u"stale"_s, u"stale"_s, u"stale"_s};
        lib.bindRuntime(c.offer);
        const RuntimeBinding &bound = LocalLlm::binding();
        const std::string name = c.offer ? c.offer->id.toStdString() : "none";
        EXPECT_EQ(bound.runtime, c.bound.runtime) << name;
        EXPECT_EQ(bound.adapter, c.bound.adapter) << name;
        EXPECT_EQ(bound.mmproj, c.bound.mmproj) << name;
    }
}

TEST_F(Selection, rescanDropsASelectionWhoseFileIsGone)
{
    const ModelOffer gguf = installedGguf(u"chat"_s);
    settings->selectedId = gguf.id;
    ModelLibrary &lib = makeLibrary();
    ASSERT_EQ(lib.selectedId(), gguf.id);
    EXPECT_EQ(LocalLlm::binding().runtime, u"llama"_s);
    test::SignalLog changes(&lib, &ModelLibrary::changed);

    // With the file still in place, pruning must change nothing and send no signal.
    lib.pruneMissing();
    EXPECT_EQ(lib.selectedId(), gguf.id);
    EXPECT_EQ(changes.count(), 0);

    QFile::remove(models(u"chat.gguf"_s));
    // The same library notices the loss on a rescan, with one signal, and saves the cleared
    // selection.
    lib.rescan();
    EXPECT_EQ(lib.selectedId(), std::nullopt);
    EXPECT_EQ(settings->selectedId, std::nullopt);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(savedSelection(Json(nullptr)));
}

// Two offers share the id "twin". The catalogue's one is listed first but has no file, so the
// selection resolves to the imported one, which is installed.
TEST_F(Selection, catalogueComesFirstAndTheFirstInstalledOfTheIdIsSelected)
{
    ModelOffer listed = offer(u"twin"_s, u"llama"_s, u"catalog-twin.gguf"_s);
    listed.origin = u"catalog"_s;
    ModelOffer architect = offer(u"mlx-qwen35-4b-4bit"_s, u"mlx"_s, u"arch"_s);
    architect.origin = u"catalog"_s;
    QTemporaryDir assets;
    QFile asset(assets.filePath(u"catalog.json"_s));
    ASSERT_TRUE(asset.open(QIODevice::WriteOnly));
    asset.write(json::dump(Json::array({listed.toJson(), architect.toJson()})));
    // Closed before loading, so that the buffered bytes are on disk when the catalogue opens the
    // file by name.
    asset.close();
    test::runTask(Catalog::loadFrom(asset.fileName()));
    ASSERT_EQ(Catalog::all().size(), 2);

    const ModelOffer imported = installedGguf(u"twin"_s);
    settings->selectedId = u"twin"_s;
    ModelLibrary &lib = makeLibrary();
    const QList<ModelOffer> all = lib.offers();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0], listed);
    EXPECT_EQ(all[2], imported);
    // The architect, which sits between the two twins in offers(), is left out here while the
    // order of the rest is kept.
    EXPECT_EQ(lib.libraryOffers(), (QList<ModelOffer>{listed, imported}));
    EXPECT_EQ(lib.selected(), imported);
}

TEST(ModelLibraryIds, hubOfferIds)
{
    // Letters are lowered and each run of other characters becomes one dash, in the repository and
    // in the file name separately. The file loses its folders and its .gguf ending, and a blank
    // file adds nothing. For "o//m__" and "noext" the parts are "o-m-" and "noext", joined by a
    // dash into "hub-o-m--noext". A wholly Cyrillic part shrinks to a single dash, which gives
    // "hub----".
    const struct
    {
        const char *repo;
        const char *file;
        const char *id;
    } cases[] = {
        {"TheOwner/Tiny_Model-GGUF", "tiny.Q4_K_M.gguf", "hub-theowner-tiny-model-gguf-tiny-q4-k-m"},
        {"TheOwner/Tiny_Model-GGUF", "  ", "hub-theowner-tiny-model-gguf"},
        {"TheOwner/Tiny_Model-GGUF", "", "hub-theowner-tiny-model-gguf"},
        {"o/m", "sub/dir/Model-00001-of-00002.gguf", "hub-o-m-model-00001-of-00002"},
        {"o/m", "---.gguf", "hub-o-m--"},
        {"Влад/Модель", "файл.gguf", "hub----"},
        {"o//m__", "noext", "hub-o-m--noext"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ModelLibrary::hubOfferId(QString::fromUtf8(c.repo), QString::fromUtf8(c.file)),
                  QString::fromUtf8(c.id))
            << c.repo << " " << c.file;
    }
    EXPECT_EQ(ModelLibrary::hubOfferId(u"o/m"_s), u"hub-o-m"_s);
}

TEST(ModelLibraryIds, oneRussianLinePerFailure)
{
    const QString other = u"Не удалось получить файл. Проверьте сеть и место на диске."_s;
    // Model and format errors carry text fit for the user and pass through unchanged. Of the
    // transport faults only a network one gets its own line. A thrown int and a null exception_ptr
    // end in the general line too; the null matters because rethrowing it is undefined behaviour.
    const std::pair<std::exception_ptr, QString> cases[] = {
        {std::make_exception_ptr(LlmException(u"Сервер модели не ответил."_s)),
         u"Сервер модели не ответил."_s},
        {std::make_exception_ptr(TransportError(TransportFault::network, u"refused"_s)),
         u"Нет сети. Подключитесь и скачайте снова."_s},
        {std::make_exception_ptr(TransportError(TransportFault::timeout, u"late"_s)), other},
        {std::make_exception_ptr(TransportError(TransportFault::client, u"bad"_s, 500)), other},
        {std::make_exception_ptr(FormatError(u"Это не файл GGUF."_s)), u"Это не файл GGUF."_s},
        {std::make_exception_ptr(std::runtime_error("disk full")), other},
        {std::make_exception_ptr(42), other},
        {std::exception_ptr(), other},
    };
    for (const auto &[error, line] : cases) {
        EXPECT_EQ(ModelLibraryTest::message(error), line);
    }
}

} // namespace
} // namespace hv
