#include "runtime/kovrin_engine.h"

#include "base/device_fit.h"
#include "base/model_offer.h"
#include "platform/process_table.h"
#include "runtime/engine_http.h"
#include "runtime/engine_supervisor.h"
#include "runtime/fake_engines.h"
#include "runtime/llm_errors.h"
#include "runtime/local_llm.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {

// Forwards to two underscore-named helpers of KovrinEngine so that the last test can call them
// directly. It stands outside the unnamed namespace below, which gives it a name that code in
// other translation units can refer to.
struct KovrinEngineTest
{
    static std::optional<QString> tail(const QString &log) { return KovrinEngine::_tail(log); }
    static qint64 dirBytes(const QString &folder) { return KovrinEngine::_dirBytes(folder); }
};

namespace {

const QString fakesDir = QStringLiteral(HV_FAKES_DIR "/kovrin");

// Creates missing parent folders and replaces earlier content, because WriteOnly truncates. The
// failed assertion returns from this helper alone, so the calling test would carry on. The file is
// flushed and closed when the local QFile goes out of scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A missing or unreadable file reads the same as an empty one, so a comparison with expected
// content fails without a separate existence check.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The filename is the part the tests vary, since family and quantisation are parsed out of it. The
// size of 1000000 comes back as the total in the progress reports, and the id is what cancel() is
// given.
ModelOffer offer(const QString &filename)
{
    ModelOffer o;
    o.id = u"kovrin-test"_s;
    o.runtime = u"kovrin"_s;
    o.filename = filename;
    o.sizeBytes = 1000000;
    return o;
}

// Turns the expected failure into its message so that a test can compare it in one line. A task
// that succeeds yields the placeholder text, which makes such a comparison fail readably.
// Exceptions other than LlmException pass through to the test framework.
QString failureOf(QCoro::Task<void> task)
{
    try {
        test::runTask(std::move(task));
    } catch (const LlmException &error) {
        return error.message();
    }
    return u"(no failure)"_s;
}

// A null array removes the variable, whereas an empty but non-null one sets it to an empty value.
// Child processes take the environment as it is when they start, so call this before the launch it
// is meant to affect.
void setEnv(const char *name, const QByteArray &value)
{
    if (value.isNull()) {
        qunsetenv(name);
    } else {
        qputenv(name, value);
    }
}

// A runtime and a models folder in a temporary data root; the host is Linux with a GPU unless a
// test says otherwise.
class KovrinEngineTestBase : public ::testing::Test
{
protected:
    KovrinEngineTestBase()
    {
        // The short poll and grace times keep the tests quick: at 50 ms, a setup program that
        // sleeps for 300 ms leaves room for progress reports while it is still running.
        KovrinSettings settings;
        settings.runtimeDir = dir.filePath(u"Runtime"_s);
        settings.modelsDir = dir.filePath(u"Models"_s);
        settings.installPoll = 50ms;
        settings.stopGrace = 200ms;
        KovrinEngine::configure(settings);
        setHost(u"linux"_s, u"nvidia"_s);
    }
    ~KovrinEngineTestBase() override
    {
        // Settings, host and variables outlive the fixture object, so without this a sleep or exit
        // code chosen by one test would reach the next one in the same process.
        KovrinEngine::reset();
        HostMachine::resetForTests();
        for (const char *name : {"FAKE_KOVRIN_EXIT",
                                 "FAKE_KOVRIN_SLEEP_MS",
                                 "FAKE_KOVRIN_STDERR",
                                 "FAKE_KOVRIN_LOADING"}) {
            qunsetenv(name);
        }
    }

    // Replaces the whole host description, so fields other than these two go back to their
    // defaults rather than keeping what a probe measured.
    static void setHost(const QString &os, const QString &gpu)
    {
        HostMachine machine;
        machine.os = os;
        machine.gpuVendor = gpu;
        HostMachine::setCurrent(machine);
    }

