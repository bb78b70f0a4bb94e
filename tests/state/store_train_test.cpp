/*
 * Runs training through a Store from the gathered examples to a selectable agent, with a fake
 * trainer in place of the real one. SetUp puts the base model, the catalogue and the trainer on
 * disk before a test builds its store, and ready() then opens a project and waits until the studio
 * has loaded. The tests act through s.training() and read the outcome from the studio, the
 * library, the trainer's recorded calls and the agent folders. The later tests follow the studio's
 * fields and the list of agents, with attention to which events notify and which read the disk.
 */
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

// A store whose catalogue holds one MLX base on disk, with the fake trainer as the MLX
// environment's python and the set-up double handed in through the store's options.
class StoreTrain : public test::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // The host probe and the catalogue are set through static functions and so outlive a
        // single test; TearDown has to reset both.
        HostMachine::setProbe(std::make_shared<test::MlxHostProbe>());
        Fake::setMemory(16);
        ModelOffer base;
        base.id = u"base-coder-3b"_s;
        base.name = u"Coder 3B"_s;
        base.shortName = u"Coder"_s;
        base.runtime = u"mlx"_s;
        base.filename = u"hub/base-coder-3b"_s;
        base.sizeBytes = 2'000'000'000;
        // Installed under the same filename the catalogue entry carries, so that the offer and the
        // files on disk belong together.
        Fake::installBase(base.filename);
        const QString catalog = home.path() + u"/catalog.json"_s;
        test::writeFile(catalog, json::dump(Json::array({base.toJson()})));
        runTask(Catalog::loadFrom(catalog));
        Fake::installTrainer();
        // Only stored here. It has to be in place before a test builds its store, because that is
        // when the options are read.
        tuneOptions = [this](Store::Options &options) { options.mlx = &mlx; };
    }
    void TearDown() override
    {
        // The store is stopped first, while the catalogue and the host probe it was built with are
        // still in place. The check covers a test that ended before it had a store.
        if (store) {
            store->stop();
        }
        StoreFixture::TearDown();
        Catalog::resetForTests();
        HostMachine::resetForTests();
    }

    // Opens the project and returns the store once the studio has loaded, so that a test's own
    // fields and runs do not meet a load still in progress.
    Store &ready(const TempProject &project)
    {
        Store &made = openStore(project);
        EXPECT_TRUE(spinUntil([&made] { return made.training().studio().loaded(); }));
        TrainStudio &studio = StoreTest::trainStudio(made);
        // peers is a copy, so the shorter grace period takes effect only through setPeers. It
        // keeps the tests that stop a trainer quick.
        TrainPeers peers = studio.peers();
        peers.stopGrace = std::chrono::milliseconds(300);
        studio.setPeers(peers);
        return made;
    }

    // The store's options hold its address, so it must stay alive as long as a store uses it.
    test::MlxDouble mlx;
};

