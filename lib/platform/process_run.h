#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace hv {

// The outcome of one short child process run to its end.
struct ProcessOutcome
{
    int exitCode = -1; // -1 when it could not start, crashed, ran out of time or was ended
    bool started = false;
    bool silent = false;  // ended because it wrote nothing for its inactivity limit
    bool stopped = false; // ended by the caller's stop
    QByteArray output;    // standard output, capped
    QByteArray error;     // standard error, capped
};

// A `limit` that lets a child run to its own end: for a step whose length is the size of the
// work (an install), not a sign of a fault.
inline constexpr std::chrono::milliseconds noTimeLimit = std::chrono::milliseconds::max();

// A caller's stop for its runs: every run that is handed it and still runs when stop() is called
// is killed (a run started afterwards is not affected).
class RunStop final : public QObject
{
    Q_OBJECT
public:
    RunStop() = default;
    void stop() { Q_EMIT stopped(); }

Q_SIGNALS:
    void stopped();
};

// How a run is watched besides its limit.
struct ProcessWatch
{
    // Killed when it has written nothing to either output for this long: a step that hangs
    // silently, while a slow one that keeps reporting runs on.
    std::chrono::milliseconds inactivity = noTimeLimit;
    // The child leads a process group of its own that dies with this program; a limit, the
    // silence watch or a stop kill the whole group, what the child started included.
    bool ownGroup = false;
    std::shared_ptr<RunStop> stop;
    // The process id once it runs, and when it is over, so that a caller can keep a registry of
    // the processes it has running.
    std::function<void(qint64)> onStarted;
    std::function<void(qint64)> onEnded;
};

// Runs `program` with an explicit argument list until it ends or `limit` passes (then it is
// killed).
[[nodiscard]] QCoro::Task<ProcessOutcome> runProcess(QString program,
                                                     QStringList arguments,
                                                     std::chrono::milliseconds limit,
                                                     QProcessEnvironment environment
                                                     = QProcessEnvironment::systemEnvironment(),
                                                     ProcessWatch watch = {});

} // namespace hv
