#include "library/model_copy.h"
#include "library/model_library.h"
#include "library_peers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

using test::runTask;
using test::writeFile;

class Deletion : public test::EngineFixture
{
protected:
    // An MLX base model folder in the hub folder, listed among the imported offers.
    ModelOffer installedMlx(const QString &name)
    {
        ModelOffer made = offer(u"imported-"_s + name.toLower(), u"mlx"_s, u"hub/"_s + name);
        writeFile(models(made.filename) + u"/config.json"_s, QByteArray(64, '{'));
        test::sparseFile(models(made.filename) + u"/model.safetensors"_s, 4000, "weights");
        settings->imported.append(made);
        return made;
    }

    // A trained agent on `base` whose adapter lies in `<folder>/adapters`.
    static ModelOffer agent(const QString &id, const ModelOffer &base, const QString &folder)
    {
        ModelOffer made = offer(id, u"mlx"_s, base.filename);
        made.adapterPath = u"  "_s + folder + u"/adapters "_s;
        test::sparseFile(folder + u"/adapters/adapters.safetensors"_s, 2000, "lora");
        return made;
    }
};

TEST_F(Deletion, deletingTheSelectedModelStopsTheEngineAndPassesTheSelectionOn)
{
    const ModelOffer first = installedGguf(u"first"_s);
    const ModelOffer second = installedGguf(u"second"_s);
    settings->selectedId = first.id;
    ModelLibrary &lib = makeLibrary();
    test::SignalLog changes(&lib, &ModelLibrary::changed);

    runTask(lib.delete_(first));

    EXPECT_FALSE(ModelCopy::existsOnDisk(models(first.filename)));
    EXPECT_EQ(lib.imported(), QList<ModelOffer>{second});
    EXPECT_EQ(settings->imported, QList<ModelOffer>{second});
    EXPECT_EQ(host.shutdowns, 1);
    EXPECT_EQ(lib.selectedId(), second.id);
    EXPECT_EQ(savedFile()["selectedId"], "second");
    EXPECT_TRUE(
        test::spinUntil([&] { return host.warmed == QStringList{models(second.filename)}; }));
    EXPECT_FALSE(lib.isRemoving(first.id));
    EXPECT_FALSE(lib.errors().contains(first.id));
    EXPECT_EQ(changes.count(), 2);

    // The last installed model leaves nothing selected.
    runTask(lib.delete_(second));
    EXPECT_TRUE(lib.imported().isEmpty());
    EXPECT_EQ(lib.selectedId(), std::nullopt);
    EXPECT_EQ(settings->selectedId, std::nullopt);
}

TEST_F(Deletion, theEngineStopsOnlyForTheSelectedOrServedModel)
{
    const ModelOffer selected = installedGguf(u"selected"_s);
    const ModelOffer served = installedGguf(u"served"_s);
    const ModelOffer idle = installedGguf(u"idle"_s);
    settings->selectedId = selected.id;
    ModelLibrary &lib = makeLibrary();
    host.served = models(served.filename);

    runTask(lib.delete_(idle));
    EXPECT_EQ(host.shutdowns, 0);
    runTask(lib.delete_(served));
    EXPECT_EQ(host.shutdowns, 1);
    EXPECT_EQ(lib.selectedId(), selected.id);
}

TEST_F(Deletion, aCatalogueOfferStaysListedAsNotInstalled)
{
    const QString catalog = home.path() + u"/catalog.json"_s;
    writeFile(catalog,
              R"([{"id":"cat-chat","name":"Cat","runtime":"llama","filename":"cat.gguf"}])");
    runTask(Catalog::loadFrom(catalog));
    test::sparseFile(models(u"cat.gguf"_s), 5000);
    ModelLibrary &lib = makeLibrary();
    const ModelOffer listed = Catalog::all().front();
    ASSERT_TRUE(lib.isInstalled(listed));

    runTask(lib.delete_(listed));

    EXPECT_FALSE(QFileInfo::exists(models(u"cat.gguf"_s)));
    EXPECT_EQ(lib.offers(), QList<ModelOffer>{listed});
    EXPECT_FALSE(lib.isInstalled(listed));
}

TEST_F(Deletion, whatMayNotBeDeletedOnlyShowsWhy)
{
    const ModelOffer architect = installedGguf(u"qwen35-4b-q4"_s);
    ModelLibrary &lib = makeLibrary();
    test::SignalLog changes(&lib, &ModelLibrary::changed);

    runTask(lib.delete_(architect));

    EXPECT_EQ(lib.errors().value(architect.id),
              u"Архитектор вшит в HALVETOR, его нельзя удалить."_s);
    EXPECT_TRUE(QFileInfo::exists(models(architect.filename)));
    EXPECT_EQ(lib.imported().size(), 1);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(host.shutdowns, 0);
}