    // The engine's files as someone put them in place, with its Python environment.
    void placeEngine() const
    {
        // The folders come first because neither QFile::link nor QFile::copy creates parents. Both
        // also refuse an existing target, so this can run once per temporary folder; a second call
        // would fail its assertions.
        QDir().mkpath(QFileInfo(KovrinEngine::venvPython()).absolutePath());
        // The link gives a real interpreter a path inside the runtime folder, so the fake scripts
        // run without building an environment.
        ASSERT_TRUE(QFile::link(u"/usr/bin/python3"_s, KovrinEngine::venvPython()));
        ASSERT_TRUE(QFile::copy(fakesDir + u"/setup.py"_s, KovrinEngine::setupPy()));
        QDir().mkpath(QFileInfo(KovrinEngine::serverPy()).absolutePath());
        ASSERT_TRUE(QFile::copy(fakesDir + u"/serve/server.py"_s, KovrinEngine::serverPy()));
    }

    // Destroyed after the destructor body has run, so the engine has dropped its settings before
    // the folders they point to are removed. The test framework builds a new fixture for each
    // test, which gives each one an empty data root.
    QTemporaryDir dir;
};

using KovrinEngineInstall = KovrinEngineTestBase;

TEST(KovrinSpec, parsesFamilyAndQuantisationFromThePath)
{
    // The path must hold a component equal to "kovrin" in any letter case, followed by a known
    // family and quantisation. Backslashes separate too, empty components are skipped, and what
    // comes after is ignored: the second path gives "coder" from " Coder " and drops "weights".
    // The family is trimmed and lower-cased, but the quantisation must match exactly, so "iq3_s"
    // is rejected.
    const std::pair<QString, std::optional<KovrinSpec>> cases[] = {
        {u"kovrin/qwen/IQ3_S"_s, KovrinSpec{u"qwen"_s, u"IQ3_S"_s}},
        {u"models\\Kovrin\\ Coder \\IQ1_M\\weights"_s, KovrinSpec{u"coder"_s, u"IQ1_M"_s}},
        {u"/a//kovrin//swift/Q2_0"_s, KovrinSpec{u"swift"_s, u"Q2_0"_s}},
        {u"kovrin/qwen/iq3_s"_s, std::nullopt},
        {u"kovrin/llama/IQ3_S"_s, std::nullopt},
        {u"kovrin/qwen"_s, std::nullopt},
        {u"kovrin-data/qwen/IQ3_S"_s, std::nullopt},
        {u"qwen/IQ3_S"_s, std::nullopt},
    };
    for (const auto &[path, expected] : cases) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(KovrinSpec::parse(path), expected);
    }
    // The qwen family adds no prefix to the tag, while coder and swift do. The slug is the tag in
    // lower case and goes into the config file name, so IQ2_XS leads to kovrin-iq2_xs.json.
    const KovrinSpec qwen{u"qwen"_s, u"IQ2_XS"_s};
    EXPECT_EQ(qwen.tag(), u"IQ2_XS"_s);
    EXPECT_EQ(qwen.slug(), u"iq2_xs"_s);
    EXPECT_EQ(qwen.configName(), u"kovrin-iq2_xs.json"_s);
    const KovrinSpec coder{u"coder"_s, u"Q2_0"_s};
    EXPECT_EQ(coder.tag(), u"coder-Q2_0"_s);
    EXPECT_EQ(coder.slug(), u"coder-q2_0"_s);
    EXPECT_EQ((KovrinSpec{u"swift"_s, u"IQ3_XXS"_s}).tag(), u"swift-IQ3_XXS"_s);
}

