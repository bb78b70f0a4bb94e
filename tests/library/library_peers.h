#pragma once

// What the library tests share: the way into private parts, a data folder under a temporary home,
// sparse files of any size, and a hub server on the loopback interface.

#include "base/app_paths.h"
#include "base/app_settings.h"
#include "base/catalog.h"
#include "base/device_fit.h"
#include "library/hf_hub.h"
#include "library/hub_request.h"
#include "library/loopback_hub.h"
#include "library/model_library.h"
#include "platform/memory_credential_store.h"
#include "runtime/local_llm.h"
#include "support/scripted_http_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace hv {

struct HfHubTest
{
    static QCoro::Task<QList<HubFile>> tree(QString repo) { return HfHub::_tree(std::move(repo)); }
    static bool skipGguf(const QString &path) { return HfHub::_skipGguf(path); }
    static bool keepRepoFile(const QString &path) { return HfHub::_keepRepoFile(path); }
    static qint64 familyBytes(const QList<HubFile> &files, const HubFile &file)
    {
        return HfHub::_familyBytes(files, file);
    }
};

struct ModelLibraryTest
{
    static QString message(std::exception_ptr error) { return ModelLibrary::_message(error); }
    static bool probe(const ModelLibrary &library, const ModelOffer &offer)
    {
        return library._probeInstalled(offer);
    }
    static bool mlxReady(const QString &folder) { return ModelLibrary::_mlxReady(folder); }
    static qint64 dirBytes(const QString &folder) { return ModelLibrary::_dirBytes(folder); }
    static void invalidate(ModelLibrary &library, std::optional<QString> id = std::nullopt)
    {
        library._invalidateInstalled(id);
    }
    static void markDownloading(ModelLibrary &library, const QString &id)
    {
        library._clients[id] = std::make_unique<QObject>();
    }
    static void endDownload(ModelLibrary &library, const QString &id)
    {
        library._clients.erase(id);
    }
    static void setError(ModelLibrary &library, const QString &id, const QString &line)
    {
        library._errors.insert(id, line);
    }
    static void setRemoving(ModelLibrary &library, const QString &id, bool removing)
    {
        if (removing) {
            library._removing.insert(id);
        } else {
            library._removing.remove(id);
        }
        Q_EMIT library.changed();
    }
};

namespace test {

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The whole file; empty when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file of exactly `size` bytes that takes no room on disk; `head` at its start.
inline void sparseFile(const QString &path, qint64 size, const QByteArray &head = "GGUF")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(head.left(qsizetype(size)));
    ASSERT_TRUE(file.resize(size)) << path.toStdString();
}

// A data folder under a temporary home, so that AppPaths::models() is a fresh folder.
class DataFolderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppPaths::resetForTests();
        Catalog::resetForTests();
        LocalLlm::reset();
        runTask(AppPaths::init());
    }
    void TearDown() override
    {
        LocalLlm::reset();
        Catalog::resetForTests();
        AppPaths::resetForTests();
        HostMachine::resetForTests();
    }

    [[nodiscard]] static QString models(const QString &rel = {})
    {
        return rel.isEmpty() ? AppPaths::models() : AppPaths::models() + u'/' + rel;
    }

    TempHome home;
    // Whatever the library asks the hub goes to the loopback; a test may point it elsewhere.
    LoopbackHub hub;
};

// The runtime's engine supervisor as the library meets it: it serves one model path when told to,
// records what it was asked to warm up and how often to stop, and may take its time stopping.
class EngineHostDouble final : public EngineHost
{
public:
    [[nodiscard]] EngineKind engineOf(const QString &) const override { return EngineKind::llama; }
    [[nodiscard]] bool isServing(const QString &modelPath) const override
    {
        return !served.isEmpty() && modelPath == served;
    }
    QCoro::Task<ServedEngine> ensureServer(QString modelPath, int) override
    {
        warmed.append(modelPath);
        co_return ServedEngine{modelPath, EngineKind::llama, 0, 0};
    }
    QCoro::Task<void> shutdownAndWait() override
    {
        ++shutdowns;
        if (stopTime.count() > 0) {
            co_await QCoro::sleepFor(stopTime);
        }
        served.clear();
    }
    void abort() override {}

    QString served;
    QStringList warmed;
    int shutdowns = 0;
    std::chrono::milliseconds stopTime{0};
};

// A library over settings of its own, in a fresh data folder.
class LibraryFixture : public DataFolderFixture
{
protected:
    void SetUp() override
    {
        DataFolderFixture::SetUp();
        settings = std::make_unique<AppSettings>(store,
                                                 home.path() + QStringLiteral("/settings.json"));
    }
    void TearDown() override
    {
        EXPECT_TRUE(test::settleWorkers()) << "background saves before the settings go";
        library.reset();
        EXPECT_TRUE(test::settleWorkers()) << "the library's last writes before the folders go";
        settings.reset();
        DataFolderFixture::TearDown();
    }

    ModelLibrary &makeLibrary(ModelLibrary::KovrinProbe kovrin = {})
    {
        library = std::make_unique<ModelLibrary>(*settings, std::move(kovrin));
        // The watch would ask the real hub once the loop has run for its first wait; a test that
        // wants it sets its own timings.
        library->setHubTimings(
            {.watchDelay = std::chrono::hours(24), .watchPeriod = std::chrono::hours(24)});
        return *library;
    }

    [[nodiscard]] static ModelOffer offer(const QString &id,
                                          const QString &runtime,
                                          const QString &filename,
                                          qint64 sizeBytes = 0)
    {
        ModelOffer made;
        made.id = id;
        made.name = id;
        made.runtime = runtime;
        made.filename = filename;
        made.sizeBytes = sizeBytes;
        made.origin = QStringLiteral("imported");
        return made;
    }

    MemoryCredentialStore store;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ModelLibrary> library;
};

// A library whose runtime has the engine double as its host and the library's settings.
class EngineFixture : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        LocalLlm::setEngineHost(&host);
        LocalLlm::setSettings(settings.get());
    }

    // An installed GGUF offer, recorded among the imported offers of the settings.
    ModelOffer installedGguf(const QString &id)
    {
        ModelOffer made = offer(id, QStringLiteral("llama"), id + QStringLiteral(".gguf"));
        sparseFile(models(made.filename), 5000);
        settings->imported.append(made);
        return made;
    }

    // The settings file as saved; null when there is none.
    [[nodiscard]] Json savedFile() const
    {
        return json::parse(readFile(settings->file())).value_or(Json());
    }

    EngineHostDouble host;
};

// The hub's host pointed at a scripted loopback server for one test, with short limits.
class HubServerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HubRequest::resetForTests();
        HubRequest::connection().host = server.baseUrl();
        HubRequest::connection().inactivity = std::chrono::milliseconds(800);
    }
    void TearDown() override { HubRequest::resetForTests(); }

    ScriptedHttpServer server;
};

} // namespace test
} // namespace hv
