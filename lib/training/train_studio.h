#pragma once

#include "base/model_offer.h"
#include "core/json.h"
#include "core/utf8_stream.h"
#include "project/file_mutation.h"
#include "training/etalon_layout.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace hv {

class AssistantMessage;
struct AgentFolder;
class GroupProcess;
class MlxSetup;
class ModelLibrary;
class ProcessTable;
class Workspace;
struct IndexedFile;

// How a LoRA run is sized, and how much one gathering of examples may read.
struct TrainPlan
{
    int iters = 80;
    int batchSize = 1;
    int maxSeqLength = 1024;
    int numLayers = 8; // -1: every layer
    QString learningRate;
    int maxFiles = 120;
    int chunkChars = 2572;

    friend bool operator==(const TrainPlan &, const TrainPlan &) = default;
};

// What an earlier run left in an agent's adapter folder, to go on from.
struct TrainResume
{
    QString adapterFile;
    int numLayers = 0;
    int maxSeqLength = 0;
    int doneSteps = 0;
    int remainingSteps = 0;

    friend bool operator==(const TrainResume &, const TrainResume &) = default;
};

// One start of the trainer: everything its command line says.
struct TrainerCall
{
    QString guardScript;
    QString model;
    QString dataFolder;
    QString adapterFolder;
    int numLayers = 8;
    int batchSize = 1;
    int steps = 0;
    QString learningRate;
    int maxSeqLength = 1024;
    std::optional<QString> resumeAdapterFile;
};

// What the studio is handed by its owner. Nothing is owned; each must outlive the studio.
struct TrainPeers
{
    // The MLX environment; without one the studio builds it with an installer of its own.
    MlxSetup *mlx = nullptr;
    // Where the trainer's process group is signalled; without one, a table of the program's own.
    ProcessTable *processes = nullptr;
    // How often a base download is looked at while the studio waits for it.
    std::chrono::milliseconds basePoll{200};
    // How long a stopped trainer has after SIGTERM before its group gets SIGKILL.
    std::chrono::milliseconds stopGrace{std::chrono::seconds(5)};
    // The quiet time after the last change of the name or the base before the draft is saved.
    std::chrono::milliseconds draftQuiet{500};
};

// One reference example: a request, the answer the agent should give and its system text.
struct TrainExample
{
    QString id;
    QString user;
    QString assistant;
    QString system;

    // A missing id becomes a fresh time-based one; missing texts become "". Throws
    // json::TypeError when a key holds something other than text.
    [[nodiscard]] static TrainExample fromJson(const Json &object);
    // id, user, assistant, then system only when it is not blank.
    [[nodiscard]] Json toJson() const;
    // The chat record of a training data line: system (the default one when blank), user and
    // assistant, each trimmed.
    [[nodiscard]] Json toChatJson() const;

    friend bool operator==(const TrainExample &, const TrainExample &) = default;
};

// One agent as the lists show it: an agent folder of the training folder, or a trained offer
// of the model library, whose folder holds its adapter folder.
struct TrainAgent
{
    QString name;
    QString dir;
    // From the folder's meta.json; none for an agent found through its offer.
    std::optional<QString> baseId;
    // The folder's base name, or the offer's blurb.
    std::optional<QString> baseName;
    bool hasAdapter = false;
    std::optional<ModelOffer> offer;

    friend bool operator==(const TrainAgent &, const TrainAgent &) = default;
};

// The training studio: what the user prepares for an agent (name, base, hand-typed texts,
// reference examples, the reference project's layout and asset folders), kept in the draft file
// `_draft.json` of the training folder, and what the last operation said. One per run, owned by
// the store. Nothing here throws to its caller: outcomes go to status() and error().
class TrainStudio final : public QObject
{
    Q_OBJECT
public:
    explicit TrainStudio(QObject *parent = nullptr);
    ~TrainStudio() override;
    TrainStudio(const TrainStudio &) = delete;
    TrainStudio &operator=(const TrainStudio &) = delete;

