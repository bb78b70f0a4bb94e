#include "platform/process_run.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <QCoroSignal>

namespace hv {

namespace {

constexpr qsizetype _maxOutput = 1024 * 1024;

void _take(QByteArray &into, const QByteArray &bytes)
{
    into.append(
        bytes.first(std::min(bytes.size(), std::max<qsizetype>(0, _maxOutput - into.size()))));
}

} // namespace

QCoro::Task<ProcessOutcome> runProcess(QString program,
                                       QStringList arguments,
                                       std::chrono::milliseconds limit,
                                       QProcessEnvironment environment,
                                       std::function<void(qint64)> onStarted,
                                       std::function<void(qint64)> onEnded)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    ProcessOutcome outcome;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [&] {
        _take(outcome.output, process.readAllStandardOutput());
    });
    QObject::connect(&process, &QProcess::readyReadStandardError, &process, [&] {
        _take(outcome.error, process.readAllStandardError());
    });
    process.start();
    const qint64 pid = process.processId();
    if (pid > 0 && onStarted) {
        onStarted(pid);
    }
    // stateChanged reaches NotRunning both when the child ends and when it fails to start; the
    // state is read before every wait, so nothing that happened meanwhile is missed.
    const QDeadlineTimer deadline = limit == noTimeLimit ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                         : QDeadlineTimer(limit);
    bool timedOut = false;
    while (process.state() != QProcess::NotRunning) {
        if (deadline.isForever()) {
            // Re-read now and then: the wait must not hang on a state change it did not see.
            co_await qCoro(&process, &QProcess::stateChanged, std::chrono::seconds(1));
            continue;
        }
        if (deadline.hasExpired()) {
            timedOut = true;
            process.kill();
            co_await qCoro(&process, &QProcess::stateChanged, std::chrono::seconds(5));
            break;
        }
        co_await qCoro(&process,
                       &QProcess::stateChanged,
                       std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
    }
    if (pid > 0 && onEnded) {
        onEnded(pid);
    }
    _take(outcome.output, process.readAllStandardOutput());
    _take(outcome.error, process.readAllStandardError());
    outcome.started = pid > 0;
    if (!timedOut && outcome.started && process.error() != QProcess::FailedToStart
        && process.exitStatus() == QProcess::NormalExit) {
        outcome.exitCode = process.exitCode();
    }
    co_return outcome;
}

} // namespace hv
