#include "runtime/engine_supervisor.h"

#include "core/atomic_file.h"
#include "core/detached.h"
#include "core/text.h"
#include "platform/http_transfer.h"
#include "platform/loopback_port.h"
#include "runtime/engine_choice.h"
#include "runtime/engine_http.h"
#include "runtime/kovrin_engine.h"
#include "runtime/mlx_worker.h"
#include "runtime/start_failure.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>

#include <QCoroTimer>

#include <exception>
#include <optional>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// A model's server takes its port on the command line and binds it only once it has started,
// seconds later. A port from the system's ephemeral range (where every outgoing connection and
// every listen on port 0 draws its port) may be taken by then, and a health probe might reach
// whoever took it. So the port is drawn at random below that range, and only a port free now is
// handed out; the ephemeral allocator is the fallback.
constexpr int portsFrom = 20000;
constexpr int portsTo = 32767; // below Linux's default ephemeral range, 32768-60999
constexpr int portDraws = 64;

int _pickPort()
{
    for (int draw = 0; draw < portDraws; ++draw) {
        const int port = static_cast<int>(
            QRandomGenerator::global()->bounded(portsFrom, portsTo + 1));
        if (loopbackPortFree(port)) {
            return port;
        }
    }
    const std::optional<int> port = freeLoopbackPort();
    if (!port) {
        throw LlmException(u"Не удалось выбрать порт для сервера модели."_s);
    }
    return *port;
}

QCoro::Task<void> _sleep(std::chrono::milliseconds span)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(span);
    co_await timer;
}

// A load's failure at the product's deadline, in whole minutes: tests that shorten the deadline
// still read the text the user reads.
QString _notLoadedIn(std::chrono::milliseconds deadline)
{
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(deadline).count();
    const auto lastTwo = minutes % 100;
    const auto last = minutes % 10;
    QString unit = u"минут"_s;
    if (lastTwo < 11 || lastTwo > 14) {
        if (last == 1) {
            unit = u"минуту"_s;
        } else if (last >= 2 && last <= 4) {
            unit = u"минуты"_s;
        }
    }
    return u"Модель не загрузилась за %1 %2."_s.arg(QString::number(minutes), unit);
}

QString _deadlineText(EngineKind engine)
{
    switch (engine) {
    case EngineKind::kovrin:
        return u"Kovrin не загрузилась за 20 минут. Нужны NVIDIA или AMD от 12 ГБ VRAM, 32–64 ГБ RAM и скачанные веса."_s;
    case EngineKind::vedorud:
        return u"Vedorud не загрузилась за 20 минут. Проверьте диск и что веса скачаны."_s;
    case EngineKind::llama:
    case EngineKind::mlx:
        break;
    }
    return _notLoadedIn(SupervisorTimings{}.loadDeadline);
}

// The projector of the bound model: its path when it names a file, else empty.
QString _usableProjector()
{
    const QString projector = trimmed(LocalLlm::binding().mmproj);
    return !projector.isEmpty() && QFileInfo(projector).isFile() ? projector : QString();
}

// A llama.cpp server binds with SO_REUSEPORT, so it starts on a port that another such server
// holds and shares the connections with it; and a plain listener that came first makes it end.
// Either way another port is tried, this many times in all.
constexpr int portTries = 3;

// The child's port turned out to be taken; `message` is what the user reads after the last try.
struct PortTaken final : std::exception
{
    explicit PortTaken(QString text)
        : message(std::move(text))
    {}
    [[nodiscard]] const char *what() const noexcept override { return "the port is taken"; }
    QString message;
};

QString _sharedPortText()
{
    return u"Не удалось запустить сервер модели: на его порту уже слушал другой сервер. Закройте другие серверы моделей и повторите запрос."_s;
}

InstallerSettings _withDownloader(InstallerSettings settings, EngineDownloader *fallback)
{
    if (!settings.downloader) {
        settings.downloader = fallback;
    }
    return settings;
}

} // namespace

// One turn of the start-and-stop queue; the next turn begins when this one is destroyed.
class EngineSupervisor::Turn final
{
public:
    explicit Turn(std::shared_ptr<CompletionSlot> mine)
        : _mine(std::move(mine))
    {}
    ~Turn() { _mine->complete(); }
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;

private:
    std::shared_ptr<CompletionSlot> _mine;
};

