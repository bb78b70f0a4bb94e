/*
 * Writes a stream of bytes to a newly created file in large blocks and, when a digest is wanted,
 * passes the same blocks on to a hash worker. open() comes first; write() then fills _batch,
 * _writeBatch() sends each full block to the descriptor before the worker gets it, and finish()
 * sends the partly filled last block and closes. The first failure stays in _error and makes later
 * write() and finish() calls return false until open() clears it.
 */
#include "platform/file_body_sink.h"

#include "core/errors.h"
#include "platform/sha256.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {

FileBodySink::FileBodySink(const QString &path, BodyDigest digest, qint64 hashBacklog)
    : _path(path)
    , _digest(digest)
    , _hashBacklog(hashBacklog)
{}

FileBodySink::~FileBodySink()
{
    if (_fd >= 0) {
        ::close(_fd);
    }
}

bool FileBodySink::open()
{
    _hash.reset();
    if (_fd >= 0) {
        ::close(std::exchange(_fd, -1));
    }
    _batch.resize(0);
    _size = 0;
    _error.clear();
    const QByteArray name = QFile::encodeName(_path);
    struct stat existing
    {};
    if (::lstat(name.constData(), &existing) == 0 && !S_ISREG(existing.st_mode)
        && !S_ISLNK(existing.st_mode)) {
        // A folder, a pipe, a socket or a device is nothing this sink made, and opening a pipe
        // for writing would wait for a reader for ever.
        return _failedWith(u"Cannot open file"_s, S_ISDIR(existing.st_mode) ? EISDIR : EEXIST);
    }
    // A fresh file: whatever file or link had the name loses only the name, and O_EXCL refuses
    // anything that appears under it meanwhile.
    if (::unlink(name.constData()) != 0 && errno != ENOENT) {
        return _failedWith(u"Cannot open file"_s, errno);
    }
    const int fd = ::open(name.constData(),
                          O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_CREAT | O_EXCL,
                          0666);
    if (fd < 0) {
        return _failedWith(u"Cannot open file"_s, errno);
    }
    struct stat opened
    {};
    if (::fstat(fd, &opened) != 0) {
        // Saved first because close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        return _failedWith(u"Cannot open file"_s, error);
    }
    // Read through the descriptor rather than the name, so these numbers belong to the file just
    // created even if the name changes hands; stillNamed() compares against them.
    _device = opened.st_dev;
    _inode = opened.st_ino;
    _fd = fd;
    if (_digest == BodyDigest::sha256) {
        _hash = std::make_unique<Sha256Worker>(_hashBacklog);
    }
    return true;
}

bool FileBodySink::stillNamed() const
{
    struct stat now
    {};
    // An inode of 0 means no open() has succeeded yet. lstat() does not follow a symbolic link put
    // under the name, so such a link fails the regular-file test.
    return _inode != 0 && ::lstat(QFile::encodeName(_path).constData(), &now) == 0
           && S_ISREG(now.st_mode) && now.st_dev == _device && now.st_ino == _inode;
}

bool FileBodySink::write(QByteArrayView bytes)
{
    if (!_error.isEmpty() || _fd < 0) {
        return _error.isEmpty() ? _failed(u"Cannot write to a closed file"_s, EBADF) : false;
    }
    // Counts bytes accepted, not bytes on disk: size() runs ahead of the file by what still lies
    // in _batch.
    _size += bytes.size();
    while (!bytes.isEmpty()) {
        // True for the first block and after a block was given to the hash, which leaves an empty
        // array behind. Without a hash the buffer keeps its capacity and is reused.
        if (_batch.capacity() < batchSize) {
            _batch = _hash ? _hash->spare() : QByteArray();
            _batch.reserve(batchSize);
        }
        // With room for 10 bytes and 25 given, 10 complete the block, it is written, and the loop
        // goes on with 15. The room is never 0 here, since a full block is written at once and a
        // failed one blocks further writes.
        const QByteArrayView piece = bytes.first(std::min(batchSize - _batch.size(), bytes.size()));
        _batch.append(piece);
        bytes = bytes.sliced(piece.size());
        if (_batch.size() >= batchSize && !_writeBatch()) {
            return false;
        }
    }
    return true;
}

bool FileBodySink::_writeBatch()
{
    const char *data = _batch.constData();
    qsizetype left = _batch.size();
    while (left > 0) {
        const ssize_t wrote = ::write(_fd, data, size_t(left));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            // A result of 0 sets no errno, so EIO stands in; retrying it could loop without end.
            return _failed(u"Cannot write file"_s, wrote < 0 ? errno : EIO);
        }
        data += wrote;
        left -= qsizetype(wrote);
    }
    if (_hash) {
        // The hash takes the block as it is; the next write fills a spare.
        _hash->add(std::exchange(_batch, {}));
    } else {
        _batch.resize(0);
    }
    return true;
}

QFuture<void> FileBodySink::hashed()
{
    return _hash ? _hash->caughtUp() : QtFuture::makeReadyFuture();
}

QByteArray FileBodySink::sha256() const
{
    return _hash ? _hash->result() : Sha256().result();
}

bool FileBodySink::finish()
{
    if (_fd < 0) {
        return _error.isEmpty();
    }
    // After an earlier error the waiting bytes are not written, but the descriptor is still closed
    // below.
    if (_error.isEmpty() && !_writeBatch()) {
        ::close(std::exchange(_fd, -1));
        return false;
    }
    // Not retried on EINTR: Linux has closed the descriptor either way.
    if (::close(std::exchange(_fd, -1)) != 0) {
        return _failed(u"Cannot write file"_s, errno);
    }
    return _error.isEmpty();
}

bool FileBodySink::_failed(const QString &operation, int error)
{
    if (_error.isEmpty()) {
        _error = fileErrorText(operation, _path, QString::fromLocal8Bit(std::strerror(error)));
    }
    return false;
}

bool FileBodySink::_failedWith(const QString &operation, int error)
{
    if (_error.isEmpty()) {
        _error = fileErrorText(operation,
                               _path,
                               u"OS Error: "_s + QString::fromLocal8Bit(std::strerror(error))
                                   + u", errno = "_s + QString::number(error));
    }
    return false;
}

} // namespace hv
