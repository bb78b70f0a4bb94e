#include "runtime/engine_supervisor.h"

#include "platform/loopback_port.h"
#include "runtime/fake_engines.h"
#include "runtime/fake_openai_server.h"
#include "runtime/llm_errors.h"
#include "support/refusing_process_table.h"
#include "support/scripted_http_server.h"
#include "support/test_support.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

using test::FakeEngineFile;
using test::processAlive;
using test::runTask;
using test::spinUntil;
using test::TempRuntime;

Json _health(int status)
{
    return Json{{"status", status}, {"body", {{"status", status == 200 ? "ok" : "loading"}}}};
}

// A llama.cpp folder with the fake server in it, and a supervisor over it with short waits.
class EngineSupervisorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LocalLlm::reset();
        LocalLlm::binding().runtime = u"llama"_s;
        QFile model(modelPath);
        ASSERT_TRUE(model.open(QIODevice::WriteOnly));
        model.write("GGUF");
        model.close();
        auto &t = supervisor.timings();
        t.healthPoll = 50ms;
        t.probe = 10s; // a busy machine answers slowly
        // Generous: Python starts slowly on a busy machine; the deadline has its own test.
        t.loadDeadline = 60s;
        t.strayGrace = 200ms;
        t.replacedGrace = 500ms;
        t.exitWait = 2s;
    }
    void TearDown() override
    {
        runTask(supervisor.shutdownAndWait(), 90s);
        LocalLlm::reset();
    }

    [[nodiscard]] ServedEngine ensure(int context)
    {
        return runTask(supervisor.ensureServer(modelPath, context), 90s);
    }
    [[nodiscard]] QString failureOf(int context)
    {
        try {
            (void)ensure(context);
        } catch (const LlmException &error) {
            return error.message();
        }
        return u"<no failure>"_s;
    }

    TempRuntime runtime;
    QString modelPath = QDir::cleanPath(runtime.file(u"../model.gguf"_s));
    LinuxProcessTable table;
    EngineSupervisor supervisor{runtime.path(), table};
    FakeEngineFile server{runtime.file(u"llama-b10702/build/bin/llama-server"_s), Json::object()};
};

TEST_F(EngineSupervisorTest, startsTheServerWithItsCommandLineAndReusesItWhileItFits)
{
    const ServedEngine first = ensure(4096);
    EXPECT_EQ(first.context, 8192);
    EXPECT_GT(first.port, 0);
    const qint64 pid = supervisor.currentPid();
    const QStringList argv = server.launches().value(0);
    EXPECT_EQ(argv,
              (QStringList{u"-m"_s,
                           modelPath,
                           u"-c"_s,
                           u"8192"_s,
                           u"-n"_s,
                           u"32768"_s,
                           u"-ngl"_s,
                           u"99"_s,
                           u"-np"_s,
                           u"1"_s,
                           u"--host"_s,
                           u"127.0.0.1"_s,
                           u"--port"_s,
                           QString::number(first.port),
                           u"--jinja"_s,
                           u"--no-webui"_s,
                           u"--no-context-shift"_s}));
    EXPECT_EQ(json::textOr(server.lastLaunch(), "cwd"), runtime.file(u"llama-b10702/build/bin"_s));

    // The same model and context, then a smaller one: one health probe each, no new start.
    EXPECT_EQ(ensure(8192).port, first.port);
    EXPECT_EQ(ensure(2048).port, first.port);
    EXPECT_EQ(server.launches().size(), 1);
    EXPECT_EQ(supervisor.currentPid(), pid);

    // A larger context replaces it.
    const ServedEngine grown = ensure(16384);
    EXPECT_EQ(grown.context, 16384);
    EXPECT_EQ(server.launches().size(), 2);
    EXPECT_NE(supervisor.currentPid(), pid);
    EXPECT_TRUE(spinUntil([pid] { return !processAlive(pid); }, 5000));
    // The server's own output went to server.log.
    QFile log(supervisor.serverLog());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().trimmed(), QByteArray::number(grown.port));
}

