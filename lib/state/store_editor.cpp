// What the store forwards to the editor area and the project runs, and the file operations that
// reach beyond the editor: a new blank file, the tree's clicks, the project read again.

#include "core/errors.h"
#include "core/paths.h"
#include "core/text.h"
#include "project/workspace.h"
#include "state/store.h"

#include <QDebug>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace hv {

void Store::openFile(const QString &path)
{
    // The settings flag belongs to the store, so it is lowered here and not in the editor;
    // openGenerated() does the same.
    _settingsOpen = false;
    _editor.openFile(path);
}

void Store::closeTab(const QString &path, const QString &groupId)
{
    _editor.closeTab(path, groupId);
}

void Store::focusFile(const QString &path, const QString &groupId)
{
    _editor.focusFile(path, groupId);
}

void Store::updateDocumentText(const QString &text, const QString &path)
{
    _editor.updateDocumentText(text, path);
}

void Store::saveFile(const QString &path)
{
    _editor.saveFile(path);
}

void Store::saveActive()
{
    _editor.saveActive();
}

void Store::saveAll()
{
    _editor.saveAll();
}

void Store::showLiveDraft(const QString &path, const QString &text)
{
    _editor.showLiveDraft(path, text);
}

void Store::openGenerated(const QString &path, const QString &text)
{
    _settingsOpen = false;
    _editor.openGenerated(path, text);
}

void Store::previewHtml(const QString &path, const BrowserKind &browser)
{
    _editor.previewHtml(path, browser);
}

SplitNodePtr Store::editorLayout()
{
    return _editor.editorLayout();
}

void Store::splitCurrent(bool vertical)
{
    _editor.splitCurrent(vertical);
}

void Store::splitByDrop(const QString &path,
                        const QString &targetGroupId,
                        bool after,
                        const QString &sourceGroupId,
                        bool vertical)
{
    _editor.splitByDrop(path, targetGroupId, after, sourceGroupId, vertical);
}

void Store::placeTab(const QString &path,
                     const QString &targetGroupId,
                     int index,
                     const QString &sourceGroupId)
{
    _editor.placeTab(path, targetGroupId, index, sourceGroupId);
}

void Store::unsplitCurrent()
{
    _editor.unsplitCurrent();
}

void Store::changeSplitOrientation()
{
    _editor.changeSplitOrientation();
}

void Store::setSplitProportion(const QString &branchId, double proportion)
{
    _editor.setSplitProportion(branchId, proportion);
}

void Store::persistEditorSession()
{
    _editor.persistSession();
}

void Store::restoreEditorSession()
{
    _editor.restoreSession();
}

void Store::runProject()
{
    _runs.runProject();
}

QCoro::Task<void> Store::stopRun(bool clear)
{
    // The task of _runs is handed on without a coroutine here, so the caller awaits that one
    // directly.
    return _runs.stopRun(clear);
}

void Store::toggleRunPanel()
{
    _runs.toggleRunPanel();
}

void Store::clickTreeNode(const FileNode &node)
{
    if (node.isDir) {
        _workspace.toggleFolder(node.relPath);
    } else {
        // Goes through the store's own openFile(), which also closes the settings, and not
        // straight to the editor.
        openFile(node.relPath);
    }
}

// Yields the path of the new file relative to the project, and nothing when the name was refused,
// the write failed, the project changed or the editor did not open it. The name is a copy, since
// the caller's string may be gone after a wait.
QCoro::Task<std::optional<QString>> Store::createBlankFile(QString name)
{
    if (!_workspace.root()) {
        // Choosing a project ends the request. The file is not created in the project just picked.
        co_await pickProject();
        co_return std::nullopt;
    }
    QString base = trimmed(name);
    // Stops at one character, so "/" survives and "docs//" becomes "docs".
    while (base.endsWith(u'/') && base.size() > 1) {
        base.chop(1);
    }
    // Folders typed before the name are dropped: "docs/notes.md" gives "notes.md". The folder
    // comes from the tree selection instead.
    if (const qsizetype slash = base.lastIndexOf(u'/'); slash >= 0 && base != u"/"_s) {
        base = base.mid(slash + 1);
    }
    if (base.isEmpty() || base == u"."_s || base == u".."_s) {
        co_return std::nullopt;
    }
    // After the cut above, a lone "/" or a name with a backslash is what can still arrive here.
    if (base.contains(u'/') || base.contains(u'\\')) {
        _setNotice(u"Имя файла без папок — только само имя."_s);
        _notify();
        co_return std::nullopt;
    }

    QString folder;
    if (const std::optional<QString> &selected = _workspace.selectedPath();
        selected && !selected->isEmpty()) {
        // The selection may be a file or a folder, and the disk tells which. If the path cannot be
        // resolved, it is treated as a file and its parent is used.
        const std::optional<QString> absolute = _workspace.urlFor(*selected);
        if (absolute && QFileInfo(*absolute).isDir()) {
            folder = *selected;
        } else {
            folder = parentPath(*selected);
        }
    }
    // An empty folder stands for the project root, so the joined path gets no "./" or leading
    // slash.
    if (folder == u"."_s || folder == u"/"_s) {
        folder.clear();
    }
    const QString path = folder.isEmpty() ? base : folder + u'/' + base;
    // Checked before the write, since writing an empty text over an existing file would lose its
    // contents.
    if (_workspace.exists(path)) {
        _setNotice(u"«"_s + path + u"» уже есть."_s);
        _notify();
        co_return std::nullopt;
    }
    try {
        _workspace.writeText(path, QString());
    } catch (const std::exception &error) {
        _setNotice(userErrorText(error, u"создать"_s));
        _notify();
        co_return std::nullopt;
    }

    // Both are captured before indexing suspends: the pointer shows whether the store survived,
    // the generation whether its project is still the open one.
    const QPointer<Store> self(this);
    const quint64 generation = _projectGeneration;
    std::optional<QString> failure;
    try {
        co_await _workspace.index();
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Project not indexed:"_s << errorText(error);
        failure = errorText(error);
    }
    // The pointer comes first, since the other two tests read members. Past this point a relative
    // path would mean a file in another project.
    if (!self || _disposed || !_isCurrentProject(generation)) {
        co_return std::nullopt;
    }
    // A failed indexing is reported but does not end the call, because the empty file is already
    // written and can be opened.
    if (failure) {
        _setNotice(failure);
        _notify();
    }
    openFile(path);
    // The editor may have refused the file, so success is judged by the document and not by the
    // call.
    std::optional<QString> created = _editor.document(path) ? std::optional(path) : std::nullopt;
    co_return created;
}

void Store::applicationInactive()
{
    if (_disposed) {
        return;
    }
    // Texts are written first, then the session that lists the open files. After disposal neither
    // is attempted.
    saveAll();
    persistEditorSession();
}

void Store::applicationActive()
{
    // Started without waiting for it; failures are handled inside _refreshRoot(), as no caller is
    // there to catch them.
    if (_booted && !_disposed) {
        _refreshRoot(QPointer<Store>(this));
    }
}

QCoro::Task<void> Store::refreshFromDisk()
{
    return _refreshRoot(QPointer<Store>(this));
}

// The guarded pointer lives in the coroutine's own frame, so it can be asked after the wait
// whether the store still exists.
QCoro::Task<void> Store::_refreshRoot(QPointer<Store> store)
{
    try {
        if (store && !store->_disposed) {
            co_await store->_workspace.refresh();
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Project not refreshed:"_s << errorText(error);
        // The refresh may fail after the store is gone; then the log line is the only trace.
        if (store) {
            store->_setNotice(errorText(error));
            store->_notify();
        }
    }
}

} // namespace hv
