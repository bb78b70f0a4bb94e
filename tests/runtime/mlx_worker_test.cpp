/*
 * Tests the MLX worker as a real child process: a Python program that talks over pipes and loads
 * fake model packages. The fixture writes the model's behaviour into the model folder,
 * ensureServer() starts a worker that loads it, and chat() sends a request through the supervisor,
 * so a test needs that order. The tests follow the worker through loading, streaming, replacement
 * and death, and compare the user's messages, the log and the process ids. The last ones use
 * MlxWorker without the supervisor, to check its lifetime and its pure functions.
 */
#include "runtime/mlx_worker.h"

#include "runtime/cancel_race.h"
#include "runtime/engine_supervisor.h"
#include "runtime/fake_engines.h"
#include "runtime/llm_errors.h"
#include "support/test_support.h"

#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

using test::processAlive;
using test::runTask;
using test::spinUntil;
using test::TempRuntime;

// The ASSERT leaves only this helper when the file cannot be opened, and the calling test goes on.
// The folder is created first, since the model folder does not exist before the first write.
void _writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The marker keeps a file that cannot be opened apart from an empty one, and shows up in the
// output of a failed comparison.
QByteArray _read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The real worker program on the system's Python, with the fake mlx and mlx_lm packages on its
// path, started by the supervisor from an MLX environment folder.
class MlxWorkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LocalLlm::reset();
        // Binds the gateway to the MLX runtime. This follows the reset, which would clear it
        // again.
        LocalLlm::binding().runtime = u"mlx"_s;
        // Kept for TearDown: the variable belongs to the whole test process, and the worker
        // inherits it from there to find the fake packages.
        _pythonPath = qgetenv("PYTHONPATH");
        qputenv("PYTHONPATH", HV_FAKES_DIR "/mlx_packages");
        QDir().mkpath(runtime.file(u"mlx-venv/bin"_s));
        const QString python = QStandardPaths::findExecutable(u"python3"_s);
        ASSERT_FALSE(python.isEmpty());
        // A link to the system's Python at the place where the environment's interpreter is
        // expected, so the supervisor launches the worker as it would from an installed
        // environment.
        ASSERT_TRUE(QFile::link(python, runtime.file(u"mlx-venv/bin/python"_s)));
        // The environment counts as installed: the probe finds the architecture module.
        setModel(Json{{"pieces", {"При", "вет", ", мир"}}});
        // Short waits for a worker's exit, so that tests which stop or replace one do not spend
        // long on it.
        supervisor.timings().exitWait = 2s;
        supervisor.timings().strayGrace = 200ms;
    }
    void TearDown() override
    {
        // The worker is stopped first, while the supervisor and the binding it works with are
        // still in place. The reset then drops the gateway's pointer to the supervisor, which some
        // tests set, before the member is destroyed.
        runTask(supervisor.shutdownAndWait(), 90s);
        LocalLlm::reset();
        qputenv("PYTHONPATH", _pythonPath);
    }

    // Writes the files that the next load reads. The first makes the folder look like a supported
    // model and the second tells the fake packages how to act. Call it before ensureServer().
    void setModel(const Json &behaviour)
    {
        _writeBytes(QDir(modelPath).filePath(u"config.json"_s), R"({"model_type": "qwen3"})");
        _writeBytes(QDir(modelPath).filePath(u"fake_model.json"_s), json::dump(behaviour));
    }
    // Goes straight to the supervisor's worker and skips the checks and repeats of
    // LocalLlm::complete(). A worker must have been loaded before.
    [[nodiscard]] QString chat(const QString &user, CompleteOptions options = {})
    {
        ChatRequest request;
        request.system = u"Ты помощник."_s;
        request.user = user;
        request.maxTokens = 512;
        request.temperature = 0.2;
        return runTask(supervisor.chatWorker(request, std::move(options)), 90s);
    }
    // Returns the message of a failed load, or a marker when the load succeeds, so that an
    // unexpected success shows up as a plain mismatch.
    [[nodiscard]] QString loadFailure()
    {
        try {
            (void)runTask(supervisor.ensureServer(modelPath, 8192), 90s);
        } catch (const LlmException &error) {
            return error.message();
        }
        return u"<no failure>"_s;
    }

    // The order of these members matters: the path and the supervisor are built from the ones
    // above them, and destruction runs the other way, so the supervisor goes before its process
    // table and folder.
    TempRuntime runtime;
    // Cleaned of "..", because tests compare this path as text, for example with the end of the
    // log's first line.
    QString modelPath = QDir::cleanPath(runtime.file(u"../Models/qwen-mlx"_s));
    LinuxProcessTable table;
    EngineSupervisor supervisor{runtime.path(), table};