    [[nodiscard]] const QString &name() const { return _name; }
    [[nodiscard]] const std::optional<QString> &baseId() const { return _baseId; }
    [[nodiscard]] const QString &userDraft() const { return _userDraft; }
    [[nodiscard]] const QString &assistantDraft() const { return _assistantDraft; }
    [[nodiscard]] const QString &systemDraft() const { return _systemDraft; }
    [[nodiscard]] const QList<TrainExample> &examples() const { return _examples; }
    [[nodiscard]] const QString &log() const { return _log; }
    [[nodiscard]] const std::optional<QString> &status() const { return _status; }
    [[nodiscard]] const std::optional<QString> &error() const { return _error; }
    [[nodiscard]] bool busy() const { return _busy; }
    [[nodiscard]] bool loaded() const { return _loaded; }
    [[nodiscard]] const std::optional<QString> &sourceRoot() const { return _sourceRoot; }
    [[nodiscard]] const QStringList &assetFolders() const { return _assetFolders; }
    [[nodiscard]] const EtalonLayout &layout() const { return _layout; }

    void setPeers(TrainPeers peers);
    [[nodiscard]] const TrainPeers &peers() const { return _peers; }

    // The draft file: <data root>/Training/_draft.json.
    [[nodiscard]] static QString draftFile();

    // Reads the draft file, once per studio; a second call does nothing. Notifies after a read
    // (even a failed one), not when there is no draft file. Nothing is saved before it has run,
    // so that the saved draft is never replaced unread; when there was none, what changed
    // before is saved then.
    QCoro::Task<void> load();
    // Writes the whole draft from the fields as they are now, off the interface's thread, and
    // returns when it is on disk; later writes replace earlier ones whole. A failed write is
    // only logged.
    QCoro::Task<void> persist();

    // The name as typed (not trimmed); notifies, and saves once the name or the base has stayed
    // unchanged for the quiet time.
    void setName(QString name);
    // Notifies, and saves after the quiet time.
    void setBase(std::optional<QString> id);
    // The three typed fields: stored only, neither saved nor notified.
    void setUserDraft(QString text);
    void setAssistantDraft(QString text);
    void setSystemDraft(QString text);

    // Sends SIGTERM to a running trainer's group (SIGKILL after the grace time) and forgets it,
    // ends whatever the current run waits for, clears busy, says "stopped", notifies.
    void stop();

    // The training run: base download, MLX environment, agent folder, LoRA trainer,
    // registration of the agent in the library. Returns when the run has ended; every failure
    // ends in error(). Does nothing while busy. On a machine that does not run MLX it ends
    // before anything is downloaded, stopped or written.
    QCoro::Task<void> start(ModelLibrary &library);
    // What an earlier run left to resume in the adapter folder, or nothing.
    [[nodiscard]] static std::optional<TrainResume> resumeOf(const QString &adaptersFolder,
                                                             const TrainPlan &plan);
    // Copies the images and fonts below `folder` (at most 80 files, links never followed).
    static void copyAssetTree(const QString &folder, const QString &assetsFolder);
    // The trainer's arguments after the interpreter.
    [[nodiscard]] static QStringList trainerArguments(const TrainerCall &call);
    // The guard the trainer runs under: it caps the GPU memory MLX may wire.
    [[nodiscard]] static QByteArray guardScript();
    // The name an agent's folder is given after; AgentFolder::forName picks the folder.
    [[nodiscard]] static QString slugFor(const QString &name);

    // Agents on disk: the library's trained offers and the training folder's agent folders, one
    // per folder (an offer wins over a bare folder), by name; read from disk on every call.
    [[nodiscard]] static QList<TrainAgent> agentsOnDisk(const ModelLibrary &library);
    // The agent the studio's name stands for: by name, else by the name's folder.
    [[nodiscard]] std::optional<TrainAgent> currentAgent(const ModelLibrary &library) const;
    // The same among agents found before, without a look at the disk.
    [[nodiscard]] std::optional<TrainAgent> currentAgentIn(const QList<TrainAgent> &agents) const;
    // Loads the agent's name, base, cue, assets, layout and examples into the studio.
    QCoro::Task<void> selectAgent(TrainAgent agent);
    // Clears the name: the next run makes a new agent of the current preparation.
    QCoro::Task<void> selectNewAgent();
    // Deletes an agent folder that lies directly in the training folder (not through a link),
    // with its offers; refuses any other and reports a deletion that left the folder behind.
    // An agent whose folder is gone loses its offers. Does nothing while busy. The studio
    // notifies as soon as the folder is gone, before its draft is written again.
    QCoro::Task<void> deleteAgent(ModelLibrary &library, TrainAgent agent);
    // Counts the agent folders this studio removed: an owner that lists the agents on disk
    // scans again when it changes.
    [[nodiscard]] quint64 agentRemovals() const { return _agentRemovals; }
    // Whether `dir` may be deleted as an agent: a real folder (no link) directly inside the
    // training folder, not named with a leading "_".
    [[nodiscard]] static bool isDeletableAgentDir(const QString &dir);

