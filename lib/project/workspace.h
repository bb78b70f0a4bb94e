#pragma once

#include "project/batch_journal.h"
#include "project/file_mutation.h"
#include "project/project_scanner.h"
#include "project/write_scope.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace hv {

class AppSettings;
class FileWatch;
class PathMemo;
class RootedFolder;

// One row of the projects pane; built afresh by Workspace::rebuildProjects.
struct ProjectItem
{
    QString path; // absolute project folder
    QString name; // last segment of the path
    bool selected = false;
    bool expanded = false;

    friend bool operator==(const ProjectItem &, const ProjectItem &) = default;
};

// The open project: the root folder, the recent folders, the file index and tree, the watch that
// rescans on disk changes, and the only gate through which project files are read and written.
// Every `rel` below is a root-relative path with "/" separators.
class Workspace final : public QObject
{
    Q_OBJECT

public:
    using ScanFunction = std::function<ScanSnapshot(const QString &root)>;

    struct Options
    {
        // Quiet time after the last disk event before the project is rescanned.
        std::chrono::milliseconds refreshDelay{450};
        // The walk; ProjectScanner::scan when empty. It may run on a worker thread.
        ScanFunction scan;
        // Where a batch is journaled while it is written (BatchJournal::defaultFolder() when
        // empty).
        QString journalFolder = {};
        // Called once a batch's journal is written (0) and after each of its mutations has been
        // written (1, 2, …), before the journal goes.
        std::function<void(qsizetype written)> batchStep = {};
    };

    static constexpr qsizetype maxRecents = 8;
    // A root with more direct entries than this is scanned on a worker thread.
    static constexpr qsizetype inlineScanEntries = 40;
    // Projects with fewer indexed files and folders than this, together, are watched
    // recursively; a recursive watch never holds more folders than this.
    static constexpr qsizetype recursiveWatchFiles = 800;
    // readText gives nothing for larger files, and apply refuses to replace a larger file
    // because it could not keep it for undo.
    static constexpr qint64 maxFileBytes = 64LL * 1024 * 1024;

    // Takes the recents and the last project from `settings`, or opens HALVETOR_PROJECT. Neither
    // scans nor watches: the caller indexes.
    explicit Workspace(AppSettings &settings, QObject *parent = nullptr);
    Workspace(AppSettings &settings, Options options, QObject *parent = nullptr);
    ~Workspace() override;
    Workspace(const Workspace &) = delete;
    Workspace &operator=(const Workspace &) = delete;

    [[nodiscard]] const std::optional<QString> &root() const { return _root; }
    [[nodiscard]] const std::vector<FileNode> &tree() const { return _tree; }
    [[nodiscard]] const QList<IndexedFile> &files() const { return _files; }
    [[nodiscard]] const std::optional<QString> &selectedPath() const { return _selectedPath; }
    // Written by the document operations; does not notify.
    void setSelectedPath(std::optional<QString> relPath) { _selectedPath = std::move(relPath); }
    // The error text of the last apply or undo.
    [[nodiscard]] const std::optional<QString> &lastError() const { return _lastError; }
    // The last batch applied with success: what undoLast reverts.
    [[nodiscard]] const QList<FileMutation> &lastApplied() const { return _lastApplied; }
    [[nodiscard]] const std::optional<QString> &selectedProject() const { return _selectedProject; }
    [[nodiscard]] const std::optional<QString> &expandedProject() const { return _expandedProject; }
    [[nodiscard]] bool indexing() const { return _indexing; }
    // Oldest first, at most maxRecents.
    [[nodiscard]] const QStringList &recents() const { return _recents; }
    [[nodiscard]] const QList<ProjectItem> &projects() const { return _projects; }
    [[nodiscard]] const QSet<QString> &expandedFolders() const { return _expandedFolders; }
    [[nodiscard]] const std::optional<QString> &watchedPath() const { return _watchedPath; }
    [[nodiscard]] bool isWatching() const;
    [[nodiscard]] int indexGeneration() const { return _indexGeneration; }

