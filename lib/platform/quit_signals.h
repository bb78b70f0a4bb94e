#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace hv {

// Turns the signals that ask a process to end (SIGTERM from a logout or a `kill`, SIGHUP from a
// closed terminal, SIGINT from Ctrl+C) into a Qt signal on the event loop: the handler only
// writes the signal's number into a pipe, and a socket notifier on the pipe's other end emits
// requested(). A signal that was ignored when the object was made (a start under nohup) stays
// ignored. One object at a time; the previous handling comes back when it goes, unless it was told
// to keep the handlers until the process exits.
class QuitSignals final : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    // False when the handlers could not be set up (another object holds them, or no pipe).
    [[nodiscard]] bool active() const { return _active; }

    // The handlers stay when this object goes, until the process exits: a quit signal that comes
    // while the process ends after its quit path is swallowed instead of ending it by the signal.
    void keepUntilExit() { _keepUntilExit = true; }

Q_SIGNALS:
    void requested(int signalNumber);

private:
    void _drain();

    std::unique_ptr<QSocketNotifier> _notifier;
    bool _active = false;
    bool _keepUntilExit = false;
};

} // namespace hv
