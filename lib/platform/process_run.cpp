/*
 * Runs a child from a coroutine, so the event loop goes on while it works. Signal handlers collect
 * the output and restart the silence clock, while a loop waits for state changes and checks both
 * limits. Limit, silence and stop all end the child through the same kill helper. The handlers are
 * connected before the start, and what is left in the pipes is taken after the loop.
 */
#include "platform/process_run.h"

#include "platform/process_table.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>

#include <QCoroSignal>

#include <csignal>

namespace hv {

namespace {

constexpr qsizetype _maxOutput = 1024 * 1024;
// A wait without end re-reads the state now and then: it must not hang on a change it missed.
constexpr qint64 _recheckMs = 1000;

void _take(QByteArray &into, const QByteArray &bytes)
{
    // Bytes past the cap are dropped, though the caller has already drained them from the process.
    // With 1048570 bytes held and 10 arriving, 6 are kept.
    into.append(
        bytes.first(std::min(bytes.size(), std::max<qsizetype>(0, _maxOutput - into.size()))));
}

void _kill(QProcess &process, bool ownGroup)
{
    const qint64 pid = process.processId();
    // The group's number names our group while its leader has not been waited for.
    if (ownGroup && pid > 1 && process.state() != QProcess::NotRunning) {
        ::kill(-pid_t(pid), SIGKILL);
    }
    process.kill();
}

} // namespace

QCoro::Task<ProcessOutcome> runProcess(QString program,
                                       QStringList arguments,
                                       std::chrono::milliseconds limit,
                                       QProcessEnvironment environment,
                                       ProcessWatch watch)
{
    QProcess process;
    // The child modifier runs between fork and exec, so it has to be set before start().
    if (watch.ownGroup) {
        superviseChild(process);
    }
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    ProcessOutcome outcome;
    QElapsedTimer quiet;
    quiet.start();
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [&] {
        quiet.restart();
        _take(outcome.output, process.readAllStandardOutput());
    });
    QObject::connect(&process, &QProcess::readyReadStandardError, &process, [&] {
        quiet.restart();
        _take(outcome.error, process.readAllStandardError());
    });
    if (watch.stop) {
        QObject::connect(watch.stop.get(), &RunStop::stopped, &process, [&] {
            // A stop that comes after the child has ended must not mark the run as stopped.
            if (process.state() != QProcess::NotRunning) {
                outcome.stopped = true;
                _kill(process, watch.ownGroup);
            }
        });
    }
    process.start();
    // Kept in a local because QProcess reports 0 once the child is over, and onEnded needs the
    // same number.
    const qint64 pid = process.processId();
    if (pid > 0 && watch.onStarted) {
        watch.onStarted(pid);
    }
    // stateChanged reaches NotRunning both when the child ends and when it fails to start; the
    // state is read before every wait, so nothing that happened meanwhile is missed.
    const QDeadlineTimer deadline = limit == noTimeLimit ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                         : QDeadlineTimer(limit);
    const bool watchSilence = watch.inactivity != noTimeLimit;
    bool ended = false;
    while (process.state() != QProcess::NotRunning) {
        // The limit is tested first, so a run that passes both limits at once is not reported as
        // silent.
        if (deadline.hasExpired()) {
            ended = true;
        } else if (watchSilence && quiet.elapsed() >= watch.inactivity.count()) {
            ended = true;
            outcome.silent = true;
        }
        if (ended) {
            _kill(process, watch.ownGroup);
            // The kill takes effect later; this gives the child up to five seconds to change state
            // before the outcome is built.
            co_await qCoro(&process, &QProcess::stateChanged, std::chrono::seconds(5));
            break;
        }
        qint64 wait = deadline.isForever() ? _recheckMs : deadline.remainingTime();
        if (watchSilence) {
            wait = std::min(wait, watch.inactivity.count() - quiet.elapsed());
        }
        // The nearest limit sets the wait, held between 1 ms and the recheck interval. With 9500
        // ms left, an inactivity limit of 300 ms and 120 ms of quiet, it waits 180 ms.
        co_await qCoro(&process,
                       &QProcess::stateChanged,
                       std::chrono::milliseconds(std::clamp<qint64>(wait, 1, _recheckMs)));
    }
    if (pid > 0 && watch.onEnded) {
        watch.onEnded(pid);
    }
    _take(outcome.output, process.readAllStandardOutput());
    _take(outcome.error, process.readAllStandardError());
    outcome.started = pid > 0;
    // A child that happens to exit normally just as it is being ended still reports -1, so an exit
    // code means the run finished by itself.
    if (!ended && !outcome.stopped && outcome.started && process.error() != QProcess::FailedToStart
        && process.exitStatus() == QProcess::NormalExit) {
        outcome.exitCode = process.exitCode();
    }
    co_return outcome;
}

} // namespace hv
