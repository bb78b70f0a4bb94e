/*
 * Checks how trained agents are found on disk, selected in the studio and deleted. An agent can
 * come from a folder in the training folder, from an imported offer whose adapter path points at
 * one, or from both, which are then merged into one entry. Tests write the agent folders first and
 * build the library through libraryWith(). Selections and deletions are tasks, run to their end
 * before the studio's status, error and name and the disk are looked at.
 */
#include "base/app_settings.h"
#include "core/paths.h"
#include "library/model_library.h"
#include "platform/memory_credential_store.h"
#include "training/agent_folder.h"
#include "training/train_studio.h"
#include "training_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

QStringList names(const QList<TrainAgent> &agents)
{
    QStringList list;
    for (const TrainAgent &agent : agents) {
        list.append(agent.name);
    }
    return list;
}

// Records a failure for an unknown name but doesn't stop the test, which goes on with an empty
// agent.
TrainAgent named(const ModelLibrary &library, const QString &name)
{
    for (const TrainAgent &agent : TrainStudio::agentsOnDisk(library)) {
        if (agent.name == name) {
            return agent;
        }
    }
    ADD_FAILURE() << "no agent " << name.toStdString();
    return {};
}

ModelOffer trainedOffer(const QString &id, const QString &name, const QString &adapters)
{
    ModelOffer offer;
    offer.id = id;
    offer.name = name;
    offer.runtime = u"mlx"_s;
    offer.origin = u"imported"_s;
    offer.blurb = u"LoRA поверх Qwen Coder 3B"_s;
    offer.adapterPath = adapters;
    return offer;
}

class Agents : public test::TrainingFixture
{
protected:
    void SetUp() override
    {
        TrainingFixture::SetUp();
        settings = std::make_unique<AppSettings>(store, home.path() + u"/settings.json"_s);
        test::runTask(studio.load());
    }
    void TearDown() override
    {
        library.reset();
        settings.reset();
        TrainingFixture::TearDown();
    }

    // Call once per test: a second call destroys the library that the earlier reference points to.
    // The offers go into the settings before the library is built on them.
    ModelLibrary &libraryWith(const QList<ModelOffer> &imported = {})
    {
        settings->imported = imported;
        library = std::make_unique<ModelLibrary>(*settings);
        return *library;
    }

    // Empty meta writes no meta.json at all, which differs from a file with bad content. The
    // weights file holds plain text, as these tests need only its presence.
    static void agentFolder(const QString &slug, const QByteArray &meta, bool adapter = false)
    {
        const QString dir = training(slug);
        QDir().mkpath(dir);
        if (!meta.isEmpty()) {
            test::writeFile(dir + u"/meta.json"_s, meta);
        }
        if (adapter) {
            test::writeFile(dir + u"/adapters/adapters.safetensors"_s, "weights");
        }
    }

    MemoryCredentialStore store;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ModelLibrary> library;
    TrainStudio studio;
};

TEST_F(Agents, listsFoldersAndTrainedOffersOncePerFolderByName)
{
    agentFolder(u"cafe"_s, R"({"name": "Кафе", "baseId": "mlx-a", "baseName": "A"})", true);
    // Training data alone doesn't make an agent: old has neither meta.json nor an adapter and is
    // left out.
    agentFolder(u"old"_s, {});
    test::writeFile(training(u"old/data/train.jsonl"_s), "{}\n");
    // A blank name falls back on the folder's, so this one is listed as x.
    agentFolder(u"x"_s, R"({"name": "  "})");
    agentFolder(u"beta"_s, R"({"name": "beta", "baseId": "b"})");
    agentFolder(u"gamma"_s, {}, true);
    // A folder with this leading underscore is skipped even with a good meta.json, while broken,
    // whose meta.json can't be parsed, is still listed under its folder name.
    agentFolder(u"_draft-ish"_s, R"({"name": "hidden"})");
    agentFolder(u"broken"_s, "{not json");
    // The offer's adapters lie in cafe, so folder and offer are one agent, and the offer's name
    // wins over the one in meta.json.
    const ModelLibrary &lib = libraryWith(
        {trainedOffer(u"trained-cafe"_s, u"Alpha Кафе"_s, training(u"cafe/adapters"_s))});

    const QList<TrainAgent> agents = TrainStudio::agentsOnDisk(lib);
    EXPECT_EQ(names(agents),
              (QStringList{u"Alpha Кафе"_s, u"beta"_s, u"broken"_s, u"gamma"_s, u"x"_s}));

    const TrainAgent &cafe = agents.at(0);
    ASSERT_TRUE(cafe.offer.has_value());
    // The offer's blurb gives the base name, and the base id in meta.json is not taken over.
    EXPECT_EQ(cafe.baseName, u"LoRA поверх Qwen Coder 3B"_s);
    EXPECT_EQ(cafe.baseId, std::nullopt);
    EXPECT_TRUE(cafe.hasAdapter);
    EXPECT_TRUE(samePath(cafe.dir, training(u"cafe"_s)));

    EXPECT_EQ(agents.at(1).baseId, u"b"_s);
    EXPECT_FALSE(agents.at(1).hasAdapter);
    EXPECT_EQ(agents.at(2).baseId, std::nullopt);
    EXPECT_TRUE(agents.at(3).hasAdapter);
}

