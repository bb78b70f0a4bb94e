/*
 * Holds the texts open in the editor and carries them between memory and disk. A path has one
 * document, however many split groups show it, and the document goes when the last group lets go
 * of the path. Edits enter through updateDocumentText(), which starts a timer for that file; the
 * timeout, a closed tab and an HTML preview all end in saveFile(). Generated drafts are marked as
 * previews, which the saves pass over until the mark is taken off. Documents, split groups and the
 * active path must agree, so the methods change them together before they store the session and
 * notify.
 */
#include "core/errors.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/browser_launch.h"
#include "project/workspace.h"
#include "state/store.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

// Deleter of the autosave timers: erasing the map entry is enough to end a timer. It is stopped
// first, so no timeout can follow while the deletion waits for the event loop.
void Store::LaterDelete::operator()(QTimer *timer) const
{
    // A timer may be released from its own timeout: it goes once that emission is over.
    timer->stop();
    timer->deleteLater();
}

// The pointer leads into _documents and may go stale with the next append or removal, so look the
// path up again after a call that can change the list.
OpenDocument *Store::_doc(const QString &path)
{
    const auto it = std::find_if(_documents.begin(), _documents.end(), [&path](const auto &d) {
        return d.path == path;
    });
    return it == _documents.end() ? nullptr : &*it;
}

const OpenDocument *Store::_doc(const QString &path) const
{
    return const_cast<Store *>(this)->_doc(path);
}

SplitDocuments Store::_splitDocuments() const
{
    SplitDocuments docs;
    for (const OpenDocument &document : _documents) {
        docs.paths.append(document.path);
    }
    docs.activePath = _activePath;
    return docs;
}

// A path the index does not hold gives false, so openFile() still tries to read it as text.
bool Store::_indexedAsBinary(const QString &path) const
{
    const QList<IndexedFile> &files = _workspace.files();
    return std::any_of(files.cbegin(), files.cend(), [&path](const IndexedFile &file) {
        return file.relPath == path && !file.isText;
    });
}

// The path is copied into _activePath before it is moved into the workspace; in the other order
// the copy would be taken from a moved-from value.
void Store::_setActive(std::optional<QString> path)
{
    _activePath = path;
    _workspace.setSelectedPath(std::move(path));
}

// The tab shown in the focused group wins; without one it is the document last in the list, and
// nothing when none is open.
std::optional<QString> Store::_nextActive() const
{
    if (std::optional<QString> shown = _splits.focusedActive()) {
        return shown;
    }
    return _documents.isEmpty() ? std::nullopt : std::optional(_documents.last().path);
}

const OpenDocument *Store::activeDocument() const
{
    return _activePath ? _doc(*_activePath) : nullptr;
}

bool Store::canSave() const
{
    const OpenDocument *active = activeDocument();
    return active && active->dirty();
}

int Store::dirtyCount() const
{
    // Previews are left out, as the saves leave them out too.
    return static_cast<int>(std::count_if(_documents.cbegin(),
                                          _documents.cend(),
                                          [](const auto &d) { return d.dirty() && !d.preview; }));
}

// Returns copies in the order of the group's tabs. A tab without an open document is skipped, and
// an unknown group gives an empty list.
QList<OpenDocument> Store::tabsFor(const QString &groupId) const
{
    QList<OpenDocument> tabs;
    if (const EditorGroup *group = _splits.group(groupId)) {
        for (const QString &tab : group->tabs) {
            if (const OpenDocument *document = _doc(tab)) {
                tabs.append(*document);
            }
        }
    }
    return tabs;
}

std::optional<QString> Store::activeFor(const QString &groupId) const
{
    const EditorGroup *group = _splits.group(groupId);
    if (!group || group->tabs.isEmpty()) {
        return std::nullopt;
    }
    // The group's active path can name a tab it no longer holds. With tabs a and b and active c,
    // the answer is b.
    if (group->active && group->tabs.contains(*group->active)) {
        return group->active;
    }
    return group->tabs.last();
}

void Store::openFile(const QString &path)
{
    // The selection moves even if the file then cannot be opened. The active path, the splits and
    // the session change only once a document exists.
    _workspace.setSelectedPath(path);
    _settingsOpen = false;
    _ensureSplitLayout();
    if (!_doc(path)) {
        if (_indexedAsBinary(path)) {
            _setNotice(u"«"_s + path + u"» не текстовый — в редакторе его не открыть."_s);
            _notify();
            return;
        }
        const std::optional<QString> text = _workspace.readText(path);
        if (!text) {
            _setNotice(u"Не удалось прочитать «"_s + path + u"»."_s);
            _notify();
            return;
        }
        // Text and saved text start equal, so the new document is not dirty.
        _documents.append(OpenDocument{path, *text, *text, false});
    }
    _activePath = path;
    _splits.reveal(path);
    _center = CenterMode::editor;
    _setNotice(std::nullopt);
    persistEditorSession();
    _notify();
}

