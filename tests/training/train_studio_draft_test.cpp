#include "training/train_studio.h"
#include "training_fixture.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

using Draft = test::TrainingFixture;

constexpr std::chrono::milliseconds quiet{50};

void quickDraft(TrainStudio &studio)
{
    TrainPeers peers = studio.peers();
    peers.draftQuiet = quiet;
    studio.setPeers(peers);
}

QString savedName()
{
    const std::optional<Json> saved = json::parse(test::readFile(TrainStudio::draftFile()));
    return saved && saved->is_object() ? json::text((*saved)["name"]) : u"<none>"_s;
}

TEST_F(Draft, aFirstStartFindsNoDraftAndTheFirstChangeWritesIt)
{
    QDir(training()).removeRecursively();
    TrainStudio studio;
    quickDraft(studio);
    test::SignalLog log(&studio, &TrainStudio::changed);
    test::runTask(studio.load());
    EXPECT_TRUE(studio.loaded());
    EXPECT_EQ(log.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(TrainStudio::draftFile()));

    studio.setName(u" Кафе"_s);
    EXPECT_EQ(log.count(), 1);
    ASSERT_TRUE(test::spinUntil([] { return QFileInfo::exists(TrainStudio::draftFile()); }));
    const std::optional<Json> saved = json::parse(test::readFile(TrainStudio::draftFile()));
    ASSERT_TRUE(saved.has_value());
    QStringList keys;
    for (const auto &item : saved->items()) {
        keys.append(QString::fromStdString(item.key()));
    }
    EXPECT_EQ(keys.join(u','),
              u"name,baseId,userDraft,assistantDraft,systemDraft,sourceRoot,assetFolders,dirs,"
              "files,examples"_s);
    EXPECT_EQ(json::text((*saved)["name"]), u" Кафе"_s);
    EXPECT_TRUE((*saved)["baseId"].is_null());
}

TEST_F(Draft, typingIsSavedOnceTheNameRestsForTheQuietTime)
{
    TrainStudio studio;
    TrainPeers peers = studio.peers();
    EXPECT_EQ(peers.draftQuiet, std::chrono::milliseconds(500));
    quickDraft(studio);
    test::runTask(studio.load());
    for (const QString &typed : {u"К"_s, u"Ка"_s, u"Каф"_s, u"Кафе"_s}) {
        studio.setName(typed);
    }
    studio.setBase(u"mlx-coder-3b"_s);
    // Nothing is written while the keys come.
    EXPECT_FALSE(QFileInfo::exists(TrainStudio::draftFile()));
    ASSERT_TRUE(test::spinUntil([] { return QFileInfo::exists(TrainStudio::draftFile()); }));
    EXPECT_EQ(savedName(), u"Кафе"_s);
    EXPECT_TRUE(test::readFile(TrainStudio::draftFile()).contains("mlx-coder-3b"));

    // An awaited save writes at once; the later of two writes is the one on disk.
    studio.setName(u"первый"_s);
    QCoro::Task<void> first = studio.persist();
    studio.setName(u"второй"_s);
    test::runTask(studio.persist());
    test::runTask(std::move(first));
    EXPECT_EQ(savedName(), u"второй"_s);
}

TEST_F(Draft, aStudioThatGoesWritesTheChangeThatWaitedForItsQuietTime)
{
    {
        TrainStudio studio;
        test::runTask(studio.load());
        studio.setName(u"Кафе"_s); // the default quiet time: the studio goes first
    }
    EXPECT_TRUE(test::spinUntil([] { return savedName() == u"Кафе"_s; }));
}

TEST_F(Draft, aChangeBeforeTheLoadNeverReplacesTheSavedDraft)
{
    const QByteArray saved = R"({"name": "Кафе", "examples": [{"user": "u", "assistant": "a"}]})";
    test::writeFile(training(u"_draft.json"_s), saved);
    TrainStudio studio;
    quickDraft(studio);
    studio.setName(u"К"_s);
    studio.setBase(u"mlx-coder-3b"_s);
    test::runTask(studio.persist());
    test::spinFor(int(quiet.count()) * 4);
    EXPECT_EQ(test::readFile(TrainStudio::draftFile()), saved);

    test::runTask(studio.load());
    EXPECT_EQ(studio.name(), u"Кафе"_s);
    EXPECT_EQ(studio.examples().size(), 1);
    test::spinFor(int(quiet.count()) * 4);
    EXPECT_EQ(test::readFile(TrainStudio::draftFile()), saved);

    // Without a saved draft, what changed before the load is saved after it.
    QFile::remove(TrainStudio::draftFile());
    TrainStudio fresh;
    quickDraft(fresh);
    fresh.setName(u"Новый"_s);
    test::spinFor(int(quiet.count()) * 4);
    EXPECT_FALSE(QFileInfo::exists(TrainStudio::draftFile()));
    test::runTask(fresh.load());
    EXPECT_TRUE(test::spinUntil([] { return savedName() == u"Новый"_s; }));
}