private:
    QByteArray _pythonPath;
};

TEST_F(MlxWorkerTest, answersAStreamedRequestAndKeepsStrayPrintsOutOfTheProtocol)
{
    setModel(Json{{"pieces", {"При", "вет", ", мир"}}, {"noise", true}});
    // Asks for 2048 and is served 4096, so a small request is raised. Port 0 fits a worker that is
    // reached through its pipes and not over the network.
    const ServedEngine served = runTask(supervisor.ensureServer(modelPath, 2048), 90s);
    EXPECT_EQ(served.engine, EngineKind::mlx);
    EXPECT_EQ(served.port, 0);
    EXPECT_EQ(served.context, 4096);

    QStringList deltas;
    QStringList statuses;
    CompleteOptions options;
    options.onDelta = [&deltas](const QString &text) { deltas.append(text); };
    options.onStatus = [&statuses](const QString &text) { statuses.append(text); };
    EXPECT_EQ(chat(u"Скажи привет"_s, options), u"Привет, мир"_s);
    ASSERT_FALSE(deltas.isEmpty());
    // Only the last delta is compared: it holds the whole reply, while the number of steps before
    // it is left open.
    EXPECT_EQ(deltas.last(), u"Привет, мир"_s);
    EXPECT_TRUE(statuses.contains(u"Печатает 0…"_s));
    EXPECT_TRUE(std::any_of(statuses.cbegin(), statuses.cend(), [](const QString &s) {
        return s.startsWith(u"Читаю проект "_s);
    }));

    // The log: its header, the library's prints and the heartbeat, but no text or end events.
    const QString log = QString::fromUtf8(_read(supervisor.mlxLog()));
    EXPECT_TRUE(log.section(u'\n', 0, 0).endsWith(u" mlx worker "_s + modelPath))
        << log.toStdString();
    EXPECT_TRUE(log.contains(u"loading weights"_s)) << log.toStdString();
    EXPECT_TRUE(log.contains(u"{\"h\": 0}"_s)) << log.toStdString();
    EXPECT_FALSE(log.contains(u"{\"t\""_s)) << log.toStdString();
    EXPECT_FALSE(log.contains(u"{\"done\""_s)) << log.toStdString();
    EXPECT_TRUE(QFileInfo::exists(runtime.file(u"mlx_chat_worker.py"_s)));
}

TEST_F(MlxWorkerTest, rejectsALoadErrorAndAWorkerThatEndsWhileLoading)
{
    // Two ways to fail a load. A worker that reports an error has its text passed on unchanged.
    // One that simply exits reports nothing, so the message is a fixed opening followed by what it
    // printed before it ended.
    setModel(Json{{"load_error", "Unsupported model type: qwen9"}});
    EXPECT_EQ(loadFailure(), u"Unsupported model type: qwen9"_s);
    EXPECT_EQ(supervisor.currentPid(), 0);

    setModel(Json{{"load_exit", 4}});
    EXPECT_EQ(loadFailure(), u"MLX не загрузил модель. fatal: cannot map the weights"_s);
}

TEST_F(MlxWorkerTest, startsANewWorkerAfterEverySecondRequest)
{
    QList<qint64> pids;
    for (int round = 0; round < 4; ++round) {
        (void)runTask(supervisor.ensureServer(modelPath, 8192), 90s);
        // Read after ensureServer() and before the request, so each entry is the worker that
        // answers that round. Rounds 0 and 1 share one worker, and rounds 2 and 3 share the next.
        pids.append(supervisor.currentPid());
        EXPECT_EQ(chat(u"раз"_s), u"Привет, мир"_s);
    }
    EXPECT_EQ(pids[0], pids[1]);
    EXPECT_NE(pids[1], pids[2]);
    EXPECT_EQ(pids[2], pids[3]);
    // The replaced process may need a moment to exit, so its end is polled and not expected at
    // once.
    EXPECT_TRUE(spinUntil([&pids] { return !processAlive(pids[0]); }, 5000));
}