    // The last segment of the root, or "проект не выбран".
    [[nodiscard]] QString name() const;
    [[nodiscard]] bool hasProjects() const { return !_projects.isEmpty(); }
    [[nodiscard]] bool hasLastApplied() const { return !_lastApplied.isEmpty(); }

    // Opens `path` as the project and saves it as the last project; does not scan. Every root
    // that opens (also the last project at construction, and a switch by selectProject) first
    // has a batch that a kill or a crash cut off put back as the project was before it.
    void open(const QString &path);
    // What the last open said of a cut-off batch it found, once; nothing when it found none.
    [[nodiscard]] std::optional<QString> takeRestoreNotice();
    // Selects the project row and switches the root when it differs; gives whether it switched.
    bool selectProject(const QString &path);
    // Appends to the recents unless present (dropping the oldest beyond maxRecents); no save.
    void remember(const QString &path);
    void toggleExpand(const QString &path);
    void toggleFolder(const QString &relPath);
    void rebuildProjects();
    // Drops vanished recents and closes a vanished root; saves when that changed anything.
    // Does not notify.
    void pruneMissing();
    // pruneMissing, then index (or only notify without a root).
    QCoro::Task<void> refresh();
    // Rescans the root and installs the result unless a newer scan or another root superseded it.
    QCoro::Task<void> index();
    // Stops the file-system watch and a pending rescan (used on shutdown).
    void detachWatch();

    // The absolute path inside the root, or nothing when it would leave the root, also through
    // a symbolic link.
    [[nodiscard]] std::optional<QString> urlFor(const QString &rel) const;
    // The scope for changes to the open project, decided now: nothing without a project or for
    // one the project guard refuses (also when reached through a link).
    [[nodiscard]] std::optional<WriteScope> writeScope() const;
    // writeScope's urlFor: urlFor, and nothing also for a path the project guard protects.
    [[nodiscard]] std::optional<QString> writableUrlFor(const QString &rel) const;
    // While it lives, every writeScope() of the thread that took it is one scope, decided when it
    // was taken: the readers of one reply look at the disk once between them instead of once
    // each. It must live no longer than one batch; a hold inside another adds nothing.
    class ScopeHold final
    {
    public:
        ~ScopeHold();
        ScopeHold(const ScopeHold &) = delete;
        ScopeHold &operator=(const ScopeHold &) = delete;

    private:
        friend class Workspace;
        explicit ScopeHold(const Workspace *holder)
            : _holder(holder)
        {}
        const Workspace *_holder; // nothing for a hold inside another
    };
    [[nodiscard]] ScopeHold holdScope() const;
    // The file's text (strict UTF-8), or nothing. Read beneath the project folder without
    // following a link, so a link swapped in after the path was checked leads nowhere.
    [[nodiscard]] std::optional<QString> readText(const QString &rel) const;
    // readText for a text that a model will see: nothing also when the file read is a secret
    // file by its real name (a link named harmlessly is judged by what it leads to) or has a
    // second name (a hard link to a secret file).
    [[nodiscard]] std::optional<QString> readTextForModel(const QString &rel) const;
    // Replaces the file with `text` as UTF-8, creating missing folders. Throws StateError for a
    // path outside the project or protected, FileSystemError when the write fails.
    void writeText(const QString &rel, const QString &text);
    [[nodiscard]] bool exists(const QString &rel) const;

    // Writes the batch in order and keeps what it wrote for one undo; before the first write the
    // batch and what it replaces are journaled outside the project (nothing is written when the
    // journal cannot be), and the journal goes once the batch has ended. A failure stops the batch
    // and lands in lastError, and the mutations written before it become the undo batch (none
    // written: the previous undo batch stays). Gives how many mutations were written, a prefix
    // of the batch. Notifies unless the batch is empty.
    qsizetype apply(const QList<FileMutation> &mutations);
    // apply within a scope the caller has taken for the batch.
    qsizetype apply(const QList<FileMutation> &mutations, const WriteScope &scope);
    // Puts back what the last applied batch replaced, as it was on disk when it was applied.
    void undoLast();

Q_SIGNALS:
    void changed();

private:
    friend class WriteScope;

