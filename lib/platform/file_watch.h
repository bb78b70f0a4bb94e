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

    explicit FileWatch(QObject *parent = nullptr);
    ~FileWatch() override;
    FileWatch(const FileWatch &) = delete;
    FileWatch &operator=(const FileWatch &) = delete;

    // Stops a running watch, then watches `root`. False (and not running) when inotify cannot
    // be set up or the root cannot be watched.
    bool start(const QString &root, bool recursive, IgnorePredicate ignore = {});
    void stop();
    [[nodiscard]] bool isRunning() const { return _fd >= 0; }
    [[nodiscard]] bool isRecursive() const { return _recursive; }
    [[nodiscard]] const QString &root() const { return _root; }

Q_SIGNALS:
    // Something at `path` (an entry of a watched folder, or the folder itself) was created,
    // changed, moved or deleted.
    void pathChanged(const QString &path);
    // Events were lost (queue overflow, read failure) or the root itself went away; the watch
    // keeps whatever folders it still has.
    void interrupted();

private:
    void _addTree(const QString &folder, bool announceEntries);
    bool _addFolder(const QString &folder);
    void _onReadable();

    int _fd = -1;
    int _rootWatch = -1;
    bool _recursive = false;
    QString _root;
    IgnorePredicate _ignore;
    QHash<int, QString> _folders; // watch descriptor -> folder path
    std::unique_ptr<QSocketNotifier> _notifier;
};

} // namespace hv
