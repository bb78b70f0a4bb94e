#include "core/idle_timer.h"

namespace hv {

namespace {

// Whole milliseconds until `when`, rounded up so that the timer never wakes before it.
int _millisUntil(std::chrono::steady_clock::time_point when)
{
    const auto left = when - std::chrono::steady_clock::now();
    const auto millis = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return int(std::clamp<long long>(millis, 0, 24LL * 3600 * 1000));
}

} // namespace

IdleTimer::IdleTimer(std::function<void()> onExpired, QObject *parent)
    : QObject(parent)
    , _onExpired(std::move(onExpired))
{
    _timer.setSingleShot(true);
    // A coarse timer may wake up to 5 % early; that costs one more sleep for the rest.
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, [this] { _wake(); });
}

void IdleTimer::start(std::chrono::milliseconds limit)
{
    _limit = limit;
    _deadline = std::chrono::steady_clock::now() + _limit;
    // A running timer that wakes before the new deadline may stay: it sleeps again on waking.
    if (!_active || !_timer.isActive() || _due > _deadline) {
        _sleepUntil(_deadline);
    }
    _active = true;
}

void IdleTimer::stop()
{
    _active = false;
    _timer.stop();
}

void IdleTimer::_wake()
{
    if (!_active) {
        return;
    }
    if (std::chrono::steady_clock::now() < _deadline) {
        _sleepUntil(_deadline);
        return;
    }
    _active = false;
    if (_onExpired) {
        _onExpired();
    }
}

void IdleTimer::_sleepUntil(std::chrono::steady_clock::time_point when)
{
    _due = when;
    _timer.start(_millisUntil(when));
}

} // namespace hv
