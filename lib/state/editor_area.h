#pragma once

#include "core/json.h"
#include "state/editor_split.h"
#include "state/open_document.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace hv {

class AppSettings;
class Workspace;
struct BrowserKind;

// The editor area of the open project: its open documents with autosave and preview documents,
// the editor groups and split layout, and the per-project editor session in the settings. Owned
// by the store, which forwards its operations; notifies through changed().
class EditorArea final : public QObject
{
    Q_OBJECT
public:
    // What the area needs of the window around it; each is called at once, never later.
    struct Hooks
    {
        // Sets the notice line (nothing clears it).
        std::function<void(std::optional<QString>)> setNotice;
        // Saves the settings in the background.
        std::function<void()> saveSettings;
        // Whether the editor is in the centre of the window, and putting it there.
        std::function<bool()> editorShown;
        std::function<void()> showEditor;
    };

    struct Options
    {
        // Quiet time after the last edit of a document before it is written.
        std::chrono::milliseconds autosaveDelay{1000};
        // Live drafts arriving closer together than this repaint once, this long after the last.
        std::chrono::milliseconds liveDraftDelay{50};
    };

    EditorArea(Workspace &workspace,
               AppSettings &settings,
               Options options,
               Hooks hooks,
               QObject *parent = nullptr);
    ~EditorArea() override;
    EditorArea(const EditorArea &) = delete;
    EditorArea &operator=(const EditorArea &) = delete;

    [[nodiscard]] const QList<OpenDocument> &documents() const { return _documents; }
    [[nodiscard]] const std::optional<QString> &activePath() const { return _activePath; }
    [[nodiscard]] const OpenDocument *document(const QString &path) const;
    [[nodiscard]] const OpenDocument *activeDocument() const;
    [[nodiscard]] bool canSave() const;
    // Dirty documents that are not previews.
    [[nodiscard]] int dirtyCount() const;
    // The open documents of the group's tabs, in tab order.
    [[nodiscard]] QList<OpenDocument> tabsFor(const QString &groupId) const;
    // The group's active tab when it is one of its tabs, else its last tab.
    [[nodiscard]] std::optional<QString> activeFor(const QString &groupId) const;

    // Opens the file in the editor (or shows it when open) and puts the editor in the centre.
    void openFile(const QString &path);
    // Unsaved edits are written first; the document closes with its last tab.
    void closeTab(const QString &path, const QString &groupId);
    void focusFile(const QString &path, const QString &groupId);
    // Every change of a document's content in the code editor; notifies only when the document
    // turns dirty or clean, and saves it autosaveDelay after the last edit.
    void updateDocumentText(const QString &text, const QString &path);
    // The user's save: writes a dirty document that is not a preview, also over a change made on
    // disk meanwhile; a failure becomes the notice.
    void saveFile(const QString &path);
    void saveActive();
    // Writes every dirty document that is not a preview and whose file did not change on disk
    // behind it; failures are dropped.
    void saveAll();
    // A file a model is writing, shown as a preview that is never saved.
    void showLiveDraft(const QString &path, const QString &text);
    // A file shown in an assistant message, opened as a preview with `text` (or what is there
    // already when `text` is blank).
    void openGenerated(const QString &path, const QString &text);
    // Hands a saved HTML file to the browser; why not, in the notice.
    void previewHtml(const QString &path, const BrowserKind &browser);

    // Previews of the files an approval wrote (all previews when `paths` is empty) become
    // ordinary documents with the text on disk.
    void promotePreviews(const std::optional<QSet<QString>> &paths);
    // A declined batch: previews of files that do not exist close, the others show the disk text.
    void discardPreviews();
    // Open documents take the disk text; a dirty one keeps its edits and, when the disk text
    // changed, stops saving itself until the user saves it (the notice says so).
    void reloadOpenFiles();
    // Documents whose files are gone close; one with unsaved edits stays open with them, saved
    // only by the user (the notice says so).
    void pruneDocuments();
    // Documents, active path and split layout of the project being left.
    void clear();

