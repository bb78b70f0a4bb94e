/*
 * Runs a Python-based GPU engine's setup program to install a model build, and prepares, without
 * starting it, the command line of that engine's server. A catalogue path is parsed into a family
 * and a quant; the install then checks the machine and the checkout, finds or makes a virtual
 * environment, polls the setup process and writes a marker file on success. Settings, running
 * installers and stopping ones share one process-wide state. A cancel takes the job out of that
 * state, and the polling loop reads the missing entry as its order to stop.
 */
#include "runtime/kovrin_engine.h"

#include "base/app_paths.h"
#include "base/device_fit.h"
#include "base/model_offer.h"
#include "base/models_record.h"
#include "core/atomic_file.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/process_table.h"
#include "runtime/engine_installer.h"
#include "runtime/llm_errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <memory>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Parsing accepts these values and nothing else. A family is lowercased before the lookup, but a
// quant must match exactly, so "q2_0" is refused.
const QStringList _families{u"qwen"_s, u"swift"_s, u"coder"_s};
const QStringList _quants{u"Q2_0"_s, u"IQ2_XS"_s, u"IQ3_XXS"_s, u"IQ3_S"_s, u"IQ1_M"_s};

struct KovrinState
{
    KovrinSettings settings;
    // Each installer process is built on this table. Members are destroyed in reverse order, so
    // declaring it before the two containers lets it outlive the processes they hold.
    LinuxProcessTable table;
    // Keyed by offer id. An install goes on only while the entry under its id is still its own
    // process.
    QHash<QString, std::shared_ptr<EngineProcess>> jobs;
    // Cancelled installers, kept until they have ended so that SIGKILL waits its grace.
    QList<std::shared_ptr<EngineProcess>> stopping;
};

KovrinState &_state()
{
    // A function-local static is built on first use, so no other static's initialisation order
    // matters.
    static KovrinState state;
    return state;
}

QString _runtimeDir()
{
    const QString &dir = _state().settings.runtimeDir;
    return dir.isEmpty() ? AppPaths::runtime() : dir;
}

QString _modelsDir()
{
    const QString &dir = _state().settings.modelsDir;
    return dir.isEmpty() ? AppPaths::models() : dir;
}

QCoro::Task<std::optional<QString>> _systemPython()
{
    // A callback from the settings replaces the installer's search entirely, even when it finds
    // nothing.
    if (_state().settings.systemPython) {
        const std::optional<QString> found = co_await _state().settings.systemPython();
        co_return found;
    }
    EngineInstaller installer(_runtimeDir(), InstallerSettings{});
    const std::optional<QString> found = co_await installer.systemPython(10);
    co_return found;
}

// Asks a process to stop and keeps it alive until it has ended. Dropping the last reference right
// after the stop would cut the grace period short.
void _retire(std::shared_ptr<EngineProcess> process)
{
    if (process->hasEnded()) {
        return;
    }
    process->stop(_state().settings.stopGrace);
    // Taken before the move empties the shared pointer. The lambdas hold only this address, so
    // they don't prolong the process's life.
    EngineProcess *raw = process.get();
    _state().stopping.append(std::move(process));
    QObject::connect(raw, &EngineProcess::ended, QCoreApplication::instance(), [raw] {
        // Not inside the signal of the object being dropped.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [raw] {
                // Matches by address alone and never dereferences the pointer, so an entry already
                // cleared by a reset does no harm.
                _state().stopping.removeIf(
                    [raw](const std::shared_ptr<EngineProcess> &p) { return p.get() == raw; });
            },
            Qt::QueuedConnection);
    });
}

} // namespace

// The first segment named "kovrin", in any case, decides the result: the two segments after it
// must be a known family and quant, and a bad pair ends the search. For example,
// "x\Kovrin\QWEN\IQ2_XS" gives family "qwen" and quant "IQ2_XS".
std::optional<KovrinSpec> KovrinSpec::parse(const QString &path)
{
    QString unified = path;
    unified.replace(u'\\', u'/');
    const QStringList segments = unified.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (segments[i].compare(u"kovrin"_s, Qt::CaseInsensitive) != 0) {
            continue;
        }
        // Both following segments must exist: in "models/kovrin/qwen" the name is at index 1 of 3,
        // and 1 + 2 >= 3 refuses it.
        if (i + 2 >= segments.size()) {
            return std::nullopt;
        }
        KovrinSpec spec{trimmed(segments[i + 1]).toLower(), trimmed(segments[i + 2])};
        if (!_families.contains(spec.family) || !_quants.contains(spec.quant)) {
            return std::nullopt;
        }
        return spec;
    }
    return std::nullopt;
}

