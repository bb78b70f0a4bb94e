/*
 * Gets an engine's files in place before it is started: it searches the runtime folder and, when
 * they are missing, fetches and unpacks a release archive or builds a Python environment for MLX.
 * ensureFor leads to one ensure method per installable engine, and these go through _once, so
 * callers that overlap share a single install. Child processes run under _watch, which ties them
 * to _stop and tracks their pids. The steps are coroutines that can resume after a stop or after
 * the installer is destroyed, so the process steps check a QPointer and the _stops count after
 * waiting and end with LlmCancelled.
 */
#include "runtime/engine_installer.h"

#include "core/text.h"
#include "platform/archive_unpack.h"
#include "platform/process_run.h"
#include "platform/rooted_folder.h"
#include "runtime/completion_slot.h"
#include "runtime/llm_errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSysInfo>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The tag is part of the unpack folder, the archive name and the download path. Since findServer
// looks only in that folder, a changed tag makes the next ensureRuntime download again.
const QString _llamaTag = u"b10702"_s;
const QString _vedorudTag = u"v1.11.0"_s;

// Builds a script that reports through its exit code: with minor 11, Python 3.12 exits with 0 and
// 3.9 with 1. The tuple comparison is numeric, so 3.9 does not pass for newer than 3.11.
QString _versionProbe(int minor)
{
    return u"import sys; raise SystemExit(0 if sys.version_info >= (3, "_s + QString::number(minor)
           + u") else 1)"_s;
}

QString _cpu(const QString &cpu)
{
    const QString name = cpu.isEmpty() ? QSysInfo::currentCpuArchitecture() : cpu;
    // Both common spellings of 64-bit ARM map to one name; every other architecture is treated as
    // x64.
    return name == u"arm64"_s || name == u"aarch64"_s ? u"arm64"_s : u"x64"_s;
}

// The first file below `folder` (recursively) whose base name passes `wanted`.
std::optional<QString> _findBelow(const QString &folder,
                                  const std::function<bool(const QString &)> &wanted)
{
    if (!QFileInfo(folder).isDir()) {
        return std::nullopt;
    }
    QStringList found;
    // Linked directories are not entered, as FollowSymlinks is not set, so a link back to a parent
    // cannot make the walk endless.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (wanted(it.fileName())) {
            found.append(path);
        }
    }
    if (found.isEmpty()) {
        return std::nullopt;
    }
    // The listing order of the file system is not stable; the shortest, then first by name is.
    std::sort(found.begin(), found.end(), [](const QString &a, const QString &b) {
        // Whole paths are compared, which favours matches near the top: "r/bin/coli" wins over
        // "r/build/bin/coli".
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return found.first();
}

} // namespace

EngineDownloader::~EngineDownloader() = default;

QStringList InstallerSettings::defaultPythonCandidates()
{
    // The order is the preference, because systemPython returns the first entry that is new
    // enough.
    return {u"/usr/local/bin/python3.14"_s,
            u"/usr/local/bin/python3.13"_s,
            u"/usr/local/bin/python3.12"_s,
            u"/usr/local/bin/python3.11"_s,
            u"/usr/local/bin/python3"_s,
            u"python3.14"_s,
            u"python3.13"_s,
            u"python3.12"_s,
            u"python3.11"_s,
            u"python3.10"_s,
            u"python3"_s,
            u"/usr/bin/python3"_s};
}

EngineAsset InstallerSettings::llamaAsset(const QString &cpu)
{
    // On ARM this gives "llama-b10702-bin-ubuntu-arm64.tar.gz"; the name has to match the
    // published release file exactly.
    const QString archive = u"llama-"_s + _llamaTag + u"-bin-ubuntu-"_s + _cpu(cpu) + u".tar.gz"_s;
    return {u"llama-"_s + _llamaTag,
            archive,
            u"/ggml-org/llama.cpp/releases/download/"_s + _llamaTag + u'/' + archive,
            0,
            QString()};
}

EngineAsset InstallerSettings::vedorudAsset(const QString &cpu)
{
    const QString archive = u"vedorud-"_s + _vedorudTag + u"-linux-"_s + _cpu(cpu) + u".tar.gz"_s;
    return {u"vedorud-"_s + _vedorudTag,
            archive,
            u"/vedorud/vedorud/releases/download/"_s + _vedorudTag + u'/' + archive,
            0,
            QString()};
}