TEST_F(KovrinEngineInstall, refusesByTheHost)
{
    const QString macos = u"Kovrin не работает на macOS. Нужны Windows или Linux, NVIDIA или AMD с "
                          u"12 ГБ VRAM и 32–64 ГБ RAM."_s;
    const QString noGpu = u"Kovrin нужна видеокарта NVIDIA RTX 20–50 или AMD от 12 ГБ VRAM. Без "
                          u"GPU движок не стартует."_s;
    // The system is judged before the graphics vendor. An empty, unknown system gets the macOS
    // wording, and "apple" on Windows counts as having no usable card. An intel card under Linux
    // is not refused.
    const std::tuple<QString, QString, std::optional<QString>> cases[] = {
        {u""_s, u""_s, macos},
        {u"macos"_s, u"apple"_s, macos},
        {u"linux"_s, u"none"_s, noGpu},
        {u"windows"_s, u"apple"_s, noGpu},
        {u"linux"_s, u"amd"_s, std::nullopt},
        {u"linux"_s, u"intel"_s, std::nullopt},
    };
    for (const auto &[os, gpu, expected] : cases) {
        SCOPED_TRACE(QString(os + u' ' + gpu).toStdString());
        setHost(os, gpu);
        EXPECT_EQ(KovrinEngine::refuseReason(), expected);
    }

    // This machine as the host probe measures it: Linux without a GPU.
    HostMachine::resetForTests();
    // This measures the real machine, so the checks below run only where it turns out to be Linux
    // without a card; elsewhere they are skipped rather than failed.
    test::runTask(HostMachine::probe(dir.path()));
    const HostMachine host = HostMachine::current();
    if (host.os == u"linux" && host.gpuVendor == u"none") {
        EXPECT_EQ(KovrinEngine::refuseReason(), noGpu);
        // With the files in place, a missing setup program or server script cannot be the cause of
        // the failures below, which leaves the host check as the one that answers.
        placeEngine();
        EXPECT_EQ(failureOf(KovrinEngine::install(
                      offer(u"kovrin/qwen/IQ3_S"_s), [] { return true; }, [](qint64, qint64) {})),
                  noGpu);
        // serverLaunch returns a launch description while failureOf takes a task without a result,
        // so a small coroutine awaits it and drops the value.
        EXPECT_EQ(failureOf([]() -> QCoro::Task<void> {
                      co_await KovrinEngine::serverLaunch(u"log"_s, 1, {u"qwen"_s, u"IQ3_S"_s});
                  }()),
                  noGpu);
    }
}

TEST_F(KovrinEngineInstall, refusesWhatIsMissing)
{
    const auto noProgress = [](qint64, qint64) {};
    // This path lacks the "kovrin" component, so it names no build and is turned down as a bad
    // catalogue entry. The files are missing here as well, which shows that the entry is checked
    // before them.
    EXPECT_EQ(failureOf(KovrinEngine::install(
                  offer(u"qwen/IQ3_S"_s), [] { return true; }, noProgress)),
              u"Неверная запись Kovrin в каталоге."_s);
    // An unknown quantisation is answered with false instead of an exception, so the question can
    // be put for any offer.
    EXPECT_FALSE(KovrinEngine::isInstalled(offer(u"kovrin/qwen/IQ9"_s)));
    EXPECT_EQ(failureOf(KovrinEngine::install(
                  offer(u"kovrin/qwen/IQ3_S"_s), [] { return true; }, noProgress)),
              u"Kovrin на этой системе не запускается."_s);
    // The spec is taken by value, so the coroutine frame holds its own copy while the launch is
    // awaited.
    const auto start = [](KovrinSpec spec) -> QCoro::Task<void> {
        co_await KovrinEngine::serverLaunch(u"log"_s, 1, spec);
    };
    const KovrinSpec spec{u"qwen"_s, u"IQ3_S"_s};
    EXPECT_EQ(failureOf(start(spec)), u"Сначала скачайте Kovrin в каталоге."_s);
    // From here each step supplies what the previous message complained about: first the engine
    // files, then the build's config. The order of the checks therefore shows in which message
    // comes next.
    placeEngine();
    EXPECT_EQ(failureOf(start(spec)), u"Эта сборка Kovrin ещё не установлена. Нажмите «Скачать»."_s);
    writeFile(KovrinEngine::configPath(spec), "{}");
    // The config is present by now, so the server script is the one thing lacking and gets its own
    // message.
    QFile::remove(KovrinEngine::serverPy());
    EXPECT_EQ(failureOf(start(spec)), u"В рантайме Kovrin нет serve/server.py."_s);
}

