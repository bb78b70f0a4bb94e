#pragma once

#include <QString>

namespace hv {

// An exclusive lock on a folder, held by one process while it uses the folder: an advisory lock
// on the folder itself, which the kernel lets go when the process ends in any way (a crash or a
// SIGKILL included), so a lock is never left behind.
class FolderLock final
{
public:
    enum class Outcome {
        held,   // this object holds the lock
        busy,   // another process (or another FolderLock of this one) holds it
        failed, // the folder could not be opened or locked; error() says why
    };

    // Tries once, never waits. The folder must exist.
    [[nodiscard]] static FolderLock acquire(const QString &folder);

    FolderLock(FolderLock &&other) noexcept;
    FolderLock &operator=(FolderLock &&other) noexcept;
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    // Lets the lock go.
    ~FolderLock();

    [[nodiscard]] Outcome outcome() const { return _outcome; }
    [[nodiscard]] const QString &error() const { return _error; }
    // The folder it was asked for, whatever the outcome.
    [[nodiscard]] const QString &folder() const { return _folder; }

private:
    FolderLock(int fd, Outcome outcome, QString error);
    static FolderLock _acquire(const QString &folder);

    int _fd = -1;
    Outcome _outcome = Outcome::failed;
    QString _error;
    QString _folder;
};

} // namespace hv
