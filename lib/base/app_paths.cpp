#include "base/app_paths.h"

#include "base/device_fit.h"
#include "base/models_record.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

struct PathState
{
    std::optional<QString> root;
    std::optional<QString> customModelsPath;
    QString executableDir; // empty: the running executable's folder
};

PathState &_state()
{
    static PathState state;
    return state;
}

QString _join(const QString &folder, QLatin1StringView name)
{
    return folder + u'/' + name;
}

// The folder that holds the data root: $XDG_DATA_HOME when it is an absolute path, else
// <home>/.local/share. Throws when neither is available.
QString _dataBase()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) {
        return QDir::cleanPath(xdg);
    }
    return AppPaths::homeDirectory() + u"/.local/share"_s;
}

QString _newDataFolder(const QString &base)
{
    return _join(base, DataFolder::rootName);
}

QString _olderDataFolder(const QString &base)
{
    return _join(base, DataFolder::olderRootName);
}

QString _executableDir()
{
    const QString &set = _state().executableDir;
    return set.isEmpty() ? QCoreApplication::applicationDirPath() : set;
}

QString _installedResourcesDir()
{
    return QDir::cleanPath(_executableDir() + u"/../share/halvetor"_s);
}

// The path with links resolved as far as it exists; the missing rest is joined on unchanged.
QString _canonicalForm(const QString &path)
{
    QString existing = QDir::cleanPath(path);
    QString rest;
    while (!existing.isEmpty()) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty()) {
            return QDir::cleanPath(canonical + rest);
        }
        const qsizetype slash = existing.lastIndexOf(u'/');
        if (slash <= 0) {
            break;
        }
        rest = existing.mid(slash) + rest;
        existing = existing.left(slash);
    }
    return QDir::cleanPath(path);
}

void _appendUnique(QStringList &list, const QString &path)
{
    for (const QString &entry : std::as_const(list)) {
        if (samePath(entry, path)) {
            return;
        }
    }
    list.append(path);
}

} // namespace

FolderLock AppPaths::lockDataFolder()
{
    const QString base = _dataBase();
    const QString fresh = _newDataFolder(base);
    const QString older = _olderDataFolder(base);
    if (QFileInfo::exists(fresh)) {
        return FolderLock::acquire(fresh);
    }
    if (QFileInfo::exists(older)) {
        // The lock stays with the folder when init() renames it.
        return FolderLock::acquire(older);
    }
    makeFolders(fresh);
    return FolderLock::acquire(fresh);
}

QCoro::Task<void> AppPaths::init()
{
    if (_state().root) {
        throw StateError(u"Field 'root' has already been initialized."_s);
    }
    const QString base = _dataBase();
    const QString fresh = _newDataFolder(base);
    const QString older = _olderDataFolder(base);
    QString root = fresh;
    if (!QFileInfo::exists(fresh) && QFileInfo::exists(older)) {
        // One rename moves the older product's data into place; when it fails the older folder
        // serves this run and the next start tries again.
        if (!QDir().rename(older, fresh)) {
            root = older;
        }
    }
    _state().root = root;
    makeFolders(models());
    makeFolders(hub());
    makeFolders(runtime());
    makeFolders(chats());
    makeFolders(training());
    co_await HostMachine::probe(models());
}

QCoro::Task<void> AppPaths::applyModelsDir(QString dir)
{
    const QString wanted = trimmed(dir);
    if (wanted.isEmpty() || samePath(wanted, defaultModelsPath())) {
        _state().customModelsPath.reset();
    } else {
        // Anchored once, so that a relative text cannot move the models with the working folder.
        const QString folder = QDir::cleanPath(QFileInfo(wanted).absoluteFilePath());
        if (folder == u"/"_s || _canonicalForm(folder) == u"/"_s) {
            throw StateError(u"Корень файловой системы не может быть папкой моделей."_s);
        }
        _state().customModelsPath = folder;
    }
    makeFolders(models());
    // In a folder of the user's, a hub folder the system makes is noted as the system's.
    ModelsRecord::makeFolders(hub());
    co_await HostMachine::probe(models());
}

QString AppPaths::homeDirectory()
{
    QString home;
    if (qEnvironmentVariableIsSet("HOME")) {
        home = qEnvironmentVariable("HOME");
    } else if (qEnvironmentVariableIsSet("USERPROFILE")) {
        home = qEnvironmentVariable("USERPROFILE");
    }
    if (home.isEmpty()) {
        throw StateError(u"Не найден домашний каталог пользователя."_s);
    }
    return home;
}

QString AppPaths::root()
{
    if (!_state().root) {
        throw StateError(u"Field 'root' has not been initialized."_s);
    }
    return *_state().root;
}

QString AppPaths::settingsFile()
{
    return _join(root(), DataFolder::settingsFile);
}

QString AppPaths::chats()
{
    return _join(root(), DataFolder::chats);
}

QString AppPaths::runtime()
{
    return _join(root(), DataFolder::runtime);
}

QString AppPaths::training()
{
    return _join(root(), DataFolder::training);
}

QString AppPaths::mlxVenv()
{
    return _join(runtime(), DataFolder::mlxVenv);
}

QString AppPaths::mlxLog()
{
    return _join(runtime(), DataFolder::mlxLog);
}

QString AppPaths::serverLog()
{
    return _join(runtime(), DataFolder::serverLog);
}

