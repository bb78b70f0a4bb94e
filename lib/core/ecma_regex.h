#pragma once

#include <QRegularExpression>
#include <QString>

namespace hv {

// Flags of an ECMAScript regular expression literal (i, m, s).
enum class EcmaFlag { none = 0, ignoreCase = 1, multiLine = 2, dotAll = 4 };
[[nodiscard]] constexpr EcmaFlag operator|(EcmaFlag a, EcmaFlag b)
{
    return static_cast<EcmaFlag>(static_cast<int>(a) | static_cast<int>(b));
}
[[nodiscard]] constexpr bool hasFlag(EcmaFlag set, EcmaFlag flag)
{
    return (static_cast<int>(set) & static_cast<int>(flag)) != 0;
}

// Compiles an ECMAScript pattern (no Unicode mode) so that it matches as ECMAScript would:
// `$` is the end of the text outside multi-line mode (PCRE would also match before a final line
// break), `\s` is ECMAScript's white-space class, `.` excludes every ECMAScript line terminator,
// `^`/`$` in multi-line mode see LF, CR, U+2028 and U+2029, and `\uXXXX` escapes are understood.
// `\b`, `\w` and `\d` stay ASCII because Unicode properties are never switched on.
[[nodiscard]] QRegularExpression ecmaRegex(const QString &pattern, EcmaFlag flags = EcmaFlag::none);

// Whether `c` is in ECMAScript's `\s` class (WhiteSpace and LineTerminator), for scanners that
// stand in for a pattern.
[[nodiscard]] bool isEcmaSpace(QChar c);

// The PCRE form that ecmaRegex compiles; exposed for tests.
[[nodiscard]] QString ecmaToPcre(const QString &pattern, EcmaFlag flags = EcmaFlag::none);

// String.prototype.replace with an ECMAScript replacement template: $1..$99, $&, $`, $', $$ and
// $<name>. Replaces every match when `all`, else the first one.
[[nodiscard]] QString ecmaReplace(const QString &subject,
                                  const QRegularExpression &re,
                                  const QString &replacement,
                                  bool all = true);

} // namespace hv