TEST_F(KovrinEngineInstall, installsWithTheSetupProgramAndMarksTheBuild)
{
    placeEngine();
    const ModelOffer build = offer(u"kovrin/coder/Q2_0"_s);
    EXPECT_FALSE(KovrinEngine::isInstalled(build));
    // The pause keeps the setup program alive over several polls, without which the report of
    // bytes written so far could be missed.
    setEnv("FAKE_KOVRIN_SLEEP_MS", "300");
    QList<std::pair<qint64, qint64>> progress;
    test::runTask(KovrinEngine::install(
        build,
        [] { return true; },
        [&](qint64 bytes, qint64 total) {
            progress.append({bytes, total});
        }));
    // The marker holds the slug, not the tag: family coder with Q2_0 is written as "coder-q2_0".
    EXPECT_EQ(readFile(KovrinEngine::markerPath(build)), "coder-q2_0");
    EXPECT_TRUE(QFileInfo::exists(KovrinEngine::configPath(*KovrinSpec::of(build))));
    EXPECT_TRUE(KovrinEngine::isInstalled(build));
    ASSERT_GE(progress.size(), 2);
    // The final report equals the offer's full size although the fake writes far less, so a
    // progress display ends at 100 percent whatever the folder holds.
    EXPECT_EQ(progress.last(), (std::pair<qint64, qint64>{1000000, 1000000}));
    // While it runs, the bytes of the engine's data folder.
    EXPECT_TRUE(progress.contains(std::pair<qint64, qint64>{4096, 1000000}));
    const QByteArray log = readFile(KovrinEngine::logPath());
    // The fake logs the arguments it received. Family and quantisation arrive separately and Q2_0
    // keeps its capitals, unlike in the slug. The expected text stops before the data folder's
    // value, which differs from run to run.
    EXPECT_TRUE(log.contains(R"(["--yes", "--family", "coder", "--model", "Q2_0", "--vision", )"
                             R"("no", "--no-start", "--host", "127.0.0.1", "--data-dir", )"))
        << log.toStdString();
    // The process has to leave the busy set when it ends, because the stray-server sweep spares
    // the ids listed there.
    EXPECT_TRUE(KovrinEngine::busyPids().isEmpty());

    // Either file alone counts.
    const ModelOffer other = offer(u"kovrin/qwen/IQ1_M"_s);
    // This build has a config and no marker, and the next one a marker and no config. Neither went
    // through install().
    writeFile(KovrinEngine::configPath(*KovrinSpec::of(other)), "{}");
    EXPECT_TRUE(KovrinEngine::isInstalled(other));
    const ModelOffer marked = offer(u"kovrin/swift/IQ3_S"_s);
    writeFile(KovrinEngine::markerPath(marked), "swift-iq3_s");
    EXPECT_TRUE(KovrinEngine::isInstalled(marked));
}

TEST_F(KovrinEngineInstall, failedSetupReportsItsLogOrItsCode)
{
    placeEngine();
    const ModelOffer build = offer(u"kovrin/qwen/IQ3_S"_s);
    const auto install = [&build] {
        return failureOf(KovrinEngine::install(
            build, [] { return true; }, [](qint64, qint64) {}));
    };
    setEnv("FAKE_KOVRIN_EXIT", "3");
    setEnv("FAKE_KOVRIN_STDERR", "CUDA not found\n\n");
    // The setup program's log also holds its earlier output, so only the end is compared. The
    // trailing blank lines of the error text are dropped from the message.
    EXPECT_TRUE(install().endsWith(u"\nCUDA not found"_s));
    EXPECT_FALSE(KovrinEngine::isInstalled(build));

    // A setup that wrote nothing at all.
    writeFile(KovrinEngine::setupPy(), "import sys\nsys.exit(2)\n");
    // The replacement script exits before printing and ignores the variables set above. With no
    // log text to quote, the message falls back to the exit code, here 2.
    EXPECT_EQ(install(), u"Kovrin не установилась. код 2"_s);
}

