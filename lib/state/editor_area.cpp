/*
 * Keeps the open documents of the editor, their unsaved text and their place in the split groups,
 * and moves text between them and the workspace. An edit makes a document dirty and starts a timer
 * for its path; when the timer ends, the text is written only if the file on disk is still the one
 * the document knows. Otherwise the document carries a conflict, which holds automatic saves back
 * until the user saves explicitly or the difference disappears. Generated drafts live in the same
 * list as previews, which are not written to disk until they are promoted to ordinary documents.
 * Documents are found by path, since pointers into the list do not outlast a change of it.
 */
#include "state/editor_area.h"

#include "core/errors.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/browser_launch.h"
#include "project/workspace.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

EditorArea::EditorArea(
    Workspace &workspace, AppSettings &settings, Options options, Hooks hooks, QObject *parent)
    : QObject(parent)
    , _workspace(workspace)
    , _settings(settings)
    , _options(options)
    , _hooks(std::move(hooks))
{
    // Single shot: showLiveDraft() starts it again for each draft, so drafts that follow each
    // other within the delay share one changed().
    _liveDraftTimer.setSingleShot(true);
    connect(&_liveDraftTimer, &QTimer::timeout, this, &EditorArea::changed);
}

EditorArea::~EditorArea() = default;

// Pending edits are written before the session is stored, so the session is taken from the state
// after those saves.
void EditorArea::dispose()
{
    _liveDraftTimer.stop();
    _flushAutoSave();
    persistSession();
    _disposed = true;
}

// Deleter of the autosave timers. The timeout handler erases its own timer from the map, and
// deleting a QTimer while it emits would pull the sender away under the running signal.
void EditorArea::LaterDelete::operator()(QTimer *timer) const
{
    // A timer may be released from its own timeout: it goes once that emission is over.
    timer->stop();
    timer->deleteLater();
}

// The pointer is valid only until `_documents` grows or shrinks; look the path up again after a
// call that may do either.
OpenDocument *EditorArea::_doc(const QString &path)
{
    const auto it = std::find_if(_documents.begin(), _documents.end(), [&path](const auto &d) {
        return d.path == path;
    });
    return it == _documents.end() ? nullptr : &*it;
}

const OpenDocument *EditorArea::_doc(const QString &path) const
{
    return const_cast<EditorArea *>(this)->_doc(path);
}

SplitDocuments EditorArea::_splitDocuments() const
{
    SplitDocuments docs;
    for (const OpenDocument &document : _documents) {
        docs.paths.append(document.path);
    }
    docs.activePath = _activePath;
    return docs;
}

// A path the index does not list is not binary here, so openFile() still tries to read it.
bool EditorArea::_indexedAsBinary(const QString &path) const
{
    const QList<IndexedFile> &files = _workspace.files();
    return std::any_of(files.cbegin(), files.cend(), [&path](const IndexedFile &file) {
        return file.relPath == path && !file.isText;
    });
}

// Keeps the workspace's selection equal to the active document. The path is copied first and moved
// second; the other order would store a moved-from value.
void EditorArea::_setActive(std::optional<QString> path)
{
    _activePath = path;
    _workspace.setSelectedPath(std::move(path));
}

// The tab shown in the focused group wins; without one it is the last document of the list, and
// nothing when the list is empty.
std::optional<QString> EditorArea::_nextActive() const
{
    if (std::optional<QString> shown = _splits.focusedActive()) {
        return shown;
    }
    return _documents.isEmpty() ? std::nullopt : std::optional(_documents.last().path);
}

const OpenDocument *EditorArea::document(const QString &path) const
{
    return _doc(path);
}

const OpenDocument *EditorArea::activeDocument() const
{
    return _activePath ? _doc(*_activePath) : nullptr;
}

bool EditorArea::canSave() const
{
    const OpenDocument *active = activeDocument();
    return active && active->dirty();
}

// Previews are left out: their text differs from the disk because it is a draft, not because the
// user has edits to save.
int EditorArea::dirtyCount() const
{
    return static_cast<int>(std::count_if(_documents.cbegin(),
                                          _documents.cend(),
                                          [](const auto &d) { return d.dirty() && !d.preview; }));
}

// Copies of the group's documents in tab order. A tab whose document is no longer open is skipped,
// and an unknown group gives an empty list.
QList<OpenDocument> EditorArea::tabsFor(const QString &groupId) const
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

