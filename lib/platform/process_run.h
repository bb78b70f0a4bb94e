#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace hv {

// The outcome of one short child process run to its end.
struct ProcessOutcome
{
    int exitCode = -1; // -1 when it could not start, crashed or ran out of time
    bool started = false;
    QByteArray output; // standard output, capped
    QByteArray error;  // standard error, capped
};

// A `limit` that lets a child run to its own end: for a step whose length is the size of the
// work (an install), not a sign of a fault.
inline constexpr std::chrono::milliseconds noTimeLimit = std::chrono::milliseconds::max();

// Runs `program` with an explicit argument list until it ends or `limit` passes (then it is
// killed). `onStarted` gets the process id once it runs, `onEnded` when it is over, so that a
// caller can keep a registry of the processes it has running.
[[nodiscard]] QCoro::Task<ProcessOutcome> runProcess(QString program,
                                                     QStringList arguments,
                                                     std::chrono::milliseconds limit,
                                                     QProcessEnvironment environment
                                                     = QProcessEnvironment::systemEnvironment(),
                                                     std::function<void(qint64)> onStarted = {},
                                                     std::function<void(qint64)> onEnded = {});

} // namespace hv
