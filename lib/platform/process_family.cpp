#include "platform/process_family.h"

#include <QRandomGenerator>
#include <QSet>

#include <algorithm>

#include <unistd.h>

namespace hv {

ProcessFamily::ProcessFamily(ProcessTable &table, qint64 leader, quint64 started, QByteArray mark)
    : _table(table)
    , _leader(leader)
    , _started(started)
    , _mark(std::move(mark))
{}

QByteArray ProcessFamily::markName()
{
    return QByteArrayLiteral("HALVETOR_RUN");
}

QByteArray ProcessFamily::newMark()
{
    const quint64 value = QRandomGenerator::system()->generate64();
    return markName() + '=' + QByteArray::number(value, 16);
}

QList<ProcessInfo> ProcessFamily::members() const
{
    const bool byGroup = _leader > 1;
    if (!byGroup && _mark.isEmpty()) {
        return {};
    }
    const uint user = _table.currentUser();
    const qint64 self = ::getpid();
    const QList<ProcessInfo> all = _table.processes();
    // A process under the leader's number that started at another time leads a group of its
    // own: the number no longer names ours, and only the mark tells our processes.
    const bool ownGroup
        = byGroup && std::none_of(all.begin(), all.end(), [this](const ProcessInfo &process) {
              return process.pid == _leader && _started != 0 && process.started != _started;
          });
    QList<ProcessInfo> candidates;
    for (const ProcessInfo &process : all) {
        // A process that started before the child cannot be one of its own: its id was reused.
        if (process.uid == user && process.pid != self && process.pid > 1 && !process.zombie
            && process.started >= _started) {
            candidates.append(process);
        }
    }
    QSet<qint64> family;
    for (const ProcessInfo &process : std::as_const(candidates)) {
        if ((ownGroup && (process.pid == _leader || process.pgid == _leader))
            || (!_mark.isEmpty() && _table.carries(process.pid, _mark))) {
            family.insert(process.pid);
        }
    }
    // Children of members, and their children: a process that reset its environment still has
    // the parent that started it.
    for (bool grew = true; grew;) {
        grew = false;
        for (const ProcessInfo &process : std::as_const(candidates)) {
            if (!family.contains(process.pid) && family.contains(process.ppid)) {
                family.insert(process.pid);
                grew = true;
            }
        }
    }
    QList<ProcessInfo> members;
    for (const ProcessInfo &process : std::as_const(candidates)) {
        if (family.contains(process.pid)) {
            members.append(process);
        }
    }
    return members;
}

} // namespace hv
