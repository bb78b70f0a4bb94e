#pragma once

#include "training/train_studio.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace hv {

class FilePicker;
class MlxSetup;
class ModelLibrary;
class ProcessTable;
class Workspace;

// The training studio of the window with the agents of its last scan on disk. Owned by the
// store; the screens address it through Store::training() and read the studio only as const.
// Notifies through changed().
class TrainingArea final : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // After construction, before the studio reads its draft.
        std::chrono::milliseconds loadDelay{500};
        // The platform's selectors; not owned. Without it nothing can be picked.
        FilePicker *picker = nullptr;
        // The MLX environment a training run uses; not owned. Without one the studio sets it up
        // with an installer of its own.
        MlxSetup *mlx = nullptr;
        // Where the trainer's process group is signalled; not owned.
        ProcessTable *processes = nullptr;
    };

    TrainingArea(Workspace &workspace,
                 ModelLibrary &library,
                 Options options,
                 QObject *parent = nullptr);
    ~TrainingArea() override;
    TrainingArea(const TrainingArea &) = delete;
    TrainingArea &operator=(const TrainingArea &) = delete;

    [[nodiscard]] const TrainStudio &studio() const { return *_studio; }

    // Examples from the open project, then the studio names the agent and picks its base.
    QCoro::Task<void> openProject();
    QCoro::Task<void> addFileFromDisk();
    QCoro::Task<void> addFolderFromDisk();
    // The training pane's train button: the studio names the agent and picks a base when they
    // are missing, then trains on the examples it has; returns at once.
    void run();
    // The studio's fields (train_studio.h has what each saves and notifies): the name and the
    // base notify and are saved after the studio's quiet time; the three typed texts are only
    // stored.
    void setName(QString name);
    void setBase(QString id);
    void setUserDraft(QString text);
    void setSystemDraft(QString text);
    void setAssistantDraft(QString text);
    // The studio's examples: the typed pair, one removed by index (the dialog's newest pair
    // comes through Store::addTrainFromDialog).
    QCoro::Task<void> addDraft();
    QCoro::Task<void> removeExample(qsizetype index);
    // The agents the training pane lists, as the last scan found them on disk. The scan runs
    // when the studio loads its draft, when a training run ends, when the library's trained
    // agents change, when the training pane is shown, and by rescanAgents; never in a getter.
    [[nodiscard]] const QList<TrainAgent> &agents() const { return _agents; }
    // The agent the studio's name stands for among agents().
    [[nodiscard]] std::optional<TrainAgent> currentAgent() const;
    // Reads the agents from disk again; notifies when the list changed.
    void rescanAgents();
    // An agent's name, base and examples into the studio, or a new agent.
    QCoro::Task<void> selectAgent(TrainAgent agent);
    QCoro::Task<void> selectNewAgent();
    // Deletes the agent's folder and offers (TrainStudio::deleteAgent), then scans again.
    QCoro::Task<void> deleteAgent(TrainAgent agent);

    // The library changed: the agents are scanned again, without notifying, when its trained
    // offers did.
    void libraryChanged();
    // The training pane is shown: the agents are scanned again, without notifying.
    void paneShown();
    // The window goes: the draft is not read any more, the studio stops and nothing notifies
    // from then on.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    // The store stops the studio's run and hands it the dialog and the replies.
    friend class Store;

    void _onStudio();
    // Scans the agents on disk into _agents; whether the list changed.
    bool _scanAgents();

    Workspace &_workspace;
    ModelLibrary &_library;
    Options _options;
    std::unique_ptr<TrainStudio> _studio;
    QTimer _loadTimer;
    bool _disposed = false;

    // The agents of the last scan, the library's trained offers it saw (name, adapter folder,
    // blurb of each), and whether the studio was busy at its last change.
    QList<TrainAgent> _agents;
    QStringList _trainedOffers;
    bool _studioWasBusy = false;
    quint64 _studioAgentRemovals = 0;
};

} // namespace hv