EngineSupervisor::EngineSupervisor(QString runtimeDir,
                                   ProcessTable &table,
                                   InstallerSettings installerSettings,
                                   QObject *parent)
    : QObject(parent)
    , _runtimeDir(std::move(runtimeDir))
    , _table(table)
    , _downloader(installerSettings.downloader ? nullptr : new TransferDownloader)
    , _installer(_runtimeDir, _withDownloader(std::move(installerSettings), _downloader.get()))
    , _sweep(table, _runtimeDir)
{
    _installer.setBeforeVenvReplace([this] {
        if (_process) {
            _retire(std::move(_process), std::chrono::milliseconds(0));
        }
        if (_worker) {
            _worker->close();
        }
        _sweep.run([this] { return _spared(); }, _timings.strayGrace);
    });
}

EngineSupervisor::~EngineSupervisor()
{
    _worker.reset();
    if (_process) {
        _process->kill();
    }
}

EngineKind EngineSupervisor::engineOf(const QString &modelPath) const
{
    return EngineChoice::engineOf(modelPath, LocalLlm::binding().runtime);
}

bool EngineSupervisor::isServing(const QString &modelPath) const
{
    return !_served.modelPath.isEmpty() && _served.modelPath == modelPath;
}

qint64 EngineSupervisor::currentPid() const
{
    return _process && !_process->hasEnded() ? _process->pid() : 0;
}

QString EngineSupervisor::serverLog() const
{
    return QDir(_runtimeDir).filePath(u"server.log"_s);
}

QString EngineSupervisor::mlxLog() const
{
    return QDir(_runtimeDir).filePath(u"mlx.log"_s);
}

void EngineSupervisor::spare(qint64 pid)
{
    _sparedPids.insert(pid);
}

void EngineSupervisor::release(qint64 pid)
{
    _sparedPids.remove(pid);
}

QSet<qint64> EngineSupervisor::_spared() const
{
    QSet<qint64> pids = _sparedPids + _installer.busyPids() + KovrinEngine::busyPids();
    if (const qint64 own = currentPid()) {
        pids.insert(own);
    }
    return pids;
}

QCoro::Task<std::unique_ptr<EngineSupervisor::Turn>> EngineSupervisor::_takeTurn()
{
    const std::shared_ptr<CompletionSlot> before = _chainTail;
    auto mine = std::make_shared<CompletionSlot>();
    _chainTail = mine;
    auto turn = std::make_unique<Turn>(mine);
    if (before) {
        try {
            co_await before->result();
        } catch (const std::exception &error) {
            qWarning("engine queue: an earlier turn failed: %s", error.what());
        }
    }
    co_return turn;
}

QCoro::Task<ServedEngine> EngineSupervisor::ensureServer(QString modelPath, int contextSize)
{
    const EngineKind engine = engineOf(modelPath);
    LocalLlm::throwIfCancelled();
    co_await _race.race(_installer.ensureFor(engine));
    LocalLlm::throwIfCancelled();
    const int context = EngineChoice::clampContext(engine, contextSize);
    const std::unique_ptr<Turn> turn = co_await _takeTurn();
    LocalLlm::throwIfCancelled();

    const RuntimeBinding &binding = LocalLlm::binding();
    const QString adapter = engine == EngineKind::mlx ? trimmed(binding.adapter) : QString();
    const QString mmproj = engine == EngineKind::llama ? _usableProjector() : QString();
    bool reuse = currentPid() > 0 && _served.modelPath == modelPath && _servedAdapter == adapter
                 && _servedMmproj == mmproj && _served.context >= context;
    if (reuse && engine == EngineKind::mlx) {
        reuse = _worker && _worker->served() < 2 && _worker->isReady();
    } else if (reuse) {
        reuse = _served.port > 0;
    }
    if (reuse) {
        const bool healthy = co_await _race.race(_isHealthy(_served.port, engine));
        LocalLlm::throwIfCancelled();
        if (healthy) {
            co_return ServedEngine(_served);
        }
    }
    for (int attempt = 1;; ++attempt) {
        co_await _startServer(modelPath, engine, context, adapter);
        const int port = _served.port;
        std::optional<QString> taken;
        try {
            co_await _waitHealthy(port, engine);
        } catch (const PortTaken &error) {
            taken = error.message;
        }
        if (!taken) {
            break;
        }
        qWarning("engine start: port %d is taken, try %d of %d", port, attempt, portTries);
        if (attempt == portTries) {
            throw LlmException(*taken);
        }
        LocalLlm::throwIfCancelled();
    }
    co_return ServedEngine(_served);
}