TEST_F(Draft, roundTripsEveryStoredField)
{
    test::writeFile(training(u"_draft.json"_s), R"({
        "name": "Кафе", "baseId": "mlx-coder-3b", "userDraft": "кафе", "assistantDraft": "ответ",
        "systemDraft": "роль", "sourceRoot": "/src/cafe", "assetFolders": ["/src/cafe"],
        "dirs": ["css"], "files": ["index.html", "css/style.css"],
        "examples": [{"id": "1", "user": "u", "assistant": "a", "system": "   "},
                     {"id": "2", "user": "u2", "assistant": "a2", "system": "s"}],
        "unknown": 5})");
    TrainStudio first;
    test::runTask(first.load());
    test::runTask(first.persist());

    TrainStudio second;
    test::runTask(second.load());
    EXPECT_EQ(second.name(), u"Кафе"_s);
    EXPECT_EQ(second.baseId(), u"mlx-coder-3b"_s);
    EXPECT_EQ(second.userDraft(), u"кафе"_s);
    EXPECT_EQ(second.assistantDraft(), u"ответ"_s);
    EXPECT_EQ(second.systemDraft(), u"роль"_s);
    EXPECT_EQ(second.sourceRoot(), u"/src/cafe"_s);
    EXPECT_EQ(second.assetFolders(), QStringList{u"/src/cafe"_s});
    EXPECT_EQ(second.layout().dirs, QStringList{u"css"_s});
    EXPECT_EQ(second.layout().files, (QStringList{u"index.html"_s, u"css/style.css"_s}));
    // A blank system text is not stored and comes back empty.
    ASSERT_EQ(second.examples().size(), 2);
    EXPECT_EQ(second.examples()[0], (TrainExample{u"1"_s, u"u"_s, u"a"_s, QString()}));
    EXPECT_EQ(second.examples()[1], (TrainExample{u"2"_s, u"u2"_s, u"a2"_s, u"s"_s}));
    EXPECT_FALSE(test::readFile(TrainStudio::draftFile()).contains("\"   \""));
}

TEST_F(Draft, aFaultEndsTheReadingButKeepsWhatCameBefore)
{
    struct Case
    {
        const char *text;
        QString name;
        QString systemDraft;
        QStringList assetFolders;
        qsizetype examples;
    };
    const Case cases[] = {
        // A wrongly typed name: nothing is read.
        {R"({"name": 5, "systemDraft": "s", "assetFolders": ["/a"]})", {}, {}, {}, 0},
        // A wrongly typed example: the list stays empty, everything before it is read.
        {R"({"name": "n", "systemDraft": "s", "assetFolders": ["/a"],
             "examples": [{"user": "ok", "assistant": "a"}, {"user": 1}]})",
         u"n"_s,
         u"s"_s,
         {u"/a"_s},
         0},
        // Folders are trimmed; blank ones and non-texts are dropped.
        {R"({"name": "n", "assetFolders": ["  /a  ", "", 7]})", u"n"_s, {}, {u"/a"_s}, 0},
        {R"([1, 2])", {}, {}, {}, 0},
        {"not json", {}, {}, {}, 0},
    };
    for (const Case &c : cases) {
        test::writeFile(training(u"_draft.json"_s), c.text);
        TrainStudio studio;
        test::SignalLog log(&studio, &TrainStudio::changed);
        test::runTask(studio.load());
        EXPECT_EQ(log.count(), 1) << c.text;
        EXPECT_EQ(studio.name(), c.name) << c.text;
        EXPECT_EQ(studio.systemDraft(), c.systemDraft) << c.text;
        EXPECT_EQ(studio.assetFolders(), c.assetFolders) << c.text;
        EXPECT_EQ(studio.examples().size(), c.examples) << c.text;
    }
}

TEST_F(Draft, anExampleWithoutIdGetsAFreshOneEachStart)
{
    test::writeFile(training(u"_draft.json"_s),
                    R"({"examples": [{"user": "u", "assistant": "a"}]})");
    TrainStudio first;
    test::runTask(first.load());
    TrainStudio second;
    test::runTask(second.load());
    ASSERT_EQ(first.examples().size(), 1);
    ASSERT_EQ(second.examples().size(), 1);
    EXPECT_FALSE(first.examples()[0].id.isEmpty());
    EXPECT_NE(first.examples()[0].id, second.examples()[0].id);
}

TEST_F(Draft, loadRunsOnce)
{
    test::writeFile(training(u"_draft.json"_s), R"({"name": "first"})");
    TrainStudio studio;
    test::SignalLog log(&studio, &TrainStudio::changed);
    test::runTask(studio.load());
    test::writeFile(training(u"_draft.json"_s), R"({"name": "second"})");
    test::runTask(studio.load());
    EXPECT_EQ(studio.name(), u"first"_s);
    EXPECT_EQ(log.count(), 1);
}

TEST_F(Draft, stopEndsTheTrainerAndSaysSo)
{
    TrainStudio studio;
    test::SignalLog log(&studio, &TrainStudio::changed);
    // Nothing running: still not busy, the stop line, one notification.
    TrainStudioTest::setBusy(studio, true);
    studio.stop();
    EXPECT_FALSE(studio.busy());
    EXPECT_EQ(studio.status(), u"Обучение остановлено."_s);
    EXPECT_EQ(log.count(), 1);

    LinuxProcessTable processes;
    GroupProcess trainer(processes);
    ASSERT_TRUE(trainer.start(u"sleep"_s, {u"30"_s}, {}, QProcessEnvironment::systemEnvironment()));
    TrainStudioTest::setProcess(studio, &trainer);
    TrainStudioTest::setBusy(studio, true);
    studio.stop();
    EXPECT_FALSE(studio.busy());
    EXPECT_TRUE(test::runTask(trainer.waitEnded(std::chrono::seconds(10))));
    EXPECT_TRUE(trainer.crashed());
    EXPECT_EQ(trainer.exitCode(), SIGTERM);
}

} // namespace
} // namespace hv
