/*
 * Translates ECMAScript patterns into PCRE text and expands ECMAScript replacement templates.
 * ecmaRegex compiles what ecmaToPcre returns; only ignoreCase becomes a Qt option, while multiLine
 * and dotAll are written into the pattern itself. ecmaReplace takes a compiled expression and does
 * no translation. isEcmaSpace lists the same characters as _spaceClassBody by hand, so the two
 * must change together.
 */
#include "core/ecma_regex.h"

namespace hv {

namespace {

// ECMAScript WhiteSpace and LineTerminator code points, as the body of a character class.
const QString _spaceClassBody = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    "\\x{3000}\\x{FEFF}");
// A class body without brackets, shared by the rewrites of `$`, `^` and `.`.
const QString _lineTerminators = QStringLiteral("\\n\\r\\x{2028}\\x{2029}");

bool _isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

bool isEcmaSpace(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0xA0 || u == 0x1680
           || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F
           || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

// One pass from left to right; `inClass` is the only state, and whatever no branch rewrites is
// copied as it stands.
QString ecmaToPcre(const QString &pattern, EcmaFlag flags)
{
    const bool multi = hasFlag(flags, EcmaFlag::multiLine);
    const bool dotAll = hasFlag(flags, EcmaFlag::dotAll);
    QString out;
    out.reserve(pattern.size() + 16);
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // A lone backslash at the very end has no partner and is copied like a plain character.
        if (c == u'\\' && i + 1 < pattern.size()) {
            const QChar n = pattern[i + 1];
            if (n == u's') {
                // Inside a class only the body is spliced in, since brackets of its own would
                // break the surrounding class.
                out += inClass ? _spaceClassBody : u"[" + _spaceClassBody + u"]";
                ++i;
                continue;
            }
            if (n == u'S' && !inClass) {
                out += u"[^" + _spaceClassBody + u"]";
                ++i;
                continue;
            }
            if (n == u'u' && i + 5 < pattern.size() && _isHex(pattern[i + 2])
                && _isHex(pattern[i + 3]) && _isHex(pattern[i + 4]) && _isHex(pattern[i + 5])) {
                out += u"\\x{" + pattern.mid(i + 2, 4) + u"}";
                i += 5;
                continue;
            }
            // Both characters go out together, so an escaped `]`, `$` or `.` is not taken for
            // syntax on the next turn.
            out += c;
            out += n;
            ++i;
            continue;
        }
        // In a class `$`, `^`, `.` and `[` are ordinary characters and must not reach the rewrites
        // below.
        if (inClass) {
            if (c == u']') {
                inClass = false;
            }
            out += c;
            continue;
        }
        if (c == u'[') {
            inClass = true;
            out += c;
            // A leading ']' or '^]' does not close the class in PCRE but does in ECMAScript;
            // the patterns of this system never use that form.
            continue;
        }
        if (c == u'$') {
            // The lookahead consumes nothing, so the line break stays available to the rest of the
            // pattern.
            out += multi ? u"(?=[" + _lineTerminators + u"]|\\z)" : QStringLiteral("\\z");
            continue;
        }
        // Without multiLine the `^` is copied, as PCRE then also takes it for the start of the
        // text.
        if (c == u'^' && multi) {
            out += u"(?:(?<=[" + _lineTerminators + u"])|\\A)";
            continue;
        }
        if (c == u'.') {
            // `[\s\S]` takes any character, line breaks included, without a Qt option.
            out += dotAll ? QStringLiteral("[\\s\\S]") : u"[^" + _lineTerminators + u"]";
            continue;
        }
        out += c;
    }
    return out;
}

QRegularExpression ecmaRegex(const QString &pattern, EcmaFlag flags)
{
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (hasFlag(flags, EcmaFlag::ignoreCase)) {
        options |= QRegularExpression::CaseInsensitiveOption;
    }
    QRegularExpression re(ecmaToPcre(pattern, flags), options);
    // An invalid pattern is logged and still returned; such an expression matches nothing.
    if (!re.isValid()) {
        qWarning("invalid pattern %s: %s",
                 qUtf8Printable(pattern),
                 qUtf8Printable(re.errorString()));
    }
    return re;
}

QString ecmaReplace(const QString &subject,
                    const QRegularExpression &re,
                    const QString &replacement,
                    bool all)
{
    QString out;
    // End of the previous match; the text from here to the next match is copied unchanged.
    qsizetype last = 0;
    auto it = re.globalMatch(subject);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(subject).sliced(last, m.capturedStart() - last);
        const qsizetype groups = re.captureCount();
        for (qsizetype i = 0; i < replacement.size(); ++i) {
            const QChar c = replacement[i];
            // A `$` with nothing after it stands for itself.
            if (c != u'$' || i + 1 >= replacement.size()) {
                out += c;
                continue;
            }
            const QChar n = replacement[i + 1];
            if (n == u'$') {
                out += u'$';
                ++i;
            } else if (n == u'&') {
                out += m.captured(0);
                ++i;
            } else if (n == u'`') {
                out += QStringView(subject).first(m.capturedStart());
                ++i;
            } else if (n == u'\'') {
                out += QStringView(subject).sliced(m.capturedEnd());
                ++i;
            } else if (n.isDigit() && n.unicode() < 128) {
                int index = n.digitValue();
                qsizetype used = 1;
                if (i + 2 < replacement.size() && replacement[i + 2].isDigit()
                    && replacement[i + 2].unicode() < 128) {
                    const int two = index * 10 + replacement[i + 2].digitValue();
                    // Two digits count only if that group exists: with 3 groups "$12" is group 1
                    // followed by "2", with 12 groups it is group 12.
                    if (two >= 1 && two <= groups) {
                        index = two;
                        used = 2;
                    }
                }
                if (index >= 1 && index <= groups) {
                    out += m.captured(index);
                    i += used;
                } else {
                    // Only the `$` is written; the digit follows on the next turn, so a reference
                    // to a missing group stays as literal text.
                    out += c;
                }
            } else if (n == u'<') {
                // Without a closing `>` the `$` is literal too.
                const qsizetype close = replacement.indexOf(u'>', i + 2);
                if (close < 0) {
                    out += c;
                } else {
                    out += m.captured(replacement.mid(i + 2, close - i - 2));
                    i = close;
                }
            } else {
                out += c;
            }
        }
        last = m.capturedEnd();
        if (!all) {
            break;
        }
    }
    // With no match `last` is still 0, so the subject comes back whole.
    out += QStringView(subject).sliced(last);
    return out;
}

} // namespace hv
