#pragma once

#include "base/assistant_message.h"
#include "base/model_offer.h"
#include "core/clock.h"
#include "project/file_mutation.h"
#include "state/attachment_thumbnails.h"
#include "state/editor_area.h"
#include "state/project_runs.h"
#include "state/training_area.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace hv {

class AppSettings;
struct BrowserKind;
class CompletionSlot;
class FilePicker;
struct FileNode;
struct HubHit;
class ModelLibrary;
class MlxSetup;
class ProcessTable;
class Workspace;

// What the centre of the window shows.
enum class CenterMode { dialog, editor, train };

// The one application state that every screen reads and rebuilds from on changed(). It holds the
// workspace, the model library and the settings by reference (start-up owns them) and owns the
// training area, the editor area, the project runs, the dialog of the open project, the
// composer draft with its images and the pending changes. Getters never notify.
//
// The store's roles live in files of their own: store.cpp (construction, lifecycle, panes,
// getters), store_projects.cpp (project switches), store_dialog.cpp (the dialog and attachments),
// store_editor.cpp (what it forwards to the editor area and the project runs),
// store_prompt.cpp and store_replies.cpp (sending a prompt; the reply itself takes the reply road
// of the agent folder through the host in store_reply_host.cpp), store_review.cpp (the review of
// the pending batch), store_settings.cpp (the actions of the settings and models panes and of
// the removal).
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

        // While a reply streams, its message repaints at most this often…
        std::chrono::milliseconds streamRepaint{50};
        // …and the dialog is written again only once more than this has passed since the
        // reply's last write.
        std::chrono::microseconds dialogSaveGap{999999};

        // The typewriter reveal of a finished reply: the wait between two steps and the clock
        // it measures its 1.4 s by (steadyMillis when empty).
        std::chrono::milliseconds revealTick{16};
        MillisClock revealClock;
        // Quiet time after the last edit of a document before it is written.
        std::chrono::milliseconds autosaveDelay{1000};
        // Live drafts arriving closer together than this repaint once, this long after the last.
        std::chrono::milliseconds liveDraftDelay{50};
        // Project runs: the console repaints this long after new output, and a stopped run has
        // this long to end before its process group is killed.
        std::chrono::milliseconds runRepaintDelay{80};
        std::chrono::milliseconds runStopGrace{ProjectRun::stopGrace};
        // Where run process groups are signalled; not owned, and it outlives every run. Without
        // one the store uses a table that lives as long as the program.
        ProcessTable *processes = nullptr;
        // The MLX environment a training run uses; not owned. Without one the training studio
        // sets it up with an installer of its own.
        MlxSetup *mlx = nullptr;

        // Settings actions: the program that shows a folder in the desktop's file browser, and
        // what ends the application once it has been removed (QCoreApplication::exit without).
        QString folderOpener = QStringLiteral("xdg-open");
        std::function<void(int code)> exitApplication;
        // Shows the user, before the application ends after its removal, what the removal left
        // in place, and calls `done` once the user has read it. Without it the text is logged.
        std::function<void(const QString &text, std::function<void()> done)> tellBeforeExit;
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
    // notifies nobody from then on. A reply still running is cancelled and its dialog saved as
    // far as it came, as the stop saves it; the reply itself ends later (repliesEnded).
    void dispose();
    // Ends once no reply of this store runs any more, at once when none does. A reply reads the
    // workspace and the model library until it has ended: whoever owns them awaits this after
    // dispose and before they go.
    QCoro::Task<void> repliesEnded();
    // The application quits (the quit signals, a logout, the last window): a running reply stops
    // as the stop control stops it, so the dialog keeps the text the user saw; ends with the
    // reply.
    QCoro::Task<void> stopForQuit();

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
    // Empties the dialog, its pending batch, the parked architect request and the notice, and
    // deletes the dialog file. A running request is stopped first, within the same project, so
    // the stop's own message lands in the emptied dialog.
    void clearDialog();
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

    // The editor area's documents (editor_area.h has what each does).
    [[nodiscard]] const QList<OpenDocument> &documents() const { return _editor.documents(); }
    [[nodiscard]] const std::optional<QString> &activePath() const { return _editor.activePath(); }
    [[nodiscard]] const OpenDocument *activeDocument() const { return _editor.activeDocument(); }
    [[nodiscard]] bool canSave() const { return _editor.canSave(); }
    [[nodiscard]] int dirtyCount() const { return _editor.dirtyCount(); }
    [[nodiscard]] bool showDirty() const { return dirtyCount() > 0; }
    [[nodiscard]] QList<OpenDocument> tabsFor(const QString &groupId) const
    {
        return _editor.tabsFor(groupId);
    }
    [[nodiscard]] std::optional<QString> activeFor(const QString &groupId) const
    {
        return _editor.activeFor(groupId);
    }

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
    [[nodiscard]] const QList<EditorGroup> &groups() const { return _editor.groups(); }
    [[nodiscard]] const SplitNodePtr &splitRoot() const { return _editor.splitRoot(); }
    [[nodiscard]] const std::optional<QString> &focusedGroup() const
    {
        return _editor.focusedGroup();
    }
    [[nodiscard]] int splitSeq() const { return _editor.splitSeq(); }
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
    // Project runs (store_editor.cpp, over ProjectRuns). One run at a time, through the login shell, its output in
    // the run console.
    // The plan for the open project and its active file, recomputed only when the root, the
    // active path or the number of indexed files changed.
    [[nodiscard]] std::optional<RunPlan> runPlan() const { return _runs.runPlan(); }
    // The run button: a notice when there is nothing to run, else the plan starts (a running
    // one is stopped first).
    void runProject();
    // Ends the run's process group (SIGTERM, SIGKILL after the grace time) and says so in the
    // console; with `clear` the console is emptied and hidden as well. Never throws.
    QCoro::Task<void> stopRun(bool clear = false);
    void toggleRunPanel();
    [[nodiscard]] bool running() const { return _runs.running(); }
    [[nodiscard]] bool runPanelOpen() const { return _runs.runPanelOpen(); }
    [[nodiscard]] const QString &runOutput() const { return _runs.runOutput(); }
    [[nodiscard]] const std::optional<QString> &runTitle() const { return _runs.runTitle(); }

    // Settings actions (store_settings.cpp). Each saves a setting it changes at once; none
    // throws: failures become the notice or pingResult.
    void toggleTheme();
    void setLightTheme(bool light);
    [[nodiscard]] QString modelsFolderPath() const;
    // Moves the models folder (empty text: back to the data folder's own); a folder inside an
    // application bundle, the current folder and a folder that cannot be set up change nothing.
    QCoro::Task<void> setModelsFolder(QString folder);
    QCoro::Task<void> resetModelsFolder();
    QCoro::Task<void> pickModelsFolder();
    void revealModelsFolder();
    void setInferenceRemote(bool remote);
    // Notifies only when the address becomes usable or stops being usable.
    void setRemoteUrl(const QString &text);
    void setRemoteApiKey(const QString &text);
    void setRemoteModel(const QString &text);
    QCoro::Task<void> pingRemote();
    [[nodiscard]] const std::optional<QString> &pingResult() const { return _pingResult; }
    [[nodiscard]] bool pinging() const { return _pinging; }
    QCoro::Task<void> importModels();
    // The dialog's newest pair as an example of the training studio.
    QCoro::Task<void> addTrainFromDialog();

    // The models pane and the catalogue (store_settings.cpp), over the model library, which
    // saves what it changes and notifies.
    void selectModel(const ModelOffer &offer);
    QCoro::Task<void> downloadModel(ModelOffer offer);
    void cancelModelDownload(const QString &offerId);
    QCoro::Task<void> deleteModel(ModelOffer offer);
    QCoro::Task<void> installHubModel(HubHit hit);
    // The catalogue's first page, or with `more` its next one.
    QCoro::Task<void> loadCatalog(bool more = false);
    void setCatalogQuery(const QString &text);
    // Ends when the credential store has answered every settings save made so far.
    QCoro::Task<void> settingsSettled();
    // Stops every writer and awaits it (replies, downloads, training, the project run, engines;
    // the store is disposed), lets the settings' saves land and the remote key leave the
    // credential store, then removes the data folders, following no link (store_settings.cpp).
    QCoro::Task<void> wipeUserData();
    // Removes the data when asked, stops the engines, removes the installed files in this process,
    // each checked as it goes (DataRemoval::removeInstalledFiles), and ends the application.
    QCoro::Task<void> uninstallProduct(bool wipe);
    // Whether a removal (wipeUserData, uninstallProduct) has begun and not ended: the quit then
    // waits for it.
    [[nodiscard]] bool removing() const { return _removals > 0; }
    // Ends once no removal runs (at once when none does), also when the store goes first.
    QCoro::Task<void> removalEnded();
    // What the last removal of the data left in place and the user is told; empty when it left
    // nothing.
    [[nodiscard]] const QString &removalLeft() const { return _removalLeft; }

    // What the screens read; they change it only through the actions above.
    [[nodiscard]] const Workspace &workspace() const { return _workspace; }
    [[nodiscard]] const ModelLibrary &library() const { return _library; }
    [[nodiscard]] const AppSettings &settings() const { return _settings; }
    // The training studio and its agents (training_area.h); the screens give its orders there.
    [[nodiscard]] TrainingArea &training() { return _training; }
    [[nodiscard]] const TrainingArea &training() const { return _training; }

    [[nodiscard]] bool sessionReady() const { return _editor.sessionReady(); }
    [[nodiscard]] const QString &draft() const { return _draft; }
    [[nodiscard]] const QStringList &pendingImages() const { return _pendingImages; }
    // The attached images as the screens show them, read off the interface's thread.
    [[nodiscard]] AttachmentThumbnails &thumbnails() { return _thumbnails; }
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
    // Puts `text` on the notice line and notifies; for what a view finds out by itself.
    void showNotice(QString text);
    // Whether a reply is going.
    [[nodiscard]] bool busy() const { return _busy; }
    // Whether a reply or a training run is going: nothing may be sent then.
    [[nodiscard]] bool working() const;
    [[nodiscard]] CenterMode center() const { return _center; }
    [[nodiscard]] bool projectsOpen() const { return _projectsOpen; }
    [[nodiscard]] bool modelsOpen() const { return _modelsOpen; }
    [[nodiscard]] bool settingsOpen() const { return _settingsOpen; }
    [[nodiscard]] bool disposed() const { return _disposed; }

    // Whether the settings send the replies to the remote server; remoteReady: whether its
    // address is one the replies can go to.
    [[nodiscard]] bool remoteMode() const;
    [[nodiscard]] bool remoteReady() const;
    // Whether the remote key has been read from the credential store (or it refused): read
    // when the remote mode is first on, so a run that stays local never opens the store.
    [[nodiscard]] bool remoteKeyRead() const;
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

    // The prompt road (store_prompt.cpp). Each runs to its end and never throws: a failure
    // becomes an assistant message or the notice.
    // Sends the composer; without an open project it asks for a folder and keeps the draft.
    QCoro::Task<void> submit();
    // Sends a user message of the dialog again, as a new message at the end.
    QCoro::Task<void> resend(AssistantMessage message);
    // The stop control: stops a training run and the running reply.
    void stop();

    // The architect model that a parked request waits for (store_replies.cpp).
    QCoro::Task<void> downloadArchitect();
    [[nodiscard]] bool needsArchitectDownload() const;
    [[nodiscard]] QString architectDownloadLabel() const;

    // The review of a reply's file changes (store_review.cpp): nothing is written until the user
    // approves the pending batch; the workspace keeps the last written batch for one undo.
    [[nodiscard]] bool hasMutations() const { return !_pendingMutations.isEmpty(); }
    // "2 файл., 1 пап.", "1 пап.", "0 файл.".
    [[nodiscard]] QString mutationLabel() const;
    [[nodiscard]] QString permissionLabel() const;
    [[nodiscard]] bool canUndo() const;
    // «Разрешить»: unsaved edits first, then the batch. A write that fails stops it: what was
    // written becomes the undo batch, the rest stays pending and the error is the notice.
    void applyMutations();
    // Drops the batch and the live drafts of its files.
    void declineMutations();
    // Puts back what the last written batch replaced, as it was on disk when it was written.
    void undoMutations();