TEST_F(EngineSupervisorTest, waitsThroughLoadingAndCountsTheModelListAsHealth)
{
    // /health says 503 three times, the model list too: healthy on the fourth probe.
    server.setScript({{"health", {_health(503), _health(503), _health(503), _health(200)}},
                      {"models", {{"status", 503}, {"body", "loading"}}}});
    (void)ensure(8192);
    EXPECT_EQ(server.requestPaths().count(u"/health"_s), 4);

    // A server without /health is healthy once its model list answers.
    runTask(supervisor.shutdownAndWait(), 90s);
    FakeEngineFile other(runtime.file(u"llama-b10702/build/bin/llama-server"_s),
                         {{"health", {{"status", 404}}}});
    (void)ensure(8192);
    EXPECT_EQ(other.requestPaths().value(other.requestPaths().size() - 1), u"/v1/models"_s);
}

// The server answers 503 "Loading model" on /health and on its model list while it loads: the
// wait goes on through it, and the first request after it is answered.
TEST_F(EngineSupervisorTest, waitsWhileTheServerSaysItIsLoadingTheModel)
{
    LocalLlm::setEngineHost(&supervisor);
    // Loading counts from the fake's own start, as the real server's does: long enough that a
    // busy machine still probes it several times while it loads.
    server.setScript({{"loading_ms", 4000}});
    const QString reply
        = runTask(LocalLlm::complete(8192, {}, modelPath, 256, u"system"_s, u"hi"_s, 0.2, {}), 90s);
    EXPECT_EQ(reply, u"ok"_s);
    EXPECT_GT(server.requestPaths().count(u"/health"_s), 2);
    EXPECT_EQ(server.requestPaths().count(u"/v1/chat/completions"_s), 1);
}

TEST_F(EngineSupervisorTest, aLoadingHealthAnswerIsNotReadyWhateverTheModelListSays)
{
    // 503 on /health while /v1/models answers 200: the wait goes on until /health says 200.
    server.setScript({{"health", {_health(503), _health(503), _health(200)}}});
    (void)ensure(8192);
    EXPECT_EQ(server.requestPaths().count(u"/health"_s), 3);
    EXPECT_FALSE(server.requestPaths().contains(u"/v1/models"_s));
}

// Another listener holds the server's port before the server binds it: its answers are not the
// server's. A server that cannot bind ends, and one that never binds runs into the deadline.
TEST_F(EngineSupervisorTest, anAnswerCountsOnlyFromTheListenerOfTheServerItself)
{
    test::ScriptedHttpServer squatter;
    squatter.route("/health", test::HttpReply::json(R"({"status":"ok"})"));
    squatter.route("/v1/models", test::HttpReply::json(R"({"data":[]})"));
    supervisor.setPortSource([&squatter] { return int(squatter.port()); });

    // The server that cannot bind is tried on another port, which the source keeps taken.
    const QString failed = failureOf(8192);
    EXPECT_TRUE(failed.startsWith(u"Сервер модели не смог открыть порт "_s
                                  + QString::number(squatter.port())
                                  + u": его заняла другая программа. Повторите запрос.\n\n"_s))
        << failed.toStdString();
    EXPECT_EQ(supervisor.currentPid(), 0);
    EXPECT_EQ(server.launches().size(), 3);

    const auto patient = supervisor.timings().loadDeadline;
    supervisor.timings().loadDeadline = 1500ms;
    server.setBehaviour({{"never_bind", true}});
    EXPECT_EQ(failureOf(8192), u"Модель не загрузилась за 3 минуты."_s);
    EXPECT_EQ(supervisor.currentPid(), 0);

    // Its own listener on that port counts, however long a loaded machine takes to start it.
    supervisor.timings().loadDeadline = patient;
    supervisor.setPortSource({});
    server.setBehaviour(Json::object());
    EXPECT_GT(ensure(8192).port, 0);
}

