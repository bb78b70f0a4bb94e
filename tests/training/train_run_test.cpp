/*
 * Takes training runs from gathered examples to a registered model, with a fake trainer process in
 * place of the real one. Most tests give the studio examples and a name, wait for start() to
 * finish, and compare the recorded command lines, the status lines, the journal and the agent's
 * folder. The stop tests keep start() as a pending task, spin until a certain stage is reached and
 * call stop() there. The remaining tests call the helpers behind a run directly: folder naming,
 * resume planning, trainer arguments, asset copying, the guard script and the training data
 * format.
 */
#include "core/ecma_regex.h"
#include "core/paths.h"
#include "platform/group_process.h"
#include "runtime/engine_installer.h"
#include "train_run_fixture.h"
#include "training/agent_folder.h"
#include "training/train_studio.h"
#include "training_fixture.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// Closing line of the journal, expected both after real training and when a complete checkpoint is
// merely registered again.
const QString finished = u"Обучение закончено."_s;

// The status after a successful run. It carries the trimmed name, so "  Кафе Cafe " appears as
// "Кафе Cafe".
QString readyLine(const QString &name)
{
    return u"Готово. Модель «"_s + name + u"» в каталоге справа — выберите её для диалога."_s;
}

// A small web project: a page that links its style sheet, a picture and a font.
test::TempProject webProject()
{
    // Page and sheet become examples, while the picture and the font become assets. The empty
    // folder img/icons shows that folders without files are recreated as well.
    return test::TempProject{
        {u"index.html"_s,
         "<!doctype html><html><head><link rel=\"stylesheet\" href=\"css/style.css\"></head>"
         "<body><img src=\"img/logo.png\"><h1>Кафе у моря</h1></body></html>\n"},
        {u"css/style.css"_s,
         "@font-face { src: url(../fonts/a.woff2); }\nbody { margin: 0 auto; font-family: a; }\n"},
        {u"img/logo.png"_s, QByteArray(100, 'p')},
        {u"fonts/a.woff2"_s, QByteArray(64, 'f')},
        {u"img/icons/"_s, {}},
    };
}

class TrainRun : public test::TrainRunFixture
{
protected:
    // Every status line the studio showed, in order, each once in a row.
    void recordStatuses()
    {
        // Connected on request, so changes made while a test arranges the studio leave no line.
        // The journal also raises `changed`, which is why a line equal to the previous one is
        // skipped.
        QObject::connect(&studio, &TrainStudio::changed, &studio, [this] {
            const QString line = studio.status().value_or(QString());
            if (statuses.isEmpty() || statuses.last() != line) {
                statuses.append(line);
            }
        });
    }

    // Derives the folder from the slug alone. That holds only while no other agent occupies the
    // slug; in a clash the run uses a numbered folder such as "1-2", and the test must name it
    // itself.
    [[nodiscard]] AgentFolder agent(const QString &name) const
    {
        return AgentFolder{training(TrainStudio::slugFor(name))};
    }

    [[nodiscard]] static QString training(const QString &rel)
    {
        return AppPaths::training() + u'/' + rel;
    }

    // Returns when the whole run has finished, so the checks that follow see its final state.
    void train() { test::runTask(studio.start(*library)); }

    QStringList statuses;
};

