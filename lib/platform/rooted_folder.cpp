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
#include <optional>
#include <variant>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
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

// Deeper folders than this are left in place by a removal. The walk holds two descriptors at
// most whatever the depth; the cap only bounds its memory.
constexpr qsizetype _maxRemovalDepth = 65536;
// A removal lists at most this many of the entries it left; the first of them is its error.
constexpr qsizetype _maxLeftoversListed = 64;

// Who a folder is, and on which mount it lies.
struct FolderIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    std::optional<quint64> mountId;
    bool mountRoot = false;

    [[nodiscard]] bool sameFolder(const FolderIdentity &other) const
    {
        return device == other.device && inode == other.inode;
    }
};

// The identity of the folder open as `fd`, or errno.
std::variant<FolderIdentity, int> _identify(int fd)
{
    FolderIdentity identity;
    struct statx extended
    {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &extended) == 0) {
        identity.device = makedev(extended.stx_dev_major, extended.stx_dev_minor);
        identity.inode = extended.stx_ino;
        if (extended.stx_mask & STATX_MNT_ID) {
            identity.mountId = extended.stx_mnt_id;
        }
        identity.mountRoot = (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
                             && (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT);
        return identity;
    }
    struct stat info
    {};
    if (::fstat(fd, &info) != 0) {
        return errno;
    }
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    return identity;
}

// Whether the folder `child` is a mount of its own below `parent`: the root of a mount, or on
// another mount or file system. A bind mount of a folder of the same file system has the same
// device number; only the mount says so.
bool _isMountBelow(const FolderIdentity &child, const FolderIdentity &parent)
{
    if (child.mountRoot || child.device != parent.device) {
        return true;
    }
    return child.mountId && parent.mountId && *child.mountId != *parent.mountId;
}

// The names in the folder open as `folder`, or errno.
std::variant<QList<QByteArray>, int> _listNames(int folder)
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
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names.append(name);
        }
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        return error;
    }
    return names;
}

// One removal of a tree: a depth-first walk that holds only the folder it is in open and climbs
// back by "..", checking that it arrives where it came from. What stays is noted.
class TreeRemoval final
{
public:
    TreeRemoval(QString shownParent, RemovalLeftovers *leftovers)
        : _shownParent(std::move(shownParent))
        , _leftovers(leftovers)
    {}

