#pragma once

#include "platform/process_table.h"

#include <QByteArray>
#include <QList>

namespace hv {

// The processes that came from one child we started: the members of its process group, the
// descendants of those by parent, and the ones that left both (a setsid, a double fork that made
// init their parent) but still carry the child's mark in their environment. Only processes of
// this user that started no earlier than the child, and never this program itself.
class ProcessFamily final
{
public:
    // `mark` is the environment entry ("NAME=value") the child was started with; `started` the
    // child's start time (ProcessInfo::started), 0 when unknown. A `leader` of 0 finds the
    // family by its mark alone.
    ProcessFamily(ProcessTable &table, qint64 leader, quint64 started, QByteArray mark);

    // The members that run now (zombies left out), in the order of the table.
    [[nodiscard]] QList<ProcessInfo> members() const;

    // The name of the environment entry that marks a child and what it starts.
    [[nodiscard]] static QByteArray markName();
    // A fresh mark: the name, "=" and a random value.
    [[nodiscard]] static QByteArray newMark();

private:
    ProcessTable &_table;
    qint64 _leader;
    quint64 _started;
    QByteArray _mark;
};

} // namespace hv