TEST_F(KovrinEngineInstall, stopsWhenNoLongerWantedAndSparesTheRunningInstall)
{
    placeEngine();
    // Twenty seconds is far longer than the test needs, so the install ends by being stopped and
    // not by finishing.
    setEnv("FAKE_KOVRIN_SLEEP_MS", "20000");
    const ModelOffer build = offer(u"kovrin/qwen/IQ3_S"_s);
    bool wanted = true;
    QSet<qint64> busy;
    // Once the install's process runs: a fixed pause may end before it started on a busy machine.
    QTimer poll;
    poll.setInterval(20);
    // Arms a one-time action for the moment an install process is listed. The old connection is
    // cut first, or the action of the first phase would run again in the second. The timer stops
    // before the action, so it fires once, and the lambda keeps its own copy of the action because
    // the parameter is gone by then.
    const auto whenRunning = [&poll](std::function<void()> action) {
        poll.disconnect();
        QObject::connect(&poll, &QTimer::timeout, &poll, [&poll, action] {
            if (!KovrinEngine::busyPids().isEmpty()) {
                poll.stop();
                action();
            }
        });
        poll.start();
    };
    // Armed before the install begins, since failureOf returns only after the install has ended.
    // The timer fires from the event loop that runs the task meanwhile.
    whenRunning([&] {
        busy = KovrinEngine::busyPids();
        wanted = false;
    });
    EXPECT_EQ(failureOf(KovrinEngine::install(
                  build, [&] { return wanted; }, [](qint64, qint64) {})),
              u"Загрузка остановлена."_s);
    EXPECT_EQ(busy.size(), 1);
    EXPECT_FALSE(KovrinEngine::isInstalled(build));

    // Cancelled from outside: the same end.
    ASSERT_TRUE(test::spinUntil([] { return KovrinEngine::busyPids().isEmpty(); }, 10000));
    // The wait above has to come first: a leftover id of the first install would trigger the
    // cancel before the second one had a process.
    whenRunning([&] { KovrinEngine::cancel(build.id); });
    EXPECT_EQ(failureOf(KovrinEngine::install(
                  build, [] { return true; }, [](qint64, qint64) {})),
              u"Загрузка остановлена."_s);
}

TEST(KovrinEngine, strayServerSweepSparesARunningInstall)
{
    // The install runs from the Kovrin environment under the supervisor's runtime folder, so the
    // sweep that precedes every server start would take it for a leftover of ours.
    LocalLlm::reset();
    LocalLlm::binding().runtime = u"llama"_s;
    test::TempRuntime runtime;
    QTemporaryDir models;
    KovrinSettings settings;
    // Engine and supervisor share this runtime folder, which is what brings the installer's
    // interpreter into the sweep's view. That is also why the test does without the fixture, whose
    // folder is a different one.
    settings.runtimeDir = runtime.path();
    settings.modelsDir = models.path();
    settings.installPoll = 50ms;
    KovrinEngine::configure(settings);
    HostMachine machine;
    machine.os = u"linux"_s;
    machine.gpuVendor = u"amd"_s;
    HostMachine::setCurrent(machine);
    QDir().mkpath(QFileInfo(KovrinEngine::venvPython()).absolutePath());
    ASSERT_TRUE(QFile::link(u"/usr/bin/python3"_s, KovrinEngine::venvPython()));
    ASSERT_TRUE(QFile::copy(fakesDir + u"/setup.py"_s, KovrinEngine::setupPy()));
    qputenv("FAKE_KOVRIN_SLEEP_MS", "20000");

    bool wanted = true;
    // A QCoro task starts running at once, so the install proceeds while the test holds on to the
    // task and starts a server beside it. The flag is captured by reference and must stay alive
    // until the task has ended.
    QCoro::Task<void> install = KovrinEngine::install(
        offer(u"kovrin/qwen/IQ3_S"_s), [&wanted] { return wanted; }, [](qint64, qint64) {});
    ASSERT_TRUE(test::spinUntil([] { return !KovrinEngine::busyPids().isEmpty(); }));
    // The id is noted before the server start, so the later check looks at this very process and
    // not at whichever one is listed by then.
    const qint64 installer = *KovrinEngine::busyPids().cbegin();

    const QString modelPath = QDir::cleanPath(runtime.file(u"../model.gguf"_s));
    writeFile(modelPath, "GGUF");
    const test::FakeEngineFile server(runtime.file(u"llama-b10702/build/bin/llama-server"_s),
                                      Json::object());
    LinuxProcessTable table;
    EngineSupervisor supervisor(runtime.path(), table);
    supervisor.timings().strayGrace = 200ms;
    supervisor.timings().healthPoll = 50ms;
    supervisor.timings().loadDeadline = 60s;
    (void)test::runTask(supervisor.ensureServer(modelPath, 8192));
    // ensureServer has returned, so its sweep is over. Had the installer been taken for a stray,
    // it would be dead by now, as its sleep is much longer than the 200 ms grace.
    EXPECT_TRUE(test::processAlive(installer));

    // The install is ended and awaited first, then the server, and only then is the shared state
    // reset. Resetting earlier would take the configuration from under work still in progress.
    wanted = false;
    EXPECT_EQ(failureOf(std::move(install)), u"Загрузка остановлена."_s);
    test::runTask(supervisor.shutdownAndWait());
    KovrinEngine::reset();
    HostMachine::resetForTests();
    LocalLlm::reset();
    qunsetenv("FAKE_KOVRIN_SLEEP_MS");
}

