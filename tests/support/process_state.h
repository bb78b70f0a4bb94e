#pragma once

#include <QtGlobal>

namespace hv::test {

// Whether the process runs: it exists and is not a zombie waiting for its reaper.
[[nodiscard]] bool processRuns(qint64 pid);

} // namespace hv::test
