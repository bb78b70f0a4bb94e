#pragma once

#include <optional>

namespace hv {

// A TCP port on 127.0.0.1 that was free a moment ago (the system's pick for port 0), for a child
// server told its port on the command line; null when no socket could be bound.
[[nodiscard]] std::optional<int> freeLoopbackPort();

} // namespace hv
