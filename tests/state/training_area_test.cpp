/*
 * Exercises the training part on disk in two settings: alone over a workspace and a model library,
 * and inside a whole store, with a fake trainer and an MLX double standing by. Each test opens a
 * temporary project through its fixture's `ready()`, which waits for the studio to load its draft,
 * then acts on the part and checks the studio, the library and the files. Work finishes on the
 * event loop, so the tests spin it or run a task to its end. Teardown stops or drops the object
 * under test before the base fixture goes.
 */
#include "state/training_area.h"

#include "base/catalog.h"
#include "library/model_library.h"
#include "state/store_fixture.h"
#include "training/agent_folder.h"
#include "training/train_run_fixture.h"
#include "training/train_studio.h"

#include <QTemporaryDir>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::runTask;
using test::SignalLog;
using test::spinUntil;
using test::TempProject;
using Fake = test::TrainRunFixture;

// A data folder whose catalogue holds one MLX base on disk, with the fake trainer as the MLX
// environment's python and the set-up double handed to whoever trains.
class TrainingOnDisk : public test::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        HostMachine::setProbe(std::make_shared<test::MlxHostProbe>());
        Fake::setMemory(16);
        Fake::installMlxBase(home.path() + u"/catalog.json"_s);
        Fake::installTrainer();
    }
    // The resets come last, so whatever the base takes down still finds the catalogue and the
    // probe it was made with; without them both would carry over into the next test of the
    // process.
    void TearDown() override
    {
        StoreFixture::TearDown();
        Catalog::resetForTests();
        HostMachine::resetForTests();
    }

    // Lent by address to the area or the store, so it must outlive both; as a fixture member it
    // lasts until after TearDown.
    test::MlxDouble mlx;
};

// The training part alone over the workspace and the model library, as the store owns it.
class TrainingAreaTest : public TrainingOnDisk
{
protected:
    void TearDown() override
    {
        drop();
        TrainingOnDisk::TearDown();
    }

    // The part over a fresh workspace with the project open, once its studio has read its draft.
    TrainingArea &ready(const TempProject &project)
    {
        // A test may call this again: the old part has to go before the workspace and library it
        // refers to are replaced.
        drop();
        workspace = std::make_unique<Workspace>(*settings);
        library = std::make_unique<ModelLibrary>(*settings);
        workspace->open(project.root());
        runTask(workspace->index());
        area = std::make_unique<TrainingArea>(*workspace,
                                              *library,
                                              TrainingArea::Options{.loadDelay
                                                                    = std::chrono::milliseconds(10),
                                                                    .picker = &picker,
                                                                    .mlx = &mlx});
        // ASSERT_TRUE cannot be used in a function that returns a reference, so a load that times
        // out is recorded as a failure and the test goes on.
        EXPECT_TRUE(spinUntil([this] { return area->studio().loaded(); }));
        return *area;
    }

    // The part goes as the store lets it go: disposed, its last writes landed.
    void drop()
    {
        if (area) {
            // The order matters: disposing may start last writes, settling lets them land, and
            // only then is the part destroyed. Callers may remove the data folder right
            // afterwards.
            area->dispose();
            EXPECT_TRUE(test::settleWorkers()) << "the studio's last writes before the part goes";
            area.reset();
        }
        if (workspace) {
            workspace->detachWatch();
        }
    }

    // Declared in the derived fixture, so it is destroyed before the inherited workspace and
    // library even if `drop()` did not run.
    std::unique_ptr<TrainingArea> area;
};

// A store over the same data folder, for what crosses the training and the dialog.
class StoreTrain : public TrainingOnDisk
{
protected:
    void SetUp() override
    {
        TrainingOnDisk::SetUp();
        // Set ahead of `ready()`, because the options must name the double before the store is
        // built from them.
        tuneOptions = [this](Store::Options &options) { options.mlx = &mlx; };
    }
    void TearDown() override
    {
        // A test that fails early may have no store. Stopping also ends a training run that is
        // still going.
        if (store) {
            store->stop();
        }
        TrainingOnDisk::TearDown();
    }

