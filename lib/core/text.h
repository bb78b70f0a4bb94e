#pragma once

#include <QString>
#include <QStringView>

namespace hv {

// White space for trimming: Unicode white space plus U+FEFF; U+200B is not white space.
[[nodiscard]] bool isTrimSpace(QChar c);
[[nodiscard]] QString trimmed(QStringView text);
// trimmed without a copy: a view into `text`.
[[nodiscard]] QStringView trimmedView(QStringView text);
[[nodiscard]] QString trimmedStart(QStringView text);
[[nodiscard]] QString trimmedEnd(QStringView text);
[[nodiscard]] bool isBlank(QStringView text);

// A prefix of at most `limit` UTF-16 units that never ends inside a surrogate pair.
[[nodiscard]] QString cutUtf16(QStringView text, qsizetype limit);
// A suffix of at most `limit` UTF-16 units that never starts inside a surrogate pair.
[[nodiscard]] QString tailUtf16(QStringView text, qsizetype limit);

} // namespace hv