TEST_F(TrainRun, gatheredExamplesBecomeARegisteredSelectableAgent)
{
    const test::TempProject project = webProject();
    // The surrounding spaces are deliberate: the status line, the description file and the offer
    // must all show the trimmed name.
    studio.setName(u"  Кафе Cafe "_s);
    studio.setUserDraft(u"лендинг"_s);
    gather(project);
    ASSERT_EQ(studio.examples().size(), 3); // the structure, the page and the sheet
    // Begins after the gathering, so the exact list below holds lines of the run only.
    recordStatuses();
    train();

    EXPECT_EQ(studio.error(), std::nullopt);
    EXPECT_EQ(statuses,
              (QStringList{u"Готовлю среду MLX…"_s,
                           u"Останавливаю текущую модель…"_s,
                           u"Запускаю LoRA, шагов: 200…"_s,
                           readyLine(u"Кафе Cafe"_s)}));
    EXPECT_FALSE(studio.busy());

    // The trainer got exactly the run's command line, environment and working folder.
    const AgentFolder folder = agent(u"Кафе Cafe"_s);
    // Only the Latin word survives in the folder name: "Кафе Cafe" gives "cafe".
    EXPECT_EQ(folder.root, training(u"cafe"_s));
    const QList<Json> calls = trainerCalls();
    ASSERT_EQ(calls.size(), 1);
    const QString guard = AppPaths::runtime() + u"/mlx_lora_guard.py"_s;
    // The interpreter starts the guard script, which hands the remaining arguments to the trainer.
    // On the fixture's 16 GiB machine the plan is batch 1, 8 layers and a sequence length of 1024;
    // a run of 200 steps saves and evaluates every 80.
    EXPECT_EQ(argvOf(calls[0]),
              (QStringList{guard,
                           u"--model"_s,
                           AppPaths::models() + u"/hub/base-coder-3b"_s,
                           u"--data"_s,
                           folder.data(),
                           u"--train"_s,
                           u"--fine-tune-type"_s,
                           u"lora"_s,
                           u"--mask-prompt"_s,
                           u"--optimizer"_s,
                           u"adamw"_s,
                           u"--grad-checkpoint"_s,
                           u"--num-layers"_s,
                           u"8"_s,
                           u"--batch-size"_s,
                           u"1"_s,
                           u"--iters"_s,
                           u"200"_s,
                           u"--learning-rate"_s,
                           u"2e-5"_s,
                           u"--max-seq-length"_s,
                           u"1024"_s,
                           u"--adapter-path"_s,
                           folder.adapters(),
                           u"--save-every"_s,
                           u"80"_s,
                           u"--steps-per-eval"_s,
                           u"80"_s}));
    EXPECT_EQ(json::text(calls[0]["cwd"]), AppPaths::mlxVenv());
    // Python otherwise holds back output that does not go to a terminal, and the journal would lag
    // behind the training.
    EXPECT_EQ(json::text(calls[0]["unbuffered"]), u"1"_s);
    EXPECT_EQ(test::readFile(guard), TrainStudio::guardScript());

    // Registered as a trained offer and selected.
    ASSERT_EQ(library->imported().size(), 1);
    const ModelOffer offer = library->imported().first();
    EXPECT_EQ(offer.id, u"trained-cafe"_s);
    EXPECT_EQ(offer.name, u"Кафе Cafe"_s);
    EXPECT_EQ(offer.shortName, u"Кафе Cafe"_s);
    // The text uses the base's short name. The quantisation, memory need and filename are the
    // base's own, because the trained model is the same weights plus an adapter.
    EXPECT_EQ(offer.blurb, u"LoRA поверх Coder 3B"_s);
    EXPECT_EQ(offer.quant, base.quant);
    EXPECT_EQ(offer.ram, base.ram);
    EXPECT_EQ(offer.filename, base.filename);
    EXPECT_EQ(offer.sourceLabel, u"обучена в HALVETOR"_s);
    EXPECT_EQ(offer.origin, u"imported"_s);
    EXPECT_EQ(offer.purpose, u"design"_s);
    EXPECT_EQ(offer.runtime, u"mlx"_s);
    EXPECT_EQ(offer.adapterPath, folder.adapters());
    // Counts the adapter file alone, not the base weights it relies on.
    EXPECT_EQ(offer.sizeBytes, QFileInfo(folder.adapterFile()).size());
    EXPECT_FALSE(offer.recommended);
    EXPECT_EQ(library->selectedId(), u"trained-cafe"_s);
    ASSERT_TRUE(library->selected().has_value());
    EXPECT_TRUE(library->isInstalled(offer));

    // The agent folder: data, description, layout and assets.
    const QList<QByteArray> lines = test::readFile(folder.data() + u"/train.jsonl"_s).split('\n');
    ASSERT_EQ(lines.size(), 4); // three lines and the empty rest after the last line feed
    // Training lines keep the order of the studio's examples. With batch size 1, the validation
    // file needs one line and repeats the first example.
    EXPECT_EQ(lines[0], json::dump(studio.examples()[0].toChatJson()));
    EXPECT_EQ(test::readFile(folder.data() + u"/valid.jsonl"_s), lines[0] + '\n');
    const std::optional<Json> meta = json::parse(test::readFile(folder.metaFile()));
    ASSERT_TRUE(meta.has_value());
    // The keys are joined in stored order, so a changed order fails as well as a missing key.
    QStringList keys;
    for (const auto &item : meta->items()) {
        keys.append(QString::fromStdString(item.key()));
    }
    EXPECT_EQ(keys.join(u','),
              u"name,baseId,baseName,filename,examples,cue,sourceRoot,dirs,files"_s);
    EXPECT_EQ(json::text((*meta)["name"]), u"Кафе Cafe"_s);
    EXPECT_EQ(json::text((*meta)["baseName"]), base.name);
    EXPECT_EQ((*meta)["examples"], 3);
    EXPECT_EQ(json::text((*meta)["cue"]), u"лендинг"_s);
    EXPECT_EQ(json::text((*meta)["sourceRoot"]), project.root());
    EXPECT_EQ(json::parse(test::readFile(folder.treeFile())), studio.layout().toJson());
    // Binary files arrive byte for byte under the same relative paths they had in the project.
    EXPECT_EQ(test::readFile(folder.assets() + u"/img/logo.png"_s), QByteArray(100, 'p'));
    EXPECT_EQ(test::readFile(folder.assets() + u"/fonts/a.woff2"_s), QByteArray(64, 'f'));
    EXPECT_TRUE(QFileInfo(folder.assets() + u"/css"_s).isDir());
    EXPECT_TRUE(QFileInfo(folder.assets() + u"/img/icons"_s).isDir());
    // The page went into the training data as text; the assets hold the pictures, the fonts and
    // the folder structure.
    EXPECT_FALSE(QFileInfo::exists(folder.assets() + u"/index.html"_s));

    // The journal holds the trainer's Cyrillic lines whole and the closing line.
    EXPECT_TRUE(studio.log().contains(u"Шаг 200 из 200: потеря 0.010, ёмкость в норме"_s))
        << studio.log().toStdString();
    EXPECT_TRUE(studio.log().endsWith(u"\n"_s + finished));
    EXPECT_FALSE(studio.log().contains(QChar::ReplacementCharacter));

    // The sweep spared the trainer while it ran, and it is gone.
    ASSERT_EQ(mlx.spared.size(), 1);
    EXPECT_EQ(mlx.released, mlx.spared);
    EXPECT_FALSE(test::processRuns(mlx.spared.first()));
}

TEST_F(TrainRun, theJournalKeepsCyrillicWholeWhenItArrivesByteByByte)
{
    // A Cyrillic letter takes two bytes in UTF-8, so output written byte by byte can be cut in the
    // middle of a letter. The journal must keep the incomplete half until the rest arrives;
    // decoding it alone would give a replacement character.
    behave(R"({"bytewise": true})");
    TrainStudioTest::setExamples(studio, {TrainExample{u"1"_s, u"запрос"_s, u"ответ"_s, {}}});
    studio.setName(u"agent"_s);
    train();
    EXPECT_EQ(studio.error(), std::nullopt);
    EXPECT_TRUE(studio.log().contains(u"Загрузка модели… готово. Обучаю на 1 примерах.\n"_s))
        << studio.log().toStdString();
    EXPECT_TRUE(studio.log().contains(u"Шаг 120 из 200: потеря 0.017, ёмкость в норме\n"_s));
    EXPECT_FALSE(studio.log().contains(QChar::ReplacementCharacter));
}

TEST_F(TrainRun, theJournalKeepsItsLast12000Characters)
{
    test::SignalLog log(&studio, &TrainStudio::changed);
    TrainStudioTest::appendLog(studio, u" \n "_s); // nothing to show yet: dropped
    EXPECT_EQ(studio.log(), QString());
    // The lengths add up to the limit exactly: 11988 letters, one space and 11 UTF-16 units for
    // the last piece, where the emoji counts as two, make 12000.
    TrainStudioTest::appendLog(studio, QString(11988, u'a'));
    // A blank piece between two words stays, without a notification of its own.
    TrainStudioTest::appendLog(studio, u" "_s);
    TrainStudioTest::appendLog(studio, u"ёж 😀 конец"_s);
    EXPECT_EQ(studio.log().size(), 12000);
    EXPECT_TRUE(studio.log().endsWith(u"a ёж 😀 конец"_s));
    // The two notifications come from the long run of letters and the last words. Neither the
    // dropped blank text nor the single space caused one.
    EXPECT_EQ(log.count(), 2);
    // The piece is 12001 units long. Keeping the last 12000 would begin with the second half of
    // the emoji, so the cut moves one unit further and 11999 letters remain.
    TrainStudioTest::appendLog(studio, u"😀"_s + QString(11999, u'b'));
    // A cut never leaves half of a surrogate pair.
    EXPECT_EQ(studio.log(), QString(11999, u'b'));
}

