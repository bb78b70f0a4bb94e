#pragma once

#include "platform/process_table.h"

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace hv {

// How one engine child is started.
struct EngineLaunch
{
    QString program;
    QStringList arguments;
    QString workingDir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString logPath;             // appended to; emptied first when `freshLog`
    bool freshLog = true;
    bool pipeOutput = false;     // standard output read by the owner instead of logged
};

// The last `lines` lines of a log, joined with "\n" and trimmed; nothing when the file cannot
// be read or that text is blank.
[[nodiscard]] std::optional<QString> logTail(const QString &path, int lines = 8);

// One engine child process: the leader of a process group of its own that dies with the
// application, its output appended to its log file as it comes. Stopping signals the whole group.
class EngineProcess final : public QObject
{
    Q_OBJECT
public:
    explicit EngineProcess(ProcessTable &table, QObject *parent = nullptr);
    // Kills the group when the child still runs.
    ~EngineProcess() override;

    // False when it could not be started; `error` then says why.
    bool start(const EngineLaunch &launch, QString *error = nullptr);

    [[nodiscard]] qint64 pid() const { return _pid; }
    [[nodiscard]] bool hasEnded() const { return _ended; }
    [[nodiscard]] int exitCode() const { return _exitCode; }
    [[nodiscard]] QProcess &process() { return _process; }

    // SIGTERM to the group now, SIGKILL once `grace` has passed without its end.
    void stop(std::chrono::milliseconds grace);
    // SIGKILL to the group at once.
    void kill();
    // Completes when the child has ended or `limit` has passed; true when it ended.
    QCoro::Task<bool> waitEnded(std::chrono::milliseconds limit);

Q_SIGNALS:
    void ended();

private:
    void _finished(int code);

    ProcessTable &_table;
    QProcess _process;
    QTimer _grace;
    qint64 _pid = 0;
    bool _ended = false;
    int _exitCode = 0;
};

} // namespace hv