std::optional<QString> EditorArea::activeFor(const QString &groupId) const
{
    const EditorGroup *group = _splits.group(groupId);
    if (!group || group->tabs.isEmpty()) {
        return std::nullopt;
    }
    // The group may still name a tab it no longer has: with tabs a and b and active c, the answer
    // is b.
    if (group->active && group->tabs.contains(*group->active)) {
        return group->active;
    }
    return group->tabs.last();
}

// Shows `path`, reading it only when it is not open yet, so unsaved text in an open document is
// kept. A binary or unreadable file ends in a notice: the selection has moved to it, but the
// active document stays as it was.
void EditorArea::openFile(const QString &path)
{
    _workspace.setSelectedPath(path);
    _ensureSplitLayout();
    if (!_doc(path)) {
        if (_indexedAsBinary(path)) {
            _hooks.setNotice(u"«"_s + path + u"» не текстовый — в редакторе его не открыть."_s);
            Q_EMIT changed();
            return;
        }
        // Stamped before the read: a change in between shows as a difference later.
        std::optional<DiskStamp> stamp = _stampOf(path);
        const std::optional<QString> text = _workspace.readText(path);
        if (!text) {
            _hooks.setNotice(u"Не удалось прочитать «"_s + path + u"»."_s);
            Q_EMIT changed();
            return;
        }
        _documents.append(OpenDocument{path, *text, *text, false});
        _documents.last().diskStamp = std::move(stamp);
    }
    _activePath = path;
    _splits.reveal(path);
    _hooks.showEditor();
    _hooks.setNotice(std::nullopt);
    persistSession();
    Q_EMIT changed();
}

// Closes the tab in one group. The save comes first because _save() needs the document still in
// the list, and the document itself goes only when no other group holds the path.
void EditorArea::closeTab(const QString &path, const QString &groupId)
{
    _flushAutoSave(path);
    _splits.closeTab(groupId, path);
    if (!_splits.holds(path)) {
        _documents.removeIf([&path](const OpenDocument &d) { return d.path == path; });
    }
    if (_activePath == path) {
        _setActive(_nextActive());
    }
    persistSession();
    Q_EMIT changed();
}

void EditorArea::focusFile(const QString &path, const QString &groupId)
{
    // One file can be open in two groups: going from one to the other leaves the active path alone
    // but moves the focus, which must be announced as well.
    const bool moved = _splits.focusTab(groupId, path);
    if (_activePath != path) {
        _setActive(path);
        Q_EMIT changed();
    } else if (moved) {
        Q_EMIT changed();
    }
}

// Takes the editor's text. changed() is sent for a preview and when the document turns dirty or
// clean, not for each keystroke in an already dirty one.
void EditorArea::updateDocumentText(const QString &text, const QString &path)
{
    OpenDocument *document = _doc(path);
    if (!document || document->text == text) {
        return;
    }
    if (document->preview) {
        document->text = text;
        Q_EMIT changed();
        return;
    }
    const bool wasDirty = document->dirty();
    document->text = text;
    const bool dirty = document->dirty();
    if (dirty) {
        _scheduleAutoSave(path);
    } else {
        // The text is back to what was last known on disk, so there is no edit left that could
        // collide. A timer still running finds nothing to save.
        document->diskConflict = DiskConflict::none;
    }
    if (dirty != wasDirty) {
        Q_EMIT changed();
    }
}

void EditorArea::_cancelAutoSave(const QString &path)
{
    _autosaveTimers.erase(path);
}

// Each edit replaces the timer of its path, so the save waits for a pause: with a delay of 1000
// ms, edits at 0 and 600 ms are saved once, at 1600 ms.
void EditorArea::_scheduleAutoSave(const QString &path)
{
    _cancelAutoSave(path);
    AutosaveTimer timer(new QTimer);
    timer->setSingleShot(true);
    // The timer is dropped before the save, so that a timer started during the save is not the one
    // removed here.
    connect(timer.get(), &QTimer::timeout, this, [this, path] {
        _cancelAutoSave(path);
        _save(path, false);
    });
    timer->start(_options.autosaveDelay);
    _autosaveTimers.emplace(path, std::move(timer));
}

