#pragma once

#include <QEasingCurve>
#include <QObject>

#include <chrono>

namespace hv {

class Animation;

// Tells its listeners that the desktop's request for reduced motion changed.
class MotionNotifier final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};

// The one clock every animation of the window runs on: it ticks about sixty times a second
// while an animation runs and is still otherwise. Tests make it manual and step it, so an 80 ms
// fade is three exact steps. Event loop only.
class AnimationClock final
{
public:
    AnimationClock() = delete;

    // Milliseconds on the clock: the steady clock, or the stepped time when manual.
    [[nodiscard]] static qint64 now();
    // Manual: time moves only by advance(), which also ticks every running animation.
    static void setManual(bool manual);
    static void advance(std::chrono::milliseconds step);

    // The desktop asks for less motion: animations that follow the request end at their last
    // frame as soon as they start.
    [[nodiscard]] static bool reduceMotion();
    static void setReduceMotion(bool reduce);
    // Emits changed() whenever setReduceMotion changes the value.
    [[nodiscard]] static MotionNotifier &motion();

    // Back to the steady clock, full motion and no running animation.
    static void resetForTests();

private:
    friend class Animation;
    static void _add(Animation *animation);
    static void _remove(Animation *animation);
};

// One animated value, from 0 to 1 (or between two given values) over a duration along a curve,
// once, looping, or forth and back forever. ticked() follows every step; finished() the last of
// a single run.
class Animation final : public QObject
{
    Q_OBJECT
public:
    enum class Repeat { once, loop, pingPong };

    Animation(std::chrono::milliseconds duration,
              QEasingCurve curve = QEasingCurve(QEasingCurve::Linear),
              QObject *parent = nullptr);
    ~Animation() override;

    // The curves the design names: ease-in-out (0.42, 0, 0.58, 1) and ease-out-cubic (0.215,
    // 0.61, 0.355, 1), cubic Bézier timing curves.
    [[nodiscard]] static QEasingCurve easeInOut();
    [[nodiscard]] static QEasingCurve easeOutCubic();

    // Starts from `from` to `to`. Under reduced motion a single run that follows the request
    // jumps to `to` and finishes at once.
    void start(double from = 0.0, double to = 1.0, Repeat repeat = Repeat::once);
    // Starts from the current value towards `to`.
    void animateTo(double to);
    // Stops where it is; `jumpTo` stops and sets the value.
    void stop();
    void jumpTo(double value);

    // BusyMark-like marks keep moving whatever the desktop asks.
    void setFollowsMotionPreference(bool follows) { _followsPreference = follows; }

    [[nodiscard]] double value() const { return _value; }
    // The raw progress of the current cycle, 0..1, before the curve.
    [[nodiscard]] double progress() const { return _progress; }
    [[nodiscard]] bool running() const { return _running; }
    [[nodiscard]] std::chrono::milliseconds duration() const { return _duration; }

    // Moves to the clock's time `now`; called by the clock.
    void step(qint64 now);

Q_SIGNALS:
    void ticked();
    void finished();

private:
    std::chrono::milliseconds _duration;
    QEasingCurve _curve;
    Repeat _repeat = Repeat::once;
    bool _followsPreference = true;
    bool _running = false;
    qint64 _startedAt = 0;
    double _from = 0.0;
    double _to = 1.0;
    double _value = 0.0;
    double _progress = 0.0;
};

} // namespace hv
