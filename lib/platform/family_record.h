#pragma once

#include "platform/process_table.h"

#include <QByteArray>
#include <QString>

namespace hv {

// The family of a running child (ProcessFamily) written down in a file while it runs, so that
// what is left of it when this program ends without stopping it (a crash, a SIGKILL: the child
// dies with us, what it started does not) can be ended at the next start.
class FamilyRecord final
{
public:
    FamilyRecord(QString file, ProcessTable &table);

    // Writes the child down: its process group, its start time, its mark and this boot of the
    // machine. False when the file could not be written.
    bool remember(qint64 leader, quint64 started, const QByteArray &mark);
    // The child's family is gone: the file goes too.
    void forget();
    // Ends with SIGKILL what is left of a family that an earlier run of the program wrote down:
    // the running processes of this user, in the same boot of the machine, that belong to that
    // process group or carry that mark and started no earlier than that child. Then forgets it.
    // Gives how many processes were signalled.
    int endLeftovers();

private:
    QString _file;
    ProcessTable &_table;
};

} // namespace hv
