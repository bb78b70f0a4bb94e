#include "platform/group_process.h"

#include "platform/process_family.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>

#include <QCoroTimer>

#include <algorithm>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Polled rather than awaited as a signal: an owner may delete the process once it has ended,
// and a wait on the signal of a deleted object would never resume.
QCoro::Task<void> _tick(qint64 remainingMs)
{
    QTimer tick;
    tick.setSingleShot(true);
    // A deadline without end reports -1.
    tick.start(remainingMs < 0 ? 20 : std::clamp<qint64>(remainingMs, 1, 20));
    co_await tick;
}

} // namespace

GroupProcess::GroupProcess(ProcessTable &table, QObject *parent)
    : QObject(parent)
    , _table(table)
{
    superviseChild(_process);
    _grace.setSingleShot(true);
    connect(&_grace, &QTimer::timeout, this, &GroupProcess::kill);
    connect(&_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        _finished(code, status == QProcess::CrashExit);
    });
    connect(&_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A child that never started ends here; one that crashed still gets `finished`.
        if (error == QProcess::FailedToStart) {
            _startError = _process.errorString();
            _finished(-1, false);
        }
    });
}

GroupProcess::~GroupProcess()
{
    if (_pid > 0) {
        _signalFamily(StopSignal::kill);
    }
    // The child is gone or dying from SIGKILL, so QProcess's own wait in its destructor is short.
    _process.disconnect(this);
}

bool GroupProcess::start(const QString &program,
                         const QStringList &arguments,
                         const QString &workingDir,
                         const QProcessEnvironment &environment,
                         QString *error)
{
    // The child changes into the folder after the fork, and a failure there would only show
    // later: a missing folder is refused here.
    if (!workingDir.isEmpty() && !QFileInfo(workingDir).isDir()) {
        _startError = workingDir + u": "_s + qt_error_string(ENOENT);
        if (error) {
            *error = _startError;
        }
        _ended = true;
        return false;
    }
    // Inherited by everything the child starts, also by what leaves its group.
    _mark = ProcessFamily::newMark();
    QProcessEnvironment marked = environment;
    marked.insert(QString::fromLatin1(ProcessFamily::markName()),
                  QString::fromLatin1(_mark.mid(ProcessFamily::markName().size() + 1)));
    _process.setProgram(program);
    _process.setArguments(arguments);
    _process.setWorkingDirectory(workingDir);
    _process.setProcessEnvironment(marked);
    _process.start(QIODevice::ReadWrite);
    // A program that cannot be run is reported here or, later, by errorOccurred.
    if (_process.state() == QProcess::NotRunning) {
        _startError = _process.errorString();
        if (error) {
            *error = _startError;
        }
        _ended = true;
        return false;
    }
    _pid = _process.processId();
    if (const std::optional<ProcessInfo> info = _table.read(_pid)) {
        _started = info->started;
    }
    return true;
}

bool GroupProcess::_groupLeft() const
{
    return _pid > 0 && _table.groupAlive(_pid);
}

void GroupProcess::_signalFamily(StopSignal which)
{
    // Looked up before the group is signalled: a member that left the group is known by its
    // parent, and once the group's processes end, init or the nearest subreaper adopts it.
    const ProcessFamily family(_table, _pid, _started, _mark);
    const QList<ProcessInfo> members = family.members();
    // The group's number names our group only while the child or a member of it lives.
    if (!_ended || _groupLeft()) {
        _table.signalGroup(_pid, which);
    }
    for (const ProcessInfo &member : members) {
        if (member.pgid == _pid) {
            continue; // the group's signal reached it
        }
        _table.signal(member.pid, which);
        const std::pair<qint64, quint64> stray{member.pid, member.started};
        if (!_strays.contains(stray)) {
            _strays.append(stray);
        }
    }
}

bool GroupProcess::_strayLeft() const
{
    return std::any_of(_strays.begin(), _strays.end(), [this](const auto &stray) {
        const std::optional<ProcessInfo> now = _table.read(stray.first);
        return now && !now->zombie && now->started == stray.second;
    });
}

void GroupProcess::stop(std::chrono::milliseconds grace)
{
    if (_pid <= 0) {
        return;
    }
    _signalFamily(StopSignal::terminate);
    if (!_ended || _groupLeft() || _strayLeft()) {
        _grace.start(grace);
    }
}

void GroupProcess::kill()
{
    _grace.stop();
    if (_pid > 0) {
        _signalFamily(StopSignal::kill);
    }
}

QCoro::Task<bool> GroupProcess::waitEnded(std::chrono::milliseconds limit)
{
    QPointer<GroupProcess> self(this);
    const QDeadlineTimer deadline(limit);
    while (self && !self->_ended && !deadline.hasExpired()) {
        co_await _tick(deadline.remainingTime());
    }
    co_return !self || self->_ended;
}

QCoro::Task<bool> GroupProcess::stopAndWait(std::chrono::milliseconds grace,
                                            std::chrono::milliseconds afterKill)
{
    QPointer<GroupProcess> self(this);
    stop(grace);
    // The grace timer sends SIGKILL; this only watches the family go.
    const auto remains = [&self] {
        return !self->_ended || self->_groupLeft() || self->_strayLeft();
    };
    const QDeadlineTimer deadline(grace + afterKill);
    while (self && remains() && !deadline.hasExpired()) {
        co_await _tick(deadline.remainingTime());
    }
    if (!self) {
        co_return true;
    }
    // One slow look for what the signals missed: members that ended may still be zombies that
    // their reaper has not waited for (a container's first process may never do it), and a
    // member may have started another one meanwhile, which gets its SIGKILL now.
    const auto running = [&self] {
        const ProcessFamily family(self->_table, self->_pid, self->_started, self->_mark);
        QList<qint64> pids;
        for (const ProcessInfo &member : family.members()) {
            pids.append(member.pid);
        }
        return pids;
    };
    QList<qint64> left = running();
    if (!left.isEmpty()) {
        kill();
        const QDeadlineTimer last(afterKill);
        while (self && remains() && !last.hasExpired()) {
            co_await _tick(last.remainingTime());
        }
        if (!self) {
            co_return true;
        }
        left = running();
    }
    self->_survivors = left;
    const bool gone = self->_ended && left.isEmpty();
    co_return gone;
}

void GroupProcess::_finished(int code, bool crashed)
{
    if (_ended) {
        return;
    }
    _ended = true;
    _exitCode = code;
    _crashed = crashed;
    _beforeEnded();
    // What the child started may still run after it: the grace timer stays armed for them.
    if (!_groupLeft() && !_strayLeft()) {
        _grace.stop();
    }
    Q_EMIT ended();
}

} // namespace hv