TEST_F(Agents, currentAgentIsFoundByNameThenByTheNamesFolder)
{
    const QString slug = TrainStudio::slugFor(u"Кафе"_s);
    ASSERT_TRUE(slug.startsWith(u"model-"_s));
    // The stored name differs from the one set below by a capital and still matches.
    agentFolder(slug, R"({"name": "кафе"})");
    agentFolder(u"shop"_s, R"({"name": "Shop"})");
    // The folder of "Cafe" holds another agent: it is not the one "Cafe" stands for.
    agentFolder(u"cafe"_s, R"({"name": "Кафе cafe"})", true);
    const ModelLibrary &lib = libraryWith();

    EXPECT_EQ(studio.currentAgent(lib), std::nullopt);
    studio.setName(u"  Shop "_s);
    ASSERT_TRUE(studio.currentAgent(lib));
    EXPECT_EQ(studio.currentAgent(lib)->name, u"Shop"_s);
    studio.setName(u"Кафе"_s);
    ASSERT_TRUE(studio.currentAgent(lib));
    EXPECT_EQ(studio.currentAgent(lib)->name, u"кафе"_s);
    studio.setName(u"Cafe"_s);
    EXPECT_EQ(studio.currentAgent(lib), std::nullopt);
    studio.setName(u"Никто"_s);
    EXPECT_EQ(studio.currentAgent(lib), std::nullopt);
}

TEST_F(Agents, selectingAnAgentLoadsItsPreparationAndKeepsTheRest)
{
    // meta.json lists css and tree.json lists img, so the check below can show which is used. The
    // spaces around cue and sourceRoot must be trimmed.
    const QByteArray meta = R"({"name": "Кафе", "baseId": "mlx-a", "baseName": "A",
        "cue": "  сайт кафе ", "sourceRoot": " /src/cafe ", "dirs": ["css"], "files": ["index.html"]})";
    agentFolder(u"cafe"_s, meta, true);
    // Four lines, of which two hold examples: the blank one and the broken one are skipped.
    test::writeFile(
        training(u"cafe/data/train.jsonl"_s),
        R"({"messages":[{"role":"system","content":"S"},{"role":"user","content":"q1"},{"role":"assistant","content":"a1"}]})"
        "\n\n{broken\n"
        R"({"messages":[{"role":"user","content":"q2"},{"role":"assistant","content":"a2"}]})"
        "\n");
    test::writeFile(training(u"cafe/tree.json"_s), R"({"dirs": ["img"], "files": ["img/a.png"]})");
    const ModelLibrary &lib = libraryWith();
    studio.setSystemDraft(u"роль"_s);
    studio.setAssistantDraft(u"ответ"_s);
    const TrainAgent agent = TrainStudio::agentsOnDisk(lib).at(0);

    test::runTask(studio.selectAgent(agent));

    EXPECT_EQ(studio.name(), u"Кафе"_s);
    EXPECT_EQ(studio.baseId(), u"mlx-a"_s);
    EXPECT_EQ(studio.userDraft(), u"сайт кафе"_s);
    EXPECT_EQ(studio.sourceRoot(), u"/src/cafe"_s);
    EXPECT_EQ(studio.assetFolders(), QStringList{u"/src/cafe"_s});
    EXPECT_EQ(studio.layout().dirs, QStringList{u"img"_s}) << "tree.json wins over meta.json";
    ASSERT_EQ(studio.examples().size(), 2);
    // Ids count the kept examples, not the lines: the second example is on the fourth line but
    // ends in -1.
    EXPECT_TRUE(studio.examples().at(0).id.endsWith(u"-0"_s));
    EXPECT_TRUE(studio.examples().at(1).id.endsWith(u"-1"_s));
    EXPECT_EQ(studio.examples().at(0).system, u"S"_s);
    EXPECT_EQ(studio.examples().at(1).user, u"q2"_s);
    // Only the user draft is replaced, by the cue; the other two stay as typed.
    EXPECT_EQ(studio.systemDraft(), u"роль"_s);
    EXPECT_EQ(studio.assistantDraft(), u"ответ"_s);
    // The status speaks of continuing the adapter because this folder has one.
    EXPECT_EQ(studio.status(), u"Агент «Кафе» — следующий прогон продолжит адаптер."_s);
    EXPECT_EQ(studio.error(), std::nullopt);
    // Selecting also saves the draft, so the choice is on disk when the task ends.
    EXPECT_TRUE(test::readFile(TrainStudio::draftFile()).contains("\"name\": \"Кафе\""));
}

