/*
 * Reports changes in a folder, or in a folder tree, from one inotify descriptor. prepare() creates
 * the descriptor and the table from watch descriptor to path without needing a FileWatch; start()
 * takes both over and attaches a notifier. From then on _onReadable() empties the kernel's queue
 * into a list, dropping stale watches from the table as it goes, and only afterwards adds watches
 * for new folders and emits signals. Slots may stop or delete the object, so the emitting loops
 * check for that before they touch members again.
 */
#include "platform/file_watch.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/inotify.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW make adding a watch fail for a plain file or a symbolic link, even
// if one replaced the folder after it was looked at. IN_EXCL_UNLINK silences files that are
// deleted but still open somewhere.
constexpr uint32_t _folderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM
                                 | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF
                                 | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// One read of the inotify queue; the loop reads until the queue is empty.
constexpr size_t _readBufferSize = 64 * 1024;

QString _join(const QString &folder, const QString &name)
{
    // Only the root folder "/" ends with a slash after cleaning: "/" and "etc" give "/etc", not
    // "//etc", which would not match other paths in the table.
    return folder.endsWith(u'/') ? QString(folder + name) : QString(folder + u'/' + name);
}

// One inotify instance and its folder watches, up to a cap; no Qt object, so any thread may
// fill it.
struct WatchedFolders
{
    int fd = -1;
    qsizetype maxFolders = 0;
    QHash<int, QString> *folders = nullptr; // watch descriptor -> folder path

    [[nodiscard]] bool full() const { return folders->size() >= maxFolders; }

    bool add(const QString &folder) const
    {
        if (full()) {
            return false;
        }
        const QByteArray native = QFile::encodeName(folder);
        const int wd = inotify_add_watch(fd, native.constData(), _folderMask);
        if (wd < 0) {
            return false;
        }
        // inotify returns the same descriptor for a folder this instance already watches, so
        // adding it again replaces its path and does not count twice against the cap.
        folders->insert(wd, folder);
        return true;
    }

    // Watches every folder below `folder` (not `folder` itself) that `ignore` lets through,
    // until the cap; with `announced`, every entry met is listed there too.
    void addTree(const QString &folder,
                 const FileWatch::IgnorePredicate &ignore,
                 QStringList *announced) const
    {
        // Folders still to be listed. One gets here only after its watch is set, so an entry
        // created during the listing shows up in the listing, as an event, or in both.
        QStringList pending{folder};
        while (!pending.isEmpty() && !full()) {
            const QString current = pending.takeLast();
            QDir dir(current);
            dir.setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            const QStringList names = dir.entryList();
            for (const QString &name : names) {
                const QString path = _join(current, name);
                const QFileInfo info(path);
                // Comes before the tests below, so files, links and ignored folders are announced
                // as well.
                if (announced) {
                    announced->append(path);
                }
                // isDir() follows links, hence the separate link test. The predicate is asked last
                // and so sees real folders only.
                if (!info.isDir() || info.isSymLink() || (ignore && ignore(path))) {
                    continue;
                }
                if (add(path)) {
                    pending.append(path);
                } else if (full() && !announced) {
                    // At the cap a silent walk has nothing left to do. An announcing one still
                    // finishes the names of the current folder, and then the outer loop ends.
                    return;
                }
            }
        }
    }
};

} // namespace

FileWatch::FileWatch(QObject *parent)
    : QObject(parent)
{}

struct FileWatch::Prepared
{
    Prepared() = default;
    ~Prepared()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Prepared(const Prepared &) = delete;
    Prepared &operator=(const Prepared &) = delete;

    int fd = -1;
    int rootWatch = -1;
    bool recursive = false;
    qsizetype maxFolders = 0;
    QString root;
    IgnorePredicate ignore;
    QHash<int, QString> folders;
};

FileWatch::~FileWatch()
{
    stop();
}

std::shared_ptr<FileWatch::Prepared> FileWatch::prepare(const QString &root,
                                                        bool recursive,
                                                        IgnorePredicate ignore,
                                                        qsizetype maxFolders)
{
    auto prepared = std::make_shared<Prepared>();
    prepared->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (prepared->fd < 0) {
        return nullptr;
    }
    prepared->root = QDir::cleanPath(root);
    prepared->recursive = recursive;
    // The root takes one watch itself, so a cap of 0 or less would refuse even that.
    prepared->maxFolders = std::max<qsizetype>(maxFolders, 1);
    prepared->ignore = std::move(ignore);
    const WatchedFolders watched{prepared->fd, prepared->maxFolders, &prepared->folders};
    if (!watched.add(prepared->root)) {
        // Dropping the last reference closes the descriptor through the destructor of Prepared.
        return nullptr;
    }
    // The table holds just the root at this point, so the lookup by path finds its descriptor.
    prepared->rootWatch = prepared->folders.key(prepared->root, -1);
    if (recursive) {
        watched.addTree(prepared->root, prepared->ignore, nullptr);
    }
    return prepared;
}

bool FileWatch::start(const QString &root,
                      bool recursive,
                      IgnorePredicate ignore,
                      qsizetype maxFolders)
{
    // Lets the old watches go before prepare() takes new ones, so the two sets do not count
    // against the user's inotify limit together.
    stop();
    return start(prepare(root, recursive, std::move(ignore), maxFolders));
}

