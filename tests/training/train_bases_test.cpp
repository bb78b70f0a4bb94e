/*
 * Checks which catalogue offers the studio accepts as training bases and which one it picks by
 * itself. Each test describes its offers, has withCatalog() write them to a file, load them into
 * the process-wide catalogue and build a library over them, then puts that library to the studio's
 * selection functions. Memory and disk figures are fixed in the set-up, so the answers do not
 * depend on the computer that runs the tests.
 */
#include "base/app_settings.h"
#include "base/catalog.h"
#include "library/loopback_hub.h"
#include "library/model_library.h"
#include "platform/memory_credential_store.h"
#include "training/train_studio.h"
#include "training_fixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// Decimal, for offer sizes and free disk; the machine's memory below is given in binary units.
constexpr qint64 gb = 1'000'000'000;

// The filename equals the id, so install() called with an offer's id puts weights exactly where
// the library looks for them.
ModelOffer offer(const QString &id,
                 const QString &name,
                 qint64 sizeBytes,
                 const QString &runtime = u"mlx"_s)
{
    ModelOffer made;
    made.id = id;
    made.name = name;
    made.runtime = runtime;
    made.filename = id;
    made.sizeBytes = sizeBytes;
    return made;
}

// A library over a catalogue of this test's own offers, on a machine with room for them.
class Bases : public test::TrainingFixture
{
protected:
    void SetUp() override
    {
        TrainingFixture::SetUp();
        HostMachine::setProbe(std::make_shared<test::MlxHostProbe>());
        HostMachine machine;
        // 64 GiB holds the ordinary offers of these tests but not the one that asks for 500 ГБ.
        machine.ramBytes = 64LL << 30;
        machine.freeDiskBytes = 1000 * gb;
        HostMachine::setCurrent(machine);
        settings = std::make_unique<AppSettings>(store, home.path() + u"/settings.json"_s);
        test::runTask(studio.load());
    }
    void TearDown() override
    {
        // The library was built over `*settings`, so it is destroyed before them.
        library.reset();
        settings.reset();
        Catalog::resetForTests();
        TrainingFixture::TearDown();
    }

    // Returns a reference that lasts only until the next call, because that call destroys the
    // library behind it. Tests that need several catalogues therefore finish with one before they
    // ask for another.
    ModelLibrary &withCatalog(const QList<ModelOffer> &offers)
    {
        Json rows = Json::array();
        for (const ModelOffer &row : offers) {
            rows.push_back(row.toJson());
        }
        const QString file = home.path() + u"/catalog.json"_s;
        test::writeFile(file, json::dump(rows));
        test::runTask(Catalog::loadFrom(file));
        library = std::make_unique<ModelLibrary>(*settings);
        return *library;
    }

    // MLX weights in the models folder, as the library's install test wants them.
    static void install(const QString &folder)
    {
        const QString dir = AppPaths::models() + u'/' + folder;
        test::writeFile(dir + u"/config.json"_s, R"({"model_type": "qwen2", "x": 1})");
        test::writeFile(dir + u"/model.safetensors"_s, QByteArray(4096, 'w'));
    }

    static QStringList ids(const QList<ModelOffer> &offers)
    {
        QStringList list;
        for (const ModelOffer &item : offers) {
            list.append(item.id);
        }
        return list;
    }

    test::LoopbackHub hub;
    MemoryCredentialStore store;
    // Declared before the library so that, even without TearDown(), members are destroyed in the
    // right order: library first, settings after.
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ModelLibrary> library;
    TrainStudio studio;
};

TEST_F(Bases, onlyPlainMlxModelsAreBasesInstalledOnesFirst)
{
    // The rejected offers each differ in one respect: this one by its purpose, `trained` by its
    // adapter path, "gguf" by its runtime. "mlx-qwen35-4b-4bit" differs from accepted offers only
    // in its id, its name and the filename derived from the id.
    ModelOffer architect = offer(u"helper"_s, u"Helper"_s, gb);
    architect.purpose = u"architect"_s;
    ModelOffer trained = offer(u"trained-cafe"_s, u"Cafe"_s, gb);
    trained.origin = u"imported"_s;
    trained.adapterPath = AppPaths::training() + u"/cafe/adapters"_s;
    settings->imported = {trained, offer(u"mine"_s, u"mine"_s, gb)};
    install(u"zeta"_s);
    ModelLibrary &models = withCatalog({offer(u"beta"_s, u"beta"_s, gb),
                                        offer(u"zeta"_s, u"Zeta"_s, gb),
                                        offer(u"alpha"_s, u"Alpha"_s, gb),
                                        offer(u"gguf"_s, u"Gguf"_s, gb, u"llama"_s),
                                        offer(u"mlx-qwen35-4b-4bit"_s, u"Architect"_s, gb),
                                        architect});
    // "zeta" leads because it is the one with weights on disk. The others follow alphabetically
    // although the catalogue lists beta before alpha, and the imported "mine" counts as a base
    // too.
    EXPECT_EQ(ids(TrainStudio::mlxBases(models)),
              (QStringList{u"zeta"_s, u"alpha"_s, u"beta"_s, u"mine"_s}));

    EXPECT_EQ(studio.currentBase(models), std::nullopt);
    // The id exists in the catalogue, but a base that mlxBases() would not list does not become
    // the current one.
    studio.setBase(u"gguf"_s);
    EXPECT_EQ(studio.currentBase(models), std::nullopt);
    studio.setBase(u"alpha"_s);
    EXPECT_EQ(studio.currentBase(models)->id, u"alpha"_s);
}