TEST_F(StoreTrain, theTrainButtonTrainsTheGatheredExamplesIntoASelectableAgent)
{
    const TempProject project{{u"index.html"_s, "<html><body><h1>Кафе у моря</h1></body></html>"}};
    Store &s = ready(project);
    const TrainStudio &studio = s.training().studio();
    // An example needs both a request and an answer; addDraft() turns the two typed texts into
    // one.
    s.training().setUserDraft(u"лендинг кафе"_s);
    s.training().setAssistantDraft(u"<html><body>эталон</body></html>"_s);
    runTask(s.training().addDraft());
    s.training().setName(u"Cafe"_s);

    s.training().run();
    // Checked without turning the event loop: run() must raise the flag before it returns.
    EXPECT_TRUE(studio.busy());
    // The text could be sent by itself, so the refusal comes from the running training. The same
    // draft becomes sendable below, once the run has ended and its agent is selected.
    s.updateDraft(u"привет"_s);
    EXPECT_FALSE(s.canSubmit());
    ASSERT_TRUE(spinUntil([&studio] { return !studio.busy(); }));
    EXPECT_EQ(studio.error(), std::nullopt);
    EXPECT_EQ(Fake::trainerCalls().size(), 1);
    // The id is the prefix trained- plus the slug of the name: Cafe gives trained-cafe.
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
    // Slows the fake trainer down so that it is still at work when the stop comes.
    Fake::behave(R"({"delay_ms": 20})");
    s.training().setUserDraft(u"запрос"_s);
    s.training().setAssistantDraft(u"ответ"_s);
    runTask(s.training().addDraft());
    s.training().run();
    // The logged step proves that the trainer process is running; stopping earlier could end the
    // run before there was a process to check.
    ASSERT_TRUE(spinUntil([&studio] { return studio.log().contains(u"Шаг 10 из"_s); }));
    // Read before the stop, while the trainer is known to be running.
    const qint64 trainer = Fake::pidIn(u"trainer.pid"_s);
    s.stop();
    // The studio is free as soon as stop() returns, while the process itself gets up to three
    // seconds to disappear.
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
    // Two dots in the name show that only the last suffix is cut: helpers.v2.py gives the agent
    // name helpers.v2.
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
             return s.training().addFolderFromDisk();
         },
         QFileInfo(empty.path()).fileName(),
         false},
        {"a folder",
         [&](Store &s) {
             picker.folder = folder.path();
             return s.training().addFolderFromDisk();
         },
         QFileInfo(folder.path()).fileName(),
         true},
        {"a file",
         [&](Store &s) {
             picker.files = {files.path() + u"/helpers.v2.py"_s};
             return s.training().addFileFromDisk();
         },
         u"helpers.v2"_s,
         true},
        {"the open project",
         [&](Store &s) { return s.training().openProject(); },
         QFileInfo(project.root()).fileName(),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts afresh: the old store goes first, then the training data and the record
        // of trainer calls, so that the count below is 0 or 1 for this row alone.
        store.reset();
        QDir(AppPaths::training()).removeRecursively();
        QFile::remove(Fake::venvBin(u"trainer_calls.jsonl"_s));
        Store &s = ready(project);
        runTask(c.action(s));
        // The agent takes its name from the source even when nothing was added, as with the empty
        // folder.
        EXPECT_EQ(s.training().studio().name(), c.agent);
        // No spinning is needed here: the awaited action ends only after the run it started.
        EXPECT_FALSE(s.training().studio().busy());
        EXPECT_EQ(Fake::trainerCalls().size(), c.trains ? 1 : 0);
        if (c.trains) {
            EXPECT_EQ(s.training().studio().error(), std::nullopt);
            EXPECT_EQ(library->selectedId(), u"trained-"_s + TrainStudio::slugFor(c.agent));
        }
    }
}