TEST_F(MlxWorkerTest, trimsALongPromptToItsHeadAndTail)
{
    setModel(Json{{"echo_prompt", true}});
    (void)runTask(supervisor.ensureServer(modelPath, 65536), 90s);
    QStringList statuses;
    CompleteOptions options;
    options.onStatus = [&statuses](const QString &text) { statuses.append(text); };
    // 30000 tokens in all (one per character); served context 65536, so max_prompt is 24576.
    const QString system = u"Ты помощник."_s;
    // The system text is taken off the length so that both texts together make 30000 characters.
    // The limit of 24576 leaves 24576 - 2048 = 22528 places for the tail, which therefore starts
    // at 30000 - 22528 = 7472.
    const QString reply = chat(QString(30000 - system.size(), u'я'), options);
    // Length, then the ids at 0, 2047, 2048 and the end: the head is 0..2047, the tail the
    // last 22528 of 30000.
    EXPECT_EQ(reply, u"24576 0 2047 7472 29999"_s);
    EXPECT_TRUE(statuses.contains(u"Читаю проект trim/24576…"_s));
}

TEST_F(MlxWorkerTest, rewritesATokenizerBackendConfigAndPassesTheAdapter)
{
    _writeBytes(QDir(modelPath).filePath(u"tokenizer_config.json"_s),
                R"({"tokenizer_class": "TokenizersBackend", "name": "тест"})");
    const QString adapter = runtime.file(u"../Training/agent/adapters"_s);
    LocalLlm::binding().adapter = adapter;
    (void)runTask(supervisor.ensureServer(modelPath, 8192), 90s);
    // Only the class name is replaced. The other key stays, in its place and with its Cyrillic
    // text unescaped, and the file is written back with two-space indents.
    EXPECT_EQ(_read(QDir(modelPath).filePath(u"tokenizer_config.json"_s)),
              QByteArray("{\n  \"tokenizer_class\": \"PreTrainedTokenizerFast\",\n"
                         "  \"name\": \"тест\"\n}\n"));
    const auto calls = QString::fromUtf8(_read(QDir(modelPath).filePath(u"load_calls.jsonl"_s)));
    EXPECT_TRUE(calls.contains(u"\"adapter_path\": \""_s + adapter + u'"')) << calls.toStdString();
    EXPECT_TRUE(QString::fromUtf8(_read(supervisor.mlxLog()))
                    .section(u'\n', 0, 0)
                    .endsWith(u" adapter="_s + adapter));

    // Without an adapter the worker gets "-" and loads none.
    LocalLlm::binding().adapter.clear();
    (void)runTask(supervisor.ensureServer(modelPath, 8192), 90s);
    EXPECT_TRUE(QString::fromUtf8(_read(QDir(modelPath).filePath(u"load_calls.jsonl"_s)))
                    .trimmed()
                    .endsWith(u"{\"adapter_path\": null, \"model_config\": null}"_s));
}

TEST_F(MlxWorkerTest, theGatewayAnswersThroughTheWorkerWithTheReplyUntrimmed)
{
    // The spaces and the line break at the ends must survive the way through the gateway. A plain
    // HTTP reply, by contrast, is trimmed.
    setModel(Json{{"pieces", {"  Привет", ", мир\n"}}});
    LocalLlm::setEngineHost(&supervisor);
    const QString reply
        = runTask(LocalLlm::complete(8192, {}, modelPath, 256, u"Ты помощник."_s, u"раз"_s, 0.2),
                  90s);
    EXPECT_EQ(reply, u"  Привет, мир\n"_s);
    EXPECT_TRUE(LocalLlm::isServing(modelPath));

    // Images are refused before any worker is asked.
    CompleteOptions options;
    // This test never creates the file: the engine kind alone decides the refusal, whatever is at
    // the path.
    options.images = {runtime.file(u"shot.png"_s)};
    try {
        (void)runTask(
            LocalLlm::complete(8192, {}, modelPath, 256, QString(), u"что тут?"_s, 0.2, options),
            90s);
        ADD_FAILURE() << "images accepted";
    } catch (const LlmException &error) {
        EXPECT_EQ(error.message(),
                  u"Эта модель не видит картинки. Выберите Qwen 2.5 VL в каталоге."_s);
    }
}