QCoro::Task<void> EngineSupervisor::_startServer(QString modelPath,
                                                 EngineKind engine,
                                                 int context,
                                                 QString adapter)
{
    if (_worker) {
        _worker->close();
    }
    if (_process) {
        _retire(std::move(_process), _timings.replacedGrace);
    }
    _clearServed();
    co_await _killStrays();
    switch (engine) {
    case EngineKind::mlx:
        co_await _startMlx(modelPath, context, adapter);
        co_return;
    case EngineKind::kovrin:
        co_await _startKovrin(modelPath, context);
        co_return;
    case EngineKind::vedorud:
        co_await _startVedorud(modelPath, context);
        co_return;
    case EngineKind::llama:
        break;
    }
    co_await _startLlama(modelPath, context);
}

void EngineSupervisor::_launch(EngineLaunch launch, bool watchExit)
{
    auto process = std::make_unique<EngineProcess>(_table);
    QString error;
    if (!process->start(launch, &error)) {
        throw LlmException(u"Не удалось запустить сервер модели: "_s + error);
    }
    if (watchExit) {
        EngineProcess *raw = process.get();
        connect(raw, &EngineProcess::ended, this, [this, raw] {
            if (_process.get() == raw) {
                _retire(std::move(_process), std::chrono::milliseconds(0));
            }
        });
    }
    _process = std::move(process);
    _logPath = launch.logPath;
}

QCoro::Task<void> EngineSupervisor::_startLlama(QString modelPath, int context)
{
    const std::optional<QString> server = _installer.findServer();
    if (!server) {
        throw LlmException(u"Не найден рантайм llama.cpp."_s);
    }
    const int port = _port();
    QStringList arguments{u"-m"_s,
                          modelPath,
                          u"-c"_s,
                          QString::number(context),
                          u"-n"_s,
                          u"32768"_s,
                          u"-ngl"_s,
                          u"99"_s,
                          u"-np"_s,
                          u"1"_s,
                          u"--host"_s,
                          u"127.0.0.1"_s,
                          u"--port"_s,
                          QString::number(port),
                          u"--jinja"_s,
                          u"--no-webui"_s,
                          // Older builds otherwise drop the start of an over-long prompt,
                          // the system prompt included, and answer the rest without a word.
                          u"--no-context-shift"_s};
    const QString projector = _usableProjector();
    if (!projector.isEmpty()) {
        arguments << u"--mmproj"_s << projector;
    }
    EngineLaunch launch;
    launch.program = *server;
    launch.arguments = arguments;
    launch.workingDir = QFileInfo(*server).absolutePath();
    launch.logPath = serverLog();
    // The end of a llama.cpp server is seen by the load wait and later by the reuse probe.
    _launch(launch, false);
    _served = ServedEngine{modelPath, EngineKind::llama, port, context};
    _servedMmproj = projector;
    co_return;
}

QCoro::Task<void> EngineSupervisor::_startVedorud(QString modelPath, int context)
{
    const std::optional<QString> launcher = _installer.findVedorud();
    if (!launcher) {
        throw LlmException(u"Не найден рантайм Vedorud."_s);
    }
    const QString folder = QFileInfo(*launcher).absolutePath();
    if (!EngineInstaller::vedorudEngineReady(folder)) {
        throw LlmException(u"Не найден движок Vedorud."_s);
    }
    const int port = _port();
    const int clamped = EngineChoice::clampContext(EngineKind::vedorud, context);
    const QStringList arguments{u"serve"_s,
                                u"--host"_s,
                                u"127.0.0.1"_s,
                                u"--port"_s,
                                QString::number(port),
                                u"--model"_s,
                                modelPath,
                                u"--model-id"_s,
                                u"vedorud"_s,
                                u"--ctx"_s,
                                QString::number(clamped),
                                u"--ngen"_s,
                                QString::number(std::max(clamped - 2048, 1024))};
    EngineLaunch launch;
    launch.workingDir = folder;
    launch.logPath = serverLog();
    launch.environment.insert(u"COLI_MODEL"_s, modelPath);
    launch.environment.insert(u"PYTHONUNBUFFERED"_s, u"1"_s);
    if (launcher->endsWith(u".exe"_s, Qt::CaseInsensitive)) {
        launch.program = *launcher;
        launch.arguments = arguments;
    } else {
        const std::optional<QString> python = co_await _race.race(_installer.systemPython());
        LocalLlm::throwIfCancelled();
        if (!python) {
            throw LlmException(u"Для Vedorud нужен Python 3.10 или новее."_s);
        }
        launch.program = *python;
        launch.arguments = QStringList{*launcher} + arguments;
        const QString pythonDir = QFileInfo(*python).absolutePath();
        launch.environment.insert(u"PATH"_s,
                                  pythonDir + u':' + launch.environment.value(u"PATH"_s, QString()));
    }
    _launch(launch, true);
    _served = ServedEngine{modelPath, EngineKind::vedorud, port, clamped};
}

