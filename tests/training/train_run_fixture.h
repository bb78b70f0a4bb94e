#pragma once

// What the tests of training runs share: a library whose catalogue holds one MLX base on disk, an
// MLX set-up double, the fake trainer as the MLX environment's python, and ways to read what the
// trainer was started with.

#include "base/app_paths.h"
#include "base/app_settings.h"
#include "base/catalog.h"
#include "base/device_fit.h"
#include "library/model_library.h"
#include "platform/memory_credential_store.h"
#include "platform/process_table.h"
#include "runtime/engine_host.h"
#include "runtime/llm_errors.h"
#include "runtime/local_llm.h"
#include "support/test_support.h"
#include "training/mlx_setup.h"
#include "training/train_studio.h"
#include "training/training_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace hv::test {

// The MLX environment as a run meets it: ready at once, held until released, or failing with a
// message. The interpreter is the fake trainer once it is in place.
class MlxDouble final : public MlxSetup
{
public:
    QCoro::Task<void> ensureMlx() override
    {
        ++ensured;
        while (held) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        }
        if (failure) {
            throw LlmException(*failure);
        }
    }
    [[nodiscard]] std::optional<QString> mlxPython() const override
    {
        const QString python = AppPaths::mlxVenv() + QStringLiteral("/bin/python");
        return QFileInfo::exists(python) ? std::optional<QString>(python) : std::nullopt;
    }
    void spare(qint64 pid) override { spared.append(pid); }
    void release(qint64 pid) override { released.append(pid); }

    bool held = false;
    std::optional<QString> failure;
    int ensured = 0;
    QList<qint64> spared;
    QList<qint64> released;
};

// The chat engine that the run stops before it trains; it may take its time going.
class ChatEngineDouble final : public EngineHost
{
public:
    [[nodiscard]] EngineKind engineOf(const QString &) const override { return EngineKind::mlx; }
    [[nodiscard]] bool isServing(const QString &) const override { return false; }
    QCoro::Task<ServedEngine> ensureServer(QString modelPath, int) override
    {
        co_return ServedEngine{modelPath, EngineKind::mlx, 0, 0};
    }
    QCoro::Task<void> shutdownAndWait() override
    {
        ++stops;
        co_await QCoro::sleepFor(stopTime);
    }
    void abort() override {}

    int stops = 0;
    std::chrono::milliseconds stopTime{0};
};

// A fresh data folder whose catalogue holds the MLX base "base-coder-3b" (installed), a studio
// wired to the set-up double and this test's own process table, and the fake trainer in place.
class TrainRunFixture : public ::testing::Test
{
public:
    static void setMemory(qint64 gib)
    {
        HostMachine machine;
        machine.ramBytes = gib << 30;
        machine.freeDiskBytes = 1000LL << 30;
        HostMachine::setCurrent(machine);
    }

    // MLX weights in the models folder, as the library's install test wants them.
    static void installBase(const QString &folder)
    {
        const QString dir = AppPaths::models() + u'/' + folder;
        writeFile(dir + QStringLiteral("/config.json"), R"({"model_type": "qwen2", "x": 1})");
        writeFile(dir + QStringLiteral("/model.safetensors"), QByteArray(4096, 'w'));
    }

    // The MLX base these tests train on.
    [[nodiscard]] static ModelOffer mlxBase()
    {
        ModelOffer base;
        base.id = QStringLiteral("base-coder-3b");
        base.name = QStringLiteral("Qwen Coder 3B");
        base.shortName = QStringLiteral("Coder 3B");
        base.runtime = QStringLiteral("mlx");
        base.filename = QStringLiteral("hub/base-coder-3b");
        base.sizeBytes = 2'000'000'000;
        return base;
    }

    // The MLX base with its weights on disk as the one offer of a catalogue loaded from
    // `catalogFile`.
    static ModelOffer installMlxBase(const QString &catalogFile)
    {
        const ModelOffer base = mlxBase();
        installBase(base.filename);
        writeFile(catalogFile, json::dump(Json::array({base.toJson()})));
        runTask(Catalog::loadFrom(catalogFile));
        return base;
    }

