#pragma once

#include "platform/process_table.h"
#include "runtime/cancel_race.h"
#include "runtime/engine_host.h"
#include "runtime/engine_http.h"
#include "runtime/engine_installer.h"
#include "runtime/engine_process.h"
#include "runtime/local_llm.h"
#include "runtime/stray_sweep.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace hv {

class MlxWorker;

// Every time limit the supervisor waits on. The defaults are the product's; tests shrink them.
struct SupervisorTimings
{
    using ms = std::chrono::milliseconds;
    ms healthPoll{300};
    ms loadDeadline = std::chrono::minutes(3);
    ms heavyLoadDeadline = std::chrono::minutes(20); // Vedorud and Kovrin
    ms workerLoad = std::chrono::seconds(180);       // the MLX worker's ready line
    ms probe = std::chrono::seconds(2);              // one health request
    ms strayGrace{400};                              // SIGTERM to SIGKILL of strays
    ms replacedGrace = std::chrono::seconds(2);      // SIGTERM to SIGKILL of a replaced server
    ms exitWait = std::chrono::seconds(2);           // a stop waits this long for the exit
};

// Keeps at most one inference child alive: the llama.cpp server, Vedorud, or the MLX worker.
// Starts and stops are serialised through one queue; the user's stop (`abort`) and `shutdown`
// act at once, outside it. Each child leads a process group of its own and dies with the
// application; its output goes to server.log or mlx.log in the runtime folder.
class EngineSupervisor final
    : public QObject
    , public EngineHost
{
    Q_OBJECT
public:
    EngineSupervisor(QString runtimeDir,
                     ProcessTable &table,
                     InstallerSettings installerSettings = {},
                     QObject *parent = nullptr);
    ~EngineSupervisor() override;

    [[nodiscard]] EngineKind engineOf(const QString &modelPath) const override;
    [[nodiscard]] bool isServing(const QString &modelPath) const override;
    QCoro::Task<ServedEngine> ensureServer(QString modelPath, int contextSize) override;
    QCoro::Task<void> shutdownAndWait() override;
    void abort() override;

    // One chat request to the MLX worker that serves the model now: the visible reply, untrimmed.
    QCoro::Task<QString> chatWorker(ChatRequest request, CompleteOptions options) override;

    // Kills the server at once, and in the background what a queued start launches and the
    // servers still stopping, without waiting. It sweeps no strays, which would read every
    // process of the host: an earlier run's leftovers go with the next server's start.
    void shutdown() override;

    // A process that the stray sweep must never end (a training run, an install of another
    // component); `release` takes it back.
    void spare(qint64 pid);
    void release(qint64 pid);

    [[nodiscard]] EngineInstaller &installer() { return _installer; }
    [[nodiscard]] SupervisorTimings &timings() { return _timings; }
    // Where a server's port comes from; tests hand in a port they hold. Null: a free one.
    void setPortSource(std::function<int()> source) { _portSource = std::move(source); }
    [[nodiscard]] ServedEngine served() const { return _served; }
    // The process id of the running child, 0 when none.
    [[nodiscard]] qint64 currentPid() const;
    [[nodiscard]] QString serverLog() const;
    [[nodiscard]] QString mlxLog() const;

private:
    class Turn;
    QCoro::Task<std::unique_ptr<Turn>> _takeTurn();

    QCoro::Task<void> _startServer(QString modelPath,
                                   EngineKind engine,
                                   int context,
                                   QString adapter);
    QCoro::Task<void> _startLlama(QString modelPath, int context);
    QCoro::Task<void> _startVedorud(QString modelPath, int context);
    QCoro::Task<void> _startKovrin(QString modelPath, int context);
    QCoro::Task<void> _startMlx(QString modelPath, int context, QString adapter);
    void _launch(EngineLaunch launch, bool watchExit);
    QCoro::Task<void> _waitHealthy(int port, EngineKind engine);
    QCoro::Task<bool> _isHealthy(int port, EngineKind engine);
    // Who listens for connections to 127.0.0.1:port: the current child (or a process of its
    // group), someone else, or both. An answer on the port counts only when it is the child alone.
    struct PortHold
    {
        bool ours = false;
        bool foreign = false;
        [[nodiscard]] bool oursAlone() const { return ours && !foreign; }
    };
    [[nodiscard]] PortHold _portHold(int port) const;
    QCoro::Task<void> _stopServer();
    QCoro::Task<void> _killStrays();
    QCoro::Task<void> _quit();
    // Forgets the current child and kills it at once; the child, until it has ended.
    QPointer<EngineProcess> _abortProcess();
    // Keeps a child that no longer serves until it has ended: SIGTERM and SIGKILL after
    // `grace`, or SIGKILL at once when `grace` is zero.
    void _retire(std::unique_ptr<EngineProcess> process, std::chrono::milliseconds grace);
    void _clearServed();
    [[nodiscard]] QSet<qint64> _spared() const;
    [[nodiscard]] QString _tail() const;
    [[nodiscard]] int _port() const;

    QString _runtimeDir;
    ProcessTable &_table;
    // The downloads of the installers when the settings bring none: the HTTP transfer.
    std::unique_ptr<EngineDownloader> _downloader;
    EngineInstaller _installer;
    StraySweep _sweep;
    SupervisorTimings _timings;
    CancelRace _race;

    std::unique_ptr<EngineProcess> _process;
    std::unique_ptr<MlxWorker> _worker;
    ServedEngine _served;
    QString _servedAdapter;
    QString _servedMmproj;
    QString _logPath; // the log of the engine started last
    QSet<qint64> _sparedPids;
    std::function<int()> _portSource;
    std::shared_ptr<CompletionSlot> _chainTail;
};

} // namespace hv