QCoro::Task<void> EngineSupervisor::_startKovrin(QString modelPath, int context)
{
    const std::optional<KovrinSpec> spec = KovrinSpec::parse(modelPath);
    if (!spec) {
        throw LlmException(u"Неверная запись Kovrin."_s);
    }
    const int port = _port();
    const EngineLaunch launch = co_await _race.race(
        KovrinEngine::serverLaunch(serverLog(), port, *spec));
    LocalLlm::throwIfCancelled();
    _launch(launch, true);
    _served = ServedEngine{modelPath, EngineKind::kovrin, port, context};
}

QCoro::Task<void> EngineSupervisor::_startMlx(QString modelPath, int context, QString adapter)
{
    const std::optional<QString> python = _installer.mlxPython();
    if (!python) {
        throw LlmException(u"Не найден Python для MLX."_s);
    }
    const QString program = QDir(_runtimeDir).filePath(u"mlx_chat_worker.py"_s);
    if (const Result<void> written = writeFileAtomic(program, MlxWorker::program()); !written) {
        throw LlmException(u"Не удалось записать программу MLX: "_s + written.error());
    }
    const QString log = mlxLog();
    if (const Result<void> written
        = writeFileAtomic(log, (MlxWorker::logHeader(modelPath, adapter) + u'\n').toUtf8());
        !written) {
        qWarning("mlx log: %s", qPrintable(written.error()));
    }
    EngineLaunch launch;
    launch.program = *python;
    launch.arguments = {program, modelPath, adapter.isEmpty() ? u"-"_s : adapter};
    launch.workingDir = _installer.mlxVenv();
    launch.environment.insert(u"PYTHONUNBUFFERED"_s, u"1"_s);
    launch.logPath = log;
    launch.freshLog = false;
    launch.pipeOutput = true;
    _launch(launch, false);
    _worker = std::make_unique<MlxWorker>(*_process, log);
    _served = ServedEngine{modelPath, EngineKind::mlx, 0, context};
    _servedAdapter = adapter;

    // The load wait: the worker's ready line, its load error, its end, the user's stop or the
    // time limit, whichever comes first.
    MlxWorker *worker = _worker.get();
    CompletionSlot &load = worker->loadSlot();
    const auto watch = _race.watch([&load] { load.fail(LlmCancelled()); });
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, worker, [&load] {
        load.fail(LlmException(_notLoadedIn(SupervisorTimings{}.workerLoad)));
    });
    limit.start(_timings.workerLoad);
    if (LocalLlm::cancelled()) {
        load.fail(LlmCancelled());
    }
    std::exception_ptr failure;
    try {
        co_await load.result();
    } catch (...) {
        failure = std::current_exception();
    }
    limit.stop();
    if (!failure) {
        co_return;
    }
    // A worker that did not load is of no use, whether it stopped, failed or is about to exit.
    if (_worker.get() == worker && _process) {
        _worker->close();
        _retire(std::move(_process), std::chrono::milliseconds(0));
        _clearServed();
    }
    std::rethrow_exception(failure);
}

