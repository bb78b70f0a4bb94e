/*
 * Prints a message, flushes it by hand since `_Exit` may not, and ends the process.
 */
#include "support/child_end.h"

#include <cstdio>
#include <cstdlib>

namespace hv::test {

void endChild(int code, const char *message)
{
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    std::_Exit(code);
}

} // namespace hv::test
