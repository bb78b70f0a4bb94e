#pragma once

#include "platform/group_process.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace hv {

// How one engine child is started.
struct EngineLaunch
{
    QString program;
    QStringList arguments;
    QString workingDir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString logPath; // appended to; emptied first when `freshLog`
    bool freshLog = true;
    bool pipeOutput = false; // standard output read by the owner instead of logged
};

// The last `lines` lines of a log, joined with "\n" and trimmed; nothing when the file cannot
// be read or that text is blank.
[[nodiscard]] std::optional<QString> logTail(const QString &path, int lines = 8);

// One engine child process: a process group of its own that dies with the application, its
// output appended to its log file as it comes. Stopping signals the whole group.
class EngineProcess final : public GroupProcess
{
    Q_OBJECT
public:
    explicit EngineProcess(ProcessTable &table, QObject *parent = nullptr);

    // False when it could not be started; `error` then says why.
    bool start(const EngineLaunch &launch, QString *error = nullptr);
};

} // namespace hv
