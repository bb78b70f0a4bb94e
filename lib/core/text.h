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
// trimmedStart and trimmedEnd without a copy.
[[nodiscard]] QStringView trimmedStartView(QStringView text);
[[nodiscard]] QStringView trimmedEndView(QStringView text);
[[nodiscard]] bool isBlank(QStringView text);

// Where `literal` first occurs in `text` at or after `from`, or -1: QStringView::indexOf for a
// literal whose first character is rare in the text (a marker such as "```" or "%%%"), found by
// the vectorised search for that one character instead of a search for the whole string.
// `from` counts from the start (no negative offsets).
[[nodiscard]] qsizetype findLiteral(QStringView text, QStringView literal, qsizetype from = 0);

// findLiteral with letter case ignored, for a literal whose first character is not a letter (a
// tag such as "<think>"); lastLiteralIgnoringCase gives the last occurrence, or -1.
[[nodiscard]] qsizetype findLiteralIgnoringCase(QStringView text,
                                                QStringView literal,
                                                qsizetype from = 0);
[[nodiscard]] qsizetype lastLiteralIgnoringCase(QStringView text, QStringView literal);

// A prefix of at most `limit` UTF-16 units that never ends inside a surrogate pair.
[[nodiscard]] QString cutUtf16(QStringView text, qsizetype limit);
// A suffix of at most `limit` UTF-16 units that never starts inside a surrogate pair.
[[nodiscard]] QString tailUtf16(QStringView text, qsizetype limit);

} // namespace hv