const QStringList &EngineInstaller::vedorudEngineNames()
{
    // The list serves both vedorudEngineReady and the step in _installVedorud that sets the
    // executable bits, so an engine binary missing from it is overlooked by both.
    static const QStringList names{u"vedorud"_s,
                                   u"glm53"_s,
                                   u"qwen36"_s,
                                   u"qwen38"_s,
                                   u"olmoe"_s,
                                   u"inkling"_s,
                                   u"kimi_k3"_s,
                                   u"deepseek_v4"_s,
                                   u"deepseek_v41"_s};
    return names;
}

EngineInstaller::EngineInstaller(QString runtimeDir, InstallerSettings settings, QObject *parent)
    : QObject(parent)
    , _runtimeDir(std::move(runtimeDir))
    , _settings(std::move(settings))
{}

EngineInstaller::~EngineInstaller()
{
    // A step that outlives its installer would run on unwatched.
    _stop->stop();
}

void EngineInstaller::stopSteps()
{
    // Raised before the stop goes out, so a step that resumes while stop() is still running
    // already sees the new count.
    ++_stops;
    _stop->stop();
}

QString EngineInstaller::unpackedDir() const
{
    return QDir(_runtimeDir).filePath(_settings.llama.folder);
}

QString EngineInstaller::vedorudDir() const
{
    return QDir(_runtimeDir).filePath(_settings.vedorud.folder);
}

QString EngineInstaller::mlxVenv() const
{
    return QDir(_runtimeDir).filePath(u"mlx-venv"_s);
}

std::optional<QString> EngineInstaller::mlxPython() const
{
    const QString python = QDir(mlxVenv()).filePath(u"bin/python"_s);
    // The existence test follows links. The python of a virtual environment is usually a link to
    // the system one, so after that is uninstalled the environment counts as having none.
    return QFileInfo::exists(python) ? std::optional<QString>(python) : std::nullopt;
}

std::optional<QString> EngineInstaller::findServer() const
{
    return _findBelow(unpackedDir(), [](const QString &name) { return name == u"llama-server"_s; });
}

std::optional<QString> EngineInstaller::findVedorud() const
{
    const auto launcher = [](const QString &name) {
        const QString lower = name.toLower();
        return lower == u"coli"_s || lower == u"coli.exe"_s;
    };
    // The folder of the configured release comes first; only without a launcher there is the whole
    // runtime folder searched, which also accepts one unpacked elsewhere below it.
    if (auto found = _findBelow(vedorudDir(), launcher)) {
        return found;
    }
    return _findBelow(_runtimeDir, launcher);
}

bool EngineInstaller::vedorudEngineReady(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &name : vedorudEngineNames()) {
        if (QFileInfo::exists(dir.filePath(name))
            || QFileInfo::exists(dir.filePath(name + u".exe"_s))) {
            return true;
        }
    }
    return false;
}

bool EngineInstaller::kovrinPresent() const
{
    return QFileInfo::exists(QDir(_runtimeDir).filePath(u"kovrin/setup.py"_s));
}

void EngineInstaller::_makeExecutable(const QString &path) const
{
    QFile file(path);
    // Adds the execute bits to whatever the file already has. A failure is only logged, so the
    // install still counts as done.
    const auto permissions = file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                             | QFileDevice::ExeOther;
    if (!file.setPermissions(permissions)) {
        qWarning("cannot make %s executable", qPrintable(path));
    }
}

ProcessWatch EngineInstaller::_watch(std::chrono::milliseconds inactivity)
{
    // The run can outlive the installer: a caller that gives up drops its wait, and the child
    // still ends later.
    const QPointer<EngineInstaller> self(this);
    // onStarted and onEnded bracket a child's life, so _busyPids holds the pids of the children
    // now running.
    ProcessWatch watch;
    watch.inactivity = inactivity;
    watch.ownGroup = true;
    watch.stop = _stop;
    watch.onStarted = [self](qint64 pid) {
        if (self) {
            self->_busyPids.insert(pid);
        }
    };
    watch.onEnded = [self](qint64 pid) {
        if (self) {
            self->_busyPids.remove(pid);
        }
    };
    return watch;
}

QCoro::Task<ProcessOutcome> EngineInstaller::_run(QString program,
                                                  QStringList arguments,
                                                  std::chrono::milliseconds limit,
                                                  std::chrono::milliseconds inactivity)
{
    const QPointer<EngineInstaller> self(this);
    // The count as it was before the wait. If stopSteps runs meanwhile the two differ, and the
    // step is cancelled even when its process had just ended by itself with exit code 0. The check
    // below tests self first, because _stops cannot be read once the installer is gone.
    const quint64 stops = _stops;
    // Built before the wait: GCC 12 can free what a co_await expression makes twice.
    ProcessWatch watch = _watch(inactivity);
    const ProcessOutcome run = co_await runProcess(program,
                                                   arguments,
                                                   limit,
                                                   QProcessEnvironment::systemEnvironment(),
                                                   std::move(watch));
    // Gone meanwhile: whatever step awaited this run must not go on with the freed installer.
    if (!self || self->_stops != stops || run.stopped) {
        throw LlmCancelled();
    }
    // A run ended for silence is logged but still returned; the callers judge it by its exit code.
    if (run.silent) {
        qWarning("install step %s wrote nothing for %lld ms and was ended",
                 qPrintable(program),
                 static_cast<long long>(inactivity.count()));
    }
    co_return run;
}