TEST_F(TrainRun, aStudioWithoutANameTrainsTheAgentCalledAgent)
{
    TrainStudioTest::setExamples(studio, {TrainExample{u"1"_s, u"u"_s, u"a"_s, {}}});
    train();
    // The run fills in the name itself and leaves it in the studio.
    EXPECT_EQ(studio.name(), u"агент"_s);
    // The default name has no Latin letter or digit to build a folder name from, so a hash of the
    // word takes its place.
    EXPECT_EQ(TrainStudio::slugFor(u"агент"_s),
              u"model-"_s + QString::number(stableTextHash(u"агент"_s)));
    EXPECT_TRUE(QFileInfo(agent(u"агент"_s).adapterFile()).isFile());
    EXPECT_EQ(library->selectedId(), u"trained-"_s + TrainStudio::slugFor(u"агент"_s));
}

TEST_F(TrainRun, failuresEndInTheErrorLineAndLeaveNothingRunning)
{
    // One way for a run to fail: `arrange` breaks one thing in an otherwise working set-up, and
    // `error` is the exact line the user must then see.
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        QString error;
        bool prepared; // the run got as far as the MLX set-up
    };
    // The messages have different sources. The first two are refusals before any preparation, and
    // a set-up failure passes its own text through. A failed trainer is quoted by its last line of
    // output; when it printed only blanks, the exit code is named instead.
    const QList<Case> cases{
        {"no examples",
         [this] { TrainStudioTest::setExamples(studio, {}); },
         u"Добавьте папку или файл — из них собираются эталоны."_s,
         false},
        {"no MLX base",
         [this] {
             ModelOffer gguf = base;
             gguf.id = u"gguf"_s;
             gguf.runtime = u"llama"_s;
             makeLibrary({gguf});
         },
         u"В каталоге нет MLX-основы. GGUF и Vedorud так не учат."_s,
         false},
        {"the set-up fails",
         [this] { mlx.failure = u"MLX: нет колеса для этой машины"_s; },
         u"MLX: нет колеса для этой машины"_s,
         true},
        {"no python",
         [] { QFile::remove(venvBin(u"python"_s)); },
         u"Не найден Python для MLX."_s,
         true},
        {"the trainer prints only blank lines",
         [] { behave(R"({"blank_only": true})"); },
         u"Обучение прервалось (код 1)."_s,
         true},
        {"the trainer fails",
         [] { behave(R"({"fail_at": 30})"); },
         u"RuntimeError: сбой Metal на шаге 30"_s,
         true},
        {"no adapter",
         [] { behave(R"({"no_adapter": true})"); },
         u"Адаптер не появился. Посмотрите журнал ниже."_s,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Restores everything an earlier case may have changed: the catalogue, the set-up double,
        // the interpreter and the trainer's rules.
        makeLibrary({base});
        mlx.failure.reset();
        installTrainer();
        behave("{}");
        // An adapter left by an earlier case could turn this run into a resumed one.
        QDir(AppPaths::training()).removeRecursively();
        TrainStudioTest::setExamples(studio, {TrainExample{u"1"_s, u"u"_s, u"a"_s, {}}});
        studio.setName(u"agent"_s);
        studio.setBase(base.id);
        // Runs after all defaults are in place, so that its change is the one that counts.
        c.arrange();
        // The double's counter keeps growing over all cases, so only the difference belongs to
        // this run.
        const int ensuredBefore = mlx.ensured;
        train();
        EXPECT_EQ(studio.error(), c.error);
        EXPECT_FALSE(studio.busy());
        EXPECT_EQ(mlx.ensured - ensuredBefore, c.prepared ? 1 : 0);
        if (c.prepared) {
            EXPECT_EQ(studio.status(), std::nullopt);
        }
        EXPECT_TRUE(library->imported().isEmpty());
        // The list also gathers over the cases, so trainers of earlier rounds are checked again
        // here.
        for (const qint64 pid : std::as_const(mlx.spared)) {
            EXPECT_FALSE(test::processRuns(pid));
        }
    }
}

TEST_F(TrainRun, anInstallerThatCannotPutMlxOnThisMachineStopsTheRunWithItsMessage)
{
    // The real installer over a system Python whose pip finds no MLX for this machine.
    class InstallerOnly final : public MlxSetup
    {
    public:
        explicit InstallerOnly(InstallerSettings settings)
            : installer(AppPaths::runtime(), std::move(settings))
        {}
        // Forwards to the real installer; the process notifications keep whatever MlxSetup does by
        // default.
        QCoro::Task<void> ensureMlx() override { return installer.ensureMlx(); }
        [[nodiscard]] std::optional<QString> mlxPython() const override
        {
            return installer.mlxPython();
        }
        EngineInstaller installer;
    };
    InstallerSettings installing;
    installing.pythonCandidates = {QStringLiteral(HV_FAKES_DIR "/fake_system_python.sh")};
    InstallerOnly installer(installing);
    // Starts from a copy of the current peers, so the process table and the shortened waiting
    // times stay as the fixture set them.
    TrainPeers peers = studio.peers();
    peers.mlx = &installer;
    studio.setPeers(peers);
    // The fixture has put the fake trainer there as the environment's Python. With the folder
    // gone, the installer has to build the environment and so reaches pip.
    QDir(AppPaths::mlxVenv()).removeRecursively();
    const QByteArray refusal = "ERROR: No matching distribution found for mlx-lm>=0.30.7";
    // Child processes inherit this variable, which makes the fake pip fail with the given text. It
    // is removed right after the run so that it does not reach later tests in this process.
    qputenv("FAKE_PIP_FAIL", refusal);
    TrainStudioTest::setExamples(studio, {TrainExample{u"1"_s, u"u"_s, u"a"_s, {}}});
    studio.setName(u"agent"_s);
    train();
    qunsetenv("FAKE_PIP_FAIL");
    EXPECT_EQ(studio.error(), u"MLX: "_s + QString::fromLatin1(refusal));
    EXPECT_EQ(studio.status(), std::nullopt);
    EXPECT_FALSE(studio.busy());
    // Preparation comes before any writing, so a refused run leaves no agent folder behind.
    EXPECT_FALSE(QFileInfo::exists(agent(u"agent"_s).root));
}

