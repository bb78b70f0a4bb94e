/*
 * Answers path questions for one batch of changes to one project and remembers the answers. Data
 * folders, disk lookups and the verdict on a path sit in a state that copies of a scope share, so
 * what one copy learns the others use. `urlFor` checks the root, then the remembered verdicts, and
 * only then asks the workspace.
 */
#include "project/write_scope.h"

#include "project/path_memo.h"
#include "project/project_guard.h"
#include "project/workspace.h"

#include <QFileInfo>
#include <QHash>

namespace hv {

struct WriteScope::Decided
{
    std::optional<QStringList> dataFolders; // read from the disk on the first test
    // Keyed by the path as written, so `a/b` and `a//b` are tested apart. A null value is a
    // remembered refusal, not a missing entry.
    QHash<QString, std::optional<QString>> urls;
    PathMemo disk;
};

WriteScope::WriteScope(const Workspace &workspace, QString root)
    : _workspace(&workspace)
    , _root(std::move(root))
    , _decided(std::make_shared<Decided>())
{}

std::optional<QString> WriteScope::urlFor(const QString &rel) const
{
    // Comes before the lookup, because remembered verdicts hold only for the root this scope was
    // made for.
    if (_workspace->root() != _root) {
        return std::nullopt;
    }
    if (const auto decided = _decided->urls.constFind(rel); decided != _decided->urls.cend()) {
        return *decided;
    }
    const std::optional<Workspace::Confined> target = _workspace->_writeTarget(rel,
                                                                               &_dataFolders(),
                                                                               &_decided->disk);
    const std::optional<QString> url = target ? std::optional<QString>(target->path) : std::nullopt;
    _decided->urls.insert(rel, url);
    return url;
}

std::optional<QString> WriteScope::readText(const QString &rel) const
{
    if (_workspace->root() != _root) {
        return std::nullopt;
    }
    return _workspace->_readText(rel, false, &_decided->disk);
}

bool WriteScope::holdsFile(const QString &rel) const
{
    const std::optional<QString> url = urlFor(rel);
    return url && !_decided->disk.isAbsent(*url) && QFileInfo(*url).isFile();
}

const QStringList &WriteScope::_dataFolders() const
{
    if (!_decided->dataFolders) {
        _decided->dataFolders = ProjectGuard::dataFolders();
    }
    return *_decided->dataFolders;
}

PathMemo &WriteScope::_disk() const
{
    return _decided->disk;
}

QList<FileMutation> WriteScope::filter(const QList<FileMutation> &mutations) const
{
    QList<FileMutation> kept;
    for (const FileMutation &mutation : mutations) {
        if (allows(mutation.path)) {
            kept.append(mutation);
        }
    }
    return kept;
}

} // namespace hv