TEST_F(Agents, selectingAnAgentWithoutDataKeepsTheExamples)
{
    agentFolder(u"bare"_s, R"({"name": "Bare", "baseId": ""})");
    const ModelLibrary &lib = libraryWith();
    TrainStudioTest::setExamples(studio, {TrainExample{u"1"_s, u"q"_s, u"a"_s, {}}});
    studio.setBase(u"mine"_s);

    test::runTask(studio.selectAgent(TrainStudio::agentsOnDisk(lib).at(0)));

    EXPECT_EQ(studio.examples().size(), 1);
    EXPECT_EQ(studio.baseId(), u"mine"_s) << "a blank base leaves the studio's";
    EXPECT_EQ(studio.status(), u"Агент «Bare»."_s);

    // Starting a new agent clears the name but keeps the examples.
    test::runTask(studio.selectNewAgent());
    EXPECT_EQ(studio.name(), QString());
    EXPECT_EQ(studio.status(), u"Новый агент. Дайте имя и прогоните LoRA."_s);
    EXPECT_EQ(studio.examples().size(), 1);
}

TEST_F(Agents, deletingAnAgentRemovesItsFolderAndOfferAndClearsItsName)
{
    agentFolder(u"cafe"_s, R"({"name": "Кафе"})", true);
    agentFolder(u"shop"_s, R"({"name": "Shop"})");
    ModelLibrary &lib = libraryWith(
        {trainedOffer(u"trained-cafe"_s, u"Кафе"_s, training(u"cafe/adapters"_s))});
    studio.setName(u"Кафе"_s);

    test::runTask(studio.deleteAgent(lib, named(lib, u"Кафе"_s)));
    // A deletion has to clear three places: the folder, the offer in the library and the name in
    // the studio. If the offer stayed, the agent would still be listed.
    EXPECT_FALSE(QFileInfo::exists(training(u"cafe"_s)));
    EXPECT_TRUE(lib.imported().isEmpty());
    EXPECT_EQ(studio.name(), QString());
    EXPECT_EQ(studio.status(), u"Агент «Кафе» удалён с диска."_s);
    EXPECT_EQ(studio.error(), std::nullopt);
    EXPECT_EQ(names(TrainStudio::agentsOnDisk(lib)), QStringList{u"Shop"_s});

    // The studio's name is no longer that of the agent being deleted, so it must be left alone.
    studio.setName(u"Другой"_s);
    test::runTask(studio.deleteAgent(lib, TrainStudio::agentsOnDisk(lib).at(0)));
    EXPECT_EQ(studio.name(), u"Другой"_s);
    EXPECT_TRUE(TrainStudio::agentsOnDisk(lib).isEmpty());
}

TEST_F(Agents, anAgentWhoseFolderIsGoneCanBeDeletedAndItsRecordGoes)
{
    // Only shop has a folder. The offers of Кафе and Старый point to folders that don't exist, one
    // inside the training folder and one outside.
    agentFolder(u"shop"_s, R"({"name": "Shop"})", true);
    const QString elsewhere = home.path() + u"/moved/cafe"_s;
    ModelLibrary &lib = libraryWith(
        {trainedOffer(u"trained-cafe"_s, u"Кафе"_s, training(u"cafe/adapters"_s)),
         trainedOffer(u"trained-old"_s, u"Старый"_s, elsewhere + u"/adapters"_s),
         trainedOffer(u"trained-shop"_s, u"Shop"_s, training(u"shop/adapters"_s))});
    for (const QString &name : {u"Кафе"_s, u"Старый"_s}) {
        SCOPED_TRACE(name.toStdString());
        studio.setName(name);
        // With no folder there is nothing to remove from disk, so even a path outside is no reason
        // to refuse; only the offer goes.
        test::runTask(studio.deleteAgent(lib, named(lib, name)));
        EXPECT_EQ(studio.error(), std::nullopt);
        EXPECT_EQ(studio.status(), u"Агент «"_s + name + u"» удалён с диска."_s);
        EXPECT_EQ(studio.name(), QString());
    }
    EXPECT_EQ(names(TrainStudio::agentsOnDisk(lib)), QStringList{u"Shop"_s});
    ASSERT_EQ(lib.imported().size(), 1);
    EXPECT_EQ(lib.imported().at(0).id, u"trained-shop"_s);
    EXPECT_TRUE(QFileInfo(training(u"shop/adapters/adapters.safetensors"_s)).isFile());
}

