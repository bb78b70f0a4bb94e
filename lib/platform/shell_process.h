#pragma once

#include "core/utf8_stream.h"
#include "platform/group_process.h"

#include <QProcessEnvironment>
#include <QString>

namespace hv {

// A user's own command line run through their login shell (`<shell> -lc <line>`, so that their
// profile sets up the tools first), as a process group of its own. Standard output and standard
// error are each decoded as UTF-8 across reads and handed on in the order they arrive.
class ShellProcess final : public GroupProcess
{
    Q_OBJECT
public:
    explicit ShellProcess(ProcessTable &table, QObject *parent = nullptr);

    // $SHELL of `environment` when it names an executable POSIX shell (sh, bash, zsh, dash, ksh)
    // by its absolute path, else /bin/bash.
    [[nodiscard]] static QString loginShell(const QProcessEnvironment &environment);

    // False when the shell could not be started; `error` then holds the platform's reason.
    bool start(const QString &commandLine,
               const QString &workingDir,
               const QProcessEnvironment &environment,
               QString *error = nullptr);

    // The exit code as a shell reports it: 128 plus the signal's number when a signal ended it.
    [[nodiscard]] int statusCode() const;

Q_SIGNALS:
    // A piece of either stream; never empty.
    void output(const QString &text);

private:
    void _beforeEnded() override;
    void _read(QProcess::ProcessChannel channel);
    void _emit(const QString &text);

    Utf8Stream _stdout;
    Utf8Stream _stderr;
};

} // namespace hv
