/*
 * Runs a command line in a POSIX shell and turns the bytes of its two channels into text signals.
 * Each ready-read signal drains one channel into the decoder kept for it, and _emit passes on the
 * text that comes out. _beforeEnded takes the same path once more for both channels, then closes
 * the decoders.
 */
#include "platform/shell_process.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace hv {

ShellProcess::ShellProcess(ProcessTable &table, QObject *parent)
    : GroupProcess(table, parent)
{
    process().setProcessChannelMode(QProcess::SeparateChannels);
    connect(&process(), &QProcess::readyReadStandardOutput, this, [this] {
        _read(QProcess::StandardOutput);
    });
    connect(&process(), &QProcess::readyReadStandardError, this, [this] {
        _read(QProcess::StandardError);
    });
}

QString ShellProcess::loginShell(const QProcessEnvironment &environment)
{
    // A POSIX command line needs a POSIX shell: fish, nushell or tcsh would read it in their own
    // language (and tcsh refuses -lc).
    static const QStringList posixShells{u"sh"_s, u"bash"_s, u"zsh"_s, u"dash"_s, u"ksh"_s};
    const QString shell = environment.value(u"SHELL"_s);
    const QFileInfo info(shell);
    // The name must match exactly, so /usr/bin/zsh is kept, while /usr/bin/fish, a bare "bash" or
    // an unset variable falls through to /bin/bash.
    if (!shell.isEmpty() && QDir::isAbsolutePath(shell) && info.isFile() && info.isExecutable()
        && posixShells.contains(info.fileName())) {
        return shell;
    }
    return u"/bin/bash"_s;
}

bool ShellProcess::start(const QString &commandLine,
                         const QString &workingDir,
                         const QProcessEnvironment &environment,
                         QString *error)
{
    return GroupProcess::start(loginShell(environment),
                               {u"-lc"_s, commandLine},
                               workingDir,
                               environment,
                               error);
}

int ShellProcess::statusCode() const
{
    // After a crash exitCode() is taken as the signal's number: 9 gives 128 + 9 = 137, while a
    // plain exit with 3 stays 3.
    return crashed() ? 128 + exitCode() : exitCode();
}

void ShellProcess::_read(QProcess::ProcessChannel channel)
{
    if (channel == QProcess::StandardOutput) {
        _emit(_stdout.decode(process().readAllStandardOutput()));
    } else {
        _emit(_stderr.decode(process().readAllStandardError()));
    }
}

void ShellProcess::_beforeEnded()
{
    // Both channels are drained before finish(), since bytes still unread may complete a character
    // that a decoder holds.
    _read(QProcess::StandardOutput);
    _read(QProcess::StandardError);
    _emit(_stdout.finish());
    _emit(_stderr.finish());
}

void ShellProcess::_emit(const QString &text)
{
    if (!text.isEmpty()) {
        Q_EMIT output(text);
    }
}

} // namespace hv