TEST_F(KovrinEngineInstall, serverTurnsFromLoadingToLoaded)
{
    placeEngine();
    const KovrinSpec spec{u"qwen"_s, u"IQ3_S"_s};
    writeFile(KovrinEngine::configPath(spec), "{}");
    // Listening without a port number lets the system pick a free one. The probe is closed before
    // the launch so that the server can bind that port itself.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const int port = probe.serverPort();
    probe.close();
    const QString log = dir.filePath(u"Runtime/server.log"_s);
    const EngineLaunch launch = test::runTask(KovrinEngine::serverLaunch(log, port, spec));
    // The whole list is compared in order, so an added, dropped or moved argument shows up here.
    // The first entry is the script, as the program being started is the interpreter.
    EXPECT_EQ(launch.arguments,
              (QStringList{KovrinEngine::serverPy(),
                           u"--engine"_s,
                           u"kovrin"_s,
                           u"--config"_s,
                           KovrinEngine::configPath(spec),
                           u"--port"_s,
                           QString::number(port)}));
    EXPECT_EQ(launch.workingDir, KovrinEngine::root());
    EXPECT_EQ(launch.environment.value(u"PYTHONUNBUFFERED"_s), u"1"_s);

    LinuxProcessTable table;
    EngineProcess server(table);
    ASSERT_TRUE(server.start(launch));
    const QUrl health(u"http://127.0.0.1:"_s + QString::number(port) + u"/health"_s);
    // Collects answers until the first "loaded", with at most 100 attempts so that a server that
    // never loads cannot hang the test. Attempts without an answer are not recorded.
    QList<bool> states;
    for (int i = 0; i < 100 && (states.isEmpty() || !states.last()); ++i) {
        const std::optional<ProbeAnswer> answer = test::runTask(probeGet(health, 2s));
        if (answer) {
            states.append(KovrinEngine::healthLoaded(answer->body));
        } else {
            // The server may not be listening yet. The pause runs inside the event loop instead of
            // blocking the thread, so process events are still handled.
            test::runTask([]() -> QCoro::Task<void> {
                QTimer tick;
                tick.setSingleShot(true);
                tick.start(100ms);
                co_await tick;
            }());
        }
    }
    // By default the fake answers twice that it is loading. A reachable server therefore does not
    // count as a loaded one.
    EXPECT_EQ(states, (QList<bool>{false, false, true}));
    server.stop(1s);
    // The end is awaited before the log is read, so what the server wrote has reached the file.
    EXPECT_TRUE(test::runTask(server.waitEnded(5s)));
    EXPECT_TRUE(readFile(log).contains("serving"));
}