TEST_F(MlxWorkerTest, stopsAWorkerThatFallsSilent)
{
    // Each piece takes 5000 ms, far beyond the 400 ms allowed between tokens. If the heartbeat did
    // not count as a first token, the 4 s limit would run out instead, with a different message.
    setModel(Json{{"pieces", {"a", "b"}}, {"delay_ms", 5000}});
    LocalLlm::timings().firstTokenLocal = 4s;
    LocalLlm::timings().betweenTokens = 400ms;
    (void)runTask(supervisor.ensureServer(modelPath, 8192), 90s);
    // Taken before the request, because the supervisor reports 0 once the worker is gone and the
    // old id is needed to see that the process has ended.
    const qint64 pid = supervisor.currentPid();
    // {"h": 0} arrives at once, so the between-tokens limit applies from then on.
    try {
        (void)chat(u"раз"_s);
        ADD_FAILURE() << "no watchdog";
    } catch (const LlmException &error) {
        EXPECT_EQ(error.message(), u"Модель зависла на середине ответа. Повторите запрос."_s);
    }
    // The silent worker's process is ended, unlike an HTTP engine, which stays up when its stream
    // falls silent.
    EXPECT_TRUE(spinUntil([pid] { return !processAlive(pid); }, 5000));
    EXPECT_EQ(supervisor.currentPid(), 0);
}

TEST_F(MlxWorkerTest, endsALoadAtItsLimitOrAtTheUsersStop)
{
    setModel(Json{{"load_delay_ms", 20000}});
    // Far below the 20 s the fake load takes, so the limit is certain to come first. The message
    // names three minutes whatever the limit is set to.
    supervisor.timings().workerLoad = 300ms;
    EXPECT_EQ(loadFailure(), u"Модель не загрузилась за 3 минуты."_s);
    EXPECT_EQ(supervisor.currentPid(), 0);
    EXPECT_FALSE(supervisor.isServing(modelPath));

    // Raised above the load time, so that the second half can end only through the user's stop.
    // The supervisor must also be the gateway's host, since that is how LocalLlm::cancel() reaches
    // it.
    supervisor.timings().workerLoad = 60s;
    LocalLlm::setEngineHost(&supervisor);
    // Armed before the load starts and fired by the event loop while the load is still waiting.
    QTimer::singleShot(300ms, &supervisor, [] { LocalLlm::cancel(); });
    try {
        (void)runTask(supervisor.ensureServer(modelPath, 8192), 30s);
        ADD_FAILURE() << "the load was not stopped";
    } catch (const LlmCancelled &) {
    }
    EXPECT_EQ(supervisor.currentPid(), 0);
    EXPECT_FALSE(supervisor.isServing(modelPath));
}

TEST_F(MlxWorkerTest, failsARequestWhoseWorkerDiesInTheMiddle)
{
    // The worker exits after one of its three pieces. The partial reply is discarded and the
    // request fails; at this level it is not repeated on a new worker.
    setModel(Json{{"pieces", {"a", "b", "c"}}, {"exit_after", 1}});
    (void)runTask(supervisor.ensureServer(modelPath, 8192), 90s);
    try {
        (void)chat(u"раз"_s);
        ADD_FAILURE() << "a dead worker answered";
    } catch (const LlmException &error) {
        EXPECT_EQ(error.message(), u"Связь с моделью оборвалась."_s);
    }
    // The supervisor learns of the exit through the event loop, so the id drops to 0 shortly after
    // the failure and is polled.
    EXPECT_TRUE(spinUntil([this] { return supervisor.currentPid() == 0; }, 5000));
}

TEST_F(MlxWorkerTest, failsARequestWhoseWorkerIsReplacedWhileItStreams)
{
    // Long enough that the new worker's start comes while this reply still streams.
    setModel(Json{{"pieces", {"a", "b", "c", "d"}}, {"delay_ms", 2500}});
    (void)runTask(supervisor.ensureServer(modelPath, 8192), 90s);
    ChatRequest request;
    request.user = u"раз"_s;
    request.maxTokens = 64;
    // The task starts running at the call and not when it is awaited, so the request is already
    // with the old worker when the next lines replace that worker.
    QCoro::Task<QString> reply = supervisor.chatWorker(request, {});
    // Another adapter starts a new worker while the reply streams.
    LocalLlm::binding().adapter = runtime.file(u"../Training/agent/adapters"_s);
    setModel(Json{{"pieces", {"новый"}}});
    (void)runTask(supervisor.ensureServer(modelPath, 8192), 90s);
    try {
        (void)runTask(std::move(reply), 30s);
        ADD_FAILURE() << "a replaced worker answered";
    } catch (const LlmException &error) {
        EXPECT_EQ(error.message(), u"Связь с моделью оборвалась."_s);
    }
    // The new worker is unharmed by the failed request and answers with its own model's text.
    EXPECT_EQ(chat(u"два"_s), u"новый"_s);
}