// With a path, saves that document even when no timer is pending; without one, saves just those
// that have a timer. Both respect a disk conflict.
void EditorArea::_flushAutoSave(const std::optional<QString> &path)
{
    if (path) {
        _cancelAutoSave(*path);
        _save(*path, false);
        return;
    }
    // The paths are copied first, because cancelling erases from the map being walked.
    QStringList pending;
    for (const auto &[pendingPath, timer] : _autosaveTimers) {
        pending.append(pendingPath);
    }
    for (const QString &pendingPath : std::as_const(pending)) {
        _cancelAutoSave(pendingPath);
        _save(pendingPath, false);
    }
}

void EditorArea::saveFile(const QString &path)
{
    _save(path, true);
}

// Writes the document's text and tells whether the caller may go on: true also when there was
// nothing to write (not open, not dirty, or a preview). `overDiskConflict` marks the user's
// explicit save, which skips the comparison with the disk; automatic saves stop at a conflict.
bool EditorArea::_save(const QString &path, bool overDiskConflict)
{
    _cancelAutoSave(path);
    OpenDocument *document = _doc(path);
    if (!document || !document->dirty() || document->preview) {
        return true;
    }
    // The known conflict has to be asked first: _diskUnchanged() takes over the new stamp when it
    // finds a change, so a second call alone would report no difference.
    if (!overDiskConflict
        && (document->diskConflict != DiskConflict::none || !_diskUnchanged(*document))) {
        Q_EMIT changed();
        return false;
    }
    const QString text = document->text;
    bool saved = false;
    try {
        _workspace.writeText(path, text);
        // The write may have notified and closed or reread documents: look the path up again.
        if (OpenDocument *written = _doc(path)) {
            // The text that was written, not the document's present one: anything changed during
            // the write stays dirty.
            written->savedText = text;
            written->diskConflict = DiskConflict::none;
            written->diskStamp = _stampOf(path);
        }
        _hooks.setNotice(std::nullopt);
        saved = true;
    } catch (const std::exception &error) {
        // The document keeps its text and its old saved text, so it stays dirty and can be saved
        // again.
        _hooks.setNotice(userErrorText(error, u"сохранить"_s));
    }
    Q_EMIT changed();
    return saved;
}

std::optional<DiskStamp> EditorArea::_stampOf(const QString &path) const
{
    const std::optional<QString> absolute = _workspace.urlFor(path);
    return absolute ? DiskStamp::of(*absolute) : std::nullopt;
}

// Whether the file is still the one the document last read or wrote. False means do not write,
// either because a conflict was marked or because the disk already holds the user's text.
bool EditorArea::_diskUnchanged(OpenDocument &document)
{
    std::optional<DiskStamp> now = _stampOf(document.path);
    // Equal stamps spare the read. Two missing ones are equal too, which lets a file that was not
    // there before be created.
    if (now == document.diskStamp) {
        return true;
    }
    if (!now) {
        _markDiskConflict(document, DiskConflict::gone);
        return false;
    }
    const std::optional<QString> text = _workspace.readText(document.path);
    // Only the stamp moved, as when a file is rewritten with the same content.
    if (text && *text == document.savedText) {
        document.diskStamp = std::move(now);
        return true;
    }
    if (!document.diskStamp && !text) {
        // Nothing was there when the document last looked, and what is there now is no text
        // file of the project (a folder, a link out): the write itself refuses it or says why.
        return true;
    }
    document.diskStamp = std::move(now);
    if (text) {
        // From here the document is compared with the new disk text. With saved "a", text "ab" and
        // "c" on disk, saved becomes "c" and a conflict is marked; with "ab" on disk the document
        // is simply clean.
        document.savedText = *text;
        if (document.text == *text) {
            // The outside change is the user's text: nothing is left to write.
            document.diskConflict = DiskConflict::none;
            return false;
        }
    }
    _markDiskConflict(document, DiskConflict::changed);
    return false;
}