// The supervisor starts the engine's server and waits until its health says the model is in;
// past the long deadline it stops it with Kovrin's own words; a path naming no build starts
// nothing.
TEST_F(KovrinEngineInstall, theSupervisorWaitsForTheLoadedModelAndNamesItsDeadline)
{
    placeEngine();
    const KovrinSpec spec{u"qwen"_s, u"IQ3_S"_s};
    writeFile(KovrinEngine::configPath(spec), "{}");
    LocalLlm::reset();
    LinuxProcessTable table;
    EngineSupervisor supervisor(dir.filePath(u"Runtime"_s), table);
    supervisor.timings().healthPoll = 50ms;
    supervisor.timings().strayGrace = 200ms;
    supervisor.timings().exitWait = 2s;
    // Nothing is created at this path. The build is recognised from the last three components, and
    // the config written above is enough for it to count as installed.
    const QString model = dir.filePath(u"Models/kovrin/qwen/IQ3_S"_s);

    const ServedEngine served = test::runTask(supervisor.ensureServer(model, 8192), 60s);
    EXPECT_EQ(served.engine, EngineKind::kovrin);
    EXPECT_GT(served.port, 0);
    EXPECT_GT(supervisor.currentPid(), 0);
    // The running server is shut down so that the next call has to start a new one, which then
    // sees the changed environment.
    test::runTask(supervisor.shutdownAndWait(), 60s);

    setEnv("FAKE_KOVRIN_LOADING", "1000000");
    // A separate deadline applies to this engine, cut here to 1.5 seconds while the fake goes on
    // loading. The message still speaks of 20 minutes because its text is fixed and not computed
    // from the setting.
    supervisor.timings().heavyLoadDeadline = 1500ms;
    // Supervisor and path are passed as parameters, which the coroutine frame copies, so the
    // coroutine does not depend on the lifetime of the lambda object.
    EXPECT_EQ(failureOf([](EngineSupervisor *s, QString path) -> QCoro::Task<void> {
                  (void)co_await s->ensureServer(path, 8192);
              }(&supervisor, model)),
              u"Kovrin не загрузилась за 20 минут. Нужны NVIDIA или AMD от 12 ГБ VRAM, 32–64 ГБ "
              u"RAM и скачанные веса."_s);
    // The timed-out process must be gone as well, not merely reported, or it would keep holding
    // its memory.
    EXPECT_EQ(supervisor.currentPid(), 0);

    EXPECT_EQ(failureOf([](EngineSupervisor *s, QString path) -> QCoro::Task<void> {
                  (void)co_await s->ensureServer(path, 8192);
              }(&supervisor, dir.filePath(u"Models/kovrin/qwen/IQ9"_s))),
              u"Неверная запись Kovrin."_s);
    EXPECT_EQ(supervisor.currentPid(), 0);
    test::runTask(supervisor.shutdownAndWait(), 60s);
    LocalLlm::reset();
}

TEST(KovrinEngine, healthTailAndFolderSize)
{
    // Only a JSON object whose "loaded" is the boolean true counts. The string "true", an object
    // inside an array, text that is not JSON and an empty body all read as not loaded.
    const std::pair<QByteArray, bool> bodies[] = {
        {R"({"loaded": true, "model": "x"})", true},
        {R"({"loaded": false})", false},
        {R"({"loaded": "true"})", false},
        {R"([{"loaded": true}])", false},
        {"loaded", false},
        {"", false},
    };
    for (const auto &[body, loaded] : bodies) {
        SCOPED_TRACE(body.toStdString());
        EXPECT_EQ(KovrinEngine::healthLoaded(body), loaded);
    }

    QTemporaryDir dir;
    const QString log = dir.filePath(u"server.log"_s);
    EXPECT_EQ(KovrinEngineTest::tail(log), std::nullopt);
    writeFile(log, "a\nb\nc\n");
    EXPECT_EQ(KovrinEngineTest::tail(log), u"a\nb\nc"_s);
    QByteArray many;
    for (int i = 1; i <= 10; ++i) {
        many += "line " + QByteArray::number(i) + "\n\n";
    }
    writeFile(log, many + "  \n\n");
    EXPECT_EQ(KovrinEngineTest::tail(log),
              u"line 3\nline 4\nline 5\nline 6\nline 7\nline 8\nline 9\nline 10"_s);
    // A log of nothing but whitespace gives no value, the same as a missing file, which lets the
    // caller fall back to the exit code.
    writeFile(log, " \n\n");
    EXPECT_EQ(KovrinEngineTest::tail(log), std::nullopt);

    EXPECT_EQ(KovrinEngineTest::dirBytes(dir.filePath(u"missing"_s)), 0);
    const QString data = dir.filePath(u"data"_s);
    writeFile(data + u"/a.bin"_s, QByteArray(100, 'x'));
    writeFile(data + u"/sub/.b.bin"_s, QByteArray(20, 'x'));
    // Links are not followed or counted. The sum is 100 + 20 = 120 with the hidden file included;
    // counting the 3-byte log and the linked folder would make it 143.
    ASSERT_TRUE(QFile::link(log, data + u"/link.log"_s));
    ASSERT_TRUE(QFile::link(data + u"/sub"_s, data + u"/linked-sub"_s));
    EXPECT_EQ(KovrinEngineTest::dirBytes(data), 120);
}

} // namespace
} // namespace hv
