#pragma once

#include "base/assistant_message.h"
#include "base/model_offer.h"
#include "project/file_mutation.h"
#include "state/editor_split.h"
#include "state/open_document.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace hv {

class AppSettings;
struct BrowserKind;
class FilePicker;
struct FileNode;
class ModelLibrary;
class TrainStudio;
class Workspace;

// What the centre of the window shows.
enum class CenterMode { dialog, editor, train };

// The one application state that every screen reads and rebuilds from on changed(). It holds the
// workspace, the model library and the settings by reference (start-up owns them) and owns the
// training studio, the dialog of the open project, the composer draft with its images and the
// pending changes. Getters never notify.
//
// The store's roles live in files of their own: store.cpp (construction, lifecycle, panes,
// getters), store_projects.cpp (project switches), store_dialog.cpp (the dialog and attachments),
// store_documents.cpp (open documents, saving, previews), store_session.cpp (the editor groups,
// the split layout and the per-project editor session).
class Store final : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // After construction, before the training studio reads its draft.
        std::chrono::milliseconds studioLoadDelay{500};
        // After boot, before the open project is indexed.
        std::chrono::milliseconds bootIndexDelay{280};
        // Sets the theme's colour tone (true for the light one); the workbench passes its own.
        std::function<void(bool light)> applyTone;
        // The platform's selectors; not owned. Without it nothing can be picked.
        FilePicker *picker = nullptr;
        // Quiet time after the last edit of a document before it is written.
        std::chrono::milliseconds autosaveDelay{1000};
        // Live drafts arriving closer together than this repaint once, this long after the last.
        std::chrono::milliseconds liveDraftDelay{50};
    };

    static constexpr qsizetype maxPendingImages = 4;
    // The longer side of an attached image copy, in pixels.
    static constexpr int attachedImageSide = 1600;

    Store(Workspace &workspace, ModelLibrary &library, AppSettings &settings);
    Store(Workspace &workspace,
          ModelLibrary &library,
          AppSettings &settings,
          Options options,
          QObject *parent = nullptr);
    ~Store() override;
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // Once, after the first frame: a remote mode without a usable address falls back to local,
    // the open project's dialog is loaded, and the project is indexed bootIndexDelay later.
    QCoro::Task<void> boot();
    // When the root view goes away: stops the studio, the file watch and the model runtime and
    // notifies nobody from then on.
    void dispose();

    // Panes; each notifies.
    void toggleProjects();
    void toggleModels();
    void toggleSettings();
    void showSettings();
    void showDialog();
    void showEditor();
    void showTrain();

    // Projects.
    QCoro::Task<void> pickProject();
    QCoro::Task<void> openProject(QString path);
    QCoro::Task<void> clickProject(QString path);

    // The composer; notifies only when canSubmit flips.
    void updateDraft(const QString &text);

    // The dialog of the open project.
    void loadDialog();
    // Writes the dialog unless it is empty or no project is open; throws FileSystemError.
    void persistDialog();
    // Picks images, copies them into the attachments folder scaled down, and adds their paths to
    // pendingImages, at most maxPendingImages in all.
    QCoro::Task<void> attachImages();
    void removePendingImage(const QString &path);

    // ---- Open documents and the editor area ----

    // The application went to the background: everything unsaved is written and the editor
    // session stored.
    void applicationInactive();
    // Back in the foreground: once booted, the project is read again from disk.
    void applicationActive();

    [[nodiscard]] const QList<OpenDocument> &documents() const { return _documents; }
    [[nodiscard]] const std::optional<QString> &activePath() const { return _activePath; }
    [[nodiscard]] const OpenDocument *activeDocument() const;
    [[nodiscard]] bool canSave() const;
    // Dirty documents that are not previews.
    [[nodiscard]] int dirtyCount() const;
    [[nodiscard]] bool showDirty() const { return dirtyCount() > 0; }
    // The open documents of the group's tabs, in tab order.
    [[nodiscard]] QList<OpenDocument> tabsFor(const QString &groupId) const;
    // The group's active tab when it is one of its tabs, else its last tab.
    [[nodiscard]] std::optional<QString> activeFor(const QString &groupId) const;

    // Opens the file in the editor (or shows it when open) and puts the editor in the centre.
    void openFile(const QString &path);
    // A folder folds or unfolds, a file opens.
    void clickTreeNode(const FileNode &node);
    // An empty file named `name` in the selected folder, indexed and opened; its path, or
    // nothing (the reason in the notice).
    QCoro::Task<std::optional<QString>> createBlankFile(QString name);
    // Unsaved edits are written first; the document closes with its last tab.
    void closeTab(const QString &path, const QString &groupId);
    void focusFile(const QString &path, const QString &groupId);
    // Every change of a document's content in the code editor; notifies only when the document
    // turns dirty or clean, and saves it autosaveDelay after the last edit.
    void updateDocumentText(const QString &text, const QString &path);
    // Writes a dirty document that is not a preview; a failure becomes the notice.
    void saveFile(const QString &path);
    // saveFile of the active document, when there is one.
    void saveActive();
    // Writes every dirty document that is not a preview; failures are dropped.
    void saveAll();
    // The project read again from disk: vanished documents close, clean ones take the disk text.
    QCoro::Task<void> refreshFromDisk();
    // A file a model is writing, shown as a preview that is never saved.
    void showLiveDraft(const QString &path, const QString &text);
    // A file shown in an assistant message, opened as a preview with `text` (or what is there
    // already when `text` is blank).
    void openGenerated(const QString &path, const QString &text);
    // Hands a saved HTML file to the browser; why not, in the notice.
    void previewHtml(const QString &path, const BrowserKind &browser);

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

    // The open project's tabs, active tab, centre and layout into the settings (once the session
    // is ready).
    void persistEditorSession();
    // The stored session of the open project, repaired against what can still be opened.
    void restoreEditorSession();
    // Indexes the open project, restores its editor session and enables saving it.
    QCoro::Task<void> indexAndOpenDefault();

    // ---- end of open documents and the editor area ----

    [[nodiscard]] Workspace &workspace() const { return _workspace; }
    [[nodiscard]] ModelLibrary &library() const { return _library; }
    [[nodiscard]] AppSettings &settings() const { return _settings; }
    [[nodiscard]] TrainStudio &trainStudio() const { return *_trainStudio; }

    [[nodiscard]] bool sessionReady() const { return _sessionReady; }
    [[nodiscard]] const QString &draft() const { return _draft; }
    [[nodiscard]] const QStringList &pendingImages() const { return _pendingImages; }
    [[nodiscard]] const QList<AssistantMessage> &messages() const { return _messages; }
    [[nodiscard]] const QList<FileMutation> &pendingMutations() const { return _pendingMutations; }
    [[nodiscard]] const std::optional<ModelOffer> &architectOffer() const
    {
        return _architectOffer;
    }
    [[nodiscard]] const std::optional<QString> &architectRequest() const
    {
        return _architectRequest;
    }
    [[nodiscard]] const std::optional<QString> &notice() const { return _notice; }
    [[nodiscard]] bool busy() const { return _busy; }
    [[nodiscard]] CenterMode center() const { return _center; }
    [[nodiscard]] bool projectsOpen() const { return _projectsOpen; }
    [[nodiscard]] bool modelsOpen() const { return _modelsOpen; }
    [[nodiscard]] bool settingsOpen() const { return _settingsOpen; }
    [[nodiscard]] bool disposed() const { return _disposed; }

    [[nodiscard]] bool remoteReady() const;
    [[nodiscard]] bool hasBackend() const;
    [[nodiscard]] bool canSubmit() const;
    [[nodiscard]] QString backendLabel() const;
    [[nodiscard]] QString llmTarget() const;
    [[nodiscard]] QString modelReadout() const;
    [[nodiscard]] QString emptyTitle() const;
    [[nodiscard]] QString emptyCaption() const;
    [[nodiscard]] bool dialogIsEmpty() const;
    [[nodiscard]] bool dialogPersisted() const;
    [[nodiscard]] std::optional<QString> dialogFileHint() const;
    [[nodiscard]] bool isLight() const;

    // Grows by one at every project switch. A reply road takes it when it begins and compares it
    // after every wait: once it differs, the reply belongs to a project that is no longer open
    // and nothing of it may land in the store (no text, no batch, no stop message, no busy flag:
    // the switch already reset them).
    [[nodiscard]] quint64 projectGeneration() const { return _projectGeneration; }

