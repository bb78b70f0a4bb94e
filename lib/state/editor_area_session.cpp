/*
 * Keeps the split layout in step with the open documents and carries both into and out of the
 * project's stored session. A split operation passes the current documents to _splits, and only
 * when that reports a change does the area store the session and emit changed(). Restoring follows
 * a fixed order: documents first, then the active path, then the layout, because the layout is
 * repaired against the first two.
 */
#include "base/app_settings.h"
#include "project/workspace.h"
#include "state/editor_area.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

void EditorArea::_ensureSplitLayout()
{
    _splits.ensure(_splitDocuments());
}

void EditorArea::_resetSplits()
{
    _splits.reset();
}

void EditorArea::_pruneSplitTabs()
{
    _splits.prune(_splitDocuments());
}

// Not const, since asking for the layout may create the first group. With no documents it creates
// nothing and returns the root as it stands, null after a reset.
SplitNodePtr EditorArea::editorLayout()
{
    if (!_documents.isEmpty()) {
        _ensureSplitLayout();
    }
    return _splits.root();
}

void EditorArea::_splitChanged(const std::optional<EditorSplits::Moved> &moved)
{
    if (!moved) {
        return;
    }
    // Set before persistSession(), which reads _activePath for the session's active tab.
    _setActive(moved->path);
    persistSession();
    Q_EMIT changed();
}

void EditorArea::splitCurrent(bool vertical)
{
    _splitChanged(_splits.splitCurrent(vertical, _splitDocuments()));
}

void EditorArea::splitByDrop(const QString &path,
                             const QString &targetGroupId,
                             bool after,
                             const QString &sourceGroupId,
                             bool vertical)
{
    _splitChanged(
        _splits.splitByDrop(path, targetGroupId, after, sourceGroupId, vertical, _splitDocuments()));
}

void EditorArea::placeTab(const QString &path,
                          const QString &targetGroupId,
                          int index,
                          const QString &sourceGroupId)
{
    _splitChanged(_splits.placeTab(path, targetGroupId, index, sourceGroupId, _splitDocuments()));
}

void EditorArea::unsplitCurrent()
{
    if (_splits.unsplitCurrent()) {
        persistSession();
        Q_EMIT changed();
    }
}

void EditorArea::changeSplitOrientation()
{
    if (_splits.changeOrientation()) {
        persistSession();
        Q_EMIT changed();
    }
}

void EditorArea::setSplitProportion(const QString &branchId, double proportion)
{
    if (_splits.setProportion(branchId, proportion)) {
        persistSession();
        Q_EMIT changed();
    }
}

void EditorArea::persistSession()
{
    const std::optional<QString> &root = _workspace.root();
    if (!_sessionReady || !root || _disposed) {
        return;
    }
    EditorSession &session = _settings.sessionFor(*root);
    session.center = _hooks.editorShown() ? u"editor"_s : u"dialog"_s;
    // With nothing open the layout goes too, so the next document starts in a fresh group; the
    // centre is still stored.
    if (_documents.isEmpty()) {
        _resetSplits();
        session.tabs.clear();
        session.active.reset();
        session.splits.reset();
        _hooks.saveSettings();
        return;
    }
    _ensureSplitLayout();
    session.tabs.clear();
    // Previews are left out of the tabs, though the layout JSON below may still name them;
    // restoring drops any path that is not open.
    for (const OpenDocument &document : std::as_const(_documents)) {
        if (!document.preview) {
            session.tabs.append(document.path);
        }
    }
    const OpenDocument *active = activeDocument();
    session.active = active && !active->preview ? _activePath : std::nullopt;
    session.splits = _splits.layout().toJson();
    _hooks.saveSettings();
}

void EditorArea::restoreSession()
{
    const std::optional<QString> &root = _workspace.root();
    if (!root) {
        return;
    }
    const auto stored = std::find_if(_settings.sessions.cbegin(),
                                     _settings.sessions.cend(),
                                     [&root](const auto &entry) { return entry.first == *root; });
    if (stored == _settings.sessions.cend() || stored->second->tabs.isEmpty()) {
        return;
    }
    // A copy: the session is rewritten once the restore is over.
    const EditorSession session = *stored->second;

    // Files opened while the index was built give way to the stored ones, but not their edits.
    if (!_documents.isEmpty()) {
        saveAll();
    }
    _autosaveTimers.clear();
    _documents.clear();
    for (const QString &tab : session.tabs) {
        if (_doc(tab) || _indexedAsBinary(tab)) {
            continue;
        }
        // The stamp is taken before the text is read. If the file changes in between, the old
        // stamp no longer matches and _diskUnchanged() compares the bytes; the other way round, a
        // new stamp on old text would hide the change.
        std::optional<DiskStamp> stamp = _stampOf(tab);
        if (const std::optional<QString> text = _workspace.readText(tab)) {
            _documents.append(OpenDocument{tab, *text, *text, false});
            _documents.last().diskStamp = std::move(stamp);
        }
    }
    if (_documents.isEmpty()) {
        _activePath.reset();
        return;
    }
    _setActive(session.active && _doc(*session.active) ? session.active
                                                       : std::optional(_documents.last().path));
    if (session.center == u"editor"_s) {
        _hooks.showEditor();
    }
    // Comes after the active path is set, because without a stored layout the single new group
    // takes its active tab from there.
    _restoreSplits(session.splits);
}

void EditorArea::_restoreSplits(const std::optional<Json> &splits)
{
    _splits.restore(splits, _splitDocuments());
}

} // namespace hv