    Store &ready(const TempProject &project)
    {
        Store &made = openStore(project);
        EXPECT_TRUE(spinUntil([&made] { return made.training().studio().loaded(); }));
        TrainStudio &studio = StoreTest::trainStudio(made);
        // The peers are copied, changed in one field and put back, so the rest of the studio's
        // set-up stays as the store made it.
        TrainPeers peers = studio.peers();
        peers.stopGrace = std::chrono::milliseconds(300);
        studio.setPeers(peers);
        return made;
    }
};

TEST_F(StoreTrain, theTrainButtonTrainsTheGatheredExamplesIntoASelectableAgent)
{
    const TempProject project{{u"index.html"_s, "<html><body><h1>Кафе у моря</h1></body></html>"}};
    Store &s = ready(project);
    const TrainStudio &studio = s.training().studio();
    s.training().setUserDraft(u"лендинг кафе"_s);
    s.training().setAssistantDraft(u"<html><body>эталон</body></html>"_s);
    runTask(s.training().addDraft());
    s.training().setName(u"Cafe"_s);

    s.training().run();
    EXPECT_TRUE(studio.busy());
    // With text in the draft, only the running training can hold back the submission; the same
    // draft may be submitted once the run has ended.
    s.updateDraft(u"привет"_s);
    EXPECT_FALSE(s.canSubmit());
    ASSERT_TRUE(spinUntil([&studio] { return !studio.busy(); }));
    EXPECT_EQ(studio.error(), std::nullopt);
    EXPECT_EQ(Fake::trainerCalls().size(), 1);
    // The id is the prefix `trained-` and the slug of the agent's name: "Cafe" gives
    // `trained-cafe`.
    EXPECT_EQ(library->selectedId(), u"trained-cafe"_s);
    ASSERT_TRUE(library->selected().has_value());
    EXPECT_TRUE(library->selected()->isTrained());
    EXPECT_TRUE(s.canSubmit());
    ASSERT_TRUE(s.training().currentAgent().has_value()) << "the run's end scans the agents again";
    EXPECT_EQ(s.training().currentAgent()->name, u"Cafe"_s);
}

TEST_F(StoreTrain, theStopControlEndsATrainingRunAndItsTrainer)
{
    const TempProject project{{u"index.html"_s, "<html><body>Кафе</body></html>"}};
    Store &s = ready(project);
    const TrainStudio &studio = s.training().studio();
    Fake::behave(R"({"delay_ms": 20})");
    s.training().setUserDraft(u"запрос"_s);
    s.training().setAssistantDraft(u"ответ"_s);
    runTask(s.training().addDraft());
    s.training().run();
    // A logged tenth step shows that the trainer is well under way, so its pid can be read and the
    // stop lands in the middle of a run.
    ASSERT_TRUE(spinUntil([&studio] { return studio.log().contains(u"Шаг 10 из"_s); }));
    const qint64 trainer = Fake::pidIn(u"trainer.pid"_s);
    s.stop();
    // The studio is idle as soon as `stop()` returns, while the trainer process may take longer to
    // die and is therefore polled below.
    EXPECT_FALSE(studio.busy());
    EXPECT_EQ(studio.status(), u"Обучение остановлено."_s);
    EXPECT_TRUE(spinUntil([trainer] { return !test::processRuns(trainer); }, 3000));
    EXPECT_TRUE(library->imported().isEmpty());
}