Q_SIGNALS:
    void changed();

private:
    friend struct StoreTest;

    void _notify();
    void _onWorkspace();
    void _onModels();
    // Saves the settings in the background; a failure becomes the notice.
    void _saveSettings();
    static QCoro::Task<void> _saveSettingsRoot(QPointer<Store> store, AppSettings *settings);
    void _setNotice(std::optional<QString> text);

    [[nodiscard]] bool _remoteMode() const;
    [[nodiscard]] std::optional<ModelOffer> _selected() const;

    // The project being left: its dialog is written.
    void _persistLeaving();
    // Before another root opens: the running reply is stopped and disowned, saving of the
    // editor session paused.
    void _resetForSwitch();
    // Indexes the open project in the background; then the editor session may be saved.
    void _indexOpenProject();
    static QCoro::Task<void> _indexRoot(QPointer<Store> store, quint64 generation);

    // The streaming message of a reply road while its project is still open; nullptr once the
    // project switched or the message is gone.
    [[nodiscard]] AssistantMessage *_replyMessage(quint64 generation, const QString &id);
    [[nodiscard]] bool _isCurrentProject(quint64 generation) const
    {
        return generation == _projectGeneration;
    }

    // ---- Open documents and the editor area ----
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
    void _scheduleAutoSave(const QString &path);
    void _flushAutoSave(const std::optional<QString> &path = std::nullopt);
    void _cancelAutoSave(const QString &path);
    void _pruneDocuments();
    void _reloadOpenFiles();
    // A declined batch: previews of files that do not exist close, the others show the disk text.
    void _discardPreviews();
    // Documents, active path and split layout of the project being left.
    void _clearDocuments();
    void _ensureSplitLayout();
    void _resetSplits();
    void _pruneSplitTabs();
    void _restoreSplits(const std::optional<Json> &splits);
    // After a split operation moved the focus to a tab.
    void _splitChanged(const std::optional<EditorSplits::Moved> &moved);
    static QCoro::Task<void> _refreshRoot(QPointer<Store> store);
    // ---- end of open documents and the editor area ----

    // One attached image: copied under a unique name and scaled; the copy's path, or nothing
    // when the copy failed.
    [[nodiscard]] static std::optional<QString> _copyAttachment(const QString &folder,
                                                                const QString &source);

    Workspace &_workspace;
    ModelLibrary &_library;
    AppSettings &_settings;
    Options _options;
    std::unique_ptr<TrainStudio> _trainStudio;

    bool _sessionReady = false;
    QString _draft;
    QStringList _pendingImages;
    QList<AssistantMessage> _messages;
    QList<FileMutation> _pendingMutations;
    std::optional<ModelOffer> _architectOffer;
    std::optional<QString> _architectRequest;
    std::optional<QString> _notice;
    bool _busy = false;
    CenterMode _center = CenterMode::dialog;
    bool _projectsOpen = true;
    bool _modelsOpen = true;
    bool _settingsOpen = false;

    quint64 _projectGeneration = 0;
    bool _booted = false;
    bool _disposed = false;
    QTimer _studioLoadTimer;
    QTimer _bootIndexTimer;

    QList<OpenDocument> _documents;
    std::optional<QString> _activePath;
    EditorSplits _splits;
    std::map<QString, AutosaveTimer> _autosaveTimers;
    QTimer _liveDraftTimer;
};

} // namespace hv