TEST_F(TrainRun, aStopWhileTheEnvironmentIsPreparedStartsNoTrainerAndASecondRunOwnsTheStudio)
{
    TrainStudioTest::setExamples(studio, {TrainExample{u"1"_s, u"u"_s, u"a"_s, {}}});
    studio.setName(u"agent"_s);
    // Keeps ensureMlx() in its waiting loop, which holds the run at the preparation stage until
    // the flag is cleared.
    mlx.held = true;
    QCoro::Task<void> first = studio.start(*library);
    ASSERT_TRUE(test::spinUntil([this] { return mlx.ensured == 1; }));
    studio.stop();
    // The studio is free at once, although the first run's coroutine is still suspended in the
    // set-up.
    EXPECT_FALSE(studio.busy());
    EXPECT_EQ(studio.status(), u"Обучение остановлено."_s);

    // The user trains again while the first run still waits for the set-up.
    QCoro::Task<void> second = studio.start(*library);
    // A count of 2 shows that the second run has entered the set-up itself while the first is
    // still in there.
    ASSERT_TRUE(test::spinUntil([this] { return mlx.ensured == 2; }));
    EXPECT_TRUE(studio.busy());
    // Lets both waiting runs go on together. The first must notice that it was stopped, although
    // the studio is busy again with the second.
    mlx.held = false;
    test::runTask(std::move(first));
    test::runTask(std::move(second));

    // One trainer, the second run's, and it is registered; nothing is left running.
    EXPECT_EQ(trainerCalls().size(), 1);
    EXPECT_EQ(studio.error(), std::nullopt);
    EXPECT_EQ(studio.status(), readyLine(u"agent"_s));
    EXPECT_FALSE(studio.busy());
    ASSERT_EQ(mlx.spared.size(), 1);
    EXPECT_FALSE(test::processRuns(mlx.spared.first()));
}

TEST_F(TrainRun, aStopWhileTheChatModelGoesStartsNoTrainer)
{
    test::ChatEngineDouble chat;
    // Opens a window of 300 ms in which the run waits for the chat engine, so the stop falls
    // between the engine's shutdown and the trainer's start.
    chat.stopTime = std::chrono::milliseconds(300);
    LocalLlm::setEngineHost(&chat);
    TrainStudioTest::setExamples(studio, {TrainExample{u"1"_s, u"u"_s, u"a"_s, {}}});
    studio.setName(u"agent"_s);
    QCoro::Task<void> run = studio.start(*library);
    ASSERT_TRUE(test::spinUntil([&chat] { return chat.stops == 1; }));
    EXPECT_EQ(studio.status(), u"Останавливаю текущую модель…"_s);
    studio.stop();
    test::runTask(std::move(run));
    // Cleared only after the run has finished, since the run uses the engine until then, and
    // before `chat` is destroyed.
    LocalLlm::setEngineHost(nullptr);
    EXPECT_TRUE(trainerCalls().isEmpty());
    EXPECT_EQ(studio.status(), u"Обучение остановлено."_s);
    EXPECT_EQ(studio.error(), std::nullopt);
    // The agent's folder is written only once the chat engine is gone, so a stop at this stage
    // leaves no trace on disk.
    EXPECT_FALSE(QFileInfo::exists(agent(u"agent"_s).root));
}

TEST_F(TrainRun, aStopWhileTrainingEndsTheTrainersWholeGroupEvenWhenItIgnoresSigterm)
{
    // At 20 ms a step, 200 steps last about 4 s, so the stop lands in the middle. Ignoring SIGTERM
    // makes the run wait out the fixture's 400 ms grace period and then use force; the helper is a
    // second process that has to end as well.
    behave(R"({"delay_ms": 20, "ignore_term": true, "helper": true})");
    TrainStudioTest::setExamples(studio, {TrainExample{u"1"_s, u"u"_s, u"a"_s, {}}});
    studio.setName(u"agent"_s);
    QCoro::Task<void> run = studio.start(*library);
    // A step line in the journal means the trainer is well past its start, so the process ids can
    // be read from their files.
    ASSERT_TRUE(test::spinUntil([this] { return studio.log().contains(u"Шаг 10 из"_s); }));
    const qint64 trainer = pidIn(u"trainer.pid"_s);
    const qint64 helper = pidIn(u"helper.pid"_s);
    ASSERT_TRUE(test::processRuns(trainer));
    ASSERT_TRUE(test::processRuns(helper));
    studio.stop();
    // stop() frees the studio immediately, while the processes may live a little longer. That is
    // why their end is checked only after the run's task has finished.
    EXPECT_FALSE(studio.busy());
    EXPECT_EQ(studio.status(), u"Обучение остановлено."_s);
    test::runTask(std::move(run));

    EXPECT_FALSE(test::processRuns(trainer));
    EXPECT_FALSE(test::processRuns(helper));
    // The trainer that the stop ended reports its last line; nothing is registered.
    const QString journal = studio.log().trimmed();
    // Takes the text after the last line feed; without one, lastIndexOf() gives -1 and the whole
    // journal is used. This error replaces the stop line, so the status is empty at the end.
    EXPECT_EQ(studio.error(), journal.mid(journal.lastIndexOf(u'\n') + 1));
    EXPECT_TRUE(studio.error()->startsWith(u"Шаг "_s));
    EXPECT_EQ(studio.status(), std::nullopt);
    EXPECT_TRUE(library->imported().isEmpty());
    EXPECT_FALSE(studio.busy());
}

TEST_F(TrainRun, aSecondRunAfterAStoppedTrainerWaitsForItAndGoesOnFromItsCheckpoint)
{
    // At 5 ms a step the full run needs at least a second, which leaves time to stop it after the
    // first checkpoint at step 80.
    behave(R"({"delay_ms": 5})");
    TrainStudioTest::setExamples(studio, {TrainExample{u"1"_s, u"u"_s, u"a"_s, {}}});
    studio.setName(u"agent"_s);
    QCoro::Task<void> first = studio.start(*library);
    // The trainer writes the adapter right after its first checkpoint.
    ASSERT_TRUE(
        test::spinUntil([this] { return QFileInfo::exists(agent(u"agent"_s).adapterFile()); }));
    studio.stop();
    // Read before the second run starts, because its trainer writes its own id to the same file.
    const qint64 stopped = pidIn(u"trainer.pid"_s);
    behave("{}");
    recordStatuses();
    // The second run is driven first, while the first has not been waited for; it has to hold back
    // by itself until the old trainer is gone.
    test::runTask(studio.start(*library));
    test::runTask(std::move(first));

    EXPECT_FALSE(test::processRuns(stopped));
    const QList<Json> calls = trainerCalls();
    ASSERT_EQ(calls.size(), 2);
    const QStringList resumed = statuses.filter(u"Продолжаю LoRA с шага "_s);
    ASSERT_EQ(resumed.size(), 1) << statuses.join(u" | "_s).toStdString();
    // The step is read from the status line, since the stopped trainer may have got past its first
    // checkpoint. If it stopped after step 80, the second call must ask for 120 more; after step
    // 160, for 40.
    const int done = ecmaRegex(u"шага (\\d+),"_s).match(resumed.first()).captured(1).toInt();
    EXPECT_GE(done, 80);
    EXPECT_EQ(optionOf(calls[1], u"--iters"_s), QString::number(200 - done));
    EXPECT_EQ(optionOf(calls[1], u"--resume-adapter-file"_s), agent(u"agent"_s).adapterFile());
    EXPECT_EQ(studio.status(), readyLine(u"agent"_s));
    EXPECT_EQ(studio.error(), std::nullopt);
    EXPECT_EQ(library->imported().size(), 1);
}