std::optional<KovrinSpec> KovrinSpec::of(const ModelOffer &offer)
{
    return parse(offer.filename);
}

QString KovrinSpec::tag() const
{
    const QString prefix = family == u"qwen" ? QString() : family + u'-';
    return prefix + quant;
}

// The lowercase form goes into the config file's name and the marker's content: swift with IQ2_XS
// gives "swift-iq2_xs".
QString KovrinSpec::slug() const
{
    return tag().toLower();
}

QString KovrinSpec::configName() const
{
    return u"kovrin-"_s + slug() + u".json"_s;
}

void KovrinEngine::configure(KovrinSettings settings)
{
    _state().settings = std::move(settings);
}

// An install that is still suspended holds its own reference to its process. On its next wake it
// finds its job gone and ends with the "stopped" text.
void KovrinEngine::reset()
{
    KovrinState &state = _state();
    state.settings = KovrinSettings{};
    state.jobs.clear();
    state.stopping.clear();
}

QString KovrinEngine::root()
{
    return QDir(_runtimeDir()).filePath(u"kovrin"_s);
}

QString KovrinEngine::setupPy()
{
    return QDir(root()).filePath(u"setup.py"_s);
}

QString KovrinEngine::serverPy()
{
    return QDir(root()).filePath(u"serve/server.py"_s);
}

QString KovrinEngine::venvPython()
{
    return QDir(root()).filePath(u".venv/bin/python"_s);
}

QString KovrinEngine::configPath(const KovrinSpec &spec)
{
    return QDir(root()).filePath(spec.configName());
}

// The offer's filename names a folder here, not a file, and the marker lies inside it. The install
// creates that folder before it writes the marker.
QString KovrinEngine::markerPath(const ModelOffer &offer)
{
    return QDir(QDir(_modelsDir()).filePath(offer.filename)).filePath(u".halvetor-ready"_s);
}

QString KovrinEngine::dataDir()
{
    return QDir(_modelsDir()).filePath(DataFolder::kovrinData);
}

QString KovrinEngine::logPath()
{
    return QDir(_runtimeDir()).filePath(DataFolder::serverLog);
}

// The setup program alone stands for the whole checkout; the server script is checked separately
// when a launch is prepared.
bool KovrinEngine::enginePresent()
{
    return QFileInfo::exists(setupPy());
}

std::optional<QString> KovrinEngine::refuseReason()
{
    const HostMachine host = HostMachine::current();
    // A host probe that gives no system name is treated as macOS and so refused.
    const QString os = host.os.isEmpty() ? u"macos"_s : host.os;
    if (os != u"windows" && os != u"linux") {
        return u"Kovrin не работает на macOS. Нужны Windows или Linux, NVIDIA или AMD с 12 ГБ VRAM "
               u"и 32–64 ГБ RAM."_s;
    }
    // Only these two values refuse; any other vendor string passes, an empty one included.
    if (host.gpuVendor == u"none" || host.gpuVendor == u"apple") {
        return u"Kovrin нужна видеокарта NVIDIA RTX 20–50 или AMD от 12 ГБ VRAM. Без GPU движок "
               u"не стартует."_s;
    }
    return std::nullopt;
}

// Only checks and fetches nothing. When the checkout is missing, a reason tied to the machine
// takes precedence over the general text.
QCoro::Task<void> KovrinEngine::ensureCheckout()
{
    if (enginePresent()) {
        co_return;
    }
    throw LlmException(refuseReason().value_or(u"Kovrin на этой системе не запускается."_s));
}

// Reuses the environment if its interpreter exists, otherwise creates it with the system Python.
// Both the install and the server launch rely on this.
QCoro::Task<QString> KovrinEngine::_venvPython()
{
    if (QFileInfo::exists(venvPython())) {
        co_return venvPython();
    }
    const std::optional<QString> python = co_await _systemPython();
    if (!python) {
        throw LlmException(u"Для Kovrin нужен Python 3.10 или новее."_s);
    }
    const QStringList arguments{u"-m"_s, u"venv"_s, QDir(root()).filePath(u".venv"_s)};
    const ProcessOutcome venv = co_await runProcess(*python, arguments, _state().settings.venvLimit);
    // Exit code 0 is not enough: the interpreter must really be there, because its path is what
    // the caller will run.
    if (venv.exitCode != 0 || !QFileInfo::exists(venvPython())) {
        throw LlmException(u"Не удалось создать среду Python для Kovrin."_s);
    }
    co_return venvPython();
}

