// Project runs: the plan, the run process with its console text, and stopping it.

#include "base/app_paths.h"
#include "core/errors.h"
#include "platform/family_record.h"
#include "platform/process_table.h"
#include "platform/shell_process.h"
#include "project/workspace.h"
#include "state/store.h"

#include <QDebug>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Where a running project's family is written down, so that what is left of it after the
// program died without stopping it is ended at the next start; nothing before the data folder.
std::optional<QString> _familyFile()
{
    try {
        return AppPaths::runtime() + u"/run-family.json"_s;
    } catch (const StateError &error) {
        qWarning("No data folder for the record of runs: %s", error.what());
        return std::nullopt;
    }
}

void _forgetFamily(ProcessTable &processes)
{
    if (const std::optional<QString> file = _familyFile()) {
        FamilyRecord(*file, processes).forget();
    }
}

} // namespace

void Store::_setUpRuns()
{
    // A run's process may end after the store has gone (its deferred deletion, a stop still
    // waiting), and it signals through the table until then: the store's own table lives as long
    // as the program.
    static LinuxProcessTable linuxProcesses;
    _processes = _options.processes ? _options.processes : &linuxProcesses;
    if (const std::optional<QString> file = _familyFile()) {
        if (const int ended = FamilyRecord(*file, *_processes).endLeftovers(); ended > 0) {
            qWarning("Ended %d processes that an earlier run of a project left", ended);
        }
    }
    _runNotifyTimer.setSingleShot(true);
    _runNotifyTimer.setInterval(_options.runRepaintDelay);
    connect(&_runNotifyTimer, &QTimer::timeout, this, &Store::_notify);
}

std::optional<RunPlan> Store::runPlan() const
{
    const std::optional<QString> &root = _workspace.root();
    if (!root) {
        _runPlanKey.reset();
        _runPlanCache.reset();
        return std::nullopt;
    }
    const QString active = _activePath.value_or(QString());
    const QString key = *root + u'|' + active + u'|' + QString::number(_workspace.files().size());
    if (_runPlanKey == key) {
        return _runPlanCache;
    }
    _runPlanKey = key;
    const Workspace &workspace = _workspace;
    _runPlanCache = ProjectRun::detect(
        active,
        workspace.files(),
        [&workspace](const QString &rel) { return workspace.readText(rel); },
        *root);
    return _runPlanCache;
}

void Store::runProject()
{
    const std::optional<RunPlan> plan = runPlan();
    if (!plan) {
        _setNotice(u"Нечего запускать: нет точки входа (main, Cargo, Go, npm…)."_s);
        _notify();
        return;
    }
    _launch(*plan);
}

void Store::toggleRunPanel()
{
    _runPanelOpen = !_runPanelOpen;
    _notify();
}

QCoro::Task<void> Store::_launch(RunPlan plan)
{
    const quint64 launch = ++_launchSeq;
    const quint64 generation = _projectGeneration;
    QPointer<Store> self(this);
    co_await _stopRun(false);
    // Meanwhile the store may have gone, the project switched, or a newer run or a stop been
    // asked for: each makes this run void.
    if (!self || _disposed || launch != _launchSeq || generation != _projectGeneration) {
        co_return;
    }
    saveAll(); // the run sees the edited files

    const quint64 run = ++_runSeq;
    _runTitle = plan.label;
    _runTranscript.begin(plan.commandLine());
    _runPanelOpen = true;
    _running = true;
    _setNotice(std::nullopt);
    _notify();

    Result<std::unique_ptr<ShellProcess>> started = ProjectRun::start(plan, *_processes);
    if (!started) {
        _runTranscript.fail(started.error());
        _running = false;
        _runNotifyTimer.stop();
        _notify();
        co_return;
    }
    _runProcess = std::move(started.value());
    if (const std::optional<QString> file = _familyFile()) {
        FamilyRecord(*file, *_processes)
            .remember(_runProcess->pid(), _runProcess->started(), _runProcess->mark());
    }
    connect(_runProcess.get(), &ShellProcess::output, this, &Store::_onRunChunk);
    connect(_runProcess.get(), &GroupProcess::ended, this, [this, run] { _onRunEnded(run); });
    // A child that could not be run at all may have ended before the connection above.
    if (_runProcess->hasEnded()) {
        _onRunEnded(run);
    }
}

void Store::_onRunEnded(quint64 run)
{
    if (run != _runSeq || !_runProcess) {
        return;
    }
    // The process emits this from its own handler: it goes once control is back in the loop.
    ShellProcess *process = _runProcess.release();
    disconnect(process, nullptr, this, nullptr);
    // Its going kills what it left running.
    process->deleteLater();
    _forgetFamily(*_processes);
    if (const QString &failure = process->startError(); !failure.isEmpty()) {
        _runTranscript.fail(failure);
    } else {
        _runTranscript.finish(process->statusCode());
    }
    _running = false;
    _runNotifyTimer.stop();
    _notify();
}

void Store::_onRunChunk(const QString &text)
{
    if (!_runTranscript.append(text)) {
        return;
    }
    if (!_runNotifyTimer.isActive()) {
        _runNotifyTimer.start();
    }
}

QCoro::Task<void> Store::stopRun(bool clear)
{
    // A launch still waiting for the previous run to end does not start after this.
    ++_launchSeq;
    return _stopRun(clear);
}

QCoro::Task<void> Store::_stopRun(bool clear)
{
    const quint64 stop = ++_runSeq;
    QPointer<Store> self(this);
    std::unique_ptr<ShellProcess> process = std::move(_runProcess);
    QList<qint64> survivors;
    if (process) {
        const bool gone = co_await process->stopAndWait(_options.runStopGrace);
        if (!gone) {
            survivors = process->survivors();
            qWarning("A stopped run left %lld processes", qint64(survivors.size()));
        }
        if (self) {
            disconnect(process.get(), nullptr, this, nullptr);
            // What survived stays written down for the next start.
            if (gone) {
                _forgetFamily(*_processes);
            }
        }
    }
    // The store went, or a later run or stop took over while this one waited.
    if (!self || stop != _runSeq) {
        co_return;
    }
    _runNotifyTimer.stop();
    if (_running) {
        _running = false;
        _runTranscript.stopped();
        _runTranscript.survived(survivors);
    }
    if (clear) {
        _runTranscript.clear();
        _runTitle.reset();
        _runPanelOpen = false;
    }
    _notify();
}

} // namespace hv