    // What was at a path just before a mutation touched it.
    using DiskState = BatchJournal::Entry;

    // A path inside the project: as addressed, its real form with every link followed, and that
    // real form below the real root ("" for the root itself).
    struct Confined
    {
        QString path;
        QString real;
        QString below;
    };

    void _setRoot(std::optional<QString> path);
    void _switchTo(const QString &path);
    void _clearProjectState();
    void _saveSettings();
    // `scope`: the scope being decided, whose data folders and memo the tests use.
    [[nodiscard]] bool _allowsChanges(const WriteScope *scope = nullptr) const;
    [[nodiscard]] std::optional<QString> _realRootNow() const;
    // `memo`: what the batch this test belongs to has read from the disk already.
    [[nodiscard]] std::optional<Confined> _confine(const QString &rel,
                                                   PathMemo *memo = nullptr) const;
    // _confine for a change: not the root, nothing protected, no control characters.
    // `dataFolders`: ProjectGuard::dataFolders() when a batch has read them already.
    [[nodiscard]] std::optional<Confined> _writeTarget(const QString &rel,
                                                       const QStringList *dataFolders = nullptr,
                                                       PathMemo *memo = nullptr) const;
    [[nodiscard]] RootedFolder _openRealRoot() const;
    [[nodiscard]] std::optional<QString> _readText(const QString &rel,
                                                   bool forModel,
                                                   PathMemo *memo = nullptr) const;
    [[nodiscard]] DiskState _capture(const RootedFolder &folder,
                                     const QString &rel,
                                     const QString &below) const;
    void _writeMutation(const RootedFolder &folder,
                        const FileMutation &mutation,
                        const QString &below) const;
    void _restore(const RootedFolder &folder, const DiskState &state) const;
    // The journal of the open project, or nothing where no journal can be kept.
    [[nodiscard]] std::optional<BatchJournal> _journal() const;
    // The folders above `below` that are not there yet, outermost first.
    [[nodiscard]] QStringList _missingFolders(const RootedFolder &folder,
                                              const QString &below) const;
    // A cut-off batch of the root that just opened goes back; what happened lands in the
    // restore notice.
    void _restoreCutBatch();
    // Sets the watch up on a worker thread; a setup overtaken by a detach or another attach is
    // dropped.
    QCoro::Task<void> _attachWatch(bool recursive);
    void _detachWatch();
    void _scheduleRefresh();
    void _onDiskEvent(const QString &path);
    [[nodiscard]] bool _isWatchNoise(const QString &path) const;

    AppSettings &_settings;
    Options _options;
    std::optional<QString> _root;
    std::optional<QString> _realRoot; // canonical form of _root, resolved when it opened
    std::vector<FileNode> _tree;
    QList<IndexedFile> _files;
    std::optional<QString> _selectedPath;
    std::optional<QString> _lastError;
    QList<FileMutation> _lastApplied;
    std::vector<DiskState> _undoStates; // one per mutation of _lastApplied, in apply order
    std::optional<QString> _restoreNotice;
    std::optional<QString> _selectedProject;
    std::optional<QString> _expandedProject;
    bool _indexing = false;
    QStringList _recents;
    QList<ProjectItem> _projects;
    QSet<QString> _expandedFolders;
    std::unique_ptr<FileWatch> _watch;
    QTimer _refreshTimer;
    std::optional<QString> _watchedPath;
    bool _watchPending = false; // a setup for _watchedPath runs on a worker thread
    int _watchGeneration = 0;
    int _indexGeneration = 0;
    // The scope a ScopeHold keeps, for the root and the thread it was taken for.
    struct HeldScope
    {
        std::optional<WriteScope> scope;
        std::optional<QString> root;
        Qt::HANDLE thread = nullptr;
    };
    mutable std::optional<HeldScope> _held;
};

} // namespace hv
