#pragma once

#include <QString>
#include <QtGlobal>

namespace hv {

// Microseconds since the epoch, strictly increasing within a run: two calls in the same
// microsecond still get different values, so message ids made from it never collide.
[[nodiscard]] qint64 uniqueMicros();
[[nodiscard]] QString uniqueMicrosText();

} // namespace hv
