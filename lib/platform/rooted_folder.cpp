#include "platform/rooted_folder.h"

#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/write_leftover.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// A descriptor closed when it leaves scope.
class Fd final
{
public:
    explicit Fd(int fd = -1)
        : _fd(fd)
    {}
    Fd(Fd &&other) noexcept
        : _fd(std::exchange(other._fd, -1))
    {}
    Fd &operator=(Fd &&other) noexcept
    {
        if (this != &other) {
            reset(std::exchange(other._fd, -1));
        }
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }

    void reset(int fd = -1)
    {
        if (_fd >= 0) {
            ::close(_fd);
        }
        _fd = fd;
    }
    [[nodiscard]] int get() const { return _fd; }
    [[nodiscard]] bool valid() const { return _fd >= 0; }

private:
    int _fd;
};

QString _causeOf(int error)
{
    return u"OS Error: "_s + QString::fromLocal8Bit(std::strerror(error)) + u", errno = "_s
           + QString::number(error);
}

template<typename T>
Result<T> _failure(const QString &operation, const QString &path, int error)
{
    return Result<T>::failure(fileErrorText(operation, path, _causeOf(error)));
}

// The segments of a plain relative path (isPlainRelativePath), or nothing.
std::optional<QList<QByteArray>> _segments(const QString &rel)
{
    if (!isPlainRelativePath(rel)) {
        return std::nullopt;
    }
    QList<QByteArray> segments;
    for (const QString &segment : rel.split(u'/')) {
        segments.append(QFile::encodeName(segment));
    }
    return segments;
}

// Whether openat2 may be used; cleared once the kernel (or a sandbox) refuses the call itself.
bool &_openat2Available()
{
    static bool available = true;
    return available;
}

int _retry(auto call)
{
    int result = 0;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// Opens the folder `segments` names beneath `root`, following no link. Sets errno on failure.
Fd _openFolder(int root, const QList<QByteArray> &segments)
{
    if (segments.isEmpty()) {
        return Fd(_retry([root] { return ::fcntl(root, F_DUPFD_CLOEXEC, 0); }));
    }
    if (_openat2Available()) {
        const QByteArray joined = segments.join('/');
        open_how how{};
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const int fd = _retry([&] {
            return static_cast<int>(
                ::syscall(SYS_openat2, root, joined.constData(), &how, sizeof how));
        });
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) {
            return Fd(fd);
        }
        _openat2Available() = false;
    }
    Fd current(_retry([root] { return ::fcntl(root, F_DUPFD_CLOEXEC, 0); }));
    for (const QByteArray &segment : segments) {
        if (!current.valid()) {
            break;
        }
        current = Fd(_retry([&] {
            return ::openat(current.get(),
                            segment.constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }));
    }
    return current;
}

// Opens (creating what is missing) the folder `segments` names beneath `root`.
Fd _makeFolder(int root, const QList<QByteArray> &segments)
{
    Fd current(_retry([root] { return ::fcntl(root, F_DUPFD_CLOEXEC, 0); }));
    for (const QByteArray &segment : segments) {
        if (!current.valid()) {
            break;
        }
        if (::mkdirat(current.get(), segment.constData(), 0777) != 0 && errno != EEXIST) {
            return Fd();
        }
        current = Fd(_retry([&] {
            return ::openat(current.get(),
                            segment.constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }));
    }
    return current;
}

bool _writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd,
                                        bytes.constData() + done,
                                        static_cast<size_t>(bytes.size() - done));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += written;
    }
    return true;
}

constexpr qsizetype _maxNameBytes = 255;
constexpr qsizetype _randomBytes = 6;

// The random part of a temporary name, in the form the leftover sweep knows as the program's own
// (isWriteLeftoverSuffix): a user's file that merely starts like one is never taken for one.
QByteArray _randomSuffix()
{
    static constexpr char alphabet[]
        = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(_randomBytes, 'x');
    for (int attempt = 0; attempt < 64; ++attempt) {
        for (char &c : suffix) {
            c = alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))];
        }
        if (isWriteLeftoverSuffix(QString::fromLatin1(suffix))) {
            return suffix;
        }
    }
    suffix[0] = 'a';
    suffix[1] = 'Z';
    return suffix;
}

