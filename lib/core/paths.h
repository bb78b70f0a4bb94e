#pragma once

#include <QString>

namespace hv {

// Whether `path` is `folder` or lies below it, comparing cleaned absolute paths segment by
// segment ("/a/bc" is not within "/a/b"). Relative paths are never within anything.
[[nodiscard]] bool isWithinFolder(const QString &path, const QString &folder);

} // namespace hv