QCoro::Task<bool> EngineInstaller::_pythonAtLeast(QString python, int minor)
{
    const QStringList arguments{u"-c"_s, _versionProbe(minor)};
    const ProcessOutcome run = co_await _run(python, arguments, _settings.probeLimit);
    co_return run.exitCode == 0;
}

QCoro::Task<std::optional<QString>> EngineInstaller::systemPython(int minor)
{
    // The loop suspends at each probe, so it walks its own copy of the list instead of one that
    // belongs to the installer.
    const QStringList candidates = _settings.pythonCandidates;
    for (const QString &candidate : candidates) {
        // An entry with a separator is a path and is skipped without starting a process when no
        // such file exists. A bare name such as "python3.12" cannot be checked this way and is
        // always tried.
        if ((candidate.contains(u'/') || candidate.contains(u'\\'))
            && !QFileInfo(candidate).isFile()) {
            continue;
        }
        const bool usable = co_await _pythonAtLeast(candidate, minor);
        if (usable) {
            co_return candidate;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<bool> EngineInstaller::_mlxImportOk()
{
    const std::optional<QString> python = mlxPython();
    if (!python) {
        co_return false;
    }
    // Searches sys.path for one model file of mlx_lm instead of importing the package. An older
    // mlx_lm without that file therefore counts as not installed, and _installMlx upgrades it.
    const QString probe
        = u"import glob, sys\n"
          u"ok = any(glob.glob(p + \"/mlx_lm/models/qwen3_5.py\") for p in sys.path)\n"
          u"raise SystemExit(0 if ok else 1)\n"_s;
    const QStringList arguments{u"-c"_s, probe};
    const ProcessOutcome run = co_await _run(*python, arguments, _settings.probeLimit);
    co_return run.exitCode == 0;
}

QCoro::Task<bool> EngineInstaller::_mlxVenvStale()
{
    const std::optional<QString> python = mlxPython();
    if (!python) {
        // A missing environment is not stale: there is nothing to remove, only something to
        // create.
        co_return false;
    }
    const bool current = co_await _pythonAtLeast(*python, 11);
    co_return !current;
}

QCoro::Task<void> EngineInstaller::_once(QString key, std::function<QCoro::Task<void>()> install)
{
    // A second caller with the same key starts nothing; it waits for the first one's install and
    // gets the same outcome, its exception included. The local shared pointer keeps the slot alive
    // after the entry has left _running.
    if (const std::shared_ptr<CompletionSlot> running = _running.value(key)) {
        co_await running->result();
        co_return;
    }
    auto mine = std::make_shared<CompletionSlot>();
    // Entered before install() starts, so a caller that arrives at its first suspension already
    // finds it.
    _running.insert(key, mine);
    const QPointer<EngineInstaller> self(this);
    std::exception_ptr failure;
    try {
        co_await install();
    } catch (...) {
        failure = std::current_exception();
    }
    // The entry goes before the slot is settled, so a waiter that retries at once starts a new
    // install instead of joining the finished one. Failures are not remembered: the next call
    // tries again.
    if (self) {
        _running.remove(key);
    }
    if (failure) {
        // The waiters receive the failure through the slot, and the caller that ran the install
        // receives it from the rethrow.
        mine->fail(failure);
        std::rethrow_exception(failure);
    }
    mine->complete();
}

QCoro::Task<void> EngineInstaller::ensureFor(EngineKind engine)
{
    switch (engine) {
    // Kovrin is only checked for, never fetched here; the user has to download it from the
    // catalogue first.
    case EngineKind::kovrin:
        if (!kovrinPresent()) {
            throw LlmException(u"Сначала скачайте Kovrin в каталоге. Веса сами не качаются."_s);
        }
        co_return;
    case EngineKind::vedorud:
        co_await ensureVedorud();
        co_return;
    case EngineKind::mlx:
        co_await ensureMlx();
        co_return;
    case EngineKind::llama:
        break;
    }
    co_await ensureRuntime();
}

QCoro::Task<void> EngineInstaller::ensureRuntime()
{
    // The lambda is not a coroutine, it only calls one, so nothing in the running install depends
    // on the lambda staying alive.
    std::function<QCoro::Task<void>()> install = [this] { return _installLlama(); };
    co_await _once(u"llama"_s, std::move(install));
}

QCoro::Task<void> EngineInstaller::ensureVedorud()
{
    std::function<QCoro::Task<void>()> install = [this] { return _installVedorud(); };
    co_await _once(u"vedorud"_s, std::move(install));
}

QCoro::Task<void> EngineInstaller::ensureMlx()
{
    std::function<QCoro::Task<void>()> install = [this] { return _installMlx(); };
    co_await _once(u"mlx"_s, std::move(install));
}

bool EngineInstaller::_allowed(const QUrl &url) const
{
    if (url.scheme() == u"https"_s) {
        return true;
    }
    const QString host = url.host();
    return _settings.allowLoopbackHttp && url.scheme() == u"http"_s
           && (host == u"127.0.0.1"_s || host == u"localhost"_s);
}

// Returns false when the archive could not be obtained, which lets the caller name the engine in
// its message, and throws when the archive is there but cannot be moved or unpacked, or when the
// unpacking was stopped.
QCoro::Task<bool> EngineInstaller::_fetch(EngineAsset asset)
{
    const QDir runtime(_runtimeDir);
    QDir().mkpath(runtime.filePath(asset.folder));
    const QUrl url(_settings.releaseHost + asset.path);
    if (!_settings.downloader || !url.isValid() || !_allowed(url)) {
        qWarning("engine download refused: no downloader or not an HTTPS address");
        co_return false;
    }
    const QString archive = runtime.filePath(asset.archive);
    // Bytes arrive under a ".part" name and get the real name only after the checks below, so an
    // interrupted download is not mistaken for a complete archive.
    const QString part = archive + u".part"_s;
    // A part file can be left from a run that was cut short.
    QFile::remove(part);
    // A broken link is a failed download: the caller says which engine could not be fetched,
    // instead of the chat's "connection lost" that a raw transport error would become.
    bool broken = false;
    int status = 0;
    try {
        status = co_await _settings.downloader->download(url, part, _settings.downloadInactivity);
    } catch (const std::exception &error) {
        qWarning("engine download failed: %s", error.what());
        broken = true;
    }
    if (broken) {
        QFile::remove(part);
        co_return false;
    }
    // The downloader returns an HTTP refusal as a status instead of throwing it, so a 404 has to
    // be caught here.
    if (status < 200 || status > 299) {
        QFile::remove(part);
        co_return false;
    }
    // Only a whole archive of the expected size and digest is ever unpacked.
    if (asset.size > 0 && QFileInfo(part).size() != asset.size) {
        qWarning("engine archive has %lld bytes, expected %lld", QFileInfo(part).size(), asset.size);
        QFile::remove(part);
        co_return false;
    }
    if (!asset.sha256.isEmpty()) {
        QFile file(part);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // The hash reads through the open file, so the archive is not loaded into memory at once.
        // toHex yields lower case, so the expected digest is lowered before the comparison.
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)
            || QString::fromLatin1(hash.result().toHex()) != asset.sha256.toLower()) {
            qWarning("engine archive digest does not match");
            QFile::remove(part);
            co_return false;
        }
    }
    // QFile::rename does not overwrite, so an archive from an earlier attempt would make it fail.
    QFile::remove(archive);
    if (!QFile::rename(part, archive)) {
        QFile::remove(part);
        throw LlmException(u"Не удалось распаковать архив рантайма."_s);
    }
    // unpackTarGz is called directly and not through _run, so the same guard against a stop or a
    // destroyed installer is repeated here.
    const QPointer<EngineInstaller> self(this);
    const quint64 stops = _stops;
    ProcessWatch watch = _watch(_settings.downloadInactivity);
    const Result<void> unpacked = co_await unpackTarGz(archive,
                                                       runtime.filePath(asset.folder),
                                                       noTimeLimit,
                                                       std::move(watch));
    // Tested before the result, so an unpacking that the user stopped is reported as cancelled and
    // not as a broken archive.
    if (!self || self->_stops != stops) {
        throw LlmCancelled();
    }
    if (!unpacked) {
        qWarning("engine archive not unpacked: %s", qPrintable(unpacked.error()));
        throw LlmException(u"Не удалось распаковать архив рантайма."_s);
    }
    co_return true;
}

QCoro::Task<void> EngineInstaller::_installLlama()
{
    // A server already on disk ends the install without network access, but its executable bits
    // are set again each time.
    if (const std::optional<QString> server = findServer()) {
        _makeExecutable(*server);
        co_return;
    }
    const bool fetched = co_await _fetch(_settings.llama);
    if (fetched) {
        // The place of the server inside the archive is not assumed; the folder is searched again.
        // An archive without one ends in the same error as a failed download.
        if (const std::optional<QString> server = findServer()) {
            _makeExecutable(*server);
            co_return;
        }
    }
    throw LlmException(u"Не удалось скачать рантайм llama.cpp."_s);
}

QCoro::Task<void> EngineInstaller::_installVedorud()
{
    std::optional<QString> launcher = findVedorud();
    if (!launcher) {
        const bool fetched = co_await _fetch(_settings.vedorud);
        if (!fetched) {
            throw LlmException(u"Не удалось скачать рантайм Vedorud."_s);
        }
        // Searched again after the fetch; a launcher still missing gets the unpacking message,
        // which tells it apart from a failed download.
        launcher = findVedorud();
        if (!launcher) {
            throw LlmException(u"Не удалось распаковать рантайм Vedorud."_s);
        }
    }
    _makeExecutable(*launcher);
    // The engine binaries are expected beside the launcher, wherever that was found, and not
    // necessarily in vedorudDir.
    const QDir folder = QFileInfo(*launcher).absoluteDir();
    for (const QString &name : vedorudEngineNames()) {
        if (QFileInfo(folder.filePath(name)).isFile()) {
            _makeExecutable(folder.filePath(name));
        }
    }
}

QCoro::Task<void> EngineInstaller::_installMlx()
{
    // Two questions decide the work: whether mlx_lm is there and whether the environment's Python
    // is at least 3.11. Both good ends here; a Python that is too old means removing the
    // environment and building it anew; a missing package alone keeps the environment and installs
    // into it.
    const bool importOk = co_await _mlxImportOk();
    const bool stale = co_await _mlxVenvStale();
    if (importOk && !stale) {
        co_return;
    }
    // Looked up before anything is removed, so a machine without a suitable Python keeps the
    // environment it has.
    const std::optional<QString> python = co_await systemPython(11);
    if (!python) {
        throw LlmException(
            u"Для моделей не GGUF нужен Python 3.11+. Установите его с python.org и повторите."_s);
    }
    if (stale) {
        // The hook is optional and runs while the old environment still exists, ahead of its
        // removal.
        if (_beforeVenvReplace) {
            _beforeVenvReplace();
        }
        // An incomplete removal does not stop the install: the new environment is then created
        // over what is left.
        if (!removeTreeNoFollow(mlxVenv()).ok()) {
            qWarning("the stale MLX environment could not be removed whole");
        }
    }
    QDir().mkpath(_runtimeDir);
    const QStringList venvArguments{u"-m"_s, u"venv"_s, mlxVenv()};
    // Creating the environment has no total limit, only a limit on how long it may stay silent.
    const ProcessOutcome venv
        = co_await _run(*python, venvArguments, noTimeLimit, _settings.downloadInactivity);
    // A failed venv command is forgiven when the probe still finds mlx_lm, since the environment
    // is then usable as it stands.
    if (venv.exitCode != 0) {
        const bool usable = co_await _mlxImportOk();
        if (!usable) {
            throw LlmException(u"Не удалось создать среду MLX."_s);
        }
    }
    const QString pip = QDir(mlxVenv()).filePath(u"bin/pip"_s);
    if (!QFileInfo::exists(pip)) {
        throw LlmException(u"В среде MLX нет pip."_s);
    }
    // Without --upgrade, pip would leave an older mlx_lm that already satisfies the requirement in
    // place, and the probe below would fail again.
    const QStringList pipArguments = QStringList{u"install"_s, u"--upgrade"_s}
                                     + _settings.mlxPackages;
    const ProcessOutcome install
        = co_await _run(pip, pipArguments, noTimeLimit, _settings.downloadInactivity);
    if (install.exitCode == 0) {
        // A zero exit code from pip is not enough; the model file must be found as well, by the
        // same probe that will decide on the next start.
        const bool ok = co_await _mlxImportOk();
        if (ok) {
            co_return;
        }
    }
    // Reached when pip failed or when the probe found nothing after it. The text pip wrote to its
    // error output is shown, or a fixed sentence when there was none.
    const QString error = trimmed(QString::fromUtf8(install.error));
    throw LlmException(error.isEmpty() ? u"Не удалось поставить MLX."_s : u"MLX: "_s + error);
}

} // namespace hv
