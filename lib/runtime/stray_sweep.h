#pragma once

#include "platform/process_table.h"

#include <QList>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>

namespace hv {

// Finds and ends engine processes of ours that outlived their supervisor (an earlier run that
// crashed, a server that ignored its stop). A process is ours only when it belongs to this user
// and its executable, or the script an interpreter runs, lies under this data root's runtime
// folder; a spared process id (the current server, a running install, a training run) is never
// touched, so a parallel run under another data root or an unrelated program that merely names
// our files is safe.
class StraySweep final
{
public:
    StraySweep(ProcessTable &table, QString runtimeDir);

    [[nodiscard]] static bool isOurs(const ProcessInfo &process, const QString &runtimeDir);
    // The processes the sweep would end, in the order of the table.
    [[nodiscard]] QList<qint64> strays(const QSet<qint64> &spared) const;

    // SIGTERM to every stray; when there was one, after `grace` SIGKILL to those that are still
    // strays and not spared at that moment (`spared` is asked again: a new server may have
    // started meanwhile).
    QCoro::Task<void> run(std::function<QSet<qint64>()> spared, std::chrono::milliseconds grace);

private:
    ProcessTable &_table;
    QString _runtimeDir;
};

} // namespace hv