TEST_F(TrainRun, twoAgentsWhoseNamesShareAFolderNameTrainInFoldersOfTheirOwn)
{
    // Both names keep only the digit "1" for their folder name.
    ASSERT_EQ(TrainStudio::slugFor(u"Агент 1"_s), TrainStudio::slugFor(u"Бот 1"_s));
    TrainStudioTest::setExamples(studio, {TrainExample{u"1"_s, u"u"_s, u"a"_s, {}}});
    studio.setName(u"Агент 1"_s);
    train();
    ASSERT_EQ(studio.error(), std::nullopt);
    const AgentFolder first{training(u"1"_s)};
    // Snapshots of the first agent's files, compared after the second run to show that it wrote
    // nothing there.
    const QByteArray firstMeta = test::readFile(first.metaFile());
    const QByteArray firstData = test::readFile(first.data() + u"/train.jsonl"_s);

    TrainStudioTest::setExamples(studio, {TrainExample{u"2"_s, u"другое"_s, u"b"_s, {}}});
    studio.setName(u"Бот 1"_s);
    train();
    EXPECT_EQ(studio.error(), std::nullopt);

    // The second agent is new: its own folder, trained from scratch.
    const AgentFolder second{training(u"1-2"_s)};
    const QList<Json> calls = trainerCalls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(optionOf(calls[1], u"--adapter-path"_s), second.adapters());
    // The full 200 steps and no resume file: the first agent's adapter must not serve as a
    // starting point for the second.
    EXPECT_EQ(optionOf(calls[1], u"--iters"_s), u"200"_s);
    EXPECT_FALSE(argvOf(calls[1]).contains(u"--resume-adapter-file"_s));
    EXPECT_EQ(json::text((*json::parse(test::readFile(second.metaFile())))["name"]), u"Бот 1"_s);
    EXPECT_EQ(test::readFile(first.metaFile()), firstMeta);
    EXPECT_EQ(test::readFile(first.data() + u"/train.jsonl"_s), firstData);

    // Both stay listed, each with an offer of its own.
    QStringList listed;
    for (const TrainAgent &each : TrainStudio::agentsOnDisk(*library)) {
        listed.append(each.name + u' ' + lastSegment(each.dir));
    }
    // Each entry joins the agent's name with its folder, so "Бот 1" in folder "1-2" reads "Бот 1
    // 1-2".
    EXPECT_EQ(listed, (QStringList{u"Агент 1 1"_s, u"Бот 1 1-2"_s}));
    QStringList ids;
    for (const ModelOffer &offer : library->imported()) {
        ids.append(offer.id);
    }
    EXPECT_EQ(ids, (QStringList{u"trained-1"_s, u"trained-1-2"_s}));
    ASSERT_TRUE(studio.currentAgent(*library));
    EXPECT_TRUE(samePath(studio.currentAgent(*library)->dir, second.root));

    // Each name comes back to its own agent: the first one's next run goes on from its adapter.
    studio.setName(u"агент  1"_s);
    ASSERT_TRUE(studio.currentAgent(*library));
    EXPECT_TRUE(samePath(studio.currentAgent(*library)->dir, first.root));
    train();
    ASSERT_EQ(trainerCalls().size(), 3);
    EXPECT_EQ(optionOf(trainerCalls()[2], u"--adapter-path"_s), first.adapters());
}

// Folder naming needs only the data folder, so these tests do without a library and a trainer.
class TrainFolders : public test::TrainingFixture
{};

TEST_F(TrainFolders, aFolderOfAnotherAgentIsNeverTaken)
{
    const QString root = AppPaths::training();
    // Writes a description file, which is what marks a folder as belonging to a named agent.
    const auto meta = [&root](const QString &folder, const QByteArray &text) {
        test::writeFile(root + u'/' + folder + u"/meta.json"_s, text);
    };
    meta(u"1"_s, R"({"name": "Агент 1"})");
    meta(u"1-2"_s, R"({"name": "Кот 1"})");
    meta(u"cafe"_s, R"({"name": 5})"); // a name that is not text names the folder
    meta(u"shop"_s, "{not json");      // so does an unreadable description
    test::writeFile(root + u"/leftover/data/train.jsonl"_s, "{}\n"); // no agent yet
    test::writeFile(root + u"/file"_s, "a plain file");
    QDir().mkpath(root + u"/elsewhere"_s);
    // A symbolic link to a folder occupies its name just as the plain file above does, although
    // neither is an agent's folder.
    QFile::link(root + u"/elsewhere"_s, root + u"/linked"_s);
    struct Case
    {
        QString name;
        QString folder;
    };
    // "Бот 1" finds "1" held by "Агент 1" and "1-2" held by "Кот 1", so it gets "1-3", while "Кот
    // 1" returns to "1-2". "Кафе cafe" also shortens to "cafe", but that folder counts as the
    // agent "cafe", so it moves on to "cafe-2". A folder without a description, such as
    // "leftover", may be used.
    const Case cases[] = {
        {u"Агент 1"_s, u"1"_s},
        {u" агент -- 1 "_s, u"1"_s},
        {u"Бот 1"_s, u"1-3"_s},
        {u"Кот 1"_s, u"1-2"_s},
        {u"Cafe"_s, u"cafe"_s},
        {u"Кафе cafe"_s, u"cafe-2"_s},
        {u"Shop"_s, u"shop"_s},
        {u"Шоп shop"_s, u"shop-2"_s},
        {u"Leftover"_s, u"leftover"_s},
        {u"File"_s, u"file-2"_s},
        {u"Linked"_s, u"linked-2"_s},
        {u"Новый"_s, TrainStudio::slugFor(u"Новый"_s)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AgentFolder::forName(c.name).root, root + u'/' + c.folder)
            << c.name.toStdString();
    }
}