// The studio's fields go through the store: the name and the base notify (and are saved after
// the studio's quiet time), the typed texts are stored without a notification.
TEST_F(StoreTrain, theStudioFieldsAreSetThroughTheStore)
{
    const TempProject project{{u"index.html"_s, "<p>x</p>"}};
    Store &s = ready(project);
    const TrainStudio &studio = s.training().studio();
    struct Case
    {
        const char *name;
        std::function<void(Store &, QString)> set;
        std::function<QString(const TrainStudio &)> get;
        bool notifies;
    };
    const Case cases[] = {
        {"name",
         [](Store &st, QString text) { st.training().setName(std::move(text)); },
         [](const TrainStudio &t) { return t.name(); },
         true},
        {"base",
         [](Store &st, QString text) { st.training().setBase(std::move(text)); },
         [](const TrainStudio &t) { return t.baseId().value_or(QString()); },
         true},
        {"cue",
         [](Store &st, QString text) { st.training().setUserDraft(std::move(text)); },
         [](const TrainStudio &t) { return t.userDraft(); },
         false},
        {"system",
         [](Store &st, QString text) { st.training().setSystemDraft(std::move(text)); },
         [](const TrainStudio &t) { return t.systemDraft(); },
         false},
        {"answer",
         [](Store &st, QString text) { st.training().setAssistantDraft(std::move(text)); },
         [](const TrainStudio &t) { return t.assistantDraft(); },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SignalLog log(&s, &Store::changed);
        // A different text for each field, so a value stored in the wrong one would show.
        const QString text = QString::fromUtf8(c.name) + u" — текст"_s;
        c.set(s, text);
        EXPECT_EQ(c.get(studio), text);
        EXPECT_EQ(log.count(), c.notifies ? 1 : 0);
    }
    // Saving happens later, so the file is read again until the base appears; a file that does not
    // exist yet just means another round. The base was set after the name, so a draft holding it
    // holds both.
    ASSERT_TRUE(spinUntil([] {
        QFile file(TrainStudio::draftFile());
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("base — текст");
    })) << "the name and the base are saved after the quiet time";
    const Json draft = json::parse(test::readFile(TrainStudio::draftFile())).value_or(Json());
    EXPECT_EQ(draft.value("name", ""), "name — текст");
}

// The agents the screens list are those of the last scan: a folder made on disk later shows
// after the events that scan again, and a notification of another kind reads nothing.
TEST_F(StoreTrain, theAgentListIsTheLastScanOfTheDisk)
{
    const TempProject project{{u"index.html"_s, "<p>x</p>"}};
    Store &s = ready(project);
    EXPECT_TRUE(s.training().agents().isEmpty());
    const auto names = [&s] {
        QStringList found;
        for (const TrainAgent &agent : s.training().agents()) {
            found.append(agent.name);
        }
        return found;
    };
    // Writes a folder behind the store's back. A meta file with nothing but a name is enough for a
    // scan to list the agent.
    const auto makeAgent = [](const QString &name) {
        test::writeFile(AgentFolder::forName(name).metaFile(),
                        json::dump(Json{{"name", name.toStdString()}}));
    };

    makeAgent(u"Кафе"_s);
    // Setting the name notifies but must not scan, so the agent of that name stays unknown
    // although its folder exists.
    s.training().setName(u"Кафе"_s);
    EXPECT_TRUE(s.training().agents().isEmpty()) << "a notification scanned the disk";
    EXPECT_EQ(s.training().currentAgent(), std::nullopt);

    SignalLog log(&s, &Store::changed);
    s.training().rescanAgents();
    EXPECT_EQ(log.count(), 1);
    EXPECT_EQ(names(), QStringList{u"Кафе"_s});
    ASSERT_TRUE(s.training().currentAgent().has_value());
    EXPECT_EQ(s.training().currentAgent()->name, u"Кафе"_s);
    // A scan notifies only when the list differs from the last one, so the total stays at 1.
    s.training().rescanAgents();
    EXPECT_EQ(log.count(), 1) << "an unchanged list notifies nobody";

    makeAgent(u"Бар"_s);
    s.showTrain();
    EXPECT_EQ(names(), (QStringList{u"Бар"_s, u"Кафе"_s})) << "showing the pane scans again";

    // Index 1 is Кафе in the order checked just above.
    runTask(s.training().deleteAgent(s.training().agents().at(1)));
    EXPECT_FALSE(QFileInfo::exists(AgentFolder::forName(u"Кафе"_s).root));
    EXPECT_EQ(names(), QStringList{u"Бар"_s}) << "a deletion scans again";
    // With the folder gone there is no current agent, and the remaining Бар is not taken in its
    // place.
    EXPECT_EQ(s.training().currentAgent(), std::nullopt);
}

// The screens refresh once per turn of the event loop: at no turn may the list still hold an agent
// whose folder is already gone, also while the studio's draft is written after the deletion.
TEST_F(StoreTrain, aDeletedAgentLeavesTheListInTheTurnItsFolderGoes)
{
    const TempProject project{{u"index.html"_s, "<p>x</p>"}};
    Store &s = ready(project);
    const QString folder = AgentFolder::forName(u"Кафе"_s).root;
    test::writeFile(AgentFolder::forName(u"Кафе"_s).metaFile(), R"({"name":"Кафе"})");
    s.training().rescanAgents();
    ASSERT_EQ(s.training().agents().size(), 1);
    s.training().setName(u"Кафе"_s);

    int staleTurns = 0;
    QTimer everyTurn;
    // An interval of 0 makes Qt fire the timer whenever the event loop has handled its pending
    // events, so the check runs between the steps of the deletion.
    everyTurn.setInterval(0);
    QObject::connect(&everyTurn, &QTimer::timeout, &everyTurn, [&] {
        // A stale turn is one where the folder is gone and the list is not yet empty. The list
        // held exactly one agent, so not being empty means it still shows the deleted one.
        if (!QFileInfo::exists(folder) && !s.training().agents().isEmpty()) {
            ++staleTurns;
        }
    });
    everyTurn.start();
    runTask(s.training().deleteAgent(s.training().agents().at(0)));
    everyTurn.stop();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(s.training().agents().isEmpty());
    EXPECT_EQ(staleTurns, 0) << "turns that listed a deleted agent";
}

} // namespace
} // namespace hv