TEST_F(Bases, theBestBaseFitsTheMachineAndTheKindOfWork)
{
    // Its 3 GB would fit easily; the stated memory need of 500 ГБ is what rules it out on a 64 GiB
    // machine.
    ModelOffer tooLarge = offer(u"huge"_s, u"Huge"_s, 3 * gb);
    tooLarge.ram = u"500 ГБ"_s;
    // The two qwen coders have equal sizes, so only their ids and names can separate them. The
    // giant shares the "coder-3b" ending but weighs 25 GB.
    ModelLibrary &models = withCatalog({offer(u"qwen-coder-7b"_s, u"C7"_s, 5 * gb),
                                        offer(u"qwen-coder-3b"_s, u"C3"_s, 5 * gb),
                                        offer(u"uigen-7b"_s, u"UI"_s, 5 * gb),
                                        offer(u"giant-coder-3b"_s, u"Giant"_s, 25 * gb),
                                        tooLarge});
    // The example texts steer the choice: a request for a full HTML page favours the uigen model,
    // a Python script favours a coder.
    EXPECT_EQ(TrainStudio::pickBestBase(models, {u"Напиши полный файл `index.html`"_s})->id,
              u"uigen-7b"_s);
    EXPECT_EQ(TrainStudio::pickBestBase(models, {u"скрипт на python"_s})->id, u"qwen-coder-3b"_s);

    // Equal scores: the smaller one; a base that does not fit only when nothing else is left.
    ModelLibrary &twins = withCatalog(
        {offer(u"b"_s, u"B"_s, 6 * gb), offer(u"a"_s, u"A"_s, 5 * gb), tooLarge});
    EXPECT_EQ(TrainStudio::pickBestBase(twins, {})->id, u"a"_s);
    EXPECT_EQ(TrainStudio::pickBestBase(withCatalog({tooLarge}), {})->id, u"huge"_s);
    // An empty catalogue gives no base at all, so callers must check the result before they use
    // it.
    EXPECT_EQ(TrainStudio::pickBestBase(withCatalog({}), {}), std::nullopt);

    // Installed counts: an installed 7B coder beats a missing 3B one.
    install(u"qwen-coder-7b"_s);
    EXPECT_EQ(TrainStudio::pickBestBase(withCatalog({offer(u"qwen-coder-7b"_s, u"C7"_s, 5 * gb),
                                                     offer(u"qwen-coder-3b"_s, u"C3"_s, 5 * gb)}),
                                        {})
                  ->id,
              u"qwen-coder-7b"_s);
}

TEST_F(Bases, ensureReadyFillsOnlyWhatIsMissingAndSaves)
{
    ModelLibrary &models = withCatalog(
        {offer(u"qwen-coder-3b"_s, u"C3"_s, 2 * gb), offer(u"uigen-7b"_s, u"UI"_s, 5 * gb)});
    test::SignalLog log(&studio, &TrainStudio::changed);
    studio.ensureReady(models, u"  Кафе  "_s);
    EXPECT_EQ(studio.name(), u"Кафе"_s);
    EXPECT_EQ(studio.baseId(), u"qwen-coder-3b"_s);
    // Name and base were both filled in, yet listeners are told once.
    EXPECT_EQ(log.count(), 1);
    // The draft is written in the background, so the test polls the file instead of reading it
    // straight away.
    EXPECT_TRUE(test::spinUntil(
        [] { return test::readFile(TrainStudio::draftFile()).contains("qwen-coder-3b"); }));

    studio.setBase(u"uigen-7b"_s);
    // Both fields already hold usable values, so the new suggestion changes neither.
    studio.ensureReady(models, u"Другое"_s);
    EXPECT_EQ(studio.name(), u"Кафе"_s);
    EXPECT_EQ(studio.baseId(), u"uigen-7b"_s);

    // A base that is gone is replaced; with no bases at all the base is cleared.
    studio.setName(u"  "_s);
    studio.setBase(u"removed"_s);
    studio.ensureReady(models, u"   "_s);
    // A blank suggestion cannot replace a blank name; the field keeps its two spaces, while the
    // base, whose id is unknown to the library, is replaced in the same call.
    EXPECT_EQ(studio.name(), u"  "_s);
    EXPECT_EQ(studio.baseId(), u"qwen-coder-3b"_s);
    studio.ensureReady(withCatalog({}), std::nullopt);
    EXPECT_EQ(studio.baseId(), std::nullopt);
}

} // namespace
} // namespace hv