TEST_F(TrainRun, aResumedRunGoesOnFromTheLastCheckpointWithTheEarlierSettings)
{
    TrainStudioTest::setExamples(studio, {TrainExample{u"1"_s, u"u"_s, u"a"_s, {}}});
    studio.setName(u"agent"_s);
    const AgentFolder folder = agent(u"agent"_s);
    // The files alone imitate an interrupted run; no trainer has run in this folder yet.
    test::writeFile(folder.adapterFile(), "a");
    test::writeFile(folder.adapters() + u"/0000080_adapters.safetensors"_s, "a");
    test::writeFile(folder.adapters() + u"/0000160_adapters.safetensors"_s, "a");
    // Layer count and sequence length come from here instead of the plan's 8 and 1024, because the
    // adapter's weights only fit the layers they were trained for. Batch size and learning rate
    // still follow the plan.
    test::writeFile(folder.adapters() + u"/adapter_config.json"_s,
                    R"({"num_layers": 4, "max_seq_length": 2048, "iters": 200})");
    recordStatuses();
    train();
    // The highest numbered checkpoint counts: 160 of 200 steps are done, so 40 remain.
    EXPECT_TRUE(statuses.contains(u"Продолжаю LoRA с шага 160, ещё 40…"_s));
    const QList<Json> calls = trainerCalls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(optionOf(calls[0], u"--iters"_s), u"40"_s);
    // The usual interval of 80 is cut to the length of the run; otherwise these 40 steps would end
    // without a save.
    EXPECT_EQ(optionOf(calls[0], u"--save-every"_s), u"40"_s);
    EXPECT_EQ(optionOf(calls[0], u"--steps-per-eval"_s), u"40"_s);
    EXPECT_EQ(optionOf(calls[0], u"--num-layers"_s), u"4"_s);
    EXPECT_EQ(optionOf(calls[0], u"--max-seq-length"_s), u"2048"_s);
    EXPECT_EQ(optionOf(calls[0], u"--batch-size"_s), u"1"_s);
    EXPECT_EQ(optionOf(calls[0], u"--learning-rate"_s), u"2e-5"_s);
    EXPECT_EQ(optionOf(calls[0], u"--resume-adapter-file"_s), folder.adapterFile());
    EXPECT_EQ(argvOf(calls[0]).constLast(), folder.adapterFile());
    EXPECT_EQ(studio.status(), readyLine(u"agent"_s));

    // A complete checkpoint is only registered again, under the same id.
    test::writeFile(folder.adapters() + u"/0000200_adapters.safetensors"_s, "a");
    statuses.clear();
    train();
    EXPECT_EQ(trainerCalls().size(), 1);
    EXPECT_TRUE(statuses.contains(u"Чекпоинт уже полный — добавляю модель в каталог."_s));
    // The journal starts afresh with each run; this one adds nothing but the closing line.
    EXPECT_EQ(studio.log(), finished);
    EXPECT_EQ(studio.status(), readyLine(u"agent"_s));
    // The repeated registration replaces the earlier offer instead of adding a second.
    ASSERT_EQ(library->imported().size(), 1);
    EXPECT_EQ(library->imported().first().id, u"trained-agent"_s);
}

TEST_F(TrainRun, theValidationSetHoldsAtLeastOneBatchOnLargeMachines)
{
    // With 48 GiB the plan uses batches of two, which the validation file must be able to fill.
    setMemory(48);
    struct Case
    {
        int examples;
        QString batch;
        qsizetype validLines;
    };
    // A single example lowers the batch to 1, as there is nothing to pair it with. Three and six
    // examples both give batches of 2 and two validation lines.
    const Case cases[] = {{1, u"1"_s, 1}, {3, u"2"_s, 2}, {6, u"2"_s, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.examples);
        QList<TrainExample> examples;
        for (int i = 0; i < c.examples; ++i) {
            examples.append(TrainExample{QString::number(i), u"запрос %1"_s.arg(i), u"ответ"_s, {}});
        }
        // Clears the recorded calls and the trained agent, so each case starts one trainer from
        // scratch instead of resuming the previous one.
        QFile::remove(venvBin(u"trainer_calls.jsonl"_s));
        QDir(AppPaths::training()).removeRecursively();
        TrainStudioTest::setExamples(studio, examples);
        studio.setName(u"big"_s);
        train();
        EXPECT_EQ(studio.error(), std::nullopt);
        ASSERT_EQ(trainerCalls().size(), 1);
        EXPECT_EQ(optionOf(trainerCalls()[0], u"--batch-size"_s), c.batch);
        const QList<QByteArray> valid
            = test::readFile(agent(u"big"_s).data() + u"/valid.jsonl"_s).split('\n');
        // The file ends with a line feed, so split() yields one empty element too many.
        EXPECT_EQ(valid.size() - 1, c.validLines);
        // Fewer than five examples: from the first on; else ending with the last.
        const int firstValid = c.examples < 5 ? 0 : c.examples - int(c.validLines);
        // With three examples the validation lines begin at index 0. With six and two lines they
        // begin at 6 - 2 = 4, so the last two examples are used.
        EXPECT_EQ(valid[0], json::dump(examples[firstValid].toChatJson()));
    }
}

TEST_F(TrainRun, layoutFoldersOfAStoredDraftStayInsideTheAgentsAssets)
{
    TrainStudioTest::setExamples(studio, {TrainExample{u"1"_s, u"u"_s, u"a"_s, {}}});
    // Sets the layout directly, as a stored draft could contain it: a path that climbs out, an
    // absolute one and one with a backslash.
    TrainStudioTest::setLayout(studio,
                               EtalonLayout{{u"css"_s,
                                             u"../../escaped"_s,
                                             u"/etc/halvetor"_s,
                                             u"img\\icons"_s},
                                            {u"index.html"_s}});
    studio.setName(u"agent"_s);
    train();
    const QString assets = agent(u"agent"_s).assets();
    // The absolute path is recreated below the assets folder, and the backslash is treated as a
    // separator. The climbing path must appear neither beside the agent nor directly inside it.
    EXPECT_TRUE(QFileInfo(assets + u"/css"_s).isDir());
    EXPECT_TRUE(QFileInfo(assets + u"/img/icons"_s).isDir());
    EXPECT_TRUE(QFileInfo(assets + u"/etc/halvetor"_s).isDir());
    EXPECT_FALSE(QFileInfo::exists(AppPaths::training() + u"/escaped"_s));
    EXPECT_FALSE(QFileInfo::exists(agent(u"agent"_s).root + u"/escaped"_s));
}

