#include "project/write_scope.h"

#include "project/workspace.h"

namespace hv {

WriteScope::WriteScope(const Workspace &workspace, QString root)
    : _workspace(&workspace)
    , _root(std::move(root))
{}

std::optional<QString> WriteScope::urlFor(const QString &rel) const
{
    if (_workspace->root() != _root) {
        return std::nullopt;
    }
    const std::optional<Workspace::Confined> target = _workspace->_writeTarget(rel);
    if (!target) {
        return std::nullopt;
    }
    return target->path;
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