QCoro::Task<QString> EngineSupervisor::chatWorker(ChatRequest request, CompleteOptions options)
{
    if (!_worker || !_worker->isReady() || currentPid() == 0) {
        throw LlmException(u"Сервер модели не запущен."_s);
    }
    const LlmTimings &t = LocalLlm::timings();
    const int cap = MlxWorker::promptCap(request.maxTokens,
                                         _served.context,
                                         !trimmed(LocalLlm::binding().adapter).isEmpty());
    // Built before the wait: GCC 12 can free a lambda made inside a co_await expression twice.
    std::function<void()> onHung = [self = QPointer<EngineSupervisor>(this)] {
        if (self && self->_served.engine == EngineKind::mlx) {
            self->shutdown();
        }
    };
    const MlxWorker::Limits limits{t.firstTokenLocal, t.betweenTokens};
    const QString reply = co_await _worker->chat(std::move(request),
                                                 std::move(options),
                                                 cap,
                                                 limits,
                                                 _race,
                                                 std::move(onHung));
    co_return reply;
}

QCoro::Task<bool> EngineSupervisor::_isHealthy(int port, EngineKind engine)
{
    if (engine == EngineKind::mlx) {
        co_return _worker && _worker->isReady() && currentPid() > 0;
    }
    // The port was only free when it was picked: until the child binds it, someone else may
    // listen there, and an answer of theirs says nothing about the child.
    if (!_portHold(port).oursAlone()) {
        co_return false;
    }
    // A stop may leave this wait behind while a probe is under way, and the supervisor may be
    // gone when it ends: nothing of it is read after the first probe.
    const std::chrono::milliseconds probe = _timings.probe;
    const QString base = u"http://127.0.0.1:"_s + QString::number(port);
    const QUrl healthUrl(base + u"/health"_s);
    const std::optional<ProbeAnswer> health = co_await probeGet(healthUrl, probe);
    // A Kovrin server answers while it loads; its body says when the model is in.
    if (engine == EngineKind::kovrin) {
        co_return health && health->status == 200 && KovrinEngine::healthLoaded(health->body);
    }
    if (health && health->status == 200) {
        co_return true;
    }
    // A server that says it is still loading is not ready, even when its model list answers
    // already: a chat sent now would get the loading text back.
    if (health && health->status == 503) {
        co_return false;
    }
    const QUrl modelsUrl(base + u"/v1/models"_s);
    const std::optional<ProbeAnswer> models = co_await probeGet(modelsUrl, probe);
    co_return models &&isSuccessStatus(models->status);
}

QCoro::Task<void> EngineSupervisor::_waitHealthy(int port, EngineKind engine)
{
    const QDeadlineTimer deadline(engineTraits(engine).heavy ? _timings.heavyLoadDeadline
                                                             : _timings.loadDeadline);
    QPointer<EngineProcess> started = _process.get();
    const StartFailure start{_served.modelPath, port, QDir::homePath()};
    // The engine's last lines, led by the cause they name when the user can act on it; a port
    // that another listener took is tried again elsewhere.
    const auto endedText = [this, &start](const QString &tail) {
        const QString log = _logPath.isEmpty() ? QString()
                                               : logTail(_logPath, 400).value_or(QString());
        const QString text = startFailureText(log, tail, start);
        if (startFailedOnPort(log)) {
            throw PortTaken(text);
        }
        return text;
    };
    while (true) {
        if (deadline.hasExpired()) {
            shutdown();
            throw LlmException(_deadlineText(engine));
        }
        LocalLlm::throwIfCancelled();
        if (!_process || _process.get() != started) {
            const QString tail = _tail();
            throw LlmException(tail.isEmpty() ? u"Сервер модели завершился при загрузке."_s
                                              : endedText(tail));
        }
        if (_process->hasEnded()) {
            const int code = _process->exitCode();
            _retire(std::move(_process), std::chrono::milliseconds(0));
            const QString tail = _tail();
            throw LlmException(tail.isEmpty() ? u"Сервер модели завершился при загрузке. код "_s
                                                    + QString::number(code)
                                              : endedText(tail));
        }
        if (const PortHold hold = _portHold(port);
            engine != EngineKind::mlx && hold.ours && hold.foreign) {
            // Bound beside another server: a probe may reach either, so this child never counts.
            _retire(std::move(_process), std::chrono::milliseconds(0));
            _clearServed();
            throw PortTaken(_sharedPortText());
        }
        const bool healthy = co_await _race.race(_isHealthy(port, engine));
        // The MLX worker answers on its pipes, not on a port.
        if (healthy && _process && _process.get() == started && !_process->hasEnded()
            && (engine == EngineKind::mlx || _portHold(port).oursAlone())) {
            co_return;
        }
        co_await _race.race(_sleep(_timings.healthPoll));
    }
}

