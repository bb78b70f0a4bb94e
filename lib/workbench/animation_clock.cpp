/*
 * Runs all animations off one shared timer. Starting an animation notes the clock's time and puts
 * it on the running list; each tick passes one reading of the clock to the listed animations,
 * which work out their value from the time elapsed since their start. A late tick therefore skips
 * ahead and does not slow the motion. In manual mode the timer rests and advance() calls the same
 * tick, so both modes share one path.
 */
#include "workbench/animation_clock.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace hv {

namespace {

// About sixty frames a second.
constexpr int frameMillis = 16;

struct State
{
    QElapsedTimer steady;
    bool manual = false;
    qint64 manualNow = 0;
    bool reduceMotion = false;
    // Weak pointers: an animation destroyed during a tick reads as null here and in the copy the
    // tick walks.
    QList<QPointer<Animation>> running;
    QTimer *timer = nullptr;
};

State &_state()
{
    static State value;
    return value;
}

void _tick()
{
    State &state = _state();
    // Read once for the whole round, so animations started at the same moment stay in step.
    const qint64 now = AnimationClock::now();
    // A step may start or stop others: walk a copy.
    const QList<QPointer<Animation>> current = state.running;
    for (const QPointer<Animation> &animation : current) {
        // An earlier step in this round may have stopped or destroyed this one, which is still in
        // the copy.
        if (animation && animation->running()) {
            animation->step(now);
        }
    }
    state.running.removeIf([](const QPointer<Animation> &a) { return !a || !a->running(); });
    // Tested after the steps: an animation started by a finished() listener is on the list by now
    // and keeps the timer going.
    if (state.running.isEmpty() && state.timer) {
        state.timer->stop();
    }
}

QTimer &_timer()
{
    State &state = _state();
    if (!state.timer) {
        // Lives as long as the program; the application object may not exist yet.
        state.timer = new QTimer();
        state.timer->setTimerType(Qt::PreciseTimer);
        state.timer->setInterval(frameMillis);
        QObject::connect(state.timer, &QTimer::timeout, state.timer, &_tick);
    }
    return *state.timer;
}

QEasingCurve _bezier(double x1, double y1, double x2, double y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

} // namespace

qint64 AnimationClock::now()
{
    State &state = _state();
    if (state.manual) {
        return state.manualNow;
    }
    // The steady clock starts at its first reading, so only differences between two readings mean
    // anything.
    if (!state.steady.isValid()) {
        state.steady.start();
    }
    return state.steady.elapsed();
}

void AnimationClock::setManual(bool manual)
{
    State &state = _state();
    // Must run before the flag is set, while now() still reads the steady clock. Time then freezes
    // there: switched at 500, advance(80) gives 580.
    if (manual && !state.manual) {
        state.manualNow = now();
    }
    state.manual = manual;
    if (manual && state.timer) {
        state.timer->stop();
    } else if (!manual && !state.running.isEmpty()) {
        _timer().start();
    }
}

void AnimationClock::advance(std::chrono::milliseconds step)
{
    State &state = _state();
    if (!state.manual) {
        return;
    }
    state.manualNow += step.count();
    _tick();
}

bool AnimationClock::reduceMotion()
{
    return _state().reduceMotion;
}

void AnimationClock::setReduceMotion(bool reduce)
{
    if (_state().reduceMotion == reduce) {
        return;
    }
    _state().reduceMotion = reduce;
    // Sent after the value is stored, so a listener reading reduceMotion() gets the new one. Runs
    // already under way go on, as only start() asks.
    Q_EMIT motion().changed();
}

MotionNotifier &AnimationClock::motion()
{
    // Lives as long as the program, like the clock's timer.
    static auto *notifier = new MotionNotifier();
    return *notifier;
}

void AnimationClock::resetForTests()
{
    State &state = _state();
    state.manual = false;
    state.manualNow = 0;
    state.reduceMotion = false;
    state.running.clear();
    if (state.timer) {
        state.timer->stop();
    }
}

void AnimationClock::_add(Animation *animation)
{
    State &state = _state();
    // A restarted animation keeps its single entry; a second one would step it twice a tick.
    if (!state.running.contains(animation)) {
        state.running.append(animation);
    }
    if (!state.manual && !_timer().isActive()) {
        _timer().start();
    }
}

void AnimationClock::_remove(Animation *animation)
{
    // The timer is left alone: its next tick finds the list empty and stops it.
    _state().running.removeAll(animation);
}

// The duration is raised to at least 1 ms because step() divides by it.
Animation::Animation(std::chrono::milliseconds duration, QEasingCurve curve, QObject *parent)
    : QObject(parent)
    , _duration(std::max(duration, std::chrono::milliseconds{1}))
    , _curve(std::move(curve))
{}

Animation::~Animation()
{
    AnimationClock::_remove(this);
}

QEasingCurve Animation::easeInOut()
{
    return _bezier(0.42, 0.0, 0.58, 1.0);
}

QEasingCurve Animation::easeOutCubic()
{
    return _bezier(0.215, 0.61, 0.355, 1.0);
}

void Animation::start(double from, double to, Repeat repeat)
{
    _from = from;
    _to = to;
    _repeat = repeat;
    _progress = 0.0;
    if (repeat == Repeat::once && _followsPreference && AnimationClock::reduceMotion()) {
        _running = false;
        // It may have been running from an earlier start.
        AnimationClock::_remove(this);
        _value = to;
        _progress = 1.0;
        Q_EMIT ticked();
        Q_EMIT finished();
        return;
    }
    _value = from;
    _startedAt = AnimationClock::now();
    _running = true;
    AnimationClock::_add(this);
    Q_EMIT ticked();
}

void Animation::animateTo(double to)
{
    // A run already heading there keeps its start time, and a resting value already there sends no
    // signals. Otherwise the new run takes the full duration: from 0.3 back to 0 is as long as
    // from 1.
    if (_running && _to == to) {
        return;
    }
    if (!_running && _value == to) {
        return;
    }
    start(_value, to, Repeat::once);
}

void Animation::stop()
{
    _running = false;
    AnimationClock::_remove(this);
}

void Animation::jumpTo(double value)
{
    stop();
    _value = value;
    Q_EMIT ticked();
}

void Animation::step(qint64 now)
{
    if (!_running) {
        return;
    }
    const double span = static_cast<double>(_duration.count());
    // Not capped yet: 200 ms started at 1000 gives 0.25 at 1050 and 1.5 at 1300.
    const double elapsed = static_cast<double>(now - _startedAt) / span;
    bool done = false;
    double t = 0.0;
    switch (_repeat) {
    case Repeat::once:
        t = std::min(elapsed, 1.0);
        done = elapsed >= 1.0;
        break;
    case Repeat::loop:
        // Keeps the fraction: 2.25 becomes 0.25 of the third round.
        t = elapsed - std::floor(elapsed);
        break;
    case Repeat::pingPong: {
        // A cycle is one way forth and one back: 1.25 gives t = 0.75, on the way back.
        const double cycle = std::fmod(elapsed, 2.0);
        t = cycle <= 1.0 ? cycle : 2.0 - cycle;
        break;
    }
    }
    _progress = t;
    _value = _from + (_to - _from) * _curve.valueForProgress(t);
    if (done) {
        // Sets the exact target, free of rounding, and clears the running flag before ticked(), so
        // listeners see the last frame as ended.
        _value = _to;
        _running = false;
    }
    Q_EMIT ticked();
    if (done) {
        AnimationClock::_remove(this);
        Q_EMIT finished();
    }
}

} // namespace hv
