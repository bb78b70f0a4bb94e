#pragma once

#include <chrono>

namespace hv {

// Runs one transfer through HttpTransfer, shaped as a streamed chat request, to a loopback peer
// of its own, on the calling thread's event loop; returns once the answer is in or `limit` has
// passed (it blocks the thread meanwhile: a worker's job). In a fresh process the first transfer
// pays for the first run of its code (page faults in the transfer library, Qt's notifiers and
// timers, the C library's socket calls, and the symbol bindings they need); paid here, off the
// user's path, the first real request pays only for its own work. Nothing leaves the machine:
// the peer listens on 127.0.0.1 and takes the one connection, and no proxy is asked. True when the
// whole answer came back.
[[nodiscard]] bool warmUpTransfers(std::chrono::milliseconds limit = std::chrono::seconds(5));

} // namespace hv
