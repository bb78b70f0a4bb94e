#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace hv {

// One entry that a removal of a tree left in place, and why.
struct RemovalLeftover
{
    enum class Cause {
        mountPoint, // another file system or a mount (a bind mount too) below the tree: not entered
        tooDeep,    // below the depth a removal walks
        failed,     // the system refused (`error`)
        more,       // `count` further entries stayed that the list does not name
    };

    QString path;
    Cause cause = Cause::failed;
    int error = 0;
    qsizetype count = 0;
};
using RemovalLeftovers = QList<RemovalLeftover>;

// File operations confined beneath one folder. The folder is held open by its descriptor and every
// path below it is resolved one segment at a time beneath that descriptor without following a
// symbolic link (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it, else an
// openat walk with O_NOFOLLOW per segment). A link swapped in between a check and the operation
// therefore makes the operation fail; it never leads outside.
// Every `rel` is a "/"-separated relative path without empty, "." or ".." segments.
class RootedFolder final
{
public:
    enum class EntryKind { absent, file, folder, other };

    // Opens the folder itself (following links in `root`, which is the caller's to check).
    [[nodiscard]] static Result<RootedFolder> open(const QString &root);

    RootedFolder(RootedFolder &&other) noexcept;
    RootedFolder &operator=(RootedFolder &&other) noexcept;
    RootedFolder(const RootedFolder &) = delete;
    RootedFolder &operator=(const RootedFolder &) = delete;
    ~RootedFolder();

    // The absolute path the folder was opened by, for error texts.
    [[nodiscard]] const QString &path() const { return _path; }

    // What is at `rel`, without following a final link (a link is `other`).
    [[nodiscard]] Result<EntryKind> kindOf(const QString &rel) const;
    // The bytes of a regular file, at most `cap` of them (a larger file is an error).
    [[nodiscard]] Result<QByteArray> readFile(const QString &rel, qint64 cap) const;
    // readFile, but an error also for a file with more than one name: a hard link shows another
    // file's content under a name of its own. Judged on the file as opened.
    [[nodiscard]] Result<QByteArray> readLoneFile(const QString &rel, qint64 cap) const;
    // Replaces the file in one step: a temporary file in the same folder, written and flushed,
    // then renamed over the name and the folder flushed. Missing folders are created; an existing
    // file keeps its permissions. Leftovers of an earlier interrupted write of the same name are
    // removed first.
    [[nodiscard]] Result<void> writeFile(const QString &rel, const QByteArray &bytes) const;
    // Creates the folder and every missing parent.
    [[nodiscard]] Result<void> makeFolders(const QString &rel) const;
    // Removes a file or link; a folder only when it is empty (a folder that is not empty stays,
    // and that is no error).
    [[nodiscard]] Result<void> remove(const QString &rel) const;
    // Removes the entry at `rel` with everything below it, following no link at any depth: a link
    // goes itself (also one swapped in for a folder meanwhile), a folder after its contents, a
    // mount point (another file system, or a bind mount of the same one) is never entered and
    // stays with the folders above it. Goes on past what cannot be removed and reports the first
    // of it; `leftovers`, when given, gets what stayed and why (the list capped, the rest counted
    // in a last entry). The walk holds no descriptor per level. Nothing there is no error.
    [[nodiscard]] Result<void> removeTree(const QString &rel,
                                          RemovalLeftovers *leftovers = nullptr) const;

    // The name prefix of this component's temporary files for `name`; with the random part added
    // it stays within the file system's 255-byte limit for every name that fits itself. A write
    // sweeps the leftovers of earlier ones: the prefix with a random part of the form
    // isWriteLeftoverSuffix knows, regular files untouched for writeLeftoverAge.
    [[nodiscard]] static QString temporaryPrefix(const QString &name);

private:
    RootedFolder(int fd, QString path);
    [[nodiscard]] Result<QByteArray> _read(const QString &rel, qint64 cap, bool lone) const;

    int _fd = -1;
    QString _path;
};

// The path's last entry (a relative path taken from the working folder) with everything below it, as RootedFolder::removeTree removes
// it: a link there is removed as a link, and no link below is followed. The folders above the last
// entry are the caller's to trust. The one way the program removes a tree.
[[nodiscard]] Result<void> removeTreeNoFollow(const QString &path,
                                              RemovalLeftovers *leftovers = nullptr);

} // namespace hv