    // The editor groups and the split tree; split operations store the session and notify when
    // they change anything.
    [[nodiscard]] const QList<EditorGroup> &groups() const { return _splits.groups(); }
    [[nodiscard]] const SplitNodePtr &splitRoot() const { return _splits.root(); }
    [[nodiscard]] const std::optional<QString> &focusedGroup() const { return _splits.focused(); }
    [[nodiscard]] int splitSeq() const { return _splits.seq(); }
    // The split root, made first when documents are open and no layout exists yet.
    [[nodiscard]] SplitNodePtr editorLayout();
    void splitCurrent(bool vertical);
    void splitByDrop(const QString &path,
                     const QString &targetGroupId,
                     bool after,
                     const QString &sourceGroupId,
                     bool vertical);
    void placeTab(const QString &path,
                  const QString &targetGroupId,
                  int index,
                  const QString &sourceGroupId);
    void unsplitCurrent();
    void changeSplitOrientation();
    void setSplitProportion(const QString &branchId, double proportion);

    // Whether the session may be stored: off from a project switch until the new project is
    // indexed.
    [[nodiscard]] bool sessionReady() const { return _sessionReady; }
    void setSessionReady(bool ready) { _sessionReady = ready; }
    // The open project's tabs, active tab, centre and layout into the settings (once the session
    // is ready).
    void persistSession();
    // The stored session of the open project, repaired against what can still be opened.
    void restoreSession();

    // The application goes: pending autosaves are written, the session stored, and nothing is
    // stored from then on.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    friend struct StoreTest;

    struct LaterDelete
    {
        void operator()(QTimer *timer) const;
    };
    using AutosaveTimer = std::unique_ptr<QTimer, LaterDelete>;

    [[nodiscard]] OpenDocument *_doc(const QString &path);
    [[nodiscard]] const OpenDocument *_doc(const QString &path) const;
    [[nodiscard]] SplitDocuments _splitDocuments() const;
    // Whether the index lists the path as a file that is not text.
    [[nodiscard]] bool _indexedAsBinary(const QString &path) const;
    void _setActive(std::optional<QString> path);
    // After the active document closed: the focused group's active tab, else the last document.
    [[nodiscard]] std::optional<QString> _nextActive() const;
    // Writes the document when it is dirty and not a preview; one in conflict with the disk only
    // when `overDiskConflict`. Whether the disk now holds the document's text.
    bool _save(const QString &path, bool overDiskConflict);
    // What the file system says of the document's file now.
    [[nodiscard]] std::optional<DiskStamp> _stampOf(const QString &path) const;
    // An automatic write's look at the disk first: whether the file is still what the document
    // last read or wrote (its stamp, and its bytes only when the stamp differs). A change made
    // outside becomes the document's conflict; bytes that are still the same only renew the stamp.
    bool _diskUnchanged(OpenDocument &document);
    // The document's file changed or went behind its unsaved edits: they stay, and the user is
    // told once.
    void _markDiskConflict(OpenDocument &document, DiskConflict conflict);
    void _scheduleAutoSave(const QString &path);
    void _flushAutoSave(const std::optional<QString> &path = std::nullopt);
    void _cancelAutoSave(const QString &path);
    void _ensureSplitLayout();
    void _resetSplits();
    void _pruneSplitTabs();
    void _restoreSplits(const std::optional<Json> &splits);
    // After a split operation moved the focus to a tab.
    void _splitChanged(const std::optional<EditorSplits::Moved> &moved);

    Workspace &_workspace;
    AppSettings &_settings;
    Options _options;
    Hooks _hooks;

    QList<OpenDocument> _documents;
    std::optional<QString> _activePath;
    EditorSplits _splits;
    std::map<QString, AutosaveTimer> _autosaveTimers;
    QTimer _liveDraftTimer;
    bool _sessionReady = false;
    bool _disposed = false;
};

} // namespace hv
