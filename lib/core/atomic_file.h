#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace hv {

// How long a leftover of an interrupted write must have lain untouched before it is removed: a
// write that is still running (in another instance of the program) keeps its file fresh.
inline constexpr std::chrono::seconds writeLeftoverAge{120};

// Replaces `path` with `bytes` in one step (write to a temporary file beside it, then rename,
// then sync the folder so that the rename itself survives a crash). Every step is checked; on
// failure the old file stays and the error text names the step. After a successful write the
// leftovers of earlier interrupted writes of `path` are removed (removeWriteLeftovers).
[[nodiscard]] Result<void> writeFileAtomic(const QString &path, const QByteArray &bytes);

// Removes what interrupted atomic writes of `target` (this module's or any QSaveFile's) left in
// its folder: regular files named "<target name>.XXXXXX", where XXXXXX are six letters and digits
// holding both an upper-case and a lower-case letter, as the random part of such a temporary name
// does (a user's "index.html.backup" or "notes.md.BACKUP" does not), last changed at least
// `minAge` ago. Links, folders and everything else stay. Returns how many files were removed.
int removeWriteLeftovers(const QString &target, std::chrono::seconds minAge = writeLeftoverAge);

// The whole file, or the error text of the failed read.
[[nodiscard]] Result<QByteArray> readFileBytes(const QString &path, qint64 cap = -1);
// The file read with readFileBytes and decoded as strict UTF-8 (a leading byte-order mark
// dropped); nothing when it cannot be read or is not UTF-8.
[[nodiscard]] std::optional<QString> readUtf8File(const QString &path, qint64 cap = -1);
// The bytes decoded as readUtf8File decodes a file's.
[[nodiscard]] std::optional<QString> decodeUtf8(QByteArrayView bytes);

} // namespace hv