// The worker freed while a request waits on it: the request fails and writes nothing into it.
TEST(MlxWorker, failsARequestWhoseWorkerIsFreedWhileItWaits)
{
    TempRuntime runtime;
    LinuxProcessTable table;
    EngineProcess process(table);
    EngineLaunch launch;
    // A process that stays alive and prints nothing stands in for the worker, so the request is
    // certain to be still waiting when the worker object is freed.
    launch.program = QStandardPaths::findExecutable(u"sleep"_s);
    launch.arguments = {u"30"_s};
    launch.logPath = runtime.file(u"mlx.log"_s);
    launch.pipeOutput = true;
    ASSERT_TRUE(process.start(launch));
    // Declared after the process and separate from it, so the worker object can be destroyed while
    // the process itself goes on.
    auto worker = std::make_unique<MlxWorker>(process, runtime.file(u"mlx.log"_s));
    CancelRace race;
    ChatRequest request;
    request.user = u"раз"_s;
    QCoro::Task<QString> reply = worker->chat(request, {}, 8192, {5s, 5s}, race, {});
    // Frees the object under the suspended request. Resuming must not touch it again; the request
    // has to end with the lost-connection message and not with the text of a time limit.
    worker.reset();
    try {
        (void)runTask(std::move(reply), 10s);
        ADD_FAILURE() << "a freed worker answered";
    } catch (const LlmException &error) {
        EXPECT_EQ(error.message(), u"Связь с моделью оборвалась."_s);
    }
    // The sleeping process outlives the worker object and is ended here rather than left to run
    // out its 30 seconds.
    process.kill();
}

TEST(MlxWorker, capsThePromptByContextAdapterAndTokenLimit)
{
    // Only 4096 tokens of this context remain beside the reply, yet the cap is 8192: the cap does
    // not shrink to what is left.
    EXPECT_EQ(MlxWorker::promptCap(4096, 8192, false), 8192);
    // The same sizes give 24576 without an adapter and 28416 with one. The second is 32768 - 4096
    // - 256; the first is a lower ceiling that applies without an adapter.
    EXPECT_EQ(MlxWorker::promptCap(4096, 32768, false), 24576);
    EXPECT_EQ(MlxWorker::promptCap(4096, 32768, true), 28416);
    // No served context: max(maxTokens + 8192, 16384) stands in for it.
    EXPECT_EQ(MlxWorker::promptCap(4096, 0, false), 12032);
    // Here 20000 + 8192 = 28192 stands in for the context and leaves only 8192 beside the reply,
    // but the cap follows the token limit up to 20000. With 30000 tokens and an adapter it stops
    // at 28672.
    EXPECT_EQ(MlxWorker::promptCap(20000, 0, false), 20000);
    EXPECT_EQ(MlxWorker::promptCap(30000, 0, true), 28672);
}

TEST(MlxWorker, writesRequestLinesWithKeysInOrderAndTextUnescaped)
{
    ChatRequest request;
    request.system = u"Система"_s;
    request.user = u"Вопрос"_s;
    request.history = {AssistantMessage(u"user"_s, u"раньше"_s),
                       AssistantMessage(u"assistant"_s, u"ответ"_s)};
    request.maxTokens = 100;
    request.temperature = 0.5;
    // The history goes between the system text and the new question, oldest entry first. The
    // prompt limit is passed in and written as given, and the returned bytes do not end in a line
    // break.
    EXPECT_EQ(MlxWorker::requestLine(request, 8192),
              QByteArray(R"({"messages":[{"role":"system","content":"Система"},)"
                         R"({"role":"user","content":"раньше"},)"
                         R"({"role":"assistant","content":"ответ"},)"
                         R"({"role":"user","content":"Вопрос"}],)"
                         R"("max_tokens":100,"max_prompt":8192,"temperature":0.5})"));
}

} // namespace
} // namespace hv
