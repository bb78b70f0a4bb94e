/*
 * Holds an exclusive flock() on a folder by keeping the folder's descriptor open for the life of
 * the object. acquire() makes one attempt through _acquire() and notes the folder on whatever
 * comes back; a new object has a descriptor only when the outcome is held, and -1 otherwise.
 * Moving passes the descriptor on, so exactly one object closes it.
 */
#include "platform/folder_lock.h"

#include "core/errors.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

QString _cause(int error)
{
    return u"OS Error: "_s + QString::fromLocal8Bit(std::strerror(error)) + u", errno = "_s
           + QString::number(error);
}

} // namespace

FolderLock::FolderLock(int fd, Outcome outcome, QString error)
    : _fd(fd)
    , _outcome(outcome)
    , _error(std::move(error))
{}

FolderLock FolderLock::acquire(const QString &folder)
{
    FolderLock lock = _acquire(folder);
    lock._folder = folder;
    return lock;
}

FolderLock FolderLock::_acquire(const QString &folder)
{
    // O_CLOEXEC matters for the lock: a started program that inherited the descriptor would keep
    // the folder locked after this object is gone.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return FolderLock(-1,
                          Outcome::failed,
                          fileErrorText(u"Cannot open directory"_s, folder, _cause(errno)));
    }
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Kept before close() can change errno, since it decides between busy and failed.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return FolderLock(-1, Outcome::busy, {});
        }
        return FolderLock(-1,
                          Outcome::failed,
                          fileErrorText(u"Cannot lock directory"_s, folder, _cause(error)));
    }
    return FolderLock(fd, Outcome::held, {});
}

FolderLock::FolderLock(FolderLock &&other) noexcept
    : _fd(std::exchange(other._fd, -1))
    , _outcome(other._outcome)
    , _error(std::move(other._error))
    , _folder(std::move(other._folder))
{}

FolderLock &FolderLock::operator=(FolderLock &&other) noexcept
{
    // Assigning an object to itself would otherwise close the very descriptor it goes on holding.
    if (this != &other) {
        if (_fd >= 0) {
            ::close(_fd);
        }
        _fd = std::exchange(other._fd, -1);
        _outcome = other._outcome;
        _error = std::move(other._error);
        _folder = std::move(other._folder);
    }
    return *this;
}

FolderLock::~FolderLock()
{
    if (_fd >= 0) {
        ::close(_fd); // closing the last descriptor lets the lock go
    }
}

} // namespace hv
