#include "project/project_guard.h"

#include "base/app_paths.h"
#include "core/ecma_regex.h"
#include "core/text.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The data folders under both product words, as macOS and Windows name them.
const QStringList &_foreignDataFolders()
{
    static const QStringList folders{
        u"/library/application support/halvetor"_s,
        u"/library/application support/murvo"_s,
        u"/appdata/roaming/halvetor"_s,
        u"/appdata/local/halvetor"_s,
        u"/appdata/roaming/murvo"_s,
        u"/appdata/local/murvo"_s,
    };
    return folders;
}

// Install folders and application bundles under both product words.
const QList<QRegularExpression> &_installPatterns()
{
    static const QList<QRegularExpression> patterns{
        ecmaRegex(u"/program files( \\(x86\\))?/halvetor(/|$)"_s),
        ecmaRegex(u"/program files( \\(x86\\))?/murvo(/|$)"_s),
        ecmaRegex(u"halvetor\\.app(/|$)"_s),
        ecmaRegex(u"murvo\\.app(/|$)"_s),
    };
    return patterns;
}

bool _isWithin(const QString &path, const QString &folder)
{
    if (folder.isEmpty()) {
        return false;
    }
    if (path == folder) {
        return true;
    }
    return path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

// The data folders of this system on this machine: its root, the older root and a custom
// models folder.
bool _isOwnDataFolder(const QString &path)
{
    const QStringList folders = AppPaths::protectedDataFolders();
    return std::any_of(folders.begin(), folders.end(), [&path](const QString &folder) {
        return _isWithin(path, QDir::cleanPath(folder));
    });
}

QString _parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash > 0) {
        return path.left(slash);
    }
    return slash == 0 ? u"/"_s : path;
}

bool _isFile(const QString &path)
{
    return QFileInfo(path).isFile();
}

} // namespace

bool ProjectGuard::isProtected(const QString &path)
{
    const QString normalized = path.isEmpty() ? QString() : QDir::cleanPath(path);
    if (normalized.isEmpty() || normalized == u"."_s) {
        return true;
    }

    QString text = normalized.toLower();
    text.replace(u'\\', u'/');
    for (const QString &folder : _foreignDataFolders()) {
        if (text.contains(folder)) {
            return true;
        }
    }
    for (const QRegularExpression &pattern : _installPatterns()) {
        if (pattern.match(text).hasMatch()) {
            return true;
        }
    }
    if (_isOwnDataFolder(normalized)) {
        return true;
    }

    QString folder = normalized;
    for (int examined = 0; examined < walkDepth; ++examined) {
        if (_looksLikeHalvetorRoot(folder)) {
            return true;
        }
        const QString parent = _parentOf(folder);
        if (parent == folder) {
            break;
        }
        folder = parent;
    }
    return false;
}

bool ProjectGuard::allowsProject(const std::optional<QString> &root)
{
    if (!root || isBlank(*root)) {
        return false;
    }
    return !isProtected(*root);
}

bool ProjectGuard::_looksLikeHalvetorRoot(const QString &folder)
{
    const QString name = folder.mid(folder.lastIndexOf(u'/') + 1).toLower();
    if (name == u"halvetor.app"_s || name == u"murvo.app"_s) {
        return true;
    }
    // A checkout that keeps the sources one folder down, or the source tree itself.
    const QString nested = folder + u"/halvetor"_s;
    if (_isFile(nested + u"/lib/runtime/local_llm.cpp"_s)
        && _isFile(nested + u"/CMakeLists.txt"_s)) {
        return true;
    }
    return _isFile(folder + u"/lib/runtime/local_llm.cpp"_s)
           && _isFile(folder + u"/runner/CMakeLists.txt"_s);
}

} // namespace hv
