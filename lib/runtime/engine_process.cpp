#include "runtime/engine_process.h"

#include "core/text.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QPointer>
#include <QFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

std::optional<QString> logTail(const QString &path, int lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Only the end of a long log can hold the last lines that matter.
    constexpr qint64 window = 64 * 1024;
    if (file.size() > window && !file.seek(file.size() - window)) {
        return std::nullopt;
    }
    QStringList all = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!all.isEmpty() && all.last().isEmpty()) {
        all.removeLast(); // the break that ends the last line starts no line of its own
    }
    const QString tail = trimmed(all.mid(std::max<qsizetype>(0, all.size() - lines)).join(u'\n'));
    return tail.isEmpty() ? std::nullopt : std::optional<QString>(tail);
}

EngineProcess::EngineProcess(ProcessTable &table, QObject *parent)
    : QObject(parent)
    , _table(table)
{
    superviseChild(_process);
    _grace.setSingleShot(true);
    connect(&_grace, &QTimer::timeout, this, &EngineProcess::kill);
    connect(&_process,
            &QProcess::finished,
            this,
            [this](int code, QProcess::ExitStatus) { _finished(code); });
    connect(&_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A child that never started ends here; one that crashed still gets `finished`.
        if (error == QProcess::FailedToStart) {
            _finished(-1);
        }
    });
}

EngineProcess::~EngineProcess()
{
    if (!_ended && _pid > 0) {
        _table.signalGroup(_pid, StopSignal::kill);
    }
    // The child is gone or dying from SIGKILL, so QProcess's own wait in its destructor is short.
    _process.disconnect(this);
}

bool EngineProcess::start(const EngineLaunch &launch, QString *error)
{
    if (!launch.logPath.isEmpty()) {
        QFile log(launch.logPath);
        const auto mode = QIODevice::WriteOnly | (launch.freshLog ? QIODevice::Truncate
                                                                  : QIODevice::Append);
        if (!log.open(mode)) {
            qWarning("engine log cannot be opened: %s", qPrintable(log.errorString()));
        }
    }
    _process.setProgram(launch.program);
    _process.setArguments(launch.arguments);
    _process.setWorkingDirectory(launch.workingDir);
    _process.setProcessEnvironment(launch.environment);
    if (!launch.logPath.isEmpty()) {
        if (!launch.pipeOutput) {
            _process.setStandardOutputFile(launch.logPath, QIODevice::Append);
        }
        _process.setStandardErrorFile(launch.logPath, QIODevice::Append);
    } else if (!launch.pipeOutput) {
        _process.setStandardOutputFile(QProcess::nullDevice());
        _process.setStandardErrorFile(QProcess::nullDevice());
    }
    _process.start(QIODevice::ReadWrite);
    // A program that cannot be run is reported here or, later, by errorOccurred.
    if (_process.state() == QProcess::NotRunning) {
        if (error) {
            *error = _process.errorString();
        }
        _ended = true;
        return false;
    }
    _pid = _process.processId();
    return true;
}

void EngineProcess::stop(std::chrono::milliseconds grace)
{
    if (_ended || _pid <= 0) {
        return;
    }
    _table.signalGroup(_pid, StopSignal::terminate);
    _grace.start(grace);
}

void EngineProcess::kill()
{
    _grace.stop();
    if (!_ended && _pid > 0) {
        _table.signalGroup(_pid, StopSignal::kill);
    }
}

QCoro::Task<bool> EngineProcess::waitEnded(std::chrono::milliseconds limit)
{
    // Polled rather than awaited as a signal: a retired child deletes itself once it has ended,
    // and a wait on the signal of a deleted object would never resume.
    QPointer<EngineProcess> self(this);
    const QDeadlineTimer deadline(limit);
    while (self && !self->_ended && !deadline.hasExpired()) {
        QTimer tick;
        tick.setSingleShot(true);
        tick.start(std::clamp<qint64>(deadline.remainingTime(), 1, 50));
        co_await tick;
    }
    co_return !self || self->_ended;
}

void EngineProcess::_finished(int code)
{
    if (_ended) {
        return;
    }
    _ended = true;
    _exitCode = code;
    _grace.stop();
    Q_EMIT ended();
}

} // namespace hv