QByteArray _temporaryPrefix(const QByteArray &name)
{
    const QByteArray plain = '.' + name + ".hvsave-";
    if (plain.size() + _randomBytes <= _maxNameBytes) {
        return plain;
    }
    // A long name is stood for by its digest, so that the leftovers of its writes still are
    // known as its own.
    const QByteArray digest = QCryptographicHash::hash(name, QCryptographicHash::Sha256);
    return ".hv-" + digest.toHex().first(24) + ".hvsave-";
}

// Removes the temporary files an interrupted write of `name` left in the folder: regular files
// named with the prefix and a random part of the program's form, untouched for writeLeftoverAge
// (a write still running in another instance keeps its file fresh).
void _removeLeftovers(int folder, const QByteArray &prefix)
{
    // A listing of its own: a duplicate of `folder` would share its position, and a second
    // sweep of the same folder would start where the first one ended.
    const int listing = _retry(
        [folder] { return ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (listing < 0) {
        return;
    }
    DIR *dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    ::rewinddir(dir);
    QList<QByteArray> leftovers;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.size() == prefix.size() + _randomBytes && name.startsWith(prefix)
            && isWriteLeftoverSuffix(QString::fromLatin1(name.sliced(prefix.size())))) {
            leftovers.append(name);
        }
    }
    ::closedir(dir);
    const std::time_t settled = std::time(nullptr) - std::time_t(writeLeftoverAge.count());
    for (const QByteArray &name : std::as_const(leftovers)) {
        struct stat info
        {};
        if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(info.st_mode) && info.st_mtim.tv_sec <= settled) {
            ::unlinkat(folder, name.constData(), 0);
        }
    }
}

// Deeper folders than this are left in place by a removal: each level holds a descriptor open.
constexpr int _maxRemovalDepth = 256;

int _removeEntry(int parent, const QByteArray &name, dev_t device, int depth);

// Removes everything in the folder open as `folder`, on the file system `device`, following no
// link. The first error that left something in place, or 0.
int _emptyFolder(int folder, dev_t device, int depth)
{
    const int listing = _retry(
        [folder] { return ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (listing < 0) {
        return errno;
    }
    DIR *dir = ::fdopendir(listing);
    if (!dir) {
        const int error = errno;
        ::close(listing);
        return error;
    }
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names.append(name);
        }
    }
    ::closedir(dir);
    int first = 0;
    for (const QByteArray &name : std::as_const(names)) {
        if (const int error = _removeEntry(folder, name, device, depth + 1); error && !first) {
            first = error;
        }
    }
    return first;
}

// Removes the entry `name` of the folder open as `parent` as what it is now: a link, a file or
// anything else but a folder by its name alone (unlink never follows a link), a folder through a
// descriptor opened without following a link, after its contents. A folder on another file system
// (a mount) stays. The first error that left something in place, or 0; a missing entry is none.
int _removeEntry(int parent, const QByteArray &name, dev_t device, int depth)
{
    if (::unlinkat(parent, name.constData(), 0) == 0 || errno == ENOENT) {
        return 0;
    }
    if (errno != EISDIR && errno != EPERM) {
        return errno;
    }
    if (depth > _maxRemovalDepth) {
        return ELOOP;
    }
    Fd child(_retry([&] {
        return ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }));
    if (!child.valid()) {
        if (errno == ENOENT) {
            return 0;
        }
        // Swapped for a link or a file since: that goes by its name, as above.
        if ((errno == ELOOP || errno == ENOTDIR)
            && (::unlinkat(parent, name.constData(), 0) == 0 || errno == ENOENT)) {
            return 0;
        }
        return errno;
    }
    struct stat info
    {};
    if (::fstat(child.get(), &info) != 0) {
        return errno;
    }
    if (info.st_dev != device) {
        return EXDEV;
    }
    const int inner = _emptyFolder(child.get(), device, depth);
    child.reset();
    if (::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
        return inner;
    }
    return inner ? inner : errno;
}

// Removes `name` of the folder open as `parent` with everything below it (_removeEntry).
Result<void> _removeTreeAt(int parent, const QByteArray &name, const QString &shown)
{
    struct stat info
    {};
    if (::fstat(parent, &info) != 0) {
        return _failure<void>(u"Deletion failed"_s, shown, errno);
    }
    if (const int error = _removeEntry(parent, name, info.st_dev, 0); error != 0) {
        return _failure<void>(u"Deletion failed"_s, shown, error);
    }
    return {};
}

} // namespace

RootedFolder::RootedFolder(int fd, QString path)
    : _fd(fd)
    , _path(std::move(path))
{}