    // The plan for `exampleCount` examples on this machine (unmeasured memory counts as 16 GiB).
    [[nodiscard]] static TrainPlan planFor(int exampleCount);

    // Bases: the library's MLX offers that are neither trained agents nor the architect model,
    // installed ones first, then by name.
    [[nodiscard]] static QList<ModelOffer> mlxBases(const ModelLibrary &library);
    [[nodiscard]] std::optional<ModelOffer> currentBase(const ModelLibrary &library) const;
    // The base that scores best for these example requests on this machine.
    [[nodiscard]] static std::optional<ModelOffer> pickBestBase(const ModelLibrary &library,
                                                                const QStringList &prompts);

    // Examples: gathering from disk. Each gives the number of examples added.
    // The open project's eligible files; records its layout when any were added.
    QCoro::Task<int> addProjectFiles(Workspace &workspace);
    QCoro::Task<int> addFolder(QString path);
    QCoro::Task<int> addAbsoluteFiles(QStringList paths);
    // The common core: each readable file becomes up to eight examples under `label`.
    QCoro::Task<int> addScanned(QList<IndexedFile> files, QString label);
    // Text files of the project index that may become examples, in index order.
    [[nodiscard]] static QList<IndexedFile> eligibleFiles(const Workspace &workspace);
    [[nodiscard]] static QString promptForFile(const QString &label, const QString &relPath);
    // The trimmed text cut at line ends into at most eight chunks of at most `max` characters.
    [[nodiscard]] static QStringList chunksOf(const QString &text, qsizetype max);
    // Lock files, source maps and minified files.
    [[nodiscard]] static bool isJunk(const QString &relPath);
    // Remembers the folder's assets and, when it has a layout, takes it with its structure example.
    void captureLayout(const QString &folder);
    void rememberAssets(const QString &folder);

    // Fills a missing name from `fallbackName` and a missing base with the best MLX base for
    // the examples; saves without waiting and notifies.
    void ensureReady(ModelLibrary &library, std::optional<QString> fallbackName = std::nullopt);
    // The dialog's newest request and newest real answer become an example.
    QCoro::Task<void> addFromDialog(QList<AssistantMessage> messages);
    // The typed pair becomes an example; the cue and answer fields are emptied.
    QCoro::Task<void> addDraft();
    // Removes one example; an index out of range does nothing.
    QCoro::Task<void> removeAt(qsizetype index);

    // The chat feed: what a model of the dialog takes from the studio.
    // A trained agent's examples from its training data; the studio's own otherwise.
    [[nodiscard]] QList<TrainExample> examplesFor(const std::optional<ModelOffer> &offer) const;
    // The examples of a training data file (one chat record a line); unreadable lines skipped.
    [[nodiscard]] static QList<TrainExample> readChatJsonl(const QString &file);
    [[nodiscard]] static bool looksLikeWeb(const QList<TrainExample> &examples);
    // The phrase with which the user calls up the studio's examples: the trimmed user draft.
    [[nodiscard]] QString dialogCue() const;
    [[nodiscard]] bool cueHits(const QString &request) const;
    // The reference layout for a model: the trained agent's own, else the studio's, else the
    // layout of the folder that holds the examples' assets.
    [[nodiscard]] EtalonLayout layoutFor(const std::optional<ModelOffer> &offer,
                                         const Workspace &workspace) const;
    // The block of reference examples appended to the user's prompt, or nothing.
    [[nodiscard]] std::optional<QString> stylePackFor(const QString &request,
                                                      const std::optional<ModelOffer> &offer,
                                                      const QList<TrainExample> &examples,
                                                      bool trained,
                                                      const Workspace &workspace) const;
    // The batch with a reference style sheet for every linked sheet that the pages miss.
    [[nodiscard]] QList<FileMutation> ensureEtalonStyles(QList<FileMutation> mutations,
                                                         const Workspace &workspace,
                                                         const QList<TrainExample> &examples) const;
    // The batch preceded by the reference layout's missing folders.
    [[nodiscard]] QList<FileMutation> ensureEtalonLayout(
        QList<FileMutation> mutations,
        const Workspace &workspace,
        const std::optional<ModelOffer> &offer) const;
    // Copies of the images and fonts that the examples, the batch and the layout refer to.
    [[nodiscard]] QList<FileMutation> assetMutations(const std::optional<ModelOffer> &offer,
                                                     const Workspace &workspace,
                                                     const QList<FileMutation> &mutations) const;