int EngineSupervisor::_port() const
{
    return _portSource ? _portSource() : _pickPort();
}

EngineSupervisor::PortHold EngineSupervisor::_portHold(int port) const
{
    PortHold hold;
    const qint64 child = currentPid();
    if (child <= 0 || port <= 0) {
        return hold;
    }
    QList<quint64> left = _table.loopbackListeners(port);
    if (left.isEmpty()) {
        return hold;
    }
    const auto take = [this, &left, &hold](qint64 pid) {
        const QList<quint64> held = _table.socketInodes(pid);
        hold.ours = left.removeIf([&held](quint64 inode) { return held.contains(inode); }) > 0
                    || hold.ours;
        return left.isEmpty();
    };
    if (take(child)) {
        return hold;
    }
    // An engine may serve from a process it started; it stays in the child's group.
    const QList<ProcessInfo> processes = _table.processes();
    for (const ProcessInfo &process : processes) {
        if (process.pid != child && process.pgid == child && !process.zombie && take(process.pid)) {
            return hold;
        }
    }
    hold.foreign = true;
    return hold;
}

QString EngineSupervisor::_tail() const
{
    return _logPath.isEmpty() ? QString() : logTail(_logPath).value_or(QString());
}

QCoro::Task<void> EngineSupervisor::_killStrays()
{
    try {
        std::function<QSet<qint64>()> spared = [this] { return _spared(); };
        co_await _sweep.run(std::move(spared), _timings.strayGrace);
    } catch (const std::exception &error) {
        qWarning("stray sweep failed: %s", error.what());
    }
}

void EngineSupervisor::_clearServed()
{
    _served = ServedEngine{};
    _servedAdapter.clear();
    _servedMmproj.clear();
}

void EngineSupervisor::_retire(std::unique_ptr<EngineProcess> process,
                               std::chrono::milliseconds grace)
{
    if (!process) {
        return;
    }
    EngineProcess *raw = process.release();
    raw->setParent(this);
    if (raw->hasEnded()) {
        raw->deleteLater();
        return;
    }
    connect(raw, &EngineProcess::ended, raw, &QObject::deleteLater);
    if (grace.count() > 0) {
        raw->stop(grace);
    } else {
        raw->kill();
    }
}

QPointer<EngineProcess> EngineSupervisor::_abortProcess()
{
    QPointer<EngineProcess> old = _process.get();
    if (_worker) {
        _worker->close();
    }
    _clearServed();
    _retire(std::move(_process), std::chrono::milliseconds(0));
    return old;
}

void EngineSupervisor::abort()
{
    // The user's stop: every wait raced against it ends now, with the install steps under way,
    // then the child goes.
    if (LocalLlm::cancelled()) {
        _race.fire();
        _installer.stopSteps();
    }
    _abortProcess();
}

QCoro::Task<void> EngineSupervisor::_stopServer()
{
    const QPointer<EngineProcess> old = _abortProcess();
    if (old) {
        co_await old->waitEnded(_timings.exitWait);
    }
    co_await _killStrays();
}

void EngineSupervisor::shutdown()
{
    _abortProcess();
    runDetached(_quit(), QStringLiteral("Engine shutdown failed:"));
}

QCoro::Task<void> EngineSupervisor::_quit()
{
    const std::unique_ptr<Turn> turn = co_await _takeTurn();
    // What a start queued before the quit launched, and the servers still stopping: this run
    // knows its children, so it ends them by name and reads no other process of the host.
    const QPointer<EngineProcess> old = _abortProcess();
    for (EngineProcess *retired : findChildren<EngineProcess *>(Qt::FindDirectChildrenOnly)) {
        retired->kill();
    }
    if (old) {
        co_await old->waitEnded(_timings.exitWait);
    }
}

QCoro::Task<void> EngineSupervisor::shutdownAndWait()
{
    _abortProcess();
    const std::unique_ptr<Turn> turn = co_await _takeTurn();
    co_await _stopServer();
}

} // namespace hv
