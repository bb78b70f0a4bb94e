#pragma once

#include "agent/run_plan.h"
#include "agent/run_transcript.h"
#include "base/assistant_message.h"
#include "base/model_offer.h"
#include "project/file_mutation.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace hv {

class AppSettings;
class FilePicker;
class ModelLibrary;
class ProcessTable;
class ShellProcess;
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
// getters), store_projects.cpp (project switches), store_dialog.cpp (the dialog and attachments).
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

        // Project runs: the console repaints this long after new output, and a stopped run has
        // this long to end before its process group is killed.
        std::chrono::milliseconds runRepaintDelay{80};
        std::chrono::milliseconds runStopGrace{ProjectRun::stopGrace};
        // Where run process groups are signalled; not owned. The store keeps its own without it.
        ProcessTable *processes = nullptr;

        // Settings actions: the program that shows a folder in the desktop's file browser, and
        // what ends the application once it has been removed (QCoreApplication::exit without).
        QString folderOpener = QStringLiteral("xdg-open");
        std::function<void(int code)> exitApplication;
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

    // Project runs (store_runs.cpp). One run at a time, through the login shell, its output in
    // the run console.
    // The plan for the open project and its active file, recomputed only when the root, the
    // active path or the number of indexed files changed.
    [[nodiscard]] std::optional<RunPlan> runPlan() const;
    // The run button: a notice when there is nothing to run, else the plan starts (a running
    // one is stopped first).
    void runProject();
    // Ends the run's process group (SIGTERM, SIGKILL after the grace time) and says so in the
    // console; with `clear` the console is emptied and hidden as well. Never throws.
    QCoro::Task<void> stopRun(bool clear = false);
    void toggleRunPanel();
    [[nodiscard]] bool running() const { return _running; }
    [[nodiscard]] bool runPanelOpen() const { return _runPanelOpen; }
    [[nodiscard]] const QString &runOutput() const { return _runTranscript.text(); }
    [[nodiscard]] const std::optional<QString> &runTitle() const { return _runTitle; }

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
    // Examples for the training studio, which then names the agent and picks its base.
    QCoro::Task<void> trainOpenProject();
    QCoro::Task<void> addTrainFileFromDisk();
    QCoro::Task<void> addTrainFolderFromDisk();
    // Removes the data folders once the engines are down. A custom models folder is the user's:
    // only what the system put there goes, and the folder itself only when that leaves it empty.
    // The root, the home folder and its ancestors are never removed.
    QCoro::Task<void> wipeUserData();
    // Removes the data when asked, stops the engines and ends the application.
    QCoro::Task<void> uninstallProduct(bool wipe);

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

    // Project runs.
    void _setUpRuns();
    QCoro::Task<void> _launch(RunPlan plan);
    QCoro::Task<void> _stopRun(bool clear);
    void _onRunChunk(const QString &text);
    void _onRunEnded(quint64 run);
    // The open document's path for the plan, and the save of edited documents before a run.
    [[nodiscard]] QString _runActivePath() const;
    void _saveBeforeRun();
    std::unique_ptr<ProcessTable> _ownProcesses;
    ProcessTable *_processes = nullptr;
    std::unique_ptr<ShellProcess> _runProcess;
    RunTranscript _runTranscript;
    std::optional<QString> _runTitle;
    bool _running = false;
    bool _runPanelOpen = false;
    QTimer _runNotifyTimer;
    // Grows with every started run and every stop: an end or a stop that finds it moved on
    // belongs to a run that is gone.
    quint64 _runSeq = 0;
    // Grows with every launch and every stop the user asks for: a launch waiting for the
    // previous run to end gives up once it moved on.
    quint64 _launchSeq = 0;
    mutable std::optional<QString> _runPlanKey;
    mutable std::optional<RunPlan> _runPlanCache;

    // Settings actions.
    std::optional<QString> _pingResult;
    bool _pinging = false;
};

} // namespace hv
