#include "platform/file_body_sink.h"

#include "core/errors.h"
#include "platform/sha256.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {

FileBodySink::FileBodySink(const QString &path, BodyDigest digest, qint64 hashBacklog)
    : _path(path)
    , _file(path)
    , _digest(digest)
    , _hashBacklog(hashBacklog)
{}

bool FileBodySink::open()
{
    _hash = _digest == BodyDigest::sha256 ? std::make_unique<Sha256Worker>(_hashBacklog) : nullptr;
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
        const int error = errno;
        ::close(fd);
        return _failedWith(u"Cannot open file"_s, error);
    }
    _device = opened.st_dev;
    _inode = opened.st_ino;
    if (!_file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return _failed(u"Cannot open file"_s);
    }
    return true;
}

bool FileBodySink::stillNamed() const
{
    struct stat now
    {};
    return _inode != 0 && ::lstat(QFile::encodeName(_path).constData(), &now) == 0
           && S_ISREG(now.st_mode) && now.st_dev == _device && now.st_ino == _inode;
}

bool FileBodySink::write(const QByteArray &bytes)
{
    if (!_error.isEmpty() || !_file.isOpen()) {
        return _error.isEmpty() ? _failed(u"Cannot write to a closed file"_s) : false;
    }
    if (_file.write(bytes.data(), bytes.size()) != bytes.size()) {
        return _failed(u"Cannot write file"_s);
    }
    if (_hash) {
        _hash->addShared(bytes);
    }
    _size += bytes.size();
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
    if (_hash) {
        _hash->flush();
    }
    if (!_file.isOpen()) {
        return _error.isEmpty();
    }
    const bool flushed = _file.flush();
    _file.close();
    if (!flushed || _file.error() != QFileDevice::NoError) {
        return _failed(u"Cannot write file"_s);
    }
    return _error.isEmpty();
}

bool FileBodySink::_failed(const QString &operation)
{
    if (_error.isEmpty()) {
        _error = fileErrorText(operation, _path, _file.errorString());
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