TEST_F(Agents, deletingWhileBusyDoesNothing)
{
    agentFolder(u"cafe"_s, R"({"name": "Кафе"})");
    ModelLibrary &lib = libraryWith();
    TrainStudioTest::setBusy(studio, true);
    // The request is dropped without a status message, and the folder stays.
    test::runTask(studio.deleteAgent(lib, TrainStudio::agentsOnDisk(lib).at(0)));
    EXPECT_TRUE(QFileInfo(training(u"cafe"_s)).isDir());
    EXPECT_EQ(studio.status(), std::nullopt);
}

// An agent's folder comes from the settings (a trained offer's adapter path) or from a link in
// the training folder: neither may make the studio delete a folder of the user's.
TEST_F(Agents, refusesToDeleteAFolderOutsideTheTrainingFolder)
{
    const QString outside = home.path() + u"/work/project"_s;
    test::writeFile(outside + u"/adapters/adapters.safetensors"_s, "weights");
    test::writeFile(outside + u"/keep.txt"_s, "mine");
    // An agent's folder must lie directly in the training folder; this one is a level too deep,
    // though it has a readable meta.json.
    const QString nested = training(u"cafe/inner"_s);
    test::writeFile(nested + u"/meta.json"_s, R"({"name": "Inner"})");
    QDir().mkpath(training());
    // The link lies directly in the training folder while its target doesn't, so the text of the
    // path alone can't decide.
    ASSERT_TRUE(QFile::link(outside, training(u"linked"_s)));
    ModelLibrary &lib = libraryWith(
        {trainedOffer(u"trained-out"_s, u"Чужой"_s, outside + u"/adapters"_s)});

    struct Case
    {
        QString dir;
        std::optional<ModelOffer> offer;
    };
    // The training folder itself is refused as well, since deleting it would take every agent with
    // it. cafe/../../x starts inside, but steps out of cafe, then out of the training folder, and
    // ends beside it.
    const QList<Case> cases{
        {outside, lib.imported().at(0)},
        {training(u"linked"_s), std::nullopt},
        {nested, std::nullopt},
        {training(), std::nullopt},
        {training(u"_draft.json"_s), std::nullopt},
        {training(u"cafe/../../x"_s), std::nullopt},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.dir.toStdString());
        TrainAgent agent;
        agent.name = u"Чужой"_s;
        agent.dir = item.dir;
        agent.offer = item.offer;
        // The name matches the agent's, so a completed deletion would clear it; a refusal has to
        // keep it.
        studio.setName(u"Чужой"_s);
        test::runTask(studio.deleteAgent(lib, agent));
        EXPECT_EQ(studio.error(),
                  u"Агента «Чужой» нельзя удалить: его папка лежит не в папке обучения HALVETOR."_s);
        EXPECT_EQ(studio.status(), std::nullopt);
        EXPECT_EQ(studio.name(), u"Чужой"_s);
    }
    EXPECT_EQ(test::readFile(outside + u"/keep.txt"_s), "mine");
    EXPECT_TRUE(QFileInfo(nested + u"/meta.json"_s).isFile());
    EXPECT_EQ(lib.imported().size(), 1);
}

TEST_F(Agents, aDeletionThatLeavesTheFolderIsReportedAsAFailure)
{
    agentFolder(u"cafe"_s, R"({"name": "Кафе"})", true);
    const QString stuck = training(u"cafe/adapters/adapters.safetensors"_s);
    // An immutable file can't be deleted even by root, which makes the deletion fail for real.
    // Setting the flag needs the rights and a file system that supports it, so the test is skipped
    // where chattr fails or can't be started.
    if (QProcess::execute(u"chattr"_s, {u"+i"_s, stuck}) != 0) {
        GTEST_SKIP() << "no immutable files on this file system";
    }
    ModelLibrary &lib = libraryWith(
        {trainedOffer(u"trained-cafe"_s, u"Кафе"_s, training(u"cafe/adapters"_s))});
    studio.setName(u"Кафе"_s);

    test::runTask(studio.deleteAgent(lib, TrainStudio::agentsOnDisk(lib).at(0)));
    // Lifted before the checks: a failed ASSERT leaves the test at once, and the temporary home
    // couldn't be removed with the file still locked.
    QProcess::execute(u"chattr"_s, {u"-i"_s, stuck});

    EXPECT_TRUE(QFileInfo(stuck).isFile());
    EXPECT_EQ(studio.status(), std::nullopt);
    ASSERT_TRUE(studio.error().has_value());
    EXPECT_TRUE(studio.error()->startsWith(u"Не удалось удалить агента"_s))
        << studio.error()->toStdString();
    // The name is cleared only when the deletion worked.
    EXPECT_EQ(studio.name(), u"Кафе"_s);
}

} // namespace
} // namespace hv