void EditorArea::_markDiskConflict(OpenDocument &document, DiskConflict conflict)
{
    // The notice appears once per conflict, not again with each reload or attempted save that
    // meets the same one.
    if (document.diskConflict == conflict) {
        return;
    }
    document.diskConflict = conflict;
    const QString name = u"«"_s + document.path + u"»"_s;
    if (conflict == DiskConflict::changed) {
        _hooks.setNotice(name
                         + u" изменён на диске. Ваши правки остались во вкладке и сами не "
                           u"сохраняются: Ctrl+S запишет их поверх."_s);
        return;
    }
    // Something still at the path, or a link to nowhere, is a link out of the project.
    const QFileInfo entry(_workspace.root().value_or(QString()) + u'/' + document.path);
    // exists() follows links, so only isSymLink() tells a link whose target is missing.
    if (entry.isSymLink() || entry.exists()) {
        _hooks.setNotice(name
                         + u" теперь ссылка на файл вне проекта. Ваши правки остались во "
                           u"вкладке, но сохранить их туда нельзя."_s);
    } else {
        _hooks.setNotice(name
                         + u" удалён с диска. Ваши правки остались во вкладке: Ctrl+S создаст "
                           u"файл заново."_s);
    }
}

void EditorArea::saveActive()
{
    if (_activePath) {
        saveFile(*_activePath);
    }
}

// Saves pending edits first, then walks the remaining dirty documents, such as those whose earlier
// write failed and left no timer. Documents in conflict are passed over, and a failed write in the
// walk is logged without stopping the others.
void EditorArea::saveAll()
{
    _flushAutoSave();
    for (qsizetype i = 0; i < _documents.size(); ++i) {
        OpenDocument &document = _documents[i];
        if (!document.dirty() || document.preview || document.diskConflict != DiskConflict::none
            || !_diskUnchanged(document)) {
            continue;
        }
        // Copies, because the write may change the list and leave `document` dangling.
        const QString path = document.path;
        const QString text = document.text;
        try {
            _workspace.writeText(path, text);
            if (OpenDocument *written = _doc(path)) {
                written->savedText = text;
                written->diskStamp = _stampOf(path);
            }
        } catch (const std::exception &error) {
            qWarning().noquote() << u"Not saved:"_s << path << errorText(error);
        }
    }
    Q_EMIT changed();
}

// Drops documents whose file has gone, after the project's files changed. Without an open project
// all of them go. It sends no changed() of its own.
void EditorArea::pruneDocuments()
{
    if (_documents.isEmpty()) {
        return;
    }
    const qsizetype before = _documents.size();
    if (!_workspace.root()) {
        _documents.clear();
    } else {
        // Unsaved edits outlive their file: the user decides whether to write them again.
        _documents.removeIf([this](const OpenDocument &d) {
            // A clean document or a preview goes with its file; a dirty one stays and is marked as
            // gone just below.
            return (!d.dirty() || d.preview) && !_workspace.exists(d.path);
        });
        for (OpenDocument &document : _documents) {
            if (!document.preview && !_workspace.exists(document.path)) {
                _markDiskConflict(document, DiskConflict::gone);
            }
        }
    }
    _pruneSplitTabs();
    if (!_activePath || !_doc(*_activePath)) {
        _setActive(_nextActive());
    }
    if (_sessionReady && _documents.size() != before) {
        persistSession();
    }
}

// Takes over what is on disk now. A clean document follows the disk, while a dirty one keeps its
// text and only learns the new saved text. A file that cannot be read leaves its document
// untouched; pruneDocuments() deals with those that are gone.
void EditorArea::reloadOpenFiles()
{
    for (OpenDocument &document : _documents) {
        std::optional<DiskStamp> stamp = _stampOf(document.path);
        const std::optional<QString> text = _workspace.readText(document.path);
        if (!text) {
            continue;
        }
        document.diskStamp = std::move(stamp);
        if (!document.dirty() || document.text == *text) {
            document.text = *text;
            document.savedText = *text;
            document.diskConflict = DiskConflict::none;
            continue;
        }
        if (!document.preview) {
            // Compared before `savedText` is replaced below. With saved "a", text "ab" and "c" on
            // disk this marks a conflict; the next reload finds "c" equal to saved and leaves that
            // conflict standing.
            if (*text != document.savedText) {
                _markDiskConflict(document, DiskConflict::changed);
            } else if (document.diskConflict == DiskConflict::gone) {
                // Back as it was before the edits: nothing outside is overwritten any more.
                document.diskConflict = DiskConflict::none;
            }
        }
        // Previews get this too, so discardPreviews() returns to the newest disk text rather than
        // the one from when the draft began.
        document.savedText = *text;
    }
}