void Store::clickTreeNode(const FileNode &node)
{
    if (node.isDir) {
        _workspace.toggleFolder(node.relPath);
    } else {
        openFile(node.relPath);
    }
}

// The name is taken by value, since a coroutine may outlive the caller's string. The result is the
// path relative to the project, or nothing if no document was opened.
QCoro::Task<std::optional<QString>> Store::createBlankFile(QString name)
{
    // Without a project the call ends after the picker, even if a project was chosen; the file has
    // to be asked for again.
    if (!_workspace.root()) {
        co_await pickProject();
        co_return std::nullopt;
    }
    QString base = trimmed(name);
    while (base.endsWith(u'/') && base.size() > 1) {
        base.chop(1);
    }
    // Only the last part of a typed path is used: "src/ui/main.cpp/" loses its final slash above
    // and becomes "main.cpp" here. A lone "/" is kept, so that the check below answers it with a
    // notice.
    if (const qsizetype slash = base.lastIndexOf(u'/'); slash >= 0 && base != u"/"_s) {
        base = base.mid(slash + 1);
    }
    if (base.isEmpty() || base == u"."_s || base == u".."_s) {
        co_return std::nullopt;
    }
    if (base.contains(u'/') || base.contains(u'\\')) {
        _setNotice(u"Имя файла без папок — только само имя."_s);
        _notify();
        co_return std::nullopt;
    }

    // A selected folder takes the new file itself; for any other selection the file goes beside
    // it. With nothing selected it goes to the project root.
    QString folder;
    if (const std::optional<QString> &selected = _workspace.selectedPath();
        selected && !selected->isEmpty()) {
        const std::optional<QString> absolute = _workspace.urlFor(*selected);
        if (absolute && QFileInfo(*absolute).isDir()) {
            folder = *selected;
        } else {
            folder = parentPath(*selected);
        }
    }
    // Both spellings stand for the root. Cleared, they give "a.txt" and not "./a.txt", the form in
    // which paths are compared here.
    if (folder == u"."_s || folder == u"/"_s) {
        folder.clear();
    }
    const QString path = folder.isEmpty() ? base : folder + u'/' + base;
    if (_workspace.exists(path)) {
        _setNotice(u"«"_s + path + u"» уже есть."_s);
        _notify();
        co_return std::nullopt;
    }
    try {
        _workspace.writeText(path, QString());
    } catch (const std::exception &error) {
        _setNotice(errorText(error));
        _notify();
        co_return std::nullopt;
    }

    // Taken before the wait, to tell afterwards whether the store is still there and still on the
    // same project.
    const QPointer<Store> self(this);
    const quint64 generation = _projectGeneration;
    std::optional<QString> failure;
    try {
        co_await _workspace.index();
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Project not indexed:"_s << errorText(error);
        failure = errorText(error);
    }
    // After a project switch the relative path would be opened in the wrong project. The file
    // already written stays on disk.
    if (!self || _disposed || !_isCurrentProject(generation)) {
        co_return std::nullopt;
    }
    if (failure) {
        _setNotice(failure);
        _notify();
    }
    // Reached after a failed indexing too, since the file is already on disk. Opening can still be
    // refused, so the result below depends on whether a document is there.
    openFile(path);
    std::optional<QString> created = _doc(path) ? std::optional(path) : std::nullopt;
    co_return created;
}

void Store::closeTab(const QString &path, const QString &groupId)
{
    // Saved before anything is removed: once the document is gone, its unsaved text is gone with
    // it.
    _flushAutoSave(path);
    _splits.closeTab(groupId, path);
    // A file shown in two groups keeps its document, and its undisturbed text, when one of the
    // tabs closes.
    if (!_splits.holds(path)) {
        _documents.removeIf([&path](const OpenDocument &d) { return d.path == path; });
    }
    if (_activePath == path) {
        _setActive(_nextActive());
    }
    persistEditorSession();
    _notify();
}

// Focus can pass between two groups that show the same file. The active path then stays equal, and
// only the answer of focusTab() tells that listeners need to hear of it.
void Store::focusFile(const QString &path, const QString &groupId)
{
    const bool moved = _splits.focusTab(groupId, path);
    if (_activePath != path) {
        _setActive(path);
        _notify();
    } else if (moved) {
        _notify();
    }
}

