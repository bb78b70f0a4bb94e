/*
 * Holds one open project and keeps its file index in step with the disk. Opening or selecting a
 * project only sets state and saves settings; the caller must then run index, which scans the
 * root, installs files and tree, and attaches a watch. Watch events start a timer whose end leads
 * through refresh back to index. Both index and the watch setup suspend, so they resume with a
 * QPointer test and compare a generation counter before they install a result.
 */
#include "project/workspace.h"

#include "base/app_settings.h"
#include "core/detached.h"
#include "core/errors.h"
#include "core/paths.h"
#include "platform/file_watch.h"
#include "project/project_guard.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {

namespace {

bool _isFolder(const QString &path)
{
    // isDir follows symbolic links, so a link to a folder passes as a folder.
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// The files and folders of a tree, counted up to `limit`.
qsizetype _countNodes(const std::vector<FileNode> &nodes, qsizetype limit)
{
    qsizetype count = 0;
    for (const FileNode &node : nodes) {
        if (count >= limit) {
            break;
        }
        // The node takes one from the budget and its subtree gets the rest: with limit 3, a first
        // folder holding five files gives 1 + 2 = 3 and the loop ends. A result equal to the limit
        // therefore means "that many or more".
        count += 1 + _countNodes(node.children, limit - count - 1);
    }
    return std::min(count, limit);
}

QString _lastSegment(const QString &path)
{
    // cleanPath drops a trailing separator first, so "/home/p/" is named "p".
    return lastSegment(QDir::cleanPath(path));
}

// A folder named relative to where the user started the program, made absolute once.
QString _absolute(const QString &path)
{
    // An absolute path comes back as given, not cleaned, so roots and recents are compared through
    // samePath rather than as strings.
    return QDir::isAbsolutePath(path) ? path
                                      : QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

} // namespace

Workspace::Workspace(AppSettings &settings, QObject *parent)
    : Workspace(settings, Options{}, parent)
{}

Workspace::Workspace(AppSettings &settings, Options options, QObject *parent)
    : QObject(parent)
    , _settings(settings)
    , _options(std::move(options))
{
    _refreshTimer.setSingleShot(true);
    connect(&_refreshTimer, &QTimer::timeout, this, [this] {
        runDetached(refresh(), u"Project refresh failed:"_s);
    });

    for (const QString &path : std::as_const(_settings.recents)) {
        if (_recents.size() >= maxRecents) {
            break;
        }
        // Missing folders are skipped without counting towards the cap.
        if (_isFolder(path)) {
            _recents.append(path);
        }
    }
    const QString fromEnvironment = qEnvironmentVariable("HALVETOR_PROJECT");
    // The variable wins over the saved project, and open saves it, so it also becomes the last
    // project for later starts. open has built the rows by then, hence the early return.
    if (_isFolder(fromEnvironment)) {
        open(_absolute(fromEnvironment));
        return;
    }
    if (_settings.projectRoot && _isFolder(*_settings.projectRoot)) {
        // No _switchTo here: there is no earlier project state to clear, and the settings already
        // name this root. The root must be set before _restoreCutBatch, which finds the journal
        // through it.
        _setRoot(*_settings.projectRoot);
        _restoreCutBatch();
        _selectedProject = _root;
        _expandedProject = _root;
    }
    pruneMissing();
    rebuildProjects();
}

Workspace::~Workspace() = default;

bool Workspace::isWatching() const
{
    return _watch && _watch->isRunning();
}

QString Workspace::name() const
{
    return _root ? _lastSegment(*_root) : u"проект не выбран"_s;
}

void Workspace::_clearProjectState()
{
    _selectedPath.reset();
    _lastApplied.clear();
    // The undo states hold paths relative to the old root; kept across a switch, they would be
    // written into the new project.
    _undoStates.clear();
    _lastError.reset();
    _tree.clear();
    _files.clear();
    _expandedFolders.clear();
}

void Workspace::_setRoot(std::optional<QString> path)
{
    _root = std::move(path);
    _realRoot.reset();
    if (_root) {
        // canonicalFilePath gives an empty string for a path that does not exist; _realRoot then
        // stays unset instead of holding an empty root.
        const QString real = QFileInfo(*_root).canonicalFilePath();
        if (!real.isEmpty()) {
            _realRoot = real;
        }
    }
}

void Workspace::_switchTo(const QString &path)
{
    // The cut-off batch goes back before any scan of this root, so the index sees the restored
    // files. The old watch stays until the next index, where _attachWatch finds that _watchedPath
    // differs and replaces it. Settings change in memory only; the callers save them.
    _setRoot(path);
    _clearProjectState();
    _restoreCutBatch();
    _settings.projectRoot = path;
    remember(path);
}

void Workspace::_saveSettings()
{
    runDetached(_settings.save(), u"Settings not saved:"_s);
}

void Workspace::open(const QString &folder)
{
    const QString path = _absolute(folder);
    _switchTo(path);
    _selectedProject = path;
    _expandedProject = path;
    rebuildProjects();
    _saveSettings();
    Q_EMIT changed();
}

bool Workspace::selectProject(const QString &path)
{
    // Selecting the project that is already open keeps its index, undo batch and expanded folders.
    // A true result tells the caller that a scan is due.
    const bool switched = !_root || !samePath(*_root, path);
    if (switched) {
        _switchTo(path);
        _saveSettings();
    }
    _selectedProject = path;
    _expandedProject = path;
    rebuildProjects();
    Q_EMIT changed();
    return switched;
}

void Workspace::remember(const QString &path)
{
    const bool known = std::any_of(_recents.cbegin(),
                                   _recents.cend(),
                                   [&path](const QString &recent) {
                                       return samePath(recent, path);
                                   });
    // A known folder keeps its place, so the order is that of being added, not of last use.
    if (!known) {
        _recents.append(path);
    }
    while (_recents.size() > maxRecents) {
        _recents.removeFirst();
    }
    _settings.recents = _recents;
}

void Workspace::toggleExpand(const QString &path)
{
    if (_expandedProject && samePath(*_expandedProject, path)) {
        _expandedProject.reset();
    } else {
        _expandedProject = path;
    }
    rebuildProjects();
    Q_EMIT changed();
}

void Workspace::toggleFolder(const QString &relPath)
{
    // remove tells whether the path was there, so a failed removal means the folder was collapsed.
    if (!_expandedFolders.remove(relPath)) {
        _expandedFolders.insert(relPath);
    }
    Q_EMIT changed();
}

void Workspace::rebuildProjects()
{
    // The root is added because the constructor opens the saved project without remembering it.
    // When it is among the recents too, `used` drops the second row, also for spellings such as
    // "/a" and "/a/".
    QStringList candidates = _recents;
    if (_root) {
        candidates.append(*_root);
    }
    QList<ProjectItem> rows;
    QSet<QString> used;
    for (const QString &path : std::as_const(candidates)) {
        const QString normalized = QDir::cleanPath(path);
        if (!_isFolder(path) || used.contains(normalized)) {
            continue;
        }
        used.insert(normalized);
        const bool selected = _selectedProject && samePath(*_selectedProject, path);
        // Only the open project can show as expanded, since _tree holds no other project's files.
        const bool expanded = _root && samePath(*_root, path) && _expandedProject
                              && samePath(*_expandedProject, path);
        rows.append({path, _lastSegment(path), selected, expanded});
    }
    _projects = std::move(rows);
}

void Workspace::pruneMissing()
{
    const qsizetype recentsBefore = _recents.size();
    _recents.removeIf([](const QString &path) { return !_isFolder(path); });

    bool closed = false;
    if (_root && !_isFolder(*_root)) {
        // This also stops a waiting refresh and raises _watchGeneration, so a watch setup still
        // running for the vanished root is dropped when it ends.
        _detachWatch();
        const QString gone = *_root;
        _recents.removeIf([&gone](const QString &path) { return samePath(path, gone); });
        _setRoot(std::nullopt);
        _clearProjectState();
        _selectedProject.reset();
        _expandedProject.reset();
        _settings.projectRoot.reset();
        closed = true;
    }
    rebuildProjects();
    // Pruning only removes entries, so comparing sizes is enough to notice a change.
    if (closed || _recents.size() != recentsBefore) {
        _settings.recents = _recents;
        _settings.projectRoot = _root;
        _saveSettings();
    }
}

QCoro::Task<void> Workspace::refresh()
{
    // Closes a vanished root before index would scan it.
    pruneMissing();
    if (!_root) {
        Q_EMIT changed();
        co_return;
    }
    co_await index();
}

QCoro::Task<void> Workspace::index()
{
    if (!_root) {
        co_return;
    }
    const QString root = *_root;
    // The newest call owns the result. An older one that resumes later sees a different number and
    // leaves _indexing set for the newer one to clear.
    const int generation = ++_indexGeneration;
    const qsizetype entries = QDir(root)
                                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                             | QDir::NoDotAndDotDot)
                                  .size();
    _indexing = true;
    Q_EMIT changed();

    QPointer<Workspace> self(this);
    // Lets the interface show the scan before it starts.
    co_await QCoro::sleepFor(0ms);
    if (!self) {
        co_return;
    }
    // The function and the root are copied into locals, so the worker never reads the workspace,
    // which may change or be destroyed meanwhile.
    const ScanFunction scan = _options.scan ? _options.scan : ScanFunction(&ProjectScanner::scan);
    ScanSnapshot snapshot;
    // Only direct entries count, hidden ones included: 40 are still scanned on this thread, 41 go
    // to a worker.
    if (entries > inlineScanEntries) {
        // Built outside the co_await expression: GCC 12 destroys temporaries of that
        // expression twice.
        QFuture<ScanSnapshot> future = QtConcurrent::run([scan, root] { return scan(root); });
        snapshot = co_await future;
        if (!self) {
            co_return;
        }
    } else {
        snapshot = scan(root);
    }

    if (_indexGeneration != generation) {
        co_return; // a newer scan finishes the work
    }
    _indexing = false;
    // The root can be switched or closed without a new index call, so the generation still matches
    // here. The result is dropped, but listeners must hear that indexing ended.
    if (!_root || !samePath(*_root, root)) {
        Q_EMIT changed();
        co_return;
    }
    _files = std::move(snapshot.files);
    _tree = std::move(snapshot.tree);
    rebuildProjects();
    // Every folder takes a watch of its own, so folders count as files do.
    co_await _attachWatch(_countNodes(_tree, recursiveWatchFiles) < recursiveWatchFiles);
    if (!self) {
        co_return;
    }
    Q_EMIT changed();
}

void Workspace::detachWatch()
{
    _detachWatch();
}

QCoro::Task<void> Workspace::_attachWatch(bool recursive)
{
    if (!_root) {
        _detachWatch();
        co_return;
    }
    // A rescan of the same root keeps its watch, or the setup under way, and with it the recursive
    // choice made then. A watch that stopped running fails this test and is replaced.
    if ((isWatching() || _watchPending) && _watchedPath && samePath(*_watchedPath, *_root)) {
        co_return;
    }
    _detachWatch();
    // Cleaned so that no trailing separator upsets the cut below: for root "/home/p", 7 characters
    // long, mid(8) turns "/home/p/src/x" into "src/x".
    const QString root = QDir::cleanPath(*_root);
    _watchedPath = *_root;
    // Set before the wait, so another index during the setup does not start a second one.
    _watchPending = true;
    const int generation = ++_watchGeneration;
    const auto ignored = [root](const QString &folder) {
        return ProjectScanner::hasIgnoredSegment(folder.mid(root.size() + 1));
    };
    QPointer<Workspace> self(this);
    // Built outside the co_await expression: GCC 12 destroys temporaries of that expression
    // twice.
    QFuture<std::shared_ptr<FileWatch::Prepared>> future = QtConcurrent::run(
        [root, recursive, ignored] {
            return FileWatch::prepare(root, recursive, ignored, recursiveWatchFiles);
        });
    std::shared_ptr<FileWatch::Prepared> prepared = co_await future;
    if (!self || _watchGeneration != generation) {
        co_return; // detached or attached anew meanwhile; the instance closes with `prepared`
    }
    _watchPending = false;
    auto watch = std::make_unique<FileWatch>();
    connect(watch.get(), &FileWatch::pathChanged, this, &Workspace::_onDiskEvent);
    connect(watch.get(), &FileWatch::interrupted, this, &Workspace::_scheduleRefresh);
    // If the start fails, _watch stays empty and isWatching false, so the next index tries again.
    if (watch->start(std::move(prepared))) {
        _watch = std::move(watch);
    }
}

void Workspace::_detachWatch()
{
    _refreshTimer.stop();
    _watch.reset();
    _watchedPath.reset();
    _watchPending = false;
    ++_watchGeneration;
}

void Workspace::_scheduleRefresh()
{
    // Starting a running timer restarts it, so a burst of events ends in one refresh.
    _refreshTimer.start(_options.refreshDelay);
}

void Workspace::_onDiskEvent(const QString &path)
{
    if (!_isWatchNoise(path)) {
        _scheduleRefresh();
    }
}

bool Workspace::_isWatchNoise(const QString &path) const
{
    // The macOS Finder writes this file by itself, so it says nothing about the project's content.
    if (_lastSegment(path) == u".DS_Store"_s) {
        return true;
    }
    if (!_root) {
        return false;
    }
    QString relative = QDir(*_root).relativeFilePath(path);
    relative.replace(u'\\', u'/');
    // The root itself gives ".", and a path on another Windows drive comes back unchanged. Neither
    // can be judged by its segments, so both lead to a rescan.
    if (relative.isEmpty() || relative == u"."_s || relative == path) {
        return false;
    }
    return ProjectScanner::hasIgnoredSegment(relative);
}

} // namespace hv