// The arguments are taken by value because the coroutine uses them long after the caller's own
// expressions may be gone. It returns only after the setup exits with 0 and the marker is written;
// every other ending is an exception.
QCoro::Task<void> KovrinEngine::install(ModelOffer offer,
                                        std::function<bool()> stillWanted,
                                        std::function<void(qint64, qint64)> onProgress)
{
    const std::optional<KovrinSpec> spec = KovrinSpec::of(offer);
    if (!spec) {
        throw LlmException(u"Неверная запись Kovrin в каталоге."_s);
    }
    if (const std::optional<QString> reason = refuseReason()) {
        throw LlmException(*reason);
    }
    co_await ensureCheckout();
    const QString python = co_await _venvPython();

    const QString data = dataDir();
    const QString models = QDir(data).filePath(u"models"_s);
    const QString marked = QDir(_modelsDir()).filePath(offer.filename);
    // Both answers must be read before mkpath creates the folders. Afterwards each folder would
    // look old and would never be noted.
    const bool freshData = !QFileInfo::exists(data);
    const bool freshMarked = !QFileInfo::exists(marked);
    if (!QDir().mkpath(data) || !QDir().mkpath(marked)) {
        throw LlmException(u"Не удалось создать папку для весов Kovrin."_s);
    }
    // The engine's own data: everything in these folders is the system's.
    if (freshData) {
        ModelsRecord::note(data);
    }
    if (freshMarked) {
        ModelsRecord::note(marked);
    }
    EngineLaunch launch;
    launch.program = python;
    launch.arguments = {setupPy(),
                        u"--yes"_s,
                        u"--family"_s,
                        spec->family,
                        u"--model"_s,
                        spec->quant,
                        u"--vision"_s,
                        u"no"_s,
                        u"--no-start"_s,
                        u"--host"_s,
                        u"127.0.0.1"_s,
                        u"--data-dir"_s,
                        data,
                        u"--models-dir"_s,
                        models};
    launch.workingDir = root();
    // Python then writes its output at once, so the log is current when its tail is read for an
    // error text.
    launch.environment.insert(u"PYTHONUNBUFFERED"_s, u"1"_s);
    launch.logPath = logPath();

    // Shared because the coroutine, the job table and, after a cancel, the stopping list can all
    // hold the process.
    auto process = std::make_shared<EngineProcess>(_state().table);
    QString error;
    if (!process->start(launch, &error)) {
        throw LlmException(u"Не удалось запустить установку Kovrin: "_s + error);
    }
    const QString id = offer.id;
    _state().jobs.insert(id, process);
    // A zero or negative catalogue size becomes 1, so the reported total is never zero.
    const qint64 total = std::max<qint64>(offer.sizeBytes, 1);
    const std::chrono::milliseconds poll = _state().settings.installPoll;

    while (stillWanted() && _state().jobs.value(id) == process) {
        // Wakes when the process ends or after one poll interval, so a withdrawn wish is noticed
        // within about 800 ms by default.
        const bool ended = co_await process->waitEnded(poll);
        if (!ended) {
            // Progress is the size of the data folder on disk, not anything the setup program
            // prints.
            onProgress(_dirBytes(data), total);
            continue;
        }
        // An installer ended by a cancel is a stopped install, not a failed one.
        if (_state().jobs.value(id) != process) {
            break;
        }
        // Removed before the exit code is judged, so a failed install leaves no job behind.
        _state().jobs.remove(id);
        const int code = process->exitCode();
        if (code != 0) {
            throw LlmException(_tail(logPath()).value_or(u"Kovrin не установилась. код "_s
                                                         + QString::number(code)));
        }
        // Written only after exit code 0, so a marker stands for a setup that ran to its end.
        if (const Result<void> written = writeFileAtomic(markerPath(offer), spec->slug().toUtf8());
            !written) {
            throw LlmException(u"Не удалось отметить установку Kovrin: "_s + written.error());
        }
        onProgress(total, total);
        co_return;
    }
    // Does nothing if a cancel has already taken the job; if the caller merely stopped wanting it,
    // this is what stops the installer.
    cancel(id);
    throw LlmException(u"Загрузка остановлена."_s);
}