// Puts a draft into the document as a preview, opening it when needed. `savedText` holds the
// disk's text, or nothing for a new file, so that the draft can be taken back.
void EditorArea::showLiveDraft(const QString &path, const QString &text)
{
    OpenDocument *document = _doc(path);
    if (!document) {
        std::optional<DiskStamp> stamp = _stampOf(path);
        const std::optional<QString> read = _workspace.readText(path);
        const QString disk = read.value_or(QString());
        _documents.append(OpenDocument{path, disk, disk, true});
        document = &_documents.last();
        if (read) {
            document->diskStamp = std::move(stamp);
        }
    }
    document->preview = true;
    document->text = text;
    _liveDraftTimer.start(_options.liveDraftDelay);
}

// Blank text does not wipe the view: the open document's text is shown instead, or the file's.
void EditorArea::openGenerated(const QString &path, const QString &text)
{
    QString shown = text;
    if (isBlank(shown)) {
        if (const OpenDocument *document = _doc(path)) {
            shown = document->text;
        } else {
            shown = _workspace.readText(path).value_or(QString());
        }
    }
    // The draft has to come first: openFile() then finds the document open and neither reads the
    // file nor refuses a path that does not exist yet.
    showLiveDraft(path, shown);
    openFile(path);
}

// Takes back all drafts: a preview without a file disappears, and one with a file returns to its
// saved text as an ordinary document.
void EditorArea::discardPreviews()
{
    _documents.removeIf(
        [this](const OpenDocument &d) { return d.preview && !_workspace.exists(d.path); });
    for (OpenDocument &document : _documents) {
        if (document.preview) {
            document.text = document.savedText;
            document.preview = false;
            document.diskConflict = DiskConflict::none;
        }
    }
    if (!_activePath || !_doc(*_activePath)) {
        _activePath = _documents.isEmpty() ? std::nullopt : std::optional(_documents.last().path);
    }
    // Comes last, since the splits are matched against the remaining paths and the active one
    // chosen above.
    _splits.dropClosedTabs(_splitDocuments());
}

// Turns previews into ordinary documents once their files are written; without `paths` this covers
// every preview. The disk's text replaces the draft, and an unreadable file keeps the draft's text
// with no stamp.
void EditorArea::promotePreviews(const std::optional<QSet<QString>> &paths)
{
    for (OpenDocument &document : _documents) {
        if (!document.preview || (paths && !paths->contains(document.path))) {
            continue;
        }
        std::optional<DiskStamp> stamp = _stampOf(document.path);
        const std::optional<QString> read = _workspace.readText(document.path);
        const QString text = read.value_or(document.text);
        document.text = text;
        document.savedText = text;
        document.diskStamp = read ? std::move(stamp) : std::nullopt;
        document.preview = false;
        document.diskConflict = DiskConflict::none;
    }
}

// Opens an HTML document in the browser. The browser reads the file, not the editor, so unsaved
// edits are written first, even over a disk conflict. A path that is not open is ignored.
void EditorArea::previewHtml(const QString &path, const BrowserKind &browser)
{
    if (!BrowserLaunch::isHtml(path)) {
        _hooks.setNotice(u"В браузере открывается HTML."_s);
        Q_EMIT changed();
        return;
    }
    if (!_doc(path)) {
        return;
    }
    // A failed save keeps its notice: the browser would show the old file.
    if (!_save(path, true)) {
        return;
    }
    const std::optional<QString> absolute = _workspace.urlFor(path);
    // _save() also succeeds when it had nothing to write, as for a preview without a file, so the
    // file's presence is checked separately.
    if (!absolute || !QFileInfo::exists(*absolute)) {
        _hooks.setNotice(u"Сначала сохраните HTML на диск."_s);
    } else if (const Result<void> opened = BrowserLaunch::openFile(browser, *absolute); opened) {
        _hooks.setNotice(std::nullopt);
    } else {
        _hooks.setNotice(opened.error());
    }
    Q_EMIT changed();
}

// Empties the editor without saving: pending autosaves are dropped, so edits to be kept must be
// flushed before. Stopping the timers keeps an old one from firing on a document opened later
// under the same path.
void EditorArea::clear()
{
    _autosaveTimers.clear();
    _liveDraftTimer.stop();
    _documents.clear();
    _activePath.reset();
    _resetSplits();
}

} // namespace hv
