#pragma once

#include <QString>

namespace hv {

// Whether a project-relative path names a file that holds keys, passwords or credentials: such a
// file is never shown to a model nor written by one. Decided by the file's name and by the folders
// it lies in, case-insensitively.
[[nodiscard]] bool isSecretFile(const QString &path);

} // namespace hv
