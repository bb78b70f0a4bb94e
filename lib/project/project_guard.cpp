#include "project/project_guard.h"

#include "base/app_paths.h"
#include "core/ecma_regex.h"
#include "core/paths.h"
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

// The data folders of this system on this machine (its root, the older root, a custom models
// folder, the installed folders), as named and as they really are: reached through a link, a
// folder is the same folder.
bool _isOwnDataFolder(const QString &path, const QStringList &folders)
{
    return std::any_of(folders.begin(), folders.end(), [&path](const QString &folder) {
        return isWithin(path, folder);
    });
}

QString _parentOf(const QString &path)
{
    const QString parent = parentPath(path);
    return parent.isEmpty() ? path : parent;
}

bool _isFile(const QString &path)
{
    return QFileInfo(path).isFile();
}

// The rules that need no walk: the data and install folders by name, and this machine's own.
bool _isOwnByName(const QString &normalized, const QStringList &dataFolders)
{
    QString text = normalized.toLower();
    text.replace(u'\\', u'/');
    // Every foreign data folder lies in one of these two; most paths hold neither.
    if (text.contains(u"/appdata/"_s) || text.contains(u"/library/application support/"_s)) {
        for (const QString &folder : _foreignDataFolders()) {
            if (text.contains(folder)) {
                return true;
            }
        }
    }
    // Every install pattern names one of the two; most paths hold neither.
    if (text.contains(u"program files"_s) || text.contains(u".app"_s)) {
        for (const QRegularExpression &pattern : _installPatterns()) {
            if (pattern.match(text).hasMatch()) {
                return true;
            }
        }
    }
    return _isOwnDataFolder(normalized, dataFolders);
}

// Walks from `path` up through its parents, at most ProjectGuard::walkDepth folders, and stops
// before `stop` (none: the whole way up).
bool _isInsideApplicationRoot(const QString &path,
                              const QString &stop,
                              const std::function<bool(const QString &)> &isApplicationRoot
                              = &ProjectGuard::isApplicationRoot)
{
    QString folder = path;
    for (int examined = 0; examined < ProjectGuard::walkDepth; ++examined) {
        if (!stop.isEmpty() && (folder == stop || !isWithin(folder, stop))) {
            break;
        }
        if (isApplicationRoot(folder)) {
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

QString _normalized(const QString &path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

} // namespace

bool ProjectGuard::isProtected(const QString &path)
{
    const QString normalized = _normalized(path);
    if (normalized.isEmpty() || normalized == u"."_s) {
        return true;
    }
    return _isOwnByName(normalized, dataFolders()) || _isInsideApplicationRoot(normalized, {});
}

bool ProjectGuard::isProtectedBelow(const QString &path, const QString &root)
{
    return isProtectedBelow(path, root, dataFolders());
}

QStringList ProjectGuard::dataFolders()
{
    QStringList folders;
    const auto add = [&folders](const QString &folder) {
        if (!folder.isEmpty() && !folders.contains(folder)) {
            folders.append(folder);
        }
    };
    for (const QString &folder : AppPaths::protectedDataFolders()) {
        add(QDir::cleanPath(folder));
        add(QFileInfo(folder).canonicalFilePath());
    }
    return folders;
}

bool ProjectGuard::isProtectedBelow(const QString &path,
                                    const QString &root,
                                    const QStringList &folders)
{
    return isProtectedBelow(path, root, folders, &ProjectGuard::isApplicationRoot);
}

bool ProjectGuard::isProtectedBelow(
    const QString &path,
    const QString &root,
    const QStringList &folders,
    const std::function<bool(const QString &folder)> &isApplicationRootOf)
{
    const QString normalized = _normalized(path);
    if (normalized.isEmpty() || normalized == u"."_s) {
        return true;
    }
    return _isOwnByName(normalized, folders)
           || _isInsideApplicationRoot(normalized, QDir::cleanPath(root), isApplicationRootOf);
}

bool ProjectGuard::allowsProject(const std::optional<QString> &root)
{
    if (!root || isBlank(*root)) {
        return false;
    }
    return allowsProject(root, dataFolders(), &ProjectGuard::isApplicationRoot);
}

bool ProjectGuard::allowsProject(
    const std::optional<QString> &root,
    const QStringList &folders,
    const std::function<bool(const QString &folder)> &isApplicationRootOf)
{
    if (!root || isBlank(*root)) {
        return false;
    }
    // The whole file system is no project: nothing would be confined.
    const QString normalized = _normalized(*root);
    if (normalized == u"/"_s || normalized == u"."_s) {
        return false;
    }
    return !_isOwnByName(normalized, folders)
           && !_isInsideApplicationRoot(normalized, {}, isApplicationRootOf);
}

bool ProjectGuard::isSourceCheckout(const QString &folder)
{
    return _isFile(folder + u'/' + sourceMarker) && _isFile(folder + u"/runner/CMakeLists.txt"_s);
}

bool ProjectGuard::isApplicationRoot(const QString &folder)
{
    const QString name = lastSegment(folder).toLower();
    if (name == u"halvetor.app"_s || name == u"murvo.app"_s) {
        return true;
    }
    // A checkout that keeps the sources one folder down, or the source tree itself.
    const QString nested = folder + u"/halvetor"_s;
    if (_isFile(nested + u'/' + sourceMarker) && _isFile(nested + u"/CMakeLists.txt"_s)) {
        return true;
    }
    return isSourceCheckout(folder);
}

} // namespace hv
