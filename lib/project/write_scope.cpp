#include "project/write_scope.h"

#include "project/project_guard.h"
#include "project/workspace.h"

namespace hv {

WriteScope::WriteScope(const Workspace &workspace, QString root)
    : _workspace(&workspace)
    , _root(std::move(root))
    , _decided(std::make_shared<Decided>())
{}

std::optional<QString> WriteScope::urlFor(const QString &rel) const
{
    if (_workspace->root() != _root) {
        return std::nullopt;
    }
    if (const auto decided = _decided->urls.constFind(rel); decided != _decided->urls.cend()) {
        return *decided;
    }
    if (!_decided->dataFolders) {
        _decided->dataFolders = ProjectGuard::dataFolders();
    }
    const std::optional<Workspace::Confined> target
        = _workspace->_writeTarget(rel, &*_decided->dataFolders);
    const std::optional<QString> url = target ? std::optional<QString>(target->path) : std::nullopt;
    _decided->urls.insert(rel, url);
    return url;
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
