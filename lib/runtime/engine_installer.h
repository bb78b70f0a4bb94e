#pragma once

#include "platform/process_run.h"
#include "runtime/engine_host.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace hv {

class CompletionSlot;

// One release archive of an engine for this machine.
struct EngineAsset
{
    QString folder;  // inside the runtime folder, where it is unpacked
    QString archive; // file name of the archive, also kept in the runtime folder
    QString path;    // path of the download on the release host
    qint64 size = 0; // expected size in bytes; 0 when not pinned
    QString sha256;  // expected digest (lower-case hex); empty when not pinned
};

// Fetches one address into a file: the HTTP transfer of the platform layer, handed in at
// start-up. Redirects may lead to another host, but only over HTTPS.
class EngineDownloader
{
public:
    virtual ~EngineDownloader();
    // Streams the body of a 2xx answer into `target` (created or emptied first) and gives the
    // final status; another status leaves `target` as it is. Throws TransportError when the
    // connection fails or no byte arrives for `inactivity`; a slow but live transfer runs on.
    virtual QCoro::Task<int> download(QUrl url, QString target, std::chrono::milliseconds inactivity)
        = 0;

protected:
    EngineDownloader() = default;
    EngineDownloader(const EngineDownloader &) = default;
    EngineDownloader &operator=(const EngineDownloader &) = default;
};

// Where the engines come from. Hosts are settings of the implementation; the assets of this
// machine come from a per-platform table.
struct InstallerSettings
{
    QString releaseHost = QStringLiteral("https://github.com");
    // Not owned; without one nothing can be downloaded.
    EngineDownloader *downloader = nullptr;
    // Plain HTTP is accepted only from the loopback address, and only when this is set (tests).
    bool allowLoopbackHttp = false;
    // System Python candidates, in the order they are tried.
    QStringList pythonCandidates = defaultPythonCandidates();
    // What pip installs into the MLX environment.
    QStringList mlxPackages{QStringLiteral("mlx-lm>=0.30.7"), QStringLiteral("huggingface_hub")};
    // The asset table of this machine; empty names mean "no build for this machine".
    EngineAsset llama = llamaAsset(QString());
    EngineAsset vedorud = vedorudAsset(QString());
    // An archive download ends when no byte has come for this long, and the venv, pip and tar
    // steps when they have written nothing for as long. None of them has a limit on its whole
    // length: a slow link still installs.
    std::chrono::milliseconds downloadInactivity = std::chrono::seconds(60);
    // The quick checks (a Python's version, the MLX import).
    std::chrono::milliseconds probeLimit = std::chrono::minutes(2);

    [[nodiscard]] static QStringList defaultPythonCandidates();
    // The llama.cpp and Vedorud release assets for a CPU architecture as Qt names it
    // ("x86_64", "arm64"); the current machine's when empty.
    [[nodiscard]] static EngineAsset llamaAsset(const QString &cpu);
    [[nodiscard]] static EngineAsset vedorudAsset(const QString &cpu);
};

// Puts the engines the system fetches itself on disk: the llama.cpp server and Vedorud from
// their release archives, the MLX environment as a private Python virtual environment. What is
// present is used, what is missing is fetched; one install per engine runs at a time, a second
// caller waits for the first. Failures are LlmException with a Russian text.
class EngineInstaller final : public QObject
{
    Q_OBJECT
public:
    EngineInstaller(QString runtimeDir, InstallerSettings settings, QObject *parent = nullptr);
    ~EngineInstaller() override;

    // Installs what the model's engine needs.
    QCoro::Task<void> ensureFor(EngineKind engine);
    QCoro::Task<void> ensureRuntime();
    QCoro::Task<void> ensureVedorud();
    QCoro::Task<void> ensureMlx();

    // The first system Python of at least that version, or nothing.
    QCoro::Task<std::optional<QString>> systemPython(int minor = 10);
    // The MLX environment's interpreter, when it exists.
    [[nodiscard]] std::optional<QString> mlxPython() const;
    [[nodiscard]] std::optional<QString> findServer() const;
    [[nodiscard]] std::optional<QString> findVedorud() const;
    [[nodiscard]] static bool vedorudEngineReady(const QString &folder);
    [[nodiscard]] bool kovrinPresent() const;

    [[nodiscard]] QString unpackedDir() const;
    [[nodiscard]] QString vedorudDir() const;
    [[nodiscard]] QString mlxVenv() const;

    // The process ids of install steps running now; the stray sweep spares them.
    [[nodiscard]] QSet<qint64> busyPids() const { return _busyPids; }
    // Ends the install steps that run now (venv, pip, tar, the checks): the user's stop. The
    // installs they belong to fail with LlmCancelled; a later install starts afresh.
    void stopSteps();
    // Runs before a stale MLX environment is deleted: the supervisor stops what runs from it.
    void setBeforeVenvReplace(std::function<void()> hook) { _beforeVenvReplace = std::move(hook); }

    [[nodiscard]] static const QStringList &vedorudEngineNames();

private:
    // One step; `inactivity` ends it when it writes nothing for that long. Throws LlmCancelled
    // when a stop came while it ran, or the installer is gone.
    QCoro::Task<ProcessOutcome> _run(QString program,
                                     QStringList arguments,
                                     std::chrono::milliseconds limit,
                                     std::chrono::milliseconds inactivity = noTimeLimit);
    [[nodiscard]] ProcessWatch _watch(std::chrono::milliseconds inactivity);
    QCoro::Task<bool> _pythonAtLeast(QString python, int minor);
    QCoro::Task<bool> _mlxImportOk();
    QCoro::Task<bool> _mlxVenvStale();
    // One install at a time per engine: the running one is awaited by a second caller.
    QCoro::Task<void> _once(QString key, std::function<QCoro::Task<void>()> install);
    QCoro::Task<void> _installLlama();
    QCoro::Task<void> _installVedorud();
    QCoro::Task<void> _installMlx();
    // Downloads and unpacks one asset; false when the release host refused it.
    QCoro::Task<bool> _fetch(EngineAsset asset);
    void _makeExecutable(const QString &path) const;
    [[nodiscard]] bool _allowed(const QUrl &url) const;

    QString _runtimeDir;
    InstallerSettings _settings;
    QHash<QString, std::shared_ptr<CompletionSlot>> _running;
    QSet<qint64> _busyPids;
    std::function<void()> _beforeVenvReplace;
    // Shared with the runs, which may outlive the installer.
    std::shared_ptr<RunStop> _stop = std::make_shared<RunStop>();
    quint64 _stops = 0;
};

} // namespace hv
