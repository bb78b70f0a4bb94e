#pragma once

#include "platform/process_table.h"

namespace hv::test {

// The machine's process table, passed through: a test overrides only what it watches or refuses.
class ForwardingProcessTable : public ProcessTable
{
public:
    [[nodiscard]] QList<ProcessInfo> processes() override { return _real.processes(); }
    [[nodiscard]] uint currentUser() const override { return _real.currentUser(); }
    bool signal(qint64 pid, StopSignal which) override { return _real.signal(pid, which); }
    bool signalGroup(qint64 pgid, StopSignal which) override
    {
        return _real.signalGroup(pgid, which);
    }
    [[nodiscard]] bool groupAlive(qint64 pgid) override { return _real.groupAlive(pgid); }
    [[nodiscard]] bool groupRunning(qint64 pgid) override { return _real.groupRunning(pgid); }
    [[nodiscard]] std::optional<ProcessInfo> read(qint64 pid) const override
    {
        return _real.read(pid);
    }
    [[nodiscard]] bool carries(qint64 pid, const QByteArray &entry) const override
    {
        return _real.carries(pid, entry);
    }
    [[nodiscard]] QString bootId() const override { return _real.bootId(); }
    [[nodiscard]] QList<quint64> socketInodes(qint64 pid) const override
    {
        return _real.socketInodes(pid);
    }
    [[nodiscard]] QList<quint64> loopbackListeners(int port) const override
    {
        return _real.loopbackListeners(port);
    }

private:
    LinuxProcessTable _real;
};

// The machine's process table, except that one process cannot be signalled, as one of another
// user's could not.
class RefusingProcessTable final : public ForwardingProcessTable
{
public:
    bool signal(qint64 pid, StopSignal which) override
    {
        return pid != refused && ForwardingProcessTable::signal(pid, which);
    }
    bool signalGroup(qint64 pgid, StopSignal which) override
    {
        return pgid != refused && ForwardingProcessTable::signalGroup(pgid, which);
    }

    qint64 refused = 0;
};

} // namespace hv::test