void Store::updateDocumentText(const QString &text, const QString &path)
{
    OpenDocument *document = _doc(path);
    if (!document || document->text == text) {
        return;
    }
    // A preview takes the text but starts no autosave, so a draft does not reach the disk this
    // way.
    if (document->preview) {
        document->text = text;
        _notify();
        return;
    }
    const bool wasDirty = document->dirty();
    document->text = text;
    const bool dirty = document->dirty();
    if (dirty) {
        _scheduleAutoSave(path);
    }
    // Listeners are told when the document turns dirty or clean, not on every keystroke. If an
    // edit brings back the saved text, the running timer stays, and saveFile() then finds nothing
    // to write.
    if (dirty != wasDirty) {
        _notify();
    }
}

void Store::_cancelAutoSave(const QString &path)
{
    _autosaveTimers.erase(path);
}

// Each edit starts the delay anew. With a delay of 1000 ms, edits at 0 and 600 ms lead to one save
// at 1600 ms.
void Store::_scheduleAutoSave(const QString &path)
{
    _cancelAutoSave(path);
    AutosaveTimer timer(new QTimer);
    timer->setSingleShot(true);
    // The handler erases its own timer from the map. The deferred deletion keeps the timer, and
    // with it this lambda and its copy of the path, alive until the handler returns.
    connect(timer.get(), &QTimer::timeout, this, [this, path] {
        _cancelAutoSave(path);
        saveFile(path);
    });
    timer->start(_options.autosaveDelay);
    _autosaveTimers.emplace(path, std::move(timer));
}

// With a path, that file is saved whether or not its timer runs. Without one, the files whose
// timers are waiting are saved.
void Store::_flushAutoSave(const std::optional<QString> &path)
{
    if (path) {
        _cancelAutoSave(*path);
        saveFile(*path);
        return;
    }
    // The paths are gathered first, because saving erases entries from the map being walked.
    QStringList pending;
    for (const auto &[pendingPath, timer] : _autosaveTimers) {
        pending.append(pendingPath);
    }
    for (const QString &pendingPath : std::as_const(pending)) {
        _cancelAutoSave(pendingPath);
        saveFile(pendingPath);
    }
}

void Store::saveFile(const QString &path)
{
    _cancelAutoSave(path);
    OpenDocument *document = _doc(path);
    if (!document || !document->dirty() || document->preview) {
        return;
    }
    // A copy, so that the saved text is set to what was written. An edit made during the write
    // then still counts as unsaved.
    const QString text = document->text;
    try {
        _workspace.writeText(path, text);
        // The write may have notified and closed or reread documents: look the path up again.
        if (OpenDocument *written = _doc(path)) {
            written->savedText = text;
        }
        _setNotice(std::nullopt);
    } catch (const std::exception &error) {
        // The saved text is left alone on failure, so the document stays dirty and a later save
        // tries again.
        _setNotice(errorText(error));
    }
    _notify();
}

void Store::saveActive()
{
    if (_activePath) {
        saveFile(*_activePath);
    }
}

void Store::saveAll()
{
    // Flushing covers the files with a waiting timer. The loop then takes dirty documents without
    // one, such as a file whose earlier write failed.
    _flushAutoSave();
    // Walks by index and asks for the size on each turn, since a write may change the list and
    // leave iterators invalid.
    for (qsizetype i = 0; i < _documents.size(); ++i) {
        const OpenDocument &document = _documents[i];
        if (!document.dirty() || document.preview) {
            continue;
        }
        // Path and text are copied because the reference may no longer be valid after the write.
        const QString path = document.path;
        const QString text = document.text;
        try {
            _workspace.writeText(path, text);
            if (OpenDocument *written = _doc(path)) {
                written->savedText = text;
            }
        } catch (const std::exception &error) {
            // One failed write is logged and does not keep the remaining documents from being
            // saved.
            qWarning().noquote() << u"Not saved:"_s << path << errorText(error);
        }
    }
    _notify();
}

void Store::applicationInactive()
{
    if (_disposed) {
        return;
    }
    saveAll();
    persistEditorSession();
}

void Store::applicationActive()
{
    if (_booted && !_disposed) {
        // The task is not awaited, so _refreshRoot() catches failures itself and puts them on the
        // notice line.
        _refreshRoot(QPointer<Store>(this));
    }
}

QCoro::Task<void> Store::refreshFromDisk()
{
    return _refreshRoot(QPointer<Store>(this));
}