    [[nodiscard]] static QString venvBin(const QString &name = {})
    {
        return AppPaths::mlxVenv() + QStringLiteral("/bin")
               + (name.isEmpty() ? QString() : u'/' + name);
    }

    static void installTrainer()
    {
        const QString python = venvBin(QStringLiteral("python"));
        QDir().mkpath(venvBin());
        QFile::remove(python);
        ASSERT_TRUE(QFile::copy(QStringLiteral(HV_FAKES_DIR "/fake_trainer.py"), python));
        ASSERT_TRUE(QFile(python).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                 | QFileDevice::ExeOwner));
    }

    // How the fake trainer behaves (see fake_trainer.py).
    static void behave(const QByteArray &rules)
    {
        writeFile(venvBin(QStringLiteral("fake_trainer.json")), rules);
    }

    // Every start of the trainer: its arguments, working folder and PYTHONUNBUFFERED.
    [[nodiscard]] static QList<Json> trainerCalls()
    {
        QList<Json> calls;
        const QByteArray lines = readFile(venvBin(QStringLiteral("trainer_calls.jsonl")));
        for (const QByteArray &line : lines.split('\n')) {
            if (const std::optional<Json> call = json::parse(line)) {
                calls.append(*call);
            }
        }
        return calls;
    }

    [[nodiscard]] static QStringList argvOf(const Json &call)
    {
        QStringList argv;
        for (const Json &argument : call["argv"]) {
            argv.append(json::text(argument));
        }
        return argv;
    }

    // The value after `option` in a trainer call's arguments.
    [[nodiscard]] static QString optionOf(const Json &call, const QString &option)
    {
        const QStringList argv = argvOf(call);
        const qsizetype at = argv.indexOf(option);
        return at >= 0 && at + 1 < argv.size() ? argv[at + 1] : QString();
    }

    [[nodiscard]] static qint64 pidIn(const QString &file)
    {
        return readFile(venvBin(file)).trimmed().toLongLong();
    }

protected:
    void SetUp() override
    {
        AppPaths::resetForTests();
        Catalog::resetForTests();
        LocalLlm::reset();
        HostMachine::setProbe(std::make_shared<MlxHostProbe>());
        runTask(AppPaths::init());
        setMemory(16);
        settings = std::make_unique<AppSettings>(credentials,
                                                 home.path() + QStringLiteral("/settings.json"));
        base = mlxBase();
        base.quant = QStringLiteral("4bit");
        base.ram = QStringLiteral("8 ГБ");
        installBase(base.filename);
        makeLibrary({base});
        TrainPeers peers;
        peers.mlx = &mlx;
        peers.processes = &processes;
        peers.basePoll = std::chrono::milliseconds(20);
        peers.stopGrace = std::chrono::milliseconds(400);
        studio.setPeers(peers);
        installTrainer();
    }
    void TearDown() override
    {
        // Trainers a test left behind end before the folders go.
        studio.stop();
        EXPECT_TRUE(test::settleWorkers()) << "background writes before the folders go";
        library.reset();
        settings.reset();
        LocalLlm::reset();
        Catalog::resetForTests();
        AppPaths::resetForTests();
        HostMachine::resetForTests();
    }

    ModelLibrary &makeLibrary(const QList<ModelOffer> &offers)
    {
        Json rows = Json::array();
        for (const ModelOffer &row : offers) {
            rows.push_back(row.toJson());
        }
        const QString file = home.path() + QStringLiteral("/catalog.json");
        writeFile(file, json::dump(rows));
        runTask(Catalog::loadFrom(file));
        library.reset();
        library = std::make_unique<ModelLibrary>(*settings);
        library->setHubTimings(
            {.watchDelay = std::chrono::hours(24), .watchPeriod = std::chrono::hours(24)});
        return *library;
    }

    // The examples of a small web project, gathered as the studio gathers a folder.
    void gather(const TempProject &project)
    {
        ASSERT_GT(runTask(studio.addFolder(project.root())), 0);
    }

    TempHome home;
    MemoryCredentialStore credentials;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ModelLibrary> library;
    ModelOffer base;
    MlxDouble mlx;
    LinuxProcessTable processes;
    TrainStudio studio;
};

} // namespace hv::test
