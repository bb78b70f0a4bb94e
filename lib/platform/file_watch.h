#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace hv {

// Watches a folder through inotify: its direct entries, or in recursive mode every folder below
// it that the ignore predicate lets through, including folders created later. Unlike
// QFileSystemWatcher it reports edits of files inside a watched folder. Symbolic links are
// never followed.
class FileWatch final : public QObject
{
    Q_OBJECT

public:
    // Given an absolute folder path; true keeps that folder and everything below it unwatched.
    using IgnorePredicate = std::function<bool(const QString &absPath)>;

    // An inotify instance set up for a root and not yet watched by anyone: what start() needs.
    // Made by prepare() on any thread; closes its instance when dropped untaken.
    struct Prepared;

    // Watches per folder watch by default: one inotify watch each, counted against the user's
    // limit that every program shares.
    static constexpr qsizetype defaultMaxFolders = 4000;

    explicit FileWatch(QObject *parent = nullptr);
    ~FileWatch() override;
    FileWatch(const FileWatch &) = delete;
    FileWatch &operator=(const FileWatch &) = delete;

    // Stops a running watch, then watches `root`. False (and not running) when inotify cannot
    // be set up or the root cannot be watched. At most `maxFolders` folders are watched, the
    // root included, also as folders are created later; the walk stops once it has that many.
    bool start(const QString &root,
               bool recursive,
               IgnorePredicate ignore = {},
               qsizetype maxFolders = defaultMaxFolders);
    // The setting up of start() on its own: the walk and the watches of a large tree take long,
    // so this touches no watch object and may run on a worker thread (`ignore` is called there).
    // Null when inotify cannot be set up or the root cannot be watched.
    [[nodiscard]] static std::shared_ptr<Prepared> prepare(const QString &root,
                                                           bool recursive,
                                                           IgnorePredicate ignore = {},
                                                           qsizetype maxFolders = defaultMaxFolders);
    // Stops a running watch, then takes over a prepared instance (on this object's thread).
    // False (and not running) for a null one.
    bool start(std::shared_ptr<Prepared> prepared);
    void stop();
    [[nodiscard]] bool isRunning() const { return _fd >= 0; }
    [[nodiscard]] bool isRecursive() const { return _recursive; }
    [[nodiscard]] const QString &root() const { return _root; }
    // The folders watched now, the root included.
    [[nodiscard]] qsizetype folderCount() const { return _folders.size(); }

Q_SIGNALS:
    // Something at `path` (an entry of a watched folder, or the folder itself) was created,
    // changed, moved or deleted.
    void pathChanged(const QString &path);
    // Events were lost (queue overflow, read failure) or the root itself went away; the watch
    // keeps whatever folders it still has.
    void interrupted();

private:
    void _addTree(const QString &folder, bool announceEntries);
    void _onReadable();

    int _fd = -1;
    int _rootWatch = -1;
    bool _recursive = false;
    qsizetype _maxFolders = defaultMaxFolders;
    QString _root;
    IgnorePredicate _ignore;
    QHash<int, QString> _folders; // watch descriptor -> folder path
    std::unique_ptr<QSocketNotifier> _notifier;
};

} // namespace hv