TEST(TrainStudioPlan, resumeReadsTheCheckpointsAndTheEarlierConfiguration)
{
    const TrainPlan plan{200, 1, 1024, 8, u"2e-5"_s, 120, 2572};
    QTemporaryDir dir;
    const QString folder = dir.path();
    // Without an adapter file there is nothing to resume, even though the folder exists.
    EXPECT_EQ(TrainStudio::resumeOf(folder, plan), std::nullopt);

    test::writeFile(folder + u"/adapters.safetensors"_s, "a");
    // An adapter without a numbered checkpoint is still used, but counts as zero steps done, so
    // all 200 remain with the plan's layers and sequence length.
    EXPECT_EQ(TrainStudio::resumeOf(folder, plan),
              (TrainResume{folder + u"/adapters.safetensors"_s, 8, 1024, 0, 200}));

    test::writeFile(folder + u"/0000080_adapters.safetensors"_s, "a");
    test::writeFile(folder + u"/0000160_adapters.safetensors"_s, "a");
    // Neither this name nor the .tmp one may count as step 900: a checkpoint's name has to match
    // from its first digit to its extension.
    test::writeFile(folder + u"/x0000900_adapters.safetensors"_s, "a");
    test::writeFile(folder + u"/0000900_adapters.safetensors.tmp"_s, "a");
    test::writeFile(folder + u"/adapter_config.json"_s,
                    R"({"num_layers": 4.5, "max_seq_length": 2048, "iters": 150})");
    // A layer count of 4.5 is not a whole number, so the plan's 8 stays, while the length 2048 is
    // taken over. The earlier total of 150 replaces the plan's 200; with 160 steps done, the rest
    // is 0 rather than -10.
    EXPECT_EQ(TrainStudio::resumeOf(folder, plan),
              (TrainResume{folder + u"/adapters.safetensors"_s, 8, 2048, 160, 0}));

    test::writeFile(folder + u"/adapter_config.json"_s, "not json");
    // An unreadable configuration falls back to the plan: 200 - 160 = 40.
    EXPECT_EQ(TrainStudio::resumeOf(folder, plan)->remainingSteps, 40);
}

TEST(TrainStudioPlan, theTrainerSavesAndEvaluatesByTheLengthOfTheRun)
{
    struct Case
    {
        int steps;
        QString saveEvery;
        QString evalEvery;
    };
    // Saving happens every 80 steps, or once at the end of a shorter run. The evaluation figures
    // fit a third of the steps held between 80 and 300 and cut to the run's length: 600 gives 200,
    // 1000 gives 300, 200 gives 80.
    const Case cases[] = {{40, u"40"_s, u"40"_s},
                          {79, u"79"_s, u"79"_s},
                          {80, u"80"_s, u"80"_s},
                          {200, u"80"_s, u"80"_s},
                          {600, u"80"_s, u"200"_s},
                          {1000, u"80"_s, u"300"_s},
                          {1200, u"80"_s, u"300"_s}};
    for (const Case &c : cases) {
        TrainerCall call;
        // Only the step count is set. No resume file is given, so the option for it must be
        // absent.
        call.steps = c.steps;
        const QStringList arguments = TrainStudio::trainerArguments(call);
        EXPECT_EQ(arguments[arguments.indexOf(u"--save-every"_s) + 1], c.saveEvery) << c.steps;
        EXPECT_EQ(arguments[arguments.indexOf(u"--steps-per-eval"_s) + 1], c.evalEvery) << c.steps;
        EXPECT_FALSE(arguments.contains(u"--resume-adapter-file"_s));
    }
}

TEST(TrainStudioAssets, copiesAtMost80ImagesAndFontsOfTheRightSizeWithoutFollowingLinks)
{
    // Both size limits are inclusive: exactly 2 MiB and exactly 20 bytes are copied, one byte more
    // or less is not. Extensions match regardless of case, as A.WOFF2 shows, while hidden files,
    // node_modules and media are left out even when the size is right.
    test::TempProject source{
        {u"big.png"_s, QByteArray(2 * 1024 * 1024 + 1, 'b')},
        {u"edge.png"_s, QByteArray(2 * 1024 * 1024, 'e')},
        {u"small.png"_s, QByteArray(19, 's')},
        {u"least.svg"_s, QByteArray(20, 'l')},
        {u"page.html"_s, QByteArray(100, 'h')},
        {u".hidden.png"_s, QByteArray(100, 'h')},
        {u"node_modules/x.png"_s, QByteArray(100, 'n')},
        {u"media/x.png"_s, QByteArray(100, 'm')},
        {u"fonts/A.WOFF2"_s, QByteArray(100, 'f')},
        {u"empty/"_s, {}},
    };
    QTemporaryDir outside;
    test::writeFile(outside.path() + u"/far.png"_s, QByteArray(100, 'o'));
    // One link to a file and one to a folder, both pointing outside the project; neither may bring
    // the outside picture into the assets.
    source.symlink(u"linked.png"_s, outside.path() + u"/far.png"_s);
    source.symlink(u"linked"_s, outside.path());
    QTemporaryDir target;
    const QString assets = target.path() + u"/assets"_s;
    TrainStudio::copyAssetTree(source.root(), assets);
    const auto present = [&](const QString &rel) { return QFileInfo::exists(assets + u'/' + rel); };
    EXPECT_TRUE(present(u"edge.png"_s));
    EXPECT_TRUE(present(u"least.svg"_s));
    EXPECT_TRUE(present(u"fonts/A.WOFF2"_s));
    EXPECT_TRUE(QFileInfo(assets + u"/empty"_s).isDir());
    for (const QString &rel : {u"big.png"_s,
                               u"small.png"_s,
                               u"page.html"_s,
                               u".hidden.png"_s,
                               u"node_modules"_s,
                               u"media"_s,
                               u"linked.png"_s,
                               u"linked"_s}) {
        EXPECT_FALSE(present(rel)) << rel.toStdString();
    }

    test::TempProject many;
    for (int i = 0; i < 200; ++i) {
        // Thirty bytes is above the lower size limit, so only the limit on the number of files can
        // hold these back.
        many.write(u"img/p%1.png"_s.arg(i), QByteArray(30, 'p'));
    }
    TrainStudio::copyAssetTree(many.root(), assets);
    // The first call already put three files into the same target, yet 80 more arrive: the count
    // starts anew with each call.
    EXPECT_EQ(QDir(assets + u"/img"_s).entryList(QDir::Files).size(), 80);
    // A source that does not exist must not even create the target folder.
    TrainStudio::copyAssetTree(target.path() + u"/missing"_s, target.path() + u"/other"_s);
    EXPECT_FALSE(QFileInfo::exists(target.path() + u"/other"_s));
}

