#pragma once

#include <QString>

#include <QCoro/QCoroTask>

namespace hv {

// Copies of models that the user picked on disk into the models folder. A copy is written under a
// temporary name beside its target and takes the target's place only when it is complete, so a
// failed or interrupted copy never leaves a model that looks installed. The bytes move in chunks
// on the event loop, which stays responsive while a large model copies.
class ModelCopy final
{
public:
    ModelCopy() = delete;

    // Replaces `to` with a copy of the file `from`. A file already at its own target (the same
    // file, links resolved) is left as it is. Throws FileSystemError, or FormatError while
    // another copy to the same target runs.
    static QCoro::Task<void> copyFile(QString from, QString to);
    // Replaces the folder `to` with a copy of the folder `from`. Linked files are copied as
    // files; a linked folder is followed only when it lies inside `from` and does not lead back
    // into a folder being copied; broken links and special files are skipped. Refuses (with
    // FormatError) a source that is the target, lies inside it or contains it. Throws
    // FileSystemError.
    static QCoro::Task<void> copyFolder(QString from, QString to);

    // The name a copy to `target` is written under until it is complete.
    [[nodiscard]] static QString temporaryName(const QString &target);
    // Whether anything is at `path`, a broken link included.
    [[nodiscard]] static bool existsOnDisk(const QString &path);
    // Removes a file, a link (never what it points to) or a folder with everything inside;
    // nothing at `path` is no error. Throws FileSystemError.
    static void removeTree(const QString &path);
    // The absolute path with every link resolved as far as the path exists.
    [[nodiscard]] static QString resolvedPath(const QString &path);

    // The refusal of a folder copied into itself.
    [[nodiscard]] static QString intoItselfRefusal();
};

} // namespace hv
