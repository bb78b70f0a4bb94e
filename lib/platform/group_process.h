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

namespace hv {

// One child process that we start and stop: the leader of a process group of its own that dies
// with the application. Stopping signals the whole group, so that what the child started ends
// with it. How its output is read is up to the owner or a subclass (through process()).
class GroupProcess : public QObject
{
    Q_OBJECT
public:
    explicit GroupProcess(ProcessTable &table, QObject *parent = nullptr);
    // Kills what is left of the group.
    ~GroupProcess() override;
    GroupProcess(const GroupProcess &) = delete;
    GroupProcess &operator=(const GroupProcess &) = delete;

    // False when it could not be started (a missing working folder included); `error` then holds
    // the platform's reason. Channels and redirections set on process() beforehand stay as they
    // are.
    bool start(const QString &program,
               const QStringList &arguments,
               const QString &workingDir,
               const QProcessEnvironment &environment,
               QString *error = nullptr);

    [[nodiscard]] qint64 pid() const { return _pid; }
    [[nodiscard]] bool hasEnded() const { return _ended; }
    // The exit code, or the number of the signal that ended it when crashed().
    [[nodiscard]] int exitCode() const { return _exitCode; }
    [[nodiscard]] bool crashed() const { return _crashed; }
    // Why the child could not be started, also when that is only known after start() returned
    // (it then ends at once); empty for a child that ran.
    [[nodiscard]] const QString &startError() const { return _startError; }
    [[nodiscard]] QProcess &process() { return _process; }

    // SIGTERM to the group now, SIGKILL once `grace` has passed while the child or anything else
    // of its group still runs.
    void stop(std::chrono::milliseconds grace);
    // SIGKILL to the group at once, when anything of it is left.
    void kill();
    // Completes when the child has ended or `limit` has passed; true when it ended.
    QCoro::Task<bool> waitEnded(std::chrono::milliseconds limit);
    // stop(grace), then waits until the child and every other process of its group are gone (at
    // most `grace` plus a short wait after SIGKILL); true when they are.
    QCoro::Task<bool> stopAndWait(std::chrono::milliseconds grace);

Q_SIGNALS:
    void ended();

protected:
    // Called once the child has ended, before ended() is emitted: the last output can be read.
    virtual void _beforeEnded() {}

private:
    void _finished(int code, bool crashed);
    [[nodiscard]] bool _groupLeft() const;

    ProcessTable &_table;
    QProcess _process;
    QTimer _grace;
    qint64 _pid = 0;
    bool _ended = false;
    bool _crashed = false;
    int _exitCode = 0;
    QString _startError;
};

} // namespace hv