    // The image and font paths that a text refers to, distinct and sorted.
    [[nodiscard]] static QStringList assetRefsOf(const QString &text);
    // Where a referenced asset lands: the reference, and beside every style sheet's folder.
    [[nodiscard]] static QStringList assetDestsFor(const QString &ref, const QStringList &cssPaths);
    // The candidate folder holding most of the referenced files, when it holds any.
    [[nodiscard]] std::optional<QString> locateAssetRoot(const std::optional<ModelOffer> &offer,
                                                         const Workspace &workspace,
                                                         const QStringList &refs) const;

Q_SIGNALS:
    void changed();

private:
    friend struct TrainStudioTest;
    struct Trainer;

    void _readDraft(const Json &object);
    [[nodiscard]] Json _draftJson() const;
    struct DraftTurns;
    // Writes the draft as it is now after the writes asked for before; ends when it is on disk
    // (at once before the load, which writes nothing). Needs nothing of the studio once started.
    QCoro::Task<void> _saveNow();
    static QCoro::Task<void> _writeDraftInTurn(std::shared_ptr<DraftTurns> turns,
                                               QString folder,
                                               QString file,
                                               Json draft);
    // Saves after the quiet time; a later change starts the time again.
    void _saveLater();
    void _addStructureExample();
    // Takes the layout of <dir>/tree.json when it holds a non-empty one.
    void _loadLayoutFile(const QString &dir);

    // Downloads a missing base; false when it is not on disk in the end or the run was stopped.
    QCoro::Task<bool> _ensureBase(ModelLibrary &library, ModelOffer base);
    // Writes train.jsonl and valid.jsonl; the validation set holds at least one batch.
    void _writeJsonl(const QString &dataFolder, int batchSize) const;
    // Appends "Обучение закончено." to the journal and notifies.
    void _append();
    void _appendLog(const QString &text);
    // The steps of a run after the base is on disk; throws what fails.
    QCoro::Task<void> _train(ModelLibrary &library, ModelOffer base, quint64 token);
    // Starts the trainer, waits for it to end and gives its exit code; nothing when the run was
    // stopped meanwhile and another run has begun since.
    QCoro::Task<std::optional<int>> _runTrainer(QString python,
                                                QStringList arguments,
                                                quint64 token);
    void _readTrainer(Trainer &trainer, bool last);
    void _trainerEnded(Trainer *trainer);
    // Waits, within the stop's grace, until the trainers of earlier runs are gone.
    QCoro::Task<void> _earlierTrainersGone();
    // The error line of a trainer that failed with `code`.
    [[nodiscard]] QString _trainerFailure(int code) const;
    void _register(ModelLibrary &library, const ModelOffer &base, const AgentFolder &folder);
    [[nodiscard]] bool _current(quint64 token) const { return token == _runToken; }
    [[nodiscard]] MlxSetup &_mlx();
    [[nodiscard]] ProcessTable &_processes();

    QString _name;
    std::optional<QString> _baseId;
    QString _userDraft;
    QString _assistantDraft;
    QString _systemDraft;
    QList<TrainExample> _examples;
    QString _log;
    std::optional<QString> _status;
    std::optional<QString> _error;
    bool _busy = false;
    quint64 _agentRemovals = 0;
    // The running trainer; set by the training run.
    QPointer<GroupProcess> _process;
    bool _loaded = false;
    std::optional<QString> _sourceRoot;
    QStringList _assetFolders;
    EtalonLayout _layout;

    // One start of the trainer, with the decoder of its output: its standard output and error
    // arrive merged, so one decoder sees every byte in order.
    struct Trainer final
    {
        std::unique_ptr<GroupProcess> process;
        Utf8Stream output;
        quint64 run = 0;
        std::optional<int> exitCode;
    };

    TrainPeers _peers;
    QTimer _draftTimer;
    // Shared with the writes under way, which may end after the studio.
    std::shared_ptr<DraftTurns> _draftTurns;
    // A save was asked for before the load.
    bool _saveAfterLoad = false;
    std::unique_ptr<MlxSetup> _ownMlx;
    // Every trainer started whose group is not gone yet: a stopped one is kept until then, and
    // the studio's end kills what is left.
    std::vector<std::unique_ptr<Trainer>> _trainers;
    // Raised by every start and every stop: a run whose token is no longer the current one was
    // stopped, and touches nothing after its next wait.
    quint64 _runToken = 0;
    // The token of the run begun last; only its trainer writes into the journal.
    quint64 _lastRun = 0;
};

} // namespace hv
