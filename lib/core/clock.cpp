/*
 * Gives strictly rising wall-clock microseconds from one static value, and monotonic milliseconds
 * that a caller's clock can replace.
 */
#include "core/clock.h"

#include <chrono>

namespace hv {

qint64 uniqueMicros()
{
    static qint64 last = 0;
    const qint64 now = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // A repeated or set-back clock still advances by one: last 500 and now 480 give 501.
    last = now > last ? now : last + 1;
    return last;
}

QString uniqueMicrosText()
{
    return QString::number(uniqueMicros());
}

std::chrono::milliseconds steadyMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

std::chrono::milliseconds readClock(const MillisClock &clock)
{
    return clock ? clock() : steadyMillis();
}

} // namespace hv
