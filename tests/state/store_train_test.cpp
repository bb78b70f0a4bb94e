#include "base/catalog.h"
#include "library/model_library.h"
#include "state/store_fixture.h"
#include "training/train_run_fixture.h"
#include "training/train_studio.h"

#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::runTask;
using test::spinUntil;
using test::TempProject;
using Fake = test::TrainRunFixture;

// A store whose catalogue holds one MLX base on disk, with the fake trainer as the MLX
// environment's python and the set-up double handed in through the store's options.
class StoreTrain : public test::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        HostMachine::setProbe(std::make_shared<test::MlxHostProbe>());
        Fake::setMemory(16);
        ModelOffer base;
        base.id = u"base-coder-3b"_s;
        base.name = u"Coder 3B"_s;
        base.shortName = u"Coder"_s;
        base.runtime = u"mlx"_s;
        base.filename = u"hub/base-coder-3b"_s;
        base.sizeBytes = 2'000'000'000;
        Fake::installBase(base.filename);
        const QString catalog = home.path() + u"/catalog.json"_s;
        test::writeFile(catalog, json::dump(Json::array({base.toJson()})));
        runTask(Catalog::loadFrom(catalog));
        Fake::installTrainer();
        tuneOptions = [this](Store::Options &options) { options.mlx = &mlx; };
    }
    void TearDown() override
    {
        if (store) {
            store->stop();
        }
        StoreFixture::TearDown();
        Catalog::resetForTests();
        HostMachine::resetForTests();
    }

    Store &ready(const TempProject &project)
    {
        Store &made = openStore(project);
        EXPECT_TRUE(spinUntil([&made] { return made.trainStudio().loaded(); }));
        TrainPeers peers = made.trainStudio().peers();
        peers.stopGrace = std::chrono::milliseconds(300);
        made.trainStudio().setPeers(peers);
        return made;
    }

    test::MlxDouble mlx;
};

TEST_F(StoreTrain, theTrainButtonTrainsTheGatheredExamplesIntoASelectableAgent)
{
    const TempProject project{{u"index.html"_s, "<html><body><h1>Кафе у моря</h1></body></html>"}};
    Store &s = ready(project);
    TrainStudio &studio = s.trainStudio();
    studio.setUserDraft(u"лендинг кафе"_s);
    studio.setAssistantDraft(u"<html><body>эталон</body></html>"_s);
    runTask(studio.addDraft());
    studio.setName(u"Cafe"_s);

    s.runTrain();
    EXPECT_TRUE(studio.busy());
    s.updateDraft(u"привет"_s);
    EXPECT_FALSE(s.canSubmit());
    ASSERT_TRUE(spinUntil([&studio] { return !studio.busy(); }));
    EXPECT_EQ(studio.error(), std::nullopt);
    EXPECT_EQ(Fake::trainerCalls().size(), 1);
    EXPECT_EQ(library->selectedId(), u"trained-cafe"_s);
    ASSERT_TRUE(library->selected().has_value());
    EXPECT_TRUE(library->selected()->isTrained());
    EXPECT_TRUE(s.canSubmit());
}

TEST_F(StoreTrain, theStopControlEndsATrainingRunAndItsTrainer)
{
    const TempProject project{{u"index.html"_s, "<html><body>Кафе</body></html>"}};
    Store &s = ready(project);
    TrainStudio &studio = s.trainStudio();
    Fake::behave(R"({"delay_ms": 20})");
    studio.setUserDraft(u"запрос"_s);
    studio.setAssistantDraft(u"ответ"_s);
    runTask(studio.addDraft());
    s.runTrain();
    ASSERT_TRUE(spinUntil([&studio] { return studio.log().contains(u"Шаг 10 из"_s); }));
    const qint64 trainer = Fake::pidIn(u"trainer.pid"_s);
    s.stop();
    EXPECT_FALSE(studio.busy());
    EXPECT_EQ(studio.status(), u"Обучение остановлено."_s);
    EXPECT_TRUE(spinUntil([trainer] { return !test::processRuns(trainer); }, 3000));
    EXPECT_TRUE(library->imported().isEmpty());
}

TEST_F(StoreTrain, eachTrainingSourceStartsARunOnlyWhenItAddedExamples)
{
    const TempProject project{{u"index.html"_s, "<html><body><h1>Привет</h1></body></html>\n"},
                              {u"app.js"_s, "console.log('hello, examples');\n"}};
    QTemporaryDir empty;
    QTemporaryDir folder;
    test::writeFile(folder.path() + u"/main.py"_s, "print('a script that is an example')\n");
    QTemporaryDir files;
    test::writeFile(files.path() + u"/helpers.v2.py"_s, "def add(a, b):\n    return a + b\n");
    struct Case
    {
        const char *name;
        std::function<QCoro::Task<void>(Store &)> action;
        QString agent;
        bool trains;
    };
    const QList<Case> cases{
        {"an empty folder",
         [&](Store &s) {
             picker.folder = empty.path();
             return s.addTrainFolderFromDisk();
         },
         QFileInfo(empty.path()).fileName(),
         false},
        {"a folder",
         [&](Store &s) {
             picker.folder = folder.path();
             return s.addTrainFolderFromDisk();
         },
         QFileInfo(folder.path()).fileName(),
         true},
        {"a file",
         [&](Store &s) {
             picker.files = {files.path() + u"/helpers.v2.py"_s};
             return s.addTrainFileFromDisk();
         },
         u"helpers.v2"_s,
         true},
        {"the open project",
         [&](Store &s) { return s.trainOpenProject(); },
         QFileInfo(project.root()).fileName(),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        QDir(AppPaths::training()).removeRecursively();
        QFile::remove(Fake::venvBin(u"trainer_calls.jsonl"_s));
        Store &s = ready(project);
        runTask(c.action(s));
        EXPECT_EQ(s.trainStudio().name(), c.agent);
        EXPECT_FALSE(s.trainStudio().busy());
        EXPECT_EQ(Fake::trainerCalls().size(), c.trains ? 1 : 0);
        if (c.trains) {
            EXPECT_EQ(s.trainStudio().error(), std::nullopt);
            EXPECT_EQ(library->selectedId(), u"trained-"_s + TrainStudio::slugFor(c.agent));
        }
    }
}

} // namespace
} // namespace hv
