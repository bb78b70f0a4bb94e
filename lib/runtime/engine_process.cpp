/*
 * Reads the end of an engine's log and starts an engine child with its output routed to the log,
 * the null device or a pipe for the owner.
 */
#include "runtime/engine_process.h"

#include "core/text.h"

#include <QFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

std::optional<QString> logTail(const QString &path, int lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Only the end of a long log can hold the last lines that matter.
    constexpr qint64 window = 64 * 1024;
    // The cut may fall inside a line, so the first piece can be partial; 400 lines averaging over
    // 163 bytes don't fit and come back as fewer.
    if (file.size() > window && !file.seek(file.size() - window)) {
        return std::nullopt;
    }
    QStringList all = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!all.isEmpty() && all.last().isEmpty()) {
        all.removeLast(); // the break that ends the last line starts no line of its own
    }
    // With 3 lines and 8 asked for, 3 - 8 = -5 is raised to 0 and the whole text is taken.
    const QString tail = trimmed(all.mid(std::max<qsizetype>(0, all.size() - lines)).join(u'\n'));
    return tail.isEmpty() ? std::nullopt : std::optional<QString>(tail);
}

EngineProcess::EngineProcess(ProcessTable &table, QObject *parent)
    : GroupProcess(table, parent)
{}

bool EngineProcess::start(const EngineLaunch &launch, QString *error)
{
    // Emptying happens here because the child's redirections only append; a failed open is logged
    // and the start goes on.
    if (!launch.logPath.isEmpty()) {
        QFile log(launch.logPath);
        const auto mode = QIODevice::WriteOnly
                          | (launch.freshLog ? QIODevice::Truncate : QIODevice::Append);
        if (!log.open(mode)) {
            qWarning("engine log cannot be opened: %s", qPrintable(log.errorString()));
        }
    }
    // QProcess applies redirections at launch, so they must be set before the start below.
    QProcess &child = process();
    if (!launch.logPath.isEmpty()) {
        if (!launch.pipeOutput) {
            child.setStandardOutputFile(launch.logPath, QIODevice::Append);
        }
        // Both streams may share this file; appending keeps one from overwriting the other.
        child.setStandardErrorFile(launch.logPath, QIODevice::Append);
    } else if (!launch.pipeOutput) {
        child.setStandardOutputFile(QProcess::nullDevice());
        child.setStandardErrorFile(QProcess::nullDevice());
    }
    return GroupProcess::start(launch.program,
                               launch.arguments,
                               launch.workingDir,
                               launch.environment,
                               error);
}

} // namespace hv