RootedFolder::RootedFolder(RootedFolder &&other) noexcept
    : _fd(std::exchange(other._fd, -1))
    , _path(std::move(other._path))
{}

RootedFolder &RootedFolder::operator=(RootedFolder &&other) noexcept
{
    if (this != &other) {
        if (_fd >= 0) {
            ::close(_fd);
        }
        _fd = std::exchange(other._fd, -1);
        _path = std::move(other._path);
    }
    return *this;
}

RootedFolder::~RootedFolder()
{
    if (_fd >= 0) {
        ::close(_fd);
    }
}

Result<RootedFolder> RootedFolder::open(const QString &root)
{
    const QByteArray name = QFile::encodeName(root);
    const int fd = _retry(
        [&] { return ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        return _failure<RootedFolder>(u"Cannot open directory"_s, root, errno);
    }
    return RootedFolder(fd, root);
}

QString RootedFolder::temporaryPrefix(const QString &name)
{
    return QFile::decodeName(_temporaryPrefix(QFile::encodeName(name)));
}

Result<RootedFolder::EntryKind> RootedFolder::kindOf(const QString &rel) const
{
    const std::optional<QList<QByteArray>> segments = _segments(rel);
    if (!segments) {
        return _failure<EntryKind>(u"Invalid path"_s, rel, EINVAL);
    }
    const Fd folder = _openFolder(_fd, segments->sliced(0, segments->size() - 1));
    if (!folder.valid()) {
        if (errno == ENOENT) {
            return EntryKind::absent;
        }
        return _failure<EntryKind>(u"Cannot open directory"_s, rel, errno);
    }
    struct stat info
    {};
    if (::fstatat(folder.get(), segments->last().constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return EntryKind::absent;
        }
        return _failure<EntryKind>(u"Cannot read file"_s, rel, errno);
    }
    if (S_ISREG(info.st_mode)) {
        return EntryKind::file;
    }
    return S_ISDIR(info.st_mode) ? EntryKind::folder : EntryKind::other;
}

Result<QByteArray> RootedFolder::readFile(const QString &rel, qint64 cap) const
{
    return _read(rel, cap, false);
}

Result<QByteArray> RootedFolder::readLoneFile(const QString &rel, qint64 cap) const
{
    return _read(rel, cap, true);
}

Result<QByteArray> RootedFolder::_read(const QString &rel, qint64 cap, bool lone) const
{
    const std::optional<QList<QByteArray>> segments = _segments(rel);
    if (!segments) {
        return _failure<QByteArray>(u"Invalid path"_s, rel, EINVAL);
    }
    const Fd folder = _openFolder(_fd, segments->sliced(0, segments->size() - 1));
    if (!folder.valid()) {
        return _failure<QByteArray>(u"Cannot open file"_s, rel, errno);
    }
    const Fd file(_retry([&] {
        return ::openat(folder.get(),
                        segments->last().constData(),
                        O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }));
    if (!file.valid()) {
        return _failure<QByteArray>(u"Cannot open file"_s, rel, errno);
    }
    struct stat info
    {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return _failure<QByteArray>(u"Cannot read file"_s, rel, EINVAL);
    }
    if (lone && info.st_nlink > 1) {
        return _failure<QByteArray>(u"Cannot read file"_s, rel, EMLINK);
    }
    if (info.st_size > cap) {
        return _failure<QByteArray>(u"Cannot read file"_s, rel, EFBIG);
    }
    QByteArray bytes;
    bytes.reserve(info.st_size);
    char buffer[64 * 1024];
    while (true) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return _failure<QByteArray>(u"Cannot read file"_s, rel, errno);
        }
        if (got == 0) {
            break;
        }
        if (bytes.size() + got > cap) {
            return _failure<QByteArray>(u"Cannot read file"_s, rel, EFBIG);
        }
        bytes.append(buffer, got);
    }
    return bytes;
}

