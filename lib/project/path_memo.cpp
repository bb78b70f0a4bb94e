#include "project/path_memo.h"

#include "core/paths.h"
#include "project/project_guard.h"

#include <QFile>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace hv {

std::optional<QString> PathMemo::resolved(
    const QString &path,
    const QString &root,
    const std::function<std::optional<QString>(const QString &)> &resolveWhole)
{
    if (const auto known = _real.constFind(path); known != _real.cend()) {
        return *known;
    }
    std::optional<QString> real;
    const QString parent = parentPath(path);
    if (path == root || !isWithin(path, root) || parent.isEmpty() || parent == path) {
        real = resolveWhole(path);
    } else if (_kind(path) == Kind::link) {
        // Where a link leads is read whole: it may lead anywhere, also out of the project.
        real = resolveWhole(path);
    } else if (const std::optional<QString> realParent = resolved(parent, root, resolveWhole)) {
        // A folder, a file or nothing: its real form is its parent's with its own name.
        const QString name = path.mid(parent == u"/"_s ? 1 : parent.size() + 1);
        real = *realParent == u"/"_s ? QString(u'/' + name) : QString(*realParent + u'/' + name);
    }
    _real.insert(path, real);
    return real;
}

bool PathMemo::isApplicationRoot(const QString &folder)
{
    if (const auto known = _applicationRoots.constFind(folder); known != _applicationRoots.cend()) {
        return *known;
    }
    const QString name = lastSegment(folder).toLower();
    bool verdict = false;
    if (name == u"halvetor.app"_s || name == u"murvo.app"_s) {
        verdict = true;
    } else {
        // Only a folder, or a link that may lead to one, holds the marker files.
        const Kind kind = _kind(folder);
        verdict = (kind == Kind::folder || kind == Kind::link)
                  && ProjectGuard::isApplicationRoot(folder);
    }
    _applicationRoots.insert(folder, verdict);
    return verdict;
}

const RootedFolder *PathMemo::folder(const QString &realRoot)
{
    if (!_folder || _folderPath != realRoot) {
        _folderPath = realRoot;
        _folder.emplace(RootedFolder::open(realRoot));
    }
    return _folder->ok() ? &_folder->value() : nullptr;
}

PathMemo::Kind PathMemo::_kind(const QString &path)
{
    if (const auto known = _kinds.constFind(path); known != _kinds.cend()) {
        return *known;
    }
    Kind kind = Kind::missing;
    struct stat info
    {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            kind = Kind::link;
        } else if (S_ISDIR(info.st_mode)) {
            kind = Kind::folder;
        } else {
            kind = Kind::other;
        }
    }
    _kinds.insert(path, kind);
    return kind;
}

} // namespace hv