QString AppPaths::defaultModelsPath()
{
    return _join(root(), DataFolder::models);
}

QString AppPaths::models()
{
    if (const auto &custom = _state().customModelsPath) {
        const QString path = trimmed(*custom);
        if (!path.isEmpty()) {
            return path;
        }
    }
    return defaultModelsPath();
}

QString AppPaths::hub()
{
    return _join(models(), DataFolder::hub);
}

bool AppPaths::usesCustomModels()
{
    const auto &custom = _state().customModelsPath;
    if (!custom || isBlank(*custom)) {
        return false;
    }
    return !samePath(trimmed(*custom), defaultModelsPath());
}

QString AppPaths::resourcesDir()
{
    const QString installed = _installedResourcesDir();
    if (QFileInfo(installed).isDir()) {
        return installed;
    }
    // Running from the build tree: the assets live in the source tree.
    return QDir::cleanPath(QStringLiteral(HV_SOURCE_DIR));
}

std::optional<QString> AppPaths::bundledModel(const QString &name)
{
    const QString wanted = trimmed(name);
    if (wanted.isEmpty()) {
        return std::nullopt;
    }
    const QString path = QDir::cleanPath(resourcesDir() + u"/Models/"_s + wanted);
    const QFileInfo info(path);
    if (info.isDir() || info.isFile()) {
        return path;
    }
    return std::nullopt;
}

bool AppPaths::isBundledPath(const QString &path)
{
    const QString bundled = QDir::cleanPath(resourcesDir() + u"/Models"_s);
    const QString candidate = QDir::cleanPath(path);
    return isWithin(candidate, bundled);
}

std::optional<QString> AppPaths::macAppBundle()
{
    return std::nullopt;
}

QStringList AppPaths::installedFiles()
{
    const QString own = _installedResourcesDir();
    const QString manifestPath = own + u"/install-manifest.txt"_s;
    QFile manifest(manifestPath);
    if (!QFileInfo(own).isDir() || !manifest.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString prefix = QDir::cleanPath(_executableDir() + u"/.."_s);
    const QString realPrefix = QFileInfo(prefix).canonicalFilePath();
    // A manifest lists a few hundred lines; one much longer is not ours.
    QList<QByteArray> lines = manifest.read(4 * 1024 * 1024).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    // The install writes the manifest's own path last, under the prefix it installed into: a
    // manifest that names another one is not this installation's.
    if (lines.isEmpty() || QString::fromUtf8(lines.last()) != manifestPath) {
        return {};
    }
    QStringList files;
    for (const QByteArray &line : std::as_const(lines)) {
        // Each line is a path exactly as the install wrote it: "…/tool " is not "…/tool".
        const QString path = QString::fromUtf8(line);
        if (path.isEmpty() || QDir::cleanPath(path) != path || !QDir::isAbsolutePath(path)
            || !isWithin(path, prefix) || samePath(path, prefix) || isWithin(path, own)) {
            continue;
        }
        const QFileInfo info(path);
        // The folder it lies in must be the one the manifest names, links resolved.
        const QString realFolder = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (info.isSymLink() || !info.isFile() || realFolder.isEmpty()
            || !isWithin(realFolder, realPrefix)
            || realFolder != QDir::cleanPath(realPrefix + info.absolutePath().mid(prefix.size()))) {
            continue;
        }
        if (!files.contains(path)) {
            files.append(path);
        }
    }
    files.append(own);
    return files;
}

QList<WipeEntry> AppPaths::dataDirsToWipe()
{
    const QString base = _dataBase();
    QList<WipeEntry> list;
    const auto add = [&list](const QString &path, WipeKind kind) {
        for (const WipeEntry &entry : std::as_const(list)) {
            if (samePath(entry.path, path)) {
                return;
            }
        }
        list.append({path, kind});
    };
    add(root(), WipeKind::ownFolder);
    add(_newDataFolder(base), WipeKind::ownFolder);
    add(_olderDataFolder(base), WipeKind::ownFolder);
    if (usesCustomModels()) {
        add(models(), WipeKind::userFolder);
    }
    return list;
}

QStringList AppPaths::installedFolders()
{
    return {_installedResourcesDir(), QDir::cleanPath(_executableDir())};
}

QStringList AppPaths::protectedDataFolders()
{
    const auto absolute = [](const QString &path) {
        return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    };
    QStringList list;
    try {
        if (_state().root) {
            _appendUnique(list, absolute(*_state().root));
        }
        const QString base = _dataBase();
        _appendUnique(list, absolute(_newDataFolder(base)));
        _appendUnique(list, absolute(_olderDataFolder(base)));
    } catch (const StateError &) {
        // No home folder: only the folders known without one are listed.
    }
    if (_state().root && usesCustomModels()) {
        _appendUnique(list, absolute(models()));
    }
    if (const QString installed = _installedResourcesDir(); QFileInfo(installed).isDir()) {
        _appendUnique(list, installed);
        _appendUnique(list, absolute(_executableDir()));
    }
    QStringList withCanonical;
    for (const QString &folder : std::as_const(list)) {
        _appendUnique(withCanonical, folder);
        _appendUnique(withCanonical, _canonicalForm(folder));
    }
    return withCanonical;
}

void AppPaths::setExecutableDir(const QString &folder)
{
    _state().executableDir = folder;
}

void AppPaths::resetForTests()
{
    _state() = PathState{};
}

} // namespace hv