TEST_F(Deletion, aModelInsideTheResourcesIsKept)
{
    // An installed program whose models folder is set to the models it ships with.
    const QString prefix = home.path() + u"/prefix"_s;
    QDir().mkpath(prefix + u"/bin"_s);
    QDir().mkpath(prefix + u"/share/halvetor/Models"_s);
    AppPaths::setExecutableDir(prefix + u"/bin"_s);
    runTask(AppPaths::applyModelsDir(prefix + u"/share/halvetor/Models"_s));
    const ModelOffer shipped = installedGguf(u"shipped"_s);
    ModelLibrary &lib = makeLibrary();

    runTask(lib.delete_(shipped));

    EXPECT_EQ(lib.errors().value(shipped.id), u"Эту модель нельзя удалить: она вшита в HALVETOR."_s);
    EXPECT_TRUE(QFileInfo::exists(models(shipped.filename)));
    EXPECT_EQ(lib.imported().size(), 1);
}

TEST_F(Deletion, removesALinkButNeverWhatItPointsTo)
{
    const QString mine = home.path() + u"/my-models/keep.gguf"_s;
    test::sparseFile(mine, 5000);
    const ModelOffer linked = offer(u"linked"_s, u"llama"_s, u"linked.gguf"_s);
    ASSERT_TRUE(QFile::link(mine, models(linked.filename)));
    settings->imported.append(linked);
    ModelLibrary &lib = makeLibrary();

    runTask(lib.delete_(linked));

    EXPECT_FALSE(ModelCopy::existsOnDisk(models(linked.filename)));
    EXPECT_EQ(QFileInfo(mine).size(), 5000);
    EXPECT_TRUE(lib.imported().isEmpty());
}

TEST_F(Deletion, aSplitFileGoesWithAllItsPartsAndItsProjector)
{
    ModelOffer split = offer(u"big"_s, u"llama"_s, u"big-00001-of-00003.gguf"_s, 9000);
    split.mmprojFilename = u"big-mmproj.gguf"_s;
    for (const QString &name : {u"big-00001-of-00003.gguf"_s,
                                u"big-00002-of-00003.gguf"_s,
                                u"BIG-00003-OF-00003.GGUF"_s,
                                u"big-mmproj.gguf"_s,
                                u"big-00001-of-00002.gguf"_s,
                                u"other.gguf"_s}) {
        test::sparseFile(models(name), 3000);
    }
    settings->imported.append(split);
    ModelLibrary &lib = makeLibrary();

    runTask(lib.delete_(split));

    EXPECT_EQ(QDir(models()).entryList(QDir::Files, QDir::Name),
              (QStringList{u"big-00001-of-00002.gguf"_s, u"other.gguf"_s}));
    EXPECT_TRUE(lib.imported().isEmpty());
}

TEST_F(Deletion, aSecondDeletionOfTheSameIdMeanwhileDoesNothing)
{
    const ModelOffer slow = installedGguf(u"slow"_s);
    settings->selectedId = slow.id;
    ModelLibrary &lib = makeLibrary();
    host.stopTime = 300ms;

    QCoro::Task<void> first = lib.delete_(slow);
    EXPECT_TRUE(lib.isRemoving(slow.id));
    runTask(lib.delete_(slow));
    EXPECT_EQ(host.shutdowns, 1);
    EXPECT_TRUE(lib.isRemoving(slow.id));
    runTask(std::move(first));

    EXPECT_FALSE(lib.isRemoving(slow.id));
    EXPECT_EQ(host.shutdowns, 1);
    EXPECT_TRUE(lib.imported().isEmpty());
}

class TrainedAgents : public Deletion
{};

