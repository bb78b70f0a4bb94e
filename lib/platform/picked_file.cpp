/*
 * Opens the path once and does the rest through that descriptor: type check, size check, real
 * path, then the bytes. A step that fails ends the read with a refusal and no contents. The
 * descriptor is owned by a scope guard, so each return after the open closes it.
 */
#include "platform/picked_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The picked file's descriptor, closed when it leaves scope.
class PickedDescriptor final
{
public:
    explicit PickedDescriptor(int fd)
        : _fd(fd)
    {}
    // Two owners would close the same number twice, and the second close could hit a file opened
    // in between.
    PickedDescriptor(const PickedDescriptor &) = delete;
    PickedDescriptor &operator=(const PickedDescriptor &) = delete;
    ~PickedDescriptor()
    {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    [[nodiscard]] int get() const { return _fd; }

private:
    int _fd;
};

PickedFile::Read _pickedRefusal(PickedFile::Refusal refusal, const QString &detail)
{
    // The contents stay unset, which is how a caller tells a refusal from an empty file.
    PickedFile::Read read;
    read.refusal = refusal;
    read.detail = detail;
    return read;
}

QString _pickedErrno(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

PickedFile::Read PickedFile::read(const QString &path, qint64 cap)
{
    const QByteArray name = QFile::encodeName(path);
    int opened = -1;
    do {
        // Without O_NONBLOCK, opening a pipe waits for its writer.
        opened = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) {
        return _pickedRefusal(Refusal::unreadable, _pickedErrno(errno));
    }
    // errno of a failed open has been used by now; from here on the guard owns the descriptor.
    const PickedDescriptor file(opened);
    struct stat info
    {};
    if (::fstat(file.get(), &info) != 0) {
        // errno is turned into text before the guard's close() runs and could change it.
        return _pickedRefusal(Refusal::unreadable, _pickedErrno(errno));
    }
    // A directory opens read-only without an error, so it is turned away here.
    if (!S_ISREG(info.st_mode)) {
        return _pickedRefusal(Refusal::notRegular, u"not a regular file"_s);
    }
    // The cap itself is allowed: with a cap of 100, a file of 100 bytes passes and one of 101 is
    // refused.
    if (info.st_size > cap) {
        return _pickedRefusal(Refusal::tooLarge, QString::number(info.st_size) + u" bytes"_s);
    }
    // The file as opened, not the name: a link swapped after the open changes nothing.
    char target[4096];
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.get());
    // readlink adds no terminating null, so the path is built from the returned length.
    const ssize_t length = ::readlink(self.constData(), target, sizeof target - 1);
    if (length <= 0) {
        return _pickedRefusal(Refusal::unreadable, _pickedErrno(errno));
    }
    Contents contents;
    contents.realPath = QFile::decodeName(QByteArray(target, static_cast<qsizetype>(length)));
    contents.bytes.reserve(static_cast<qsizetype>(info.st_size));
    char buffer[64 * 1024];
    while (true) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return _pickedRefusal(Refusal::unreadable, _pickedErrno(errno));
        }
        // The end is where a read gives nothing, not the size seen earlier, as the file may have
        // changed since.
        if (got == 0) {
            break;
        }
        // A file that grows while it is read is refused all the same.
        if (contents.bytes.size() + got > cap) {
            return _pickedRefusal(Refusal::tooLarge, u"grew beyond the cap while read"_s);
        }
        contents.bytes.append(buffer, static_cast<qsizetype>(got));
    }
    Read read;
    read.contents = std::move(contents);
    return read;
}

} // namespace hv