// Works through a guarded pointer passed in, not through this, because the store may be destroyed
// during the refresh.
QCoro::Task<void> Store::_refreshRoot(QPointer<Store> store)
{
    try {
        if (store && !store->_disposed) {
            co_await store->_workspace.refresh();
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Project not refreshed:"_s << errorText(error);
        if (store) {
            store->_setNotice(errorText(error));
            store->_notify();
        }
    }
}

void Store::_pruneDocuments()
{
    if (_documents.isEmpty()) {
        return;
    }
    const qsizetype before = _documents.size();
    if (!_workspace.root()) {
        _documents.clear();
    } else {
        _documents.removeIf([this](const OpenDocument &d) { return !_workspace.exists(d.path); });
    }
    _pruneSplitTabs();
    if (!_activePath || !_doc(*_activePath)) {
        _setActive(_nextActive());
    }
    // The session is stored only when documents really went, and not before it is ready, so that a
    // half-restored state does not replace the stored one.
    if (_sessionReady && _documents.size() != before) {
        persistEditorSession();
    }
}

void Store::_reloadOpenFiles()
{
    for (OpenDocument &document : _documents) {
        const std::optional<QString> text = _workspace.readText(document.path);
        if (!text) {
            continue;
        }
        // Asked before the saved text is replaced, or a clean document would look edited. With A
        // saved and B now on disk, a clean A becomes B, while an edited X stays X and is from then
        // on compared with B.
        if (!document.dirty()) {
            document.text = *text;
        }
        document.savedText = *text;
    }
}

void Store::showLiveDraft(const QString &path, const QString &text)
{
    OpenDocument *document = _doc(path);
    if (!document) {
        const QString disk = _workspace.readText(path).value_or(QString());
        _documents.append(OpenDocument{path, disk, disk, true});
        // Taken after the append, which may move the elements. A path missing on disk starts from
        // an empty saved text.
        document = &_documents.last();
    }
    document->preview = true;
    document->text = text;
    // Nothing is notified from here: a draft that arrives in many pieces only starts the timer
    // again.
    _liveDraftTimer.start(_options.liveDraftDelay);
}

void Store::openGenerated(const QString &path, const QString &text)
{
    QString shown = text;
    // A blank result must not empty the editor, so the open text is shown instead, or else the
    // text on disk.
    if (isBlank(shown)) {
        if (const OpenDocument *document = _doc(path)) {
            shown = document->text;
        } else {
            shown = _workspace.readText(path).value_or(QString());
        }
    }
    // The draft goes in first, so openFile() finds a document and skips reading the disk. A
    // generated file that is not on disk yet would be refused there.
    showLiveDraft(path, shown);
    openFile(path);
}

void Store::_discardPreviews()
{
    // A preview whose file does not exist has nothing to fall back to and is removed. The others
    // return to their saved text below.
    _documents.removeIf(
        [this](const OpenDocument &d) { return d.preview && !_workspace.exists(d.path); });
    for (OpenDocument &document : _documents) {
        if (document.preview) {
            document.text = document.savedText;
            document.preview = false;
        }
    }
    if (!_activePath || !_doc(*_activePath)) {
        _activePath = _documents.isEmpty() ? std::nullopt : std::optional(_documents.last().path);
    }
    // Comes after the removals, so that the tabs are compared with the documents that remain.
    _splits.dropClosedTabs(_splitDocuments());
}

void Store::previewHtml(const QString &path, const BrowserKind &browser)
{
    if (!BrowserLaunch::isHtml(path)) {
        _setNotice(u"В браузере открывается HTML."_s);
        _notify();
        return;
    }
    if (!_doc(path)) {
        return;
    }
    // The browser reads the file from disk, so the edits have to be there first. A preview is not
    // written by this call, which is one way for the file to be missing below.
    saveFile(path);
    const std::optional<QString> absolute = _workspace.urlFor(path);
    if (!absolute || !QFileInfo::exists(*absolute)) {
        _setNotice(u"Сначала сохраните HTML на диск."_s);
    } else if (const Result<void> opened = BrowserLaunch::openFile(browser, *absolute); opened) {
        _setNotice(std::nullopt);
    } else {
        _setNotice(opened.error());
    }
    _notify();
}

void Store::_clearDocuments()
{
    // Waiting autosaves are dropped and nothing is written, so texts worth keeping must be saved
    // before this call.
    _autosaveTimers.clear();
    _liveDraftTimer.stop();
    _documents.clear();
    _activePath.reset();
    _resetSplits();
}

} // namespace hv