TEST_F(TrainedAgents, anAgentOfTheTrainingFolderGoesWithItsFolderAndEveryOfferUsingIt)
{
    const ModelOffer base = installedMlx(u"Base"_s);
    const QString folder = AppPaths::training() + u"/helper"_s;
    const ModelOffer trained = agent(u"agent-helper"_s, base, folder);
    ModelOffer sameFolder = trained;
    sameFolder.id = u"agent-helper-old"_s;
    const ModelOffer other = agent(u"agent-other"_s, base, AppPaths::training() + u"/other"_s);
    settings->imported += QList<ModelOffer>{trained, sameFolder, other};
    settings->selectedId = trained.id;
    ModelLibrary &lib = makeLibrary();
    ASSERT_EQ(LocalLlm::binding().adapter, folder + u"/adapters"_s);
    test::SignalLog changes(&lib, &ModelLibrary::changed);

    runTask(lib.delete_(trained));

    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(AppPaths::training() + u"/other/adapters/adapters.safetensors"_s));
    EXPECT_TRUE(QFileInfo::exists(models(base.filename) + u"/model.safetensors"_s));
    EXPECT_EQ(lib.imported(), (QList<ModelOffer>{base, other}));
    EXPECT_EQ(settings->imported, lib.imported());
    // Nothing takes the agent's place, though the base model is installed.
    EXPECT_EQ(lib.selectedId(), std::nullopt);
    EXPECT_TRUE(savedFile()["selectedId"].is_null());
    EXPECT_EQ(savedFile()["imported"].size(), 2U);
    EXPECT_EQ(host.shutdowns, 1);
    EXPECT_EQ(LocalLlm::binding().adapter, QString());
    EXPECT_FALSE(lib.isRemoving(trained.id));
    EXPECT_FALSE(lib.errors().contains(trained.id));
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(TrainedAgents, anAgentFolderOutsideTheTrainingFolderKeepsItsFiles)
{
    const ModelOffer base = installedMlx(u"Base"_s);
    struct Case
    {
        const char *what;
        QString folder;
    };
    const QList<Case> cases{
        {"the user's folder", home.path() + u"/Documents"_s},
        {"the training folder itself", AppPaths::training()},
        {"a way out of the training folder", AppPaths::training() + u"/../Chats"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ModelOffer trained = agent(u"agent"_s, base, c.folder);
        writeFile(c.folder + u"/thesis.txt"_s, "years of work");
        settings->imported = {base, trained};
        ModelLibrary &lib = makeLibrary();

        runTask(lib.delete_(trained));

        EXPECT_TRUE(QFileInfo::exists(c.folder + u"/thesis.txt"_s));
        EXPECT_TRUE(QFileInfo::exists(c.folder + u"/adapters/adapters.safetensors"_s));
        EXPECT_EQ(lib.imported(), QList<ModelOffer>{base});
        EXPECT_FALSE(lib.errors().contains(trained.id));
    }
}

TEST_F(TrainedAgents, aLinkInTheTrainingFolderToElsewhereKeepsItsTarget)
{
    const ModelOffer base = installedMlx(u"Base"_s);
    const QString elsewhere = home.path() + u"/elsewhere"_s;
    const ModelOffer trained = agent(u"agent"_s, base, elsewhere);
    ASSERT_TRUE(QFile::link(elsewhere, AppPaths::training() + u"/linked"_s));
    ModelOffer viaLink = trained;
    viaLink.adapterPath = AppPaths::training() + u"/linked/adapters"_s;
    settings->imported = {base, viaLink};
    ModelLibrary &lib = makeLibrary();

    runTask(lib.delete_(viaLink));

    EXPECT_TRUE(QFileInfo::exists(elsewhere + u"/adapters/adapters.safetensors"_s));
    EXPECT_EQ(lib.imported(), QList<ModelOffer>{base});
}

TEST_F(TrainedAgents, aRegisteredAgentIsSelectableAtOnceThoughProbedBefore)
{
    const ModelOffer base = installedMlx(u"Base"_s);
    const QString folder = AppPaths::training() + u"/fresh"_s;
    ModelOffer trained = offer(u"agent-fresh"_s, u"mlx"_s, base.filename);
    trained.adapterPath = folder + u"/adapters"_s;
    ModelLibrary &lib = makeLibrary();
    // The training pane asked before the run wrote the adapter.
    ASSERT_FALSE(lib.isInstalled(trained));
    test::sparseFile(folder + u"/adapters/adapters.safetensors"_s, 2000, "lora");
    test::SignalLog changes(&lib, &ModelLibrary::changed);

    lib.registerTrained(trained);

    EXPECT_EQ(lib.selectedId(), trained.id);
    EXPECT_EQ(lib.selected(), trained);
    EXPECT_EQ(settings->imported.back(), trained);
    EXPECT_EQ(LocalLlm::binding().adapter, folder + u"/adapters"_s);
    EXPECT_EQ(changes.count(), 1);

    // Registering it again replaces the offer instead of listing it twice.
    trained.name = u"Fresh, retrained"_s;
    lib.registerTrained(trained);
    EXPECT_EQ(lib.imported(), (QList<ModelOffer>{base, trained}));
}

TEST_F(TrainedAgents, anAgentWithoutItsFilesIsListedButNotSelected)
{
    const ModelOffer base = installedMlx(u"Base"_s);
    ModelOffer trained = offer(u"agent-ghost"_s, u"mlx"_s, base.filename);
    trained.adapterPath = AppPaths::training() + u"/ghost/adapters"_s;
    ModelLibrary &lib = makeLibrary();
    test::SignalLog changes(&lib, &ModelLibrary::changed);

    lib.registerTrained(trained);

    EXPECT_EQ(lib.imported().back(), trained);
    EXPECT_EQ(lib.selectedId(), std::nullopt);
    EXPECT_EQ(changes.count(), 1);
}

} // namespace
} // namespace hv