    // Removes `name` of the folder open as `parent`; the first error that left something, or 0.
    int run(int parent, const QByteArray &name)
    {
        const std::variant<FolderIdentity, int> top = _identify(parent);
        if (const int *error = std::get_if<int>(&top)) {
            _note(QString(), name, RemovalLeftover::Cause::failed, *error);
            return _first;
        }
        Fd current;
        if (!_enter(parent, std::get<FolderIdentity>(top), name, current)) {
            return _first;
        }
        while (!_levels.isEmpty()) {
            Level &level = _levels.last();
            if (level.next < level.names.size()) {
                const QByteArray child = level.names.at(level.next++);
                Fd below;
                if (_enter(current.get(), level.identity, child, below)) {
                    current = std::move(below);
                }
                continue;
            }
            // The folder is done: up to its parent, and the folder goes.
            const Level done = _levels.takeLast();
            const bool left = _leftovers && _leftovers->size() > done.leftBefore;
            if (_levels.isEmpty()) {
                current.reset();
                _removeFolder(parent, done, left);
                break;
            }
            Fd up(_retry(
                [&] { return ::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
            const std::variant<FolderIdentity, int> upIdentity
                = up.valid() ? _identify(up.get()) : std::variant<FolderIdentity, int>(errno);
            if (std::holds_alternative<int>(upIdentity)
                || !std::get<FolderIdentity>(upIdentity).sameFolder(_levels.last().identity)) {
                // Moved away meanwhile: the walk stops rather than go on where it does not know.
                _note(_shownPath(), QByteArray(), RemovalLeftover::Cause::failed, ESTALE);
                return _first;
            }
            current = std::move(up);
            _removeFolder(current.get(), done, left);
        }
        return _first;
    }

private:
    struct Level
    {
        FolderIdentity identity;
        QList<QByteArray> names;
        qsizetype next = 0;
        QByteArray name;
        qsizetype leftBefore = 0;
    };

    // Removes `name` of the folder open as `parent` when it is no folder (unlink never follows a
    // link); a folder is opened, without following a link, into `opened` and its level pushed.
    // False when there is nothing to descend into.
    bool _enter(int parent, const FolderIdentity &parentIdentity, const QByteArray &name, Fd &opened)
    {
        if (::unlinkat(parent, name.constData(), 0) == 0 || errno == ENOENT) {
            return false;
        }
        if (errno != EISDIR && errno != EPERM) {
            _note(_shownPath(), name, RemovalLeftover::Cause::failed, errno);
            return false;
        }
        if (_levels.size() >= _maxRemovalDepth) {
            _note(_shownPath(), name, RemovalLeftover::Cause::tooDeep, ELOOP);
            return false;
        }
        Fd child(_retry([&] {
            return ::openat(parent,
                            name.constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }));
        if (!child.valid()) {
            const int error = errno;
            if (error == ENOENT) {
                return false;
            }
            // Swapped for a link or a file since: that goes by its name, as above.
            if ((error == ELOOP || error == ENOTDIR)
                && (::unlinkat(parent, name.constData(), 0) == 0 || errno == ENOENT)) {
                return false;
            }
            _note(_shownPath(), name, RemovalLeftover::Cause::failed, error);
            return false;
        }
        const std::variant<FolderIdentity, int> identity = _identify(child.get());
        if (const int *error = std::get_if<int>(&identity)) {
            _note(_shownPath(), name, RemovalLeftover::Cause::failed, *error);
            return false;
        }
        if (_isMountBelow(std::get<FolderIdentity>(identity), parentIdentity)) {
            _note(_shownPath(), name, RemovalLeftover::Cause::mountPoint, EXDEV);
            return false;
        }
        std::variant<QList<QByteArray>, int> names = _listNames(child.get());
        if (const int *error = std::get_if<int>(&names)) {
            _note(_shownPath(), name, RemovalLeftover::Cause::failed, *error);
            return false;
        }
        _levels.append(Level{std::get<FolderIdentity>(identity),
                             std::move(std::get<QList<QByteArray>>(names)),
                             0,
                             name,
                             _leftovers ? _leftovers->size() : 0});
        opened = std::move(child);
        return true;
    }

    // Removes the emptied folder of `done` from the folder open as `parent`. A folder that keeps
    // what was noted below it is no news of its own.
    void _removeFolder(int parent, const Level &done, bool leftBelow)
    {
        if (::unlinkat(parent, done.name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
            return;
        }
        const int error = errno;
        if (leftBelow && (error == ENOTEMPTY || error == EEXIST)) {
            return;
        }
        _note(_shownPath(), done.name, RemovalLeftover::Cause::failed, error);
    }

    // The shown path of the folder the walk is in.
    [[nodiscard]] QString _shownPath() const
    {
        QString path = _shownParent;
        for (const Level &level : _levels) {
            path += u'/' + QFile::decodeName(level.name);
        }
        return path;
    }

    void _note(const QString &folder,
               const QByteArray &name,
               RemovalLeftover::Cause cause,
               int error)
    {
        if (_first == 0) {
            _first = error;
        }
        if (!_leftovers) {
            return;
        }
        if (_leftovers->size() >= _maxLeftoversListed) {
            ++_unlisted;
            return;
        }
        const QString base = folder.isEmpty() ? _shownParent : folder;
        _leftovers->append(
            RemovalLeftover{name.isEmpty() ? base : base + u'/' + QFile::decodeName(name),
                            cause,
                            error});
    }

public:
    // How many leftovers did not fit the list.
    [[nodiscard]] qsizetype unlisted() const { return _unlisted; }

private:
    QString _shownParent;
    RemovalLeftovers *_leftovers;
    QList<Level> _levels;
    int _first = 0;
    qsizetype _unlisted = 0;
};

// Removes `name` of the folder open as `parent` with everything below it (TreeRemoval).
Result<void> _removeTreeAt(int parent,
                           const QByteArray &name,
                           const QString &shown,
                           RemovalLeftovers *leftovers)
{
    RemovalLeftovers own;
    RemovalLeftovers *noted = leftovers ? leftovers : &own;
    const qsizetype before = noted->size();
    TreeRemoval removal(parentPath(shown), noted);
    const int error = removal.run(parent, name);
    if (removal.unlisted() > 0 && leftovers) {
        leftovers->append(
            RemovalLeftover{shown, RemovalLeftover::Cause::more, 0, removal.unlisted()});
    }
    if (error == 0) {
        return {};
    }
    const QString where = noted->size() > before ? noted->at(before).path : shown;
    return _failure<void>(u"Deletion failed"_s, where, error);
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

Result<void> RootedFolder::removeTree(const QString &rel, RemovalLeftovers *leftovers) const
{
    const std::optional<QList<QByteArray>> segments = _segments(rel);
    if (!segments) {
        return _failure<void>(u"Invalid path"_s, rel, EINVAL);
    }
    const Fd folder = _openFolder(_fd, segments->sliced(0, segments->size() - 1));
    if (!folder.valid()) {
        return errno == ENOENT ? Result<void>() : _failure<void>(u"Deletion failed"_s, rel, errno);
    }
    return _removeTreeAt(folder.get(), segments->last(), _path + u'/' + rel, leftovers);
}

Result<void> removeTreeNoFollow(const QString &path, RemovalLeftovers *leftovers)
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
    return _removeTreeAt(parent.get(), QFile::encodeName(name), clean, leftovers);
}

} // namespace hv
