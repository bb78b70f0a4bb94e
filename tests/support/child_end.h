#pragma once

namespace hv::test {

// Ends the process at once with `message` on standard error: how a check run in a process of
// its own (a death test's child) reports, without the exit handlers of the process it copies.
[[noreturn]] void endChild(int code, const char *message);

} // namespace hv::test