// llama.cpp's server binds with SO_REUSEPORT: on a port that another such server holds it starts
// without error and shares the connections. The child goes at once and another port is tried; when
// every try meets a shared port, the user reads so, long before the load deadline.
TEST_F(EngineSupervisorTest, aPortSharedWithAnotherServerIsLeftForAnotherAtOnce)
{
    test::FakeOpenAiServer foreign(Json::object());
    ASSERT_TRUE(foreign.started());
    int draws = 0;
    supervisor.setPortSource(
        [&] { return ++draws == 1 ? foreign.port() : freeLoopbackPort().value_or(0); });
    const ServedEngine served = ensure(8192);
    EXPECT_NE(served.port, foreign.port());
    EXPECT_EQ(server.launches().size(), 2);
    EXPECT_EQ(server.launches().value(0).value(13), QString::number(foreign.port()));

    runTask(supervisor.shutdownAndWait(), 90s);
    supervisor.timings().loadDeadline = 10min;
    supervisor.setPortSource([&] { return foreign.port(); });
    EXPECT_EQ(failureOf(8192),
              u"Не удалось запустить сервер модели: на его порту уже слушал другой сервер. "
              u"Закройте другие серверы моделей и повторите запрос."_s);
    EXPECT_EQ(server.launches().size(), 5);
    EXPECT_EQ(supervisor.currentPid(), 0);
    EXPECT_TRUE(foreign.running());
}

// An engine that ends while loading: the causes a user can act on lead with one sentence, and the
// engine's last lines follow as they are.
TEST_F(EngineSupervisorTest, aFailedStartNamesItsCauseBeforeTheEnginesLines)
{
    const QString lines
        = u"llama_model_load: error loading model: tensor 'token_embd.weight' data is not within "
          u"the file bounds, model is corrupted or incomplete\n"
          u"llama_model_load_from_file_impl: failed to load model\n"
          u"main: exiting due to model loading error\n"
          u"terminate called without an active exception"_s;
    server.setBehaviour({{"stderr", lines.toStdString()}, {"exit_now", 134}});
    EXPECT_EQ(failureOf(8192),
              u"Файл модели "_s + modelPath
                  + u" повреждён или скачан не полностью: удалите его и скачайте заново.\n\n"_s
                  + lines);

    // A failure the log does not name keeps the engine's lines alone.
    server.setBehaviour({{"stderr", "something else went wrong"}, {"exit_now", 1}});
    EXPECT_EQ(failureOf(8192), u"something else went wrong"_s);
}

// /health says 503 until the deadline: the start fails with the deadline's text and nothing runs.
TEST_F(EngineSupervisorTest, aServerStillLoadingAtTheDeadlineIsNotServed)
{
    supervisor.timings().loadDeadline = 2s;
    server.setScript({{"health", _health(503)}});
    EXPECT_EQ(failureOf(16384), u"Модель не загрузилась за 3 минуты."_s);
    EXPECT_EQ(supervisor.currentPid(), 0);
}

TEST_F(EngineSupervisorTest, reportsAServerThatDiesWhileLoading)
{
    server.setScript({{"health", _health(503)}, {"models", {{"status", 503}}}});
    server.setBehaviour({{"stderr", "error: model file is corrupt"}, {"exit_after_ms", 300}});
    // The log's tail: the engine's error output first, then whatever else it printed before it
    // died (on a busy machine it may die before printing anything else).
    const QString died = failureOf(8192);
    EXPECT_TRUE(died.startsWith(u"error: model file is corrupt"_s)) << died.toStdString();
    EXPECT_EQ(supervisor.currentPid(), 0);

    // Nothing in the log: the exit code.
    server.setBehaviour({{"exit_now", 3}});
    EXPECT_EQ(failureOf(8192), u"Сервер модели завершился при загрузке. код 3"_s);

    // The next request starts it again.
    server.setScript(Json::object());
    server.setBehaviour(Json::object());
    EXPECT_GT(ensure(8192).port, 0);
}