TEST_F(TrainingAreaTest, eachTrainingSourceStartsARunOnlyWhenItAddedExamples)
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
        std::function<QCoro::Task<void>(TrainingArea &)> action;
        QString agent;
        bool trains;
    };
    const QList<Case> cases{
        {"an empty folder",
         [&](TrainingArea &t) {
             // The picker double answers in place of a dialog. An empty folder still gives the
             // agent its name but adds no example, so nothing is trained.
             picker.folder = empty.path();
             return t.addFolderFromDisk();
         },
         QFileInfo(empty.path()).fileName(),
         false},
        {"a folder",
         [&](TrainingArea &t) {
             picker.folder = folder.path();
             return t.addFolderFromDisk();
         },
         QFileInfo(folder.path()).fileName(),
         true},
        {"a file",
         [&](TrainingArea &t) {
             // Only the last suffix is dropped for the agent's name: `helpers.v2.py` becomes
             // `helpers.v2`.
             picker.files = {files.path() + u"/helpers.v2.py"_s};
             return t.addFileFromDisk();
         },
         u"helpers.v2"_s,
         true},
        {"the open project",
         [&](TrainingArea &t) { return t.openProject(); },
         QFileInfo(project.root()).fileName(),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The part goes first, with its writes landed, or a late one could bring back the folder
        // removed next. Deleting the call log makes the trainer count start from zero in each
        // case.
        drop();
        QDir(AppPaths::training()).removeRecursively();
        QFile::remove(Fake::venvBin(u"trainer_calls.jsonl"_s));
        TrainingArea &t = ready(project);
        runTask(c.action(t));
        EXPECT_EQ(t.studio().name(), c.agent);
        // No spinning is needed here: the action's task completes only after the run it started is
        // over.
        EXPECT_FALSE(t.studio().busy());
        EXPECT_EQ(Fake::trainerCalls().size(), c.trains ? 1 : 0);
        if (c.trains) {
            EXPECT_EQ(t.studio().error(), std::nullopt);
            EXPECT_EQ(library->selectedId(), u"trained-"_s + TrainStudio::slugFor(c.agent));
        }
    }
}

