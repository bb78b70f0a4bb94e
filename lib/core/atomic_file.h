#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QString>

namespace hv {

// Replaces `path` with `bytes` in one step (write to a temporary file beside it, then rename).
// Every step is checked; on failure the old file stays and the error text names the step.
[[nodiscard]] Result<void> writeFileAtomic(const QString &path, const QByteArray &bytes);

// The whole file, or the error text of the failed read.
[[nodiscard]] Result<QByteArray> readFileBytes(const QString &path, qint64 cap = -1);

} // namespace hv
