#pragma once

#include "agent/run_plan.h"
#include "agent/run_transcript.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace hv {

class ProcessTable;
class ShellProcess;
class Workspace;

// The runs of the open project: one at a time, through the login shell, its output in the run
// console. Owned by the store, which forwards its operations; notifies through changed().
class ProjectRuns final : public QObject
{
    Q_OBJECT
public:
    // What the runs need of the window around them; each is called at once, never later.
    struct Hooks
    {
        // Sets the notice line (nothing clears it).
        std::function<void(std::optional<QString>)> setNotice;
        // Writes every unsaved document: a run sees the edited files.
        std::function<void()> saveAll;
        // The path of the active document, which the plan prefers as the entry point.
        std::function<std::optional<QString>()> activePath;
    };

    struct Options
    {
        // The console repaints this long after new output…
        std::chrono::milliseconds repaintDelay{80};
        // …and a stopped run has this long to end before its process group is killed.
        std::chrono::milliseconds stopGrace{ProjectRun::stopGrace};
        // Where run process groups are signalled; not owned, and it outlives every run. Without
        // one the runs use a table that lives as long as the program.
        ProcessTable *processes = nullptr;
    };

    ProjectRuns(const Workspace &workspace, Options options, Hooks hooks, QObject *parent = nullptr);
    ~ProjectRuns() override;
    ProjectRuns(const ProjectRuns &) = delete;
    ProjectRuns &operator=(const ProjectRuns &) = delete;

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

    // Another project opens: the run stops, its console clears and the plan is forgotten.
    void resetForSwitch();
    // The application goes and the grace time of a stop would need its event loop: the run's
    // whole group is killed now, and nothing starts from then on.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> _launch(RunPlan plan);
    QCoro::Task<void> _stopRun(bool clear);
    void _onRunChunk(const QString &text);
    void _onRunEnded(quint64 run);

    const Workspace &_workspace;
    Options _options;
    Hooks _hooks;
    ProcessTable *_processes = nullptr;
    std::unique_ptr<ShellProcess> _runProcess;
    RunTranscript _runTranscript;
    std::optional<QString> _runTitle;
    bool _running = false;
    bool _runPanelOpen = false;
    bool _disposed = false;
    QTimer _runNotifyTimer;
    // Grows with every started run and every stop: an end or a stop that finds it moved on
    // belongs to a run that is gone.
    quint64 _runSeq = 0;
    // Grows with every launch and every stop (a project switch stops the run too): a launch
    // waiting for the previous run to end gives up once it moved on.
    quint64 _launchSeq = 0;
    mutable std::optional<QString> _runPlanKey;
    mutable std::optional<RunPlan> _runPlanCache;
};

} // namespace hv