// The guard script run by Debian's Python against stub modules of MLX and the trainer.
TEST(TrainStudioGuard, capsTheWiredMemoryAndRunsTheTrainerWithItsArgumentsUnchanged)
{
    QTemporaryDir dir;
    const QString guard = dir.path() + u"/mlx_lora_guard.py"_s;
    test::writeFile(guard, TrainStudio::guardScript());
    constexpr qint64 gib = 1LL << 30;
    struct Case
    {
        // Names the case in failure messages; `environment` tells the stubs what to pretend, and
        // `capped` says whether the guard should step in.
        const char *name;
        QList<std::pair<QByteArray, QByteArray>> environment;
        bool capped;
        Json calls; // what reached MLX, in order
    };
    const auto wired = [](Json limit) { return Json::array({"set_wired_limit", limit}); };
    // The guard also limits the MLX cache to 256 MiB, and does so before it sets the wired limit.
    const Json cache = Json::array({"set_cache_limit", 256 * 1024 * 1024});
    // The first wired entry is the guard's own. The others answer the requests visible in the "no
    // Metal" case: null, 0, a text and 1 << 40 all become the cap, while 1000 passes unless the
    // cap is smaller. With a cap of 500 the last entry is 500, with 5000 it stays 1000.
    const auto cappedAt = [&](qint64 cap) {
        return Json::array({cache,
                            wired(cap),
                            wired(cap),
                            wired(cap),
                            wired(cap),
                            wired(cap),
                            wired(std::min<qint64>(1000, cap))});
    };
    // The cap is half of the recommended figure, rounded down, so 1001 gives 500. When the figure
    // is missing, is not a number or cannot be queried, 6 GiB is used. Without Metal the requests
    // reach MLX unchanged.
    const QList<Case> cases{
        {"half of the recommended set", {{"FAKE_RECOMMENDED", "10000"}}, true, cappedAt(5000)},
        {"a small cap", {{"FAKE_RECOMMENDED", "1001"}}, true, cappedAt(500)},
        {"no figure", {{"FAKE_RECOMMENDED", "missing"}}, true, cappedAt(6 * gib)},
        {"not a number", {{"FAKE_RECOMMENDED", "text"}}, true, cappedAt(6 * gib)},
        {"the query fails", {{"FAKE_RECOMMENDED", "raise"}}, true, cappedAt(6 * gib)},
        {"no Metal",
         {{"FAKE_METAL", "0"}},
         false,
         Json::array({wired(nullptr), wired(0), wired("много"), wired(1LL << 40), wired(1000)})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the real environment so that python3 is still found through PATH.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Puts the stub modules on Python's import path, so the guard can import them without an
        // MLX installation.
        environment.insert(u"PYTHONPATH"_s, QStringLiteral(HV_FAKES_DIR "/lora_guard_stubs"));
        environment.insert(u"FAKE_GUARD_LOG"_s, dir.path() + u"/log.json"_s);
        environment.insert(u"PYTHONIOENCODING"_s, u"utf-8"_s);
        for (const auto &[key, value] : c.environment) {
            environment.insert(QString::fromLatin1(key), QString::fromLatin1(value));
        }
        QProcess python;
        python.setProcessEnvironment(environment);
        // The space in the model path shows that an argument arrives as one piece.
        python.start(u"python3"_s, {guard, u"--model"_s, u"/m o/d"_s, u"--iters"_s, u"40"_s});
        // Also false when the interpreter could not be started, which ends the test here before
        // any output is read.
        ASSERT_TRUE(python.waitForFinished(20000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        // The notice appears only when the cap is in force.
        EXPECT_EQ(python.readAllStandardOutput().trimmed(),
                  c.capped ? QByteArray("HALVETOR: Metal wired limit capped so the display keeps "
                                        "GPU time.")
                           : QByteArray());
        const std::optional<Json> log = json::parse(test::readFile(dir.path() + u"/log.json"_s));
        ASSERT_TRUE(log.has_value());
        // The guard's own path is not part of this list: the trainer sees its options alone.
        EXPECT_EQ((*log)["argv"], Json::array({"--model", "/m o/d", "--iters", "40"}));
        EXPECT_EQ((*log)["calls"], c.calls) << (*log)["calls"].dump();
    }
}

TEST(TrainStudioFolder, theFolderNameIsStableAndNamesTheSameAgentForTheSameWords)
{
    struct Case
    {
        QString name;
        QString slug;
    };
    // Runs of other characters become one dash and Cyrillic letters vanish without leaving one, so
    // "iPhoneФон2" becomes "iphone2". Names without any letter or digit give "model", purely
    // Cyrillic ones a hash of the normalised words. The length is capped at 40: 30 + 1 + 9 in one
    // case, and 39 letters with the dash left at the end in the other.
    const Case cases[] = {
        {u"My Agent 2"_s, u"my-agent-2"_s},
        {u"  my   AGENT -- 2!!"_s, u"my-agent-2"_s},
        {u"Кафе Cafe"_s, u"cafe"_s},
        {u"iPhoneФон2 x-кафе-y"_s, u"iphone2-x-y"_s},
        {u"!!!"_s, u"model"_s},
        {u"   "_s, u"model"_s},
        {u"Ёлка ёлка"_s, u"model-"_s + QString::number(stableTextHash(u"ёлка-ёлка"_s))},
        {QString(30, u'a') + u" "_s + QString(20, u'b'),
         QString(30, u'a') + u"-"_s + QString(9, u'b')},
        {QString(39, u'a') + u" b"_s, QString(39, u'a') + u"-"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TrainStudio::slugFor(c.name), c.slug) << c.name.toStdString();
    }
    // Case, spacing and the comma are evened out before hashing, so both spellings lead to the
    // same folder.
    EXPECT_EQ(TrainStudio::slugFor(u"Сайт для Кафе"_s), TrainStudio::slugFor(u"сайт  ДЛЯ, кафе"_s));
    // The number is the same in every run of every version: the folder is found by it again.
    EXPECT_EQ(TrainStudio::slugFor(u"Сайт для Кафе"_s), u"model-4218242862"_s);
}

TEST(TrainStudioFolder, aTrainingLineIsAChatOfSystemUserAndAssistant)
{
    // White space surrounds all three texts and must be gone from the encoded line, while the
    // inner text stays as it is.
    const TrainExample own{u"1"_s, u"  запрос \n"_s, u"\nответ  "_s, u"  роль "_s};
    EXPECT_EQ(
        json::dump(own.toChatJson()),
        R"({"messages":[{"role":"system","content":"роль"},{"role":"user","content":"запрос"},{"role":"assistant","content":"ответ"}]})");
    // A role of blanks counts as none, so the default system text takes its place.
    const TrainExample plain{u"2"_s, u"u"_s, u"a"_s, u"   "_s};
    EXPECT_EQ(json::text(plain.toChatJson()["messages"][0]["content"]),
              TrainingJsonl::defaultSystem());
    // A line feed follows every example, the last one included, so encoded files can be split or
    // extended line by line.
    EXPECT_EQ(TrainingJsonl::encode({own, plain}),
              json::dump(own.toChatJson()) + '\n' + json::dump(plain.toChatJson()) + '\n');
    // What the chat feed reads back.
    QTemporaryDir dir;
    test::writeFile(dir.path() + u"/train.jsonl"_s, TrainingJsonl::encode({own, plain}));
    const QList<TrainExample> read = TrainStudio::readChatJsonl(dir.path() + u"/train.jsonl"_s);
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].user, u"запрос"_s);
    // The default role was written into the file, so it comes back as ordinary text rather than as
    // an empty field.
    EXPECT_EQ(read[1].system, TrainingJsonl::defaultSystem());
}

} // namespace
} // namespace hv
