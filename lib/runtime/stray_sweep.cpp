/*
 * Finds processes of the current user that run from the runtime folder and ends them, first
 * politely and then by force. A process belongs to the folder by its program, its executable or
 * the script a Python interpreter was given. The caller's spared ids, this process and other
 * users' processes are left alone.
 */
#include "runtime/stray_sweep.h"

#include "core/ecma_regex.h"
#include "core/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <QCoroTimer>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

bool _isInterpreter(const QString &program)
{
    // Accepts python, python3 and python3.11, but not python3-config.
    static const QRegularExpression name = ecmaRegex(u"^python(\\d+(\\.\\d+)?)?$"_s);
    return name.match(QFileInfo(program).fileName()).hasMatch();
}

QString _absolute(const QString &path, const QString &cwd)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path)) {
        return path;
    }
    // A relative path only means something against the process's own working folder.
    return cwd.isEmpty() ? QString() : QDir(cwd).absoluteFilePath(path);
}

bool _under(const QString &path, const QString &runtimeDir, const QString &canonicalRuntime)
{
    // Cleaning resolves ".." first, so a path that only passes through the folder does not count
    // as inside it.
    const QString clean = QDir::cleanPath(path);
    return !path.isEmpty()
           && (isWithin(clean, runtimeDir)
               || (!canonicalRuntime.isEmpty() && isWithin(clean, canonicalRuntime)));
}

} // namespace

StraySweep::StraySweep(ProcessTable &table, QString runtimeDir)
    : _table(table)
    , _runtimeDir(std::move(runtimeDir))
{}

bool StraySweep::isOurs(const ProcessInfo &process, const QString &runtimeDir)
{
    if (runtimeDir.isEmpty() || !QDir::isAbsolutePath(runtimeDir) || process.argv.isEmpty()) {
        return false;
    }
    // The folder may be reached through a symbolic link while the system reports real paths, so
    // both forms are compared. This is empty when the folder does not exist.
    const QString canonical = QFileInfo(runtimeDir).canonicalFilePath();
    // A bare program name was found on the search path, not in the working folder.
    const QString first = process.argv.first();
    const QString program = first.contains(u'/') ? _absolute(first, process.cwd) : first;
    if (_under(program, runtimeDir, canonical) || _under(process.exe, runtimeDir, canonical)) {
        return true;
    }
    // Only a script given as the first argument counts; "python3 -m name" is not claimed this way.
    if (_isInterpreter(program) && process.argv.size() > 1 && !process.argv[1].startsWith(u'-')) {
        return _under(_absolute(process.argv[1], process.cwd), runtimeDir, canonical);
    }
    return false;
}

QList<qint64> StraySweep::strays(const QSet<qint64> &spared) const
{
    QList<qint64> found;
    const uint user = _table.currentUser();
    const qint64 self = ::getpid();
    const QList<ProcessInfo> processes = _table.processes();
    for (const ProcessInfo &process : processes) {
        if (process.uid != user || process.pid == self || spared.contains(process.pid)) {
            continue;
        }
        if (isOurs(process, _runtimeDir)) {
            found.append(process.pid);
        }
    }
    return found;
}

QCoro::Task<void> StraySweep::run(std::function<QSet<qint64>()> spared,
                                  std::chrono::milliseconds grace)
{
    // The spared set is asked for again after the wait, so an engine registered meanwhile is
    // protected from the kill.
    const QList<qint64> found = strays(spared());
    for (const qint64 pid : found) {
        _table.signal(pid, StopSignal::terminate);
    }
    if (found.isEmpty()) {
        co_return;
    }
    QTimer wait;
    wait.setSingleShot(true);
    wait.start(grace);
    co_await wait;
    // Scanned again: a process id freed meanwhile may belong to someone else by now.
    const QList<qint64> left = strays(spared());
    // Only ids found in both scans are killed; a stray that appeared during the wait got no
    // request to end and is left.
    for (const qint64 pid : found) {
        if (left.contains(pid)) {
            _table.signal(pid, StopSignal::kill);
        }
    }
}

} // namespace hv
