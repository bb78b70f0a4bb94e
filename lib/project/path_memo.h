#pragma once

#include "platform/rooted_folder.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace hv {

// What one batch of path tests has read from the disk: the real form of each path resolved so
// far and which folders are roots of the application. The readers of one reply ask about many
// paths below the same folders; with the memo each folder is looked at once. It must live no
// longer than one batch: the disk may change between batches.
class PathMemo final
{
public:
    // The real form of the clean absolute `path`: the path with every link on it followed, and
    // what lies below its deepest present folder kept as written. Nothing when a link on the way
    // cannot be followed (its target is missing). `resolveWhole` resolves a path from scratch;
    // it is asked for the project folder `root` (once) and for every link met below it.
    [[nodiscard]] std::optional<QString> resolved(
        const QString &path,
        const QString &root,
        const std::function<std::optional<QString>(const QString &)> &resolveWhole);
    // ProjectGuard::isApplicationRoot, asked once per folder; a path that is no folder is none.
    [[nodiscard]] bool isApplicationRoot(const QString &folder);
    // Whether nothing is at `path` (its last link not followed): a file the batch would create
    // has no text to read.
    [[nodiscard]] bool isAbsent(const QString &path) { return _kind(path) == Kind::missing; }
    // The folder `realRoot` opened once for the batch's reads; nothing when it cannot be opened.
    [[nodiscard]] const RootedFolder *folder(const QString &realRoot);

private:
    enum class Kind { missing, folder, link, other };

    // What is at the path itself, its last link not followed.
    [[nodiscard]] Kind _kind(const QString &path);

    QHash<QString, std::optional<QString>> _real;
    QHash<QString, Kind> _kinds;
    QHash<QString, bool> _applicationRoots;
    QString _folderPath;
    std::optional<Result<RootedFolder>> _folder;
};

} // namespace hv