bool FileWatch::start(std::shared_ptr<Prepared> prepared)
{
    stop();
    if (!prepared || prepared->fd < 0) {
        return false;
    }
    // The -1 left behind keeps the destructor of Prepared from closing a descriptor that now
    // belongs to this object.
    _fd = std::exchange(prepared->fd, -1);
    _rootWatch = prepared->rootWatch;
    _recursive = prepared->recursive;
    _maxFolders = prepared->maxFolders;
    _root = std::move(prepared->root);
    _ignore = std::move(prepared->ignore);
    _folders = std::move(prepared->folders);
    // Comes after the other members are in place. Events queued since prepare() are still waiting
    // in the descriptor and arrive with the first activation.
    _notifier = std::make_unique<QSocketNotifier>(_fd, QSocketNotifier::Read);
    connect(_notifier.get(), &QSocketNotifier::activated, this, &FileWatch::_onReadable);
    return true;
}

void FileWatch::stop()
{
    // Goes before the descriptor is closed, so that the event loop does not poll a closed or
    // reused number.
    _notifier.reset();
    if (_fd >= 0) {
        ::close(_fd);
    }
    _fd = -1;
    _rootWatch = -1;
    _folders.clear();
    _root.clear();
    _ignore = {};
    _recursive = false;
    _maxFolders = defaultMaxFolders;
}

// Watches every folder below `folder` (not `folder` itself) and reports every entry met: a
// folder that was just created may have been filled before its watch existed.
void FileWatch::_addTree(const QString &folder, bool announceEntries)
{
    // Paths are collected during the walk and emitted after it, so a slot cannot change the table
    // while the walk uses it.
    QStringList announced;
    const WatchedFolders watched{_fd, _maxFolders, &_folders};
    watched.addTree(folder, _ignore, announceEntries ? &announced : nullptr);
    const int fd = _fd;
    QPointer<FileWatch> self(this);
    for (const QString &path : std::as_const(announced)) {
        Q_EMIT pathChanged(path);
        // stop() sets _fd to -1, which ends the loop. The pointer is tested first because a
        // deleted object has no _fd to read.
        if (!self || _fd != fd) {
            return;
        }
    }
}

void FileWatch::_onReadable()
{
    struct Event
    {
        QString path;
        bool lost = false;
        bool newFolder = false;
    };
    QList<Event> events;
    alignas(inotify_event) char buffer[_readBufferSize];
    for (;;) {
        const ssize_t length = ::read(_fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        if (length <= 0) {
            // A failing descriptor would wake the loop forever.
            _notifier->setEnabled(false);
            events.append({QString(), true, false});
            break;
        }
        for (ssize_t offset = 0; offset < length;) {
            inotify_event header;
            // Each event is a 16-byte header followed by header.len bytes of name, padded with
            // zeros. For "a.txt" the length is 16, so the next event starts 32 bytes further on;
            // without a name it starts after 16.
            std::memcpy(&header, buffer + offset, sizeof header);
            const char *name = buffer + offset + sizeof(inotify_event);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + header.len);

            // Must come before the table lookup: an overflow carries the descriptor -1, which the
            // lookup would discard as unknown.
            if (header.mask & IN_Q_OVERFLOW) {
                events.append({QString(), true, false});
                continue;
            }
            const auto folder = _folders.constFind(header.wd);
            // Events may still be queued for a watch that was removed further below; they have no
            // valid path any more.
            if (folder == _folders.cend()) {
                continue;
            }
            // The kernel has dropped this watch, for example because the folder was deleted.
            // Erasing the entry also frees a place under the cap.
            if (header.mask & IN_IGNORED) {
                const bool wasRoot = header.wd == _rootWatch;
                _folders.erase(folder);
                if (wasRoot) {
                    _rootWatch = -1;
                    events.append({QString(), true, false});
                }
                continue;
            }
            // Without a name the event concerns the watched folder itself.
            const QString entry = header.len > 0 ? QFile::decodeName(name) : QString();
            const QString path = entry.isEmpty() ? *folder : _join(*folder, entry);
            const bool isFolder = (header.mask & IN_ISDIR) != 0;
            if (_recursive && isFolder && (header.mask & IN_MOVED_FROM)) {
                // The folder left this place; its watches would report under a stale path.
                for (auto it = _folders.begin(); it != _folders.end();) {
                    // The added slash spares siblings: moving "/r/a" drops "/r/a" and "/r/a/b" but
                    // keeps "/r/ab". If the folder moved to another place in the tree, its
                    // IN_MOVED_TO event gets it watched afresh.
                    if (it.value() == path || it.value().startsWith(path + u'/')) {
                        inotify_rm_watch(_fd, it.key());
                        it = _folders.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
            const bool newFolder = _recursive && isFolder
                                   && (header.mask & (IN_CREATE | IN_MOVED_TO));
            events.append({path, false, newFolder});
        }
    }

    const int fd = _fd;
    QPointer<FileWatch> self(this);
    for (const Event &event : std::as_const(events)) {
        if (event.lost) {
            Q_EMIT interrupted();
        } else {
            // An ignored folder, or one that gets no watch, is still reported itself, but not its
            // contents. Otherwise the entries found inside are reported before the folder.
            if (event.newFolder && !(_ignore && _ignore(event.path))
                && WatchedFolders{_fd, _maxFolders, &_folders}.add(event.path)) {
                _addTree(event.path, true);
                if (!self || _fd != fd) {
                    return;
                }
            }
            Q_EMIT pathChanged(event.path);
        }
        if (!self || _fd != fd) {
            return;
        }
    }
}

} // namespace hv