// The studio's fields go through the part: the name and the base notify (and are saved after
// the studio's quiet time), the typed texts are stored without a notification.
TEST_F(TrainingAreaTest, theStudioFieldsAreSetThroughThePart)
{
    const TempProject project{{u"index.html"_s, "<p>x</p>"}};
    TrainingArea &t = ready(project);
    const TrainStudio &studio = t.studio();
    struct Case
    {
        const char *name;
        std::function<void(TrainingArea &, QString)> set;
        std::function<QString(const TrainStudio &)> get;
        bool notifies;
    };
    const Case cases[] = {
        {"name",
         [](TrainingArea &part, QString text) { part.setName(std::move(text)); },
         [](const TrainStudio &s) { return s.name(); },
         true},
        {"base",
         [](TrainingArea &part, QString text) { part.setBase(std::move(text)); },
         [](const TrainStudio &s) { return s.baseId().value_or(QString()); },
         true},
        {"cue",
         [](TrainingArea &part, QString text) { part.setUserDraft(std::move(text)); },
         [](const TrainStudio &s) { return s.userDraft(); },
         false},
        {"system",
         [](TrainingArea &part, QString text) { part.setSystemDraft(std::move(text)); },
         [](const TrainStudio &s) { return s.systemDraft(); },
         false},
        {"answer",
         [](TrainingArea &part, QString text) { part.setAssistantDraft(std::move(text)); },
         [](const TrainStudio &s) { return s.assistantDraft(); },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each field keeps the counts apart. It is read straight after the setter,
        // with no turn of the loop between, so the notification must come from within the call.
        SignalLog log(&t, &TrainingArea::changed);
        // Each field gets a text of its own, such as "cue — текст", so a setter that wrote into
        // another field would show.
        const QString text = QString::fromUtf8(c.name) + u" — текст"_s;
        c.set(t, text);
        EXPECT_EQ(c.get(studio), text);
        EXPECT_EQ(log.count(), c.notifies ? 1 : 0);
    }
    // The base is set after the name, so a file holding the base's text was written when the name
    // was already in place. A file that cannot be opened yet counts as not saved.
    ASSERT_TRUE(spinUntil([] {
        QFile file(TrainStudio::draftFile());
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("base — текст");
    })) << "the name and the base are saved after the quiet time";
    const Json draft = json::parse(test::readFile(TrainStudio::draftFile())).value_or(Json());
    EXPECT_EQ(draft.value("name", ""), "name — текст");
}

// The agents the screens list are those of the last scan: a folder made on disk later shows
// after the events that scan again, and a notification of another kind reads nothing.
TEST_F(TrainingAreaTest, theAgentListIsTheLastScanOfTheDisk)
{
    const TempProject project{{u"index.html"_s, "<p>x</p>"}};
    TrainingArea &t = ready(project);
    EXPECT_TRUE(t.agents().isEmpty());
    const auto names = [&t] {
        QStringList found;
        for (const TrainAgent &agent : t.agents()) {
            found.append(agent.name);
        }
        return found;
    };
    // Writes the agent's file behind the part's back, so the list can learn of it only by
    // scanning.
    const auto makeAgent = [](const QString &name) {
        test::writeFile(AgentFolder::forName(name).metaFile(),
                        json::dump(Json{{"name", name.toStdString()}}));
    };

    makeAgent(u"Кафе"_s);
    t.setName(u"Кафе"_s);
    // Setting the name notified, yet the new folder stays unknown, and `currentAgent()` finds no
    // match because it too goes by the last scan.
    EXPECT_TRUE(t.agents().isEmpty()) << "a notification scanned the disk";
    EXPECT_EQ(t.currentAgent(), std::nullopt);

    SignalLog log(&t, &TrainingArea::changed);
    t.rescanAgents();
    EXPECT_EQ(log.count(), 1);
    EXPECT_EQ(names(), QStringList{u"Кафе"_s});
    ASSERT_TRUE(t.currentAgent().has_value());
    EXPECT_EQ(t.currentAgent()->name, u"Кафе"_s);
    t.rescanAgents();
    EXPECT_EQ(log.count(), 1) << "an unchanged list notifies nobody";

    makeAgent(u"Бар"_s);
    t.paneShown();
    // The list is in name order, not in order of creation: "Бар" was made second and comes first,
    // which puts "Кафе" at index 1 for the deletion below.
    EXPECT_EQ(names(), (QStringList{u"Бар"_s, u"Кафе"_s})) << "showing the pane scans again";

    runTask(t.deleteAgent(t.agents().at(1)));
    EXPECT_FALSE(QFileInfo::exists(AgentFolder::forName(u"Кафе"_s).root));
    EXPECT_EQ(names(), QStringList{u"Бар"_s}) << "a deletion scans again";
    EXPECT_EQ(t.currentAgent(), std::nullopt);
}

// The screens refresh once per turn of the event loop: at no turn may the list still hold an agent
// whose folder is already gone, also while the studio's draft is written after the deletion.
TEST_F(TrainingAreaTest, aDeletedAgentLeavesTheListInTheTurnItsFolderGoes)
{
    const TempProject project{{u"index.html"_s, "<p>x</p>"}};
    TrainingArea &t = ready(project);
    const QString folder = AgentFolder::forName(u"Кафе"_s).root;
    test::writeFile(AgentFolder::forName(u"Кафе"_s).metaFile(), R"({"name":"Кафе"})");
    t.rescanAgents();
    ASSERT_EQ(t.agents().size(), 1);
    // Makes the agent about to be deleted the one the studio is working on, so the deletion
    // touches the studio's draft as well.
    t.setName(u"Кафе"_s);

    int staleTurns = 0;
    QTimer everyTurn;
    // A timer with interval zero fires on the turns of the loop that `runTask` drives, so it
    // samples the state between the steps of the deletion. Checking only at the end would miss a
    // list that was stale for a moment.
    everyTurn.setInterval(0);
    QObject::connect(&everyTurn, &QTimer::timeout, &everyTurn, [&] {
        if (!QFileInfo::exists(folder) && !t.agents().isEmpty()) {
            ++staleTurns;
        }
    });
    everyTurn.start();
    runTask(t.deleteAgent(t.agents().at(0)));
    everyTurn.stop();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(t.agents().isEmpty());
    EXPECT_EQ(staleTurns, 0) << "turns that listed a deleted agent";
}

} // namespace
} // namespace hv
