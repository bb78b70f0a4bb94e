/*
 * Carries quit signals from the handler, where hardly any call is allowed, to the Qt event loop
 * through a non-blocking pipe. The constructor opens the pipe, installs the handlers and watches
 * the read end; the handler writes one byte per signal, and _drain() turns each byte read into a
 * requested(). Descriptors and earlier dispositions are process-wide state, so a second object
 * finds them taken and stays inactive.
 */
#include "platform/quit_signals.h"

#include <QDebug>
#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace hv {

namespace {

constexpr std::array<int, 3> _quitSignalNumbers{SIGTERM, SIGHUP, SIGINT};

// What the handler may touch: plain integers only.
std::atomic<int> _signalWriteFd{-1};

// A `readFd` of 0 or more also marks the state as taken.
struct QuitSignalState
{
    int readFd = -1;
    std::array<struct sigaction, _quitSignalNumbers.size()> previous{};
    std::array<bool, _quitSignalNumbers.size()> handled{};
};

QuitSignalState &_quitState()
{
    static QuitSignalState state;
    return state;
}

void _onQuitSignal(int number)
{
    // The handler can interrupt code that is about to check errno, so write() must not change it.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds a request: this one may be dropped.
    [[maybe_unused]] const ssize_t written = ::write(_signalWriteFd.load(), &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    QuitSignalState &state = _quitState();
    if (state.readFd >= 0) {
        qWarning("QuitSignals: the quit signals are handled already");
        return;
    }
    int fds[2] = {-1, -1};
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and _drain() stops once
    // it is empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("QuitSignals: no pipe: %s", std::strerror(errno));
        return;
    }
    state.readFd = fds[0];
    // Stored before any handler is installed, so none runs with -1.
    _signalWriteFd.store(fds[1]);
    for (std::size_t i = 0; i < _quitSignalNumbers.size(); ++i) {
        struct sigaction current
        {};
        if (::sigaction(_quitSignalNumbers[i], nullptr, &current) != 0
            || current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action
        {};
        action.sa_handler = _onQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        state.handled[i] = ::sigaction(_quitSignalNumbers[i], &action, &state.previous[i]) == 0;
    }
    _notifier = std::make_unique<QSocketNotifier>(state.readFd, QSocketNotifier::Read);
    connect(_notifier.get(), &QSocketNotifier::activated, this, &QuitSignals::_drain);
    _active = true;
}

QuitSignals::~QuitSignals()
{
    if (!_active) {
        return;
    }
    QuitSignalState &state = _quitState();
    // `readFd` stays set here, so later objects in this process remain inactive.
    if (_keepUntilExit) {
        // The pipe stays open with the handlers: what they write is never read, and a full pipe
        // drops the rest.
        _notifier.reset();
        return;
    }
    // Handlers go back before the pipe closes, or a late signal would write to a closed
    // descriptor.
    for (std::size_t i = 0; i < _quitSignalNumbers.size(); ++i) {
        if (state.handled[i]) {
            ::sigaction(_quitSignalNumbers[i], &state.previous[i], nullptr);
            state.handled[i] = false;
        }
    }
    _notifier.reset();
    const int writeFd = _signalWriteFd.exchange(-1);
    ::close(writeFd);
    ::close(state.readFd);
    state.readFd = -1;
}

void QuitSignals::_drain()
{
    const int readFd = _quitState().readFd;
    std::array<unsigned char, 64> bytes{};
    for (;;) {
        const ssize_t got = ::read(readFd, bytes.data(), bytes.size());
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        // One read may hold several signals: bytes 15 and 2 emit requested(15), then requested(2).
        for (ssize_t i = 0; i < got; ++i) {
            Q_EMIT requested(static_cast<int>(bytes[static_cast<std::size_t>(i)]));
        }
    }
}

} // namespace hv
