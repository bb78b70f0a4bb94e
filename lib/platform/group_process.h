#pragma once

#include "platform/process_table.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <utility>

namespace hv {

// One child process that we start and stop: the leader of a process group of its own that dies
// with the application. Stopping signals the whole family (ProcessFamily): the group, and what
// the child started that left it (a setsid, a double fork), found by the mark the child's
// environment carries. How its output is read is up to the owner or a subclass (through
// process()).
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
    // When the child started (ProcessInfo::started), 0 when unknown.
    [[nodiscard]] quint64 started() const { return _started; }
    // The environment entry that marks the child and everything it starts.
    [[nodiscard]] const QByteArray &mark() const { return _mark; }
    [[nodiscard]] bool hasEnded() const { return _ended; }
    // The exit code, or the number of the signal that ended it when crashed().
    [[nodiscard]] int exitCode() const { return _exitCode; }
    [[nodiscard]] bool crashed() const { return _crashed; }
    // Why the child could not be started, also when that is only known after start() returned
    // (it then ends at once); empty for a child that ran.
    [[nodiscard]] const QString &startError() const { return _startError; }
    [[nodiscard]] QProcess &process() { return _process; }

    // SIGTERM to the family now, SIGKILL once `grace` has passed while the child or anything
    // else of its family still runs.
    void stop(std::chrono::milliseconds grace);
    // SIGKILL to the family at once, when anything of it is left.
    void kill();
    // Completes when the child has ended or `limit` has passed; true when it ended.
    QCoro::Task<bool> waitEnded(std::chrono::milliseconds limit);
    // How long a family may take to be seen gone after SIGKILL before a stop reports survivors.
    static constexpr std::chrono::milliseconds defaultAfterKill{1000};
    // stop(grace), then waits until the child and every other process of its family are gone
    // (at most `grace` plus `afterKill` after SIGKILL, twice when a last look finds members and
    // kills again); true when they are, else survivors() names those still running.
    QCoro::Task<bool> stopAndWait(std::chrono::milliseconds grace,
                                  std::chrono::milliseconds afterKill = defaultAfterKill);
    // The members of the family that outlived the last stopAndWait.
    [[nodiscard]] const QList<qint64> &survivors() const { return _survivors; }

Q_SIGNALS:
    void ended();

protected:
    // Called once the child has ended, before ended() is emitted: the last output can be read.
    virtual void _beforeEnded() {}

private:
    void _finished(int code, bool crashed);
    [[nodiscard]] bool _groupLeft() const;
    // Signals the group and every member of the family that has left it, as found now.
    void _signalFamily(StopSignal which);
    // Whether one of the members that left the group and were signalled still runs.
    [[nodiscard]] bool _strayLeft() const;

    ProcessTable &_table;
    QProcess _process;
    QTimer _grace;
    qint64 _pid = 0;
    quint64 _started = 0;
    QByteArray _mark;
    // Members outside the group that were signalled, with their start times.
    QList<std::pair<qint64, quint64>> _strays;
    QList<qint64> _survivors;
    bool _ended = false;
    bool _crashed = false;
    int _exitCode = 0;
    QString _startError;
};

} // namespace hv