Q_SIGNALS:
    void changed();

private:
    friend struct StoreTest;
    friend class StoreReplyHost;

    void _notify();
    void _onWorkspace();
    void _onModels();
    // Saves the settings in the background; a failure becomes the notice.
    void _saveSettings();
    // Starts the settings' first read of the remote key, once; notifies when it ends.
    void _readRemoteKey();
    static QCoro::Task<void> _awaitRemoteKey(QPointer<Store> store);
    static QCoro::Task<void> _awaitKeyAnswer(QPointer<Store> store, QString noticeBefore);
    void _setNotice(std::optional<QString> text);
    // A removal begins or ends; the last end lets removalEnded() go on.
    void _beginRemoval();
    void _endRemoval();
    // A project switch that threw: logged and said on the notice line.
    void _switchFailed(const std::exception &error);

    // The studio itself, for the dialog, the replies and the stop.
    [[nodiscard]] TrainStudio &_studio() { return *_training._studio; }
    [[nodiscard]] std::optional<ModelOffer> _selected() const;

    // The project being left: its dialog is written.
    void _persistLeaving();
    // Before another root opens: the running reply is stopped and disowned, saving of the
    // editor session paused.
    void _resetForSwitch();
    // Indexes the open project in the background; then the editor session may be saved.
    void _indexOpenProject();
    static QCoro::Task<void> _indexRoot(QPointer<Store> store, quint64 generation);
    static QCoro::Task<void> _refreshRoot(QPointer<Store> store);

    // The streaming message of a reply while its project is still open; nullptr once the
    // project switched or the message is gone.
    [[nodiscard]] AssistantMessage *_replyMessage(quint64 generation, const QString &id);
    [[nodiscard]] bool _isCurrentProject(quint64 generation) const
    {
        return generation == _projectGeneration;
    }

    // The prompt road (store_prompt.cpp).
    // Repaints one streaming message at most every streamRepaint and writes the dialog at most
    // once per dialogSaveGap. Lives in the frame of the reply that owns the message; does
    // nothing once the project switched or the store is gone.
    class ReplyStream final
    {
    public:
        ReplyStream(Store &store, quint64 generation, QString messageId);
        ReplyStream(const ReplyStream &) = delete;
        ReplyStream &operator=(const ReplyStream &) = delete;
        // The whole visible text so far.
        void paint(const QString &text);
        // Forgets a pending repaint.
        void cancel();

    private:
        void _flush();

        QPointer<Store> _store;
        quint64 _generation;
        QString _messageId;
        QTimer _timer;
        std::optional<std::chrono::steady_clock::time_point> _lastSave;
    };

    // Appends the user's message, then answers it.
    QCoro::Task<void> _dispatchUser(QString text, QStringList images);
    // A prompt without an open project opens the folder picker instead; a failure becomes the
    // notice.
    QCoro::Task<void> _pickProjectInstead();
    // Runs one request with busy set and ends it: a stop becomes the stop message, another
    // failure the notice. Nothing lands once the project switched meanwhile. A user's turn
    // writes the dialog with its new message first.
    QCoro::Task<void> _answer(QString request, bool userTurn);
    // The reply road of the request (ReplyRoad::reply).
    QCoro::Task<void> _reply(QString request);
    // The messages before the last two, at most 6, oldest first.
    [[nodiscard]] QList<AssistantMessage> _dialogHistory() const;
    void _stopStreaming();
    void _finishStopped();
    // Appends an assistant message, writes the dialog and notifies; the message's id.
    QString _appendAssistant(const QString &text, bool streaming);
    // Whether a reply that began at `generation` may still touch the store.
    [[nodiscard]] static bool _replyAlive(const QPointer<Store> &store, quint64 generation);

    // The architect model that a parked request waited for is there (store_replies.cpp).
    QCoro::Task<void> _resumeArchitect(QString request);

    // The review of a reply's file changes (store_review.cpp).
    // Shows `text` in the message, typed out over about 1.4 s when it is short, plain and longer
    // than what the message shows; ends the message's streaming.
    QCoro::Task<void> _reveal(quint64 generation, QString messageId, QString text);

    // One picked image made into an attachment at `copy`, scaled: its path, or else the notice
    // that says why not. Runs off the interface's thread.
    struct AttachedImage
    {
        std::optional<QString> path;
        QString refusal;
    };
    [[nodiscard]] static AttachedImage _copyAttachment(const QString &copy, const QString &source);

    Workspace &_workspace;
    ModelLibrary &_library;
    AppSettings &_settings;
    Options _options;
    TrainingArea _training;
    EditorArea _editor;
    AttachmentThumbnails _thumbnails;
    ProjectRuns _runs;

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
    // One per reply begun and not yet known to have ended; each completes as its reply ends.
    std::vector<std::shared_ptr<CompletionSlot>> _replyEnds;
    bool _booted = false;
    bool _disposed = false;
    int _removals = 0;
    std::unique_ptr<QPromise<void>> _removalDone;
    QString _removalLeft;
    QTimer _bootIndexTimer;

    // Settings actions.
    std::optional<QString> _pingResult;
    bool _pinging = false;
};

} // namespace hv
