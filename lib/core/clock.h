#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>

namespace hv {

// Microseconds since the epoch, strictly increasing within a run: two calls in the same
// microsecond still get different values, so message ids made from it never collide.
[[nodiscard]] qint64 uniqueMicros();
[[nodiscard]] QString uniqueMicrosText();

// Time on a monotonic clock, for throttles and deadlines that compare two readings.
[[nodiscard]] std::chrono::milliseconds steadyMillis();

// A monotonic clock handed to a component so that a test can move time by hand; an empty one
// stands for steadyMillis.
using MillisClock = std::function<std::chrono::milliseconds()>;
[[nodiscard]] std::chrono::milliseconds readClock(const MillisClock &clock);

} // namespace hv
