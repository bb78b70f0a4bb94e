#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace hv {

// A time limit that activity pushes back, as a watchdog of a stream. touch() only notes the
// time: the one timer behind it wakes when the limit could first have run out and, when there
// was activity meanwhile, sleeps again for the rest. A stream of thousands of events per second
// so costs a clock reading per event, not a timer restart.
class IdleTimer final : public QObject
{
public:
    using Duration = std::chrono::steady_clock::duration;

    // `onExpired` runs from the event loop, once per expiry; it may stop, start or delete the
    // timer.
    explicit IdleTimer(std::function<void()> onExpired, QObject *parent = nullptr);

    // Arms the limit from now; a running limit is replaced, also by a shorter one.
    void start(std::chrono::milliseconds limit);
    // Pushes the running limit back to its full length from now; nothing when it is stopped.
    void touch()
    {
        if (_active) {
            _deadline = std::chrono::steady_clock::now() + _limit;
        }
    }
    void stop();

    [[nodiscard]] bool isActive() const { return _active; }

private:
    void _wake();
    void _sleepUntil(std::chrono::steady_clock::time_point when);

    std::function<void()> _onExpired;
    QTimer _timer;
    Duration _limit{};
    std::chrono::steady_clock::time_point _deadline{};
    std::chrono::steady_clock::time_point _due{}; // when the timer wakes
    bool _active = false;
};

} // namespace hv
