#pragma once

#include <optional>

namespace hv {

// Whether a TCP listener could bind 127.0.0.1:port at this moment.
[[nodiscard]] bool loopbackPortFree(int port);

// A TCP port on 127.0.0.1 that was free a moment ago (the system's pick for port 0), for a child
// server told its port on the command line; null when no socket could be bound.
[[nodiscard]] std::optional<int> freeLoopbackPort();

} // namespace hv