TEST_F(EngineSupervisorTest, givesUpAtTheLoadDeadlineAndStopsTheServer)
{
    supervisor.timings().loadDeadline = 4s;
    server.setScript({{"health", _health(503)}, {"models", {{"status", 503}}}});
    EXPECT_EQ(failureOf(8192), u"Модель не загрузилась за 3 минуты."_s);
    EXPECT_EQ(supervisor.currentPid(), 0);
    // Nothing of ours is left running, however far the server had got.
    const StraySweep sweep(table, runtime.path());
    EXPECT_TRUE(spinUntil([&sweep] { return sweep.strays({}).isEmpty(); }, 5000));
}

TEST_F(EngineSupervisorTest, endsAtOnceOnTheUserStopWhileLoading)
{
    LocalLlm::setEngineHost(&supervisor);
    supervisor.timings().probe = 60s;
    // Without the race against the stop, the wait would last as long as this health answer.
    server.setScript(
        {{"health", {{"status", 503}, {"delay", 30000}}}, {"models", {{"status", 503}}}});
    QTimer::singleShot(600, &supervisor, [] { LocalLlm::cancel(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW((void)ensure(8192), LlmCancelled);
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(supervisor.currentPid(), 0);
}

// Vedorud's launcher runs under the system Python with the engine's arguments, its environment
// and that Python's folder first on PATH; without its engine file or a Python 3.10 it does not
// start, and a server that never loads is stopped with Vedorud's own deadline text.
TEST_F(EngineSupervisorTest, startsVedorudUnderThePythonWithItsArgumentsAndEnvironment)
{
    LocalLlm::binding().runtime = u"vedorud"_s;
    const QString dist = runtime.file(InstallerSettings::vedorudAsset(QString()).folder
                                      + u"/dist"_s);
    FakeEngineFile coli(dist + u"/coli"_s, Json::object());
    // The interpreter itself: a version manager's launcher would change PATH on its way.
    const QString python = u"/usr/bin/python3"_s;
    ASSERT_TRUE(QFileInfo(python).isExecutable());
    InstallerSettings settings;
    // Nothing is downloaded: the launcher is in place.
    settings.releaseHost = u"http://127.0.0.1:"_s + QString::number(test::closedLoopbackPort());
    settings.allowLoopbackHttp = true;
    settings.pythonCandidates = {python};
    const QString model = QDir::cleanPath(runtime.file(u"../weights"_s));
    QDir().mkpath(model);
    const auto failure = [this, &model](const InstallerSettings &with) {
        EngineSupervisor other(runtime.path(), table, with);
        other.timings() = supervisor.timings();
        QString message = u"<no failure>"_s;
        try {
            (void)runTask(other.ensureServer(model, 8192), 90s);
        } catch (const LlmException &error) {
            message = error.message();
        }
        runTask(other.shutdownAndWait(), 90s);
        return message;
    };
    EXPECT_EQ(failure(settings), u"Не найден движок Vedorud."_s);
    QFile engine(dist + u"/vedorud"_s);
    ASSERT_TRUE(engine.open(QIODevice::WriteOnly));
    engine.close();
    InstallerSettings noPython = settings;
    noPython.pythonCandidates = {runtime.file(u"../no-such-python"_s)};
    EXPECT_EQ(failure(noPython), u"Для Vedorud нужен Python 3.10 или новее."_s);
    EXPECT_TRUE(coli.launches().isEmpty());

    EngineSupervisor vedorud(runtime.path(), table, settings);
    vedorud.timings() = supervisor.timings();
    const ServedEngine served = runTask(vedorud.ensureServer(model, 8192), 90s);
    EXPECT_EQ(served.engine, EngineKind::vedorud);
    EXPECT_EQ(coli.launches().value(0),
              (QStringList{u"serve"_s,
                           u"--host"_s,
                           u"127.0.0.1"_s,
                           u"--port"_s,
                           QString::number(served.port),
                           u"--model"_s,
                           model,
                           u"--model-id"_s,
                           u"vedorud"_s,
                           u"--ctx"_s,
                           QString::number(served.context),
                           u"--ngen"_s,
                           QString::number(std::max(served.context - 2048, 1024))}));
    const Json launch = coli.lastLaunch();
    EXPECT_EQ(json::textOr(launch, "cwd"), dist);
    const Json environment = launch.value("env", Json::object());
    EXPECT_EQ(json::textOr(environment, "COLI_MODEL"), model);
    EXPECT_EQ(json::textOr(environment, "PYTHONUNBUFFERED"), u"1"_s);
    EXPECT_TRUE(
        json::textOr(environment, "PATH").startsWith(QFileInfo(python).absolutePath() + u':'));
    runTask(vedorud.shutdownAndWait(), 90s);

    vedorud.timings().heavyLoadDeadline = 1500ms;
    coli.setScript({{"health", _health(503)}, {"models", {{"status", 503}}}});
    try {
        (void)runTask(vedorud.ensureServer(model, 8192), 90s);
        ADD_FAILURE() << "a server that never loads was served";
    } catch (const LlmException &error) {
        EXPECT_EQ(error.message(),
                  u"Vedorud не загрузилась за 20 минут. Проверьте диск и что веса скачаны."_s);
    }
    EXPECT_EQ(vedorud.currentPid(), 0);
    runTask(vedorud.shutdownAndWait(), 90s);
}

TEST_F(EngineSupervisorTest, replacesAServerThatIgnoresSigterm)
{
    server.setBehaviour({{"ignore_sigterm", true}});
    (void)ensure(8192);
    const qint64 stubborn = supervisor.currentPid();
    (void)ensure(32768);
    EXPECT_TRUE(spinUntil([stubborn] { return !processAlive(stubborn); }, 5000));
    EXPECT_TRUE(processAlive(supervisor.currentPid()));
}

QCoro::Task<void> _ensureInto(EngineSupervisor *supervisor,
                              QString path,
                              int context,
                              std::optional<ServedEngine> *served,
                              QString *failure)
{
    try {
        *served = co_await supervisor->ensureServer(path, context);
    } catch (const LlmException &error) {
        *failure = error.message();
    }
}

TEST_F(EngineSupervisorTest, shutdownBehindAQueuedStartEndsWhatThatStartLaunched)
{
    // A start that loads holds the queue; a second one waits behind it, the shutdown behind both.
    server.setScript({{"health", {_health(503), _health(503), _health(503), _health(200)}},
                      {"models", {{"status", 503}}}});
    std::optional<ServedEngine> first;
    std::optional<ServedEngine> second;
    QString firstFailure;
    QString secondFailure;
    auto a = _ensureInto(&supervisor, modelPath, 8192, &first, &firstFailure);
    auto b = _ensureInto(&supervisor, modelPath, 16384, &second, &secondFailure);
    ASSERT_TRUE(spinUntil([this] { return server.launches().size() == 1; }));
    runTask(supervisor.shutdownAndWait(), 90s);
    // The shutdown killed the loading server at once; the queued start ran, then was stopped.
    EXPECT_FALSE(first.has_value());
    EXPECT_FALSE(firstFailure.isEmpty());
    ASSERT_TRUE(second.has_value()) << secondFailure.toStdString();
    EXPECT_EQ(second->context, 16384);
    EXPECT_EQ(server.launches().size(), 2);
    EXPECT_EQ(supervisor.currentPid(), 0);
    EXPECT_FALSE(supervisor.isServing(modelPath));
    const qint64 pid = json::intOr(server.lastLaunch(), "pid", 0);
    EXPECT_TRUE(spinUntil([pid] { return !processAlive(pid); }, 5000));
}

TEST_F(EngineSupervisorTest, startsWithoutAMissingProjectorAndReusesThatServer)
{
    LocalLlm::binding().mmproj = QDir::cleanPath(runtime.file(u"../missing-mmproj.gguf"_s));
    (void)ensure(8192);
    EXPECT_FALSE(server.launches().value(0).contains(u"--mmproj"_s));
    (void)ensure(8192);
    EXPECT_EQ(server.launches().size(), 1);

    // A projector that exists is passed, and changing it restarts the server.
    const QString projector = QDir::cleanPath(runtime.file(u"../mmproj.gguf"_s));
    QFile file(projector);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    LocalLlm::binding().mmproj = projector;
    (void)ensure(8192);
    ASSERT_EQ(server.launches().size(), 2);
    EXPECT_EQ(server.launches().value(1).mid(17), (QStringList{u"--mmproj"_s, projector}));
}

TEST_F(EngineSupervisorTest, sweepEndsOurLeftoversOnlyAndSparesTheCurrentServer)
{
    // A leftover of an earlier run under this data root, and decoys that are not ours: the same
    // engine under another data root, and a program that merely names our files.
    TempRuntime otherRoot;
    FakeEngineFile otherEngine(otherRoot.file(u"llama-b10702/llama-server"_s), Json::object());
    const auto spawn = [](const QString &program, const QStringList &arguments) {
        qint64 pid = 0;
        QProcess::startDetached(program, arguments, QString(), &pid);
        return pid;
    };
    const qint64 leftover = spawn(u"python3"_s, {server.path(), u"--port"_s, u"0"_s});
    const qint64 foreign = spawn(u"python3"_s, {otherEngine.path(), u"--port"_s, u"0"_s});
    const qint64 namer = spawn(u"sh"_s, {u"-c"_s, u"sleep 30; true"_s, server.path()});
    const qint64 spared = spawn(u"python3"_s, {server.path(), u"--port"_s, u"0"_s});
    supervisor.spare(spared);
    // Each must have become its program before the sweep looks at it: "python3" may be a
    // launcher script that runs the interpreter only after a while.
    const auto runs = [this](qint64 pid, const QString &script) {
        const std::optional<ProcessInfo> info = table.read(pid);
        return info && info->argv.value(1) == script;
    };
    ASSERT_TRUE(spinUntil([&] {
        return runs(leftover, server.path()) && runs(foreign, otherEngine.path())
               && runs(spared, server.path()) && processAlive(namer);
    }));

    (void)ensure(8192);
    const qint64 current = supervisor.currentPid();
    EXPECT_TRUE(spinUntil([&] { return !processAlive(leftover); }, 5000));
    EXPECT_TRUE(processAlive(current));
    EXPECT_TRUE(processAlive(foreign));
    EXPECT_TRUE(processAlive(namer));
    EXPECT_TRUE(processAlive(spared));

    supervisor.release(spared);
    runTask(supervisor.shutdownAndWait(), 90s);
    EXPECT_TRUE(spinUntil([&] { return !processAlive(spared) && !processAlive(current); }, 5000));
    EXPECT_TRUE(processAlive(foreign));
    for (const qint64 pid : {foreign, namer}) {
        table.signal(pid, StopSignal::kill);
    }
}

// A prompt longer than the context: an older server would cut its start and answer the rest, a
// newer one refuses, in the stream or with a status. Either way the context grows once, and where
// that is not enough the user reads why in Russian, never the server's text.
TEST_F(EngineSupervisorTest, aPromptLongerThanTheContextGrowsItOrIsToldInRussian)
{
    LocalLlm::setEngineHost(&supervisor);
    // One token per 4 characters: 40,000 fit 16384 tokens and not 8192; 100,000 fit neither.
    const struct
    {
        const char *name;
        const char *overflow;
        bool streamed;
        int length;
        QString outcome;
        QList<int> contexts;
    } cases[] = {
        {"older build, streamed", "shift", true, 40000, u"= ok"_s, {8192, 16384}},
        {"newer build, streamed", "refuse", true, 40000, u"= ok"_s, {8192, 16384}},
        {"newer build, whole", "refuse", false, 40000, u"= ok"_s, {8192, 16384}},
        {"too long, streamed", "refuse", true, 100000, LocalLlm::contextOverflowText(), {8192, 16384}},
        {"too long, whole", "shift", false, 100000, LocalLlm::contextOverflowText(), {8192, 16384}},
    };
    for (const auto &c : cases) {
        runTask(supervisor.shutdownAndWait(), 90s);
        FakeEngineFile engine(runtime.file(u"llama-b10702/build/bin/llama-server"_s),
                              {{"overflow", c.overflow}});
        CompleteOptions options;
        if (c.streamed) {
            options.onDelta = [](const QString &) {};
        }
        QString outcome;
        try {
            outcome = u"= "_s
                      + runTask(LocalLlm::complete(8192,
                                                   {},
                                                   modelPath,
                                                   256,
                                                   u"system"_s,
                                                   QString(c.length, u'a'),
                                                   0.2,
                                                   options),
                                90s);
        } catch (const LlmException &error) {
            outcome = error.message();
        }
        EXPECT_EQ(outcome, c.outcome) << c.name;
        QList<int> contexts;
        for (const QStringList &argv : engine.launches()) {
            contexts.append(argv.value(argv.indexOf(u"-c"_s) + 1).toInt());
        }
        EXPECT_EQ(contexts, c.contexts) << c.name;
        int shifted = 0;
        for (const Json &record : engine.records()) {
            shifted += json::textOr(record, "event") == u"context_shift"_s ? 1 : 0;
        }
        EXPECT_EQ(shifted, 0) << c.name;
        // One request per attempt: the refusal in the stream is read as such, not as a blank
        // stream to repeat without streaming.
        EXPECT_EQ(engine.requestPaths().count(u"/v1/chat/completions"_s), 2) << c.name;
    }
}

TEST_F(EngineSupervisorTest, servesALocalCompletionEndToEndAndLeavesNoChildBehind)
{
    LocalLlm::setEngineHost(&supervisor);
    server.setScript(
        {{"chat",
          {{{"status", 200},
            {"events", {{{"delta", "Привет"}}, {{"delta", ", мир"}}, {{"done", true}}}}}}}});
    QStringList deltas;
    CompleteOptions options;
    options.onDelta = [&deltas](const QString &text) { deltas.append(text); };
    const QString reply
        = runTask(LocalLlm::complete(8192, {}, modelPath, 256, u"system"_s, u"hi"_s, 0.2, options),
                  90s);
    EXPECT_EQ(reply, u"Привет, мир"_s);
    EXPECT_EQ(deltas, (QStringList{u"Привет"_s, u"Привет, мир"_s}));
    EXPECT_TRUE(server.requestPaths().contains(u"/v1/chat/completions"_s));

    const qint64 pid = supervisor.currentPid();
    ASSERT_GT(pid, 0);
    supervisor.shutdown();
    EXPECT_EQ(supervisor.currentPid(), 0);
    EXPECT_TRUE(spinUntil([pid] { return !processAlive(pid); }, 5000));
}

// The machine's process table, counting the scans of every process on it.
class CountingProcessTable final : public test::ForwardingProcessTable
{
public:
    [[nodiscard]] QList<ProcessInfo> processes() override
    {
        ++scans;
        return ForwardingProcessTable::processes();
    }

    int scans = 0;
};

// The quit knows what it started: with no server running it reads no process of the host. The
// stop that waits, queued behind the quit, still sweeps as it always does, and scans the table
// as often as it does alone.
TEST_F(EngineSupervisorTest, theQuitWithNoServerReadsNoProcessOfTheHost)
{
    CountingProcessTable counting;
    EngineSupervisor quitting(runtime.path(), counting);
    runTask(quitting.shutdownAndWait(), 90s);
    const int stopAlone = counting.scans;
    EXPECT_GT(stopAlone, 0);

    counting.scans = 0;
    quitting.shutdown();
    runTask(quitting.shutdownAndWait(), 90s);
    EXPECT_EQ(counting.scans, stopAlone);
}

} // namespace
} // namespace hv