Result<void> RootedFolder::writeFile(const QString &rel, const QByteArray &bytes) const
{
    const std::optional<QList<QByteArray>> segments = _segments(rel);
    if (!segments) {
        return _failure<void>(u"Invalid path"_s, rel, EINVAL);
    }
    const Fd folder = _makeFolder(_fd, segments->sliced(0, segments->size() - 1));
    if (!folder.valid()) {
        return _failure<void>(u"Creation failed"_s, rel, errno);
    }
    const QByteArray &name = segments->last();
    const QByteArray prefix = _temporaryPrefix(name);
    _removeLeftovers(folder.get(), prefix);

    mode_t mode = 0666;
    bool keepMode = false;
    struct stat existing
    {};
    if (::fstatat(folder.get(), name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            return _failure<void>(u"Cannot open file"_s, rel, EISDIR);
        }
        if (S_ISREG(existing.st_mode)) {
            mode = existing.st_mode & 07777;
            keepMode = true;
        }
    }
    QByteArray temporary;
    Fd file;
    for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
        temporary = prefix + _randomSuffix();
        file = Fd(_retry([&] {
            return ::openat(folder.get(),
                            temporary.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            mode);
        }));
        if (!file.valid() && errno != EEXIST) {
            break;
        }
    }
    if (!file.valid()) {
        return _failure<void>(u"Cannot open file"_s, rel, errno);
    }
    const auto fail = [&](const QString &operation) {
        const int error = errno;
        ::unlinkat(folder.get(), temporary.constData(), 0);
        return _failure<void>(operation, rel, error);
    };
    if (keepMode && ::fchmod(file.get(), mode) != 0) {
        return fail(u"Cannot write file"_s);
    }
    if (!_writeAll(file.get(), bytes) || ::fsync(file.get()) != 0) {
        return fail(u"Cannot write file"_s);
    }
    file.reset();
    if (::renameat(folder.get(), temporary.constData(), folder.get(), name.constData()) != 0) {
        return fail(u"Cannot write file"_s);
    }
    ::fsync(folder.get());
    return {};
}

Result<void> RootedFolder::makeFolders(const QString &rel) const
{
    const std::optional<QList<QByteArray>> segments = _segments(rel);
    if (!segments) {
        return _failure<void>(u"Invalid path"_s, rel, EINVAL);
    }
    const Fd folder = _makeFolder(_fd, *segments);
    if (!folder.valid()) {
        return _failure<void>(u"Creation failed"_s, rel, errno);
    }
    return {};
}

Result<void> RootedFolder::remove(const QString &rel) const
{
    const std::optional<QList<QByteArray>> segments = _segments(rel);
    if (!segments) {
        return _failure<void>(u"Invalid path"_s, rel, EINVAL);
    }
    const Fd folder = _openFolder(_fd, segments->sliced(0, segments->size() - 1));
    if (!folder.valid()) {
        return errno == ENOENT ? Result<void>() : _failure<void>(u"Deletion failed"_s, rel, errno);
    }
    const QByteArray &name = segments->last();
    struct stat info
    {};
    if (::fstatat(folder.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Result<void>() : _failure<void>(u"Deletion failed"_s, rel, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        if (::unlinkat(folder.get(), name.constData(), AT_REMOVEDIR) != 0 && errno != ENOTEMPTY
            && errno != EEXIST) {
            return _failure<void>(u"Deletion failed"_s, rel, errno);
        }
        return {};
    }
    if (::unlinkat(folder.get(), name.constData(), 0) != 0) {
        return _failure<void>(u"Deletion failed"_s, rel, errno);
    }
    return {};
}

Result<void> RootedFolder::removeTree(const QString &rel) const
{
    const std::optional<QList<QByteArray>> segments = _segments(rel);
    if (!segments) {
        return _failure<void>(u"Invalid path"_s, rel, EINVAL);
    }
    const Fd folder = _openFolder(_fd, segments->sliced(0, segments->size() - 1));
    if (!folder.valid()) {
        return errno == ENOENT ? Result<void>() : _failure<void>(u"Deletion failed"_s, rel, errno);
    }
    return _removeTreeAt(folder.get(), segments->last(), _path + u'/' + rel);
}

Result<void> removeTreeNoFollow(const QString &path)
{
    const QString clean = QDir::cleanPath(
        QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path);
    const QString name = lastSegment(clean);
    if (path.isEmpty() || name.isEmpty() || name == u".."_s) {
        return _failure<void>(u"Invalid path"_s, path, EINVAL);
    }
    const QByteArray parentName = QFile::encodeName(parentPath(clean));
    const Fd parent(
        _retry([&] { return ::open(parentName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!parent.valid()) {
        return errno == ENOENT ? Result<void>() : _failure<void>(u"Deletion failed"_s, path, errno);
    }
    return _removeTreeAt(parent.get(), QFile::encodeName(name), clean);
}

} // namespace hv