// Taking the entry out is the signal to the install loop. An unknown id gives a null pointer and
// nothing happens.
void KovrinEngine::cancel(const QString &offerId)
{
    if (std::shared_ptr<EngineProcess> process = _state().jobs.take(offerId)) {
        _retire(std::move(process));
    }
}

bool KovrinEngine::isInstalled(const ModelOffer &offer)
{
    const std::optional<KovrinSpec> spec = KovrinSpec::of(offer);
    if (!spec) {
        return false;
    }
    // Either trace is enough: the marker written by the install above, or the config file of that
    // build.
    return QFileInfo::exists(markerPath(offer)) || QFileInfo::exists(configPath(*spec));
}

QCoro::Task<EngineLaunch> KovrinEngine::serverLaunch(QString log, int port, KovrinSpec spec)
{
    if (const std::optional<QString> reason = refuseReason()) {
        throw LlmException(*reason);
    }
    if (!enginePresent()) {
        throw LlmException(u"Сначала скачайте Kovrin в каталоге."_s);
    }
    const QString config = configPath(spec);
    // The server needs this file as an argument, so a marker alone does not pass here.
    if (!QFileInfo::exists(config)) {
        throw LlmException(u"Эта сборка Kovrin ещё не установлена. Нажмите «Скачать»."_s);
    }
    QString python = venvPython();
    // A deleted environment is rebuilt here rather than reported, which can make this call wait
    // for a Python process.
    if (!QFileInfo::exists(python)) {
        python = co_await _venvPython();
    }
    if (!QFileInfo::exists(serverPy())) {
        throw LlmException(u"В рантайме Kovrin нет serve/server.py."_s);
    }
    EngineLaunch launch;
    launch.program = python;
    launch.arguments = {serverPy(),
                        u"--engine"_s,
                        u"kovrin"_s,
                        u"--config"_s,
                        config,
                        u"--port"_s,
                        QString::number(port)};
    launch.workingDir = root();
    launch.environment.insert(u"PYTHONUNBUFFERED"_s, u"1"_s);
    launch.logPath = log;
    co_return launch;
}

// Only a JSON object whose "loaded" is the boolean true counts. Broken JSON, a missing key, 1 or
// "true" all give false.
bool KovrinEngine::healthLoaded(const QByteArray &body)
{
    const std::optional<Json> value = json::parse(body);
    if (!value || !value->is_object()) {
        return false;
    }
    const auto loaded = value->find("loaded");
    return loaded != value->end() && loaded->is_boolean() && loaded->get<bool>();
}

// Stopping installers are included because they may live on through their grace period after
// leaving the job table.
QSet<qint64> KovrinEngine::busyPids()
{
    QSet<qint64> pids;
    for (const std::shared_ptr<EngineProcess> &process : std::as_const(_state().jobs)) {
        pids.insert(process->pid());
    }
    for (const std::shared_ptr<EngineProcess> &process : std::as_const(_state().stopping)) {
        pids.insert(process->pid());
    }
    // A pid of 0 names no process to spare.
    pids.remove(0);
    return pids;
}

std::optional<QString> KovrinEngine::_tail(const QString &log)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Only the end of a long log can hold the last lines.
    constexpr qint64 window = 64 * 1024;
    // Reading may start inside a line or a UTF-8 character: a log of 100000 bytes is read from
    // byte 34464. Only the oldest piece can be damaged by that.
    if (file.size() > window && !file.seek(file.size() - window)) {
        return std::nullopt;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    QStringList kept;
    // Walks from the end and prepends, so the kept lines come out in file order.
    for (auto it = lines.crbegin(); it != lines.crend() && kept.size() < 8; ++it) {
        if (!isBlank(*it)) {
            kept.prepend(trimmedEnd(*it));
        }
    }
    // With nothing to show, the install falls back to a text with the exit code.
    if (kept.isEmpty()) {
        return std::nullopt;
    }
    return kept.join(u'\n');
}

qint64 KovrinEngine::_dirBytes(const QString &folder)
{
    return folderBytes(folder);
}

} // namespace hv
