#pragma once

#include <QStringView>

namespace hv {

// Whether `suffix` has the form of the random part of a temporary file that an atomic write makes
// beside its target (this program's writes and QSaveFile's): six letters and digits holding both
// an upper-case and a lower-case letter. A user's "notes.md.backup" or "notes.md.BACKUP" does not.
[[nodiscard]] bool isWriteLeftoverSuffix(QStringView suffix);

} // namespace hv
