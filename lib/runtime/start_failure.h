#pragma once

#include <QString>

namespace hv {

// What the user reads when an engine ended while it was loading: for the causes they can act on
// (a damaged or incomplete model file, a model the engine does not know, too little memory, a
// taken port) one Russian sentence first, then the engine's own last lines as the detail.
struct StartFailure
{
    QString modelPath; // the model the engine was to load
    int port = 0;      // the port it was to listen on
    QString home;      // the user's home folder, written "~" in the sentence
};

// The cause that the engine's log names, in one sentence; empty when it names none that the user
// could act on. `log` is the end of the log, as long as it can be had.
[[nodiscard]] QString startFailureCause(const QString &log, const StartFailure &start);

// The message: the cause's sentence, a blank line and `tail`; `tail` alone when no cause is named.
[[nodiscard]] QString startFailureText(const QString &log,
                                       const QString &tail,
                                       const StartFailure &start);

// Whether the log says the engine could not listen on its port.
[[nodiscard]] bool startFailedOnPort(const QString &log);

// `path` with the home folder at its start written "~".
[[nodiscard]] QString homeAsTilde(const QString &path, const QString &home);

} // namespace hv
