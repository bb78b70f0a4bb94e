/*
 * Trims, shortens and searches UTF-16 text. The trimming functions share one idea of white space
 * and come in pairs: the view forms point into the caller's text, which must outlive them, and the
 * others copy that view into a QString. Lengths and positions count UTF-16 units, not visible
 * characters. The searches look for the literal's first character and compare the rest only where
 * it occurs.
 */
#include "core/text.h"

#include <algorithm>

namespace hv {

bool isTrimSpace(QChar c)
{
    // QChar::isSpace covers categories Zs, Zl, Zp and U+0009..U+000D, U+0085: Unicode's
    // White_Space. U+FEFF is a format character that trimming also removes.
    return c.isSpace() || c.unicode() == 0xFEFF;
}

QStringView trimmedView(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimSpace(text[start])) {
        ++start;
    }
    // Stopping at `start` matters for an all-blank text: the first loop has reached the end, and
    // the result is an empty view.
    while (end > start && isTrimSpace(text[end - 1])) {
        --end;
    }
    return text.sliced(start, end - start);
}

QString trimmed(QStringView text)
{
    return trimmedView(text).toString();
}

QStringView trimmedStartView(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && isTrimSpace(text[start])) {
        ++start;
    }
    return text.sliced(start);
}

QStringView trimmedEndView(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0 && isTrimSpace(text[end - 1])) {
        --end;
    }
    return text.first(end);
}

QString trimmedStart(QStringView text)
{
    return trimmedStartView(text).toString();
}

QString trimmedEnd(QStringView text)
{
    return trimmedEndView(text).toString();
}

bool isBlank(QStringView text)
{
    for (const QChar c : text) {
        if (!isTrimSpace(c)) {
            return false;
        }
    }
    return true;
}

QString cutUtf16(QStringView text, qsizetype limit)
{
    if (limit <= 0) {
        return {};
    }
    if (text.size() <= limit) {
        return text.toString();
    }
    qsizetype end = limit;
    // A cut between the halves of a surrogate pair drops the whole pair: "a😀" has 3 units, and
    // limit 2 gives "a". text[end] exists because the text is longer than the limit.
    if (text[end - 1].isHighSurrogate() && text[end].isLowSurrogate()) {
        --end;
    }
    return text.first(end).toString();
}

QString tailUtf16(QStringView text, qsizetype limit)
{
    if (limit <= 0) {
        return {};
    }
    if (text.size() <= limit) {
        return text.toString();
    }
    qsizetype start = text.size() - limit;
    // The mirror case: the tail of "😀a" with limit 2 would start on the low half, so it moves on
    // and gives "a". `start` is at least 1 here, which keeps start - 1 in range.
    if (text[start].isLowSurrogate() && text[start - 1].isHighSurrogate()) {
        ++start;
    }
    return text.sliced(start).toString();
}

qsizetype findLiteral(QStringView text, QStringView literal, qsizetype from)
{
    if (literal.isEmpty()) {
        // An empty literal matches right at `from`, even at the very end of the text, but not past
        // it.
        return from <= text.size() ? std::max<qsizetype>(from, 0) : -1;
    }
    const QChar first = literal.front();
    const QStringView rest = literal.sliced(1);
    for (qsizetype at = text.indexOf(first, std::max<qsizetype>(from, 0)); at >= 0;
         at = text.indexOf(first, at + 1)) {
        // Later hits leave even less room, so the search can end here.
        if (text.size() - at < literal.size()) {
            return -1;
        }
        if (text.sliced(at + 1, rest.size()) == rest) {
            return at;
        }
    }
    return -1;
}

qsizetype findLiteralIgnoringCase(QStringView text, QStringView literal, qsizetype from)
{
    // A leading letter may occur in either case, so Qt's case-insensitive search takes over;
    // another first character is looked up exactly.
    if (literal.isEmpty() || literal.front().isLetter()) {
        return text.indexOf(literal, from, Qt::CaseInsensitive);
    }
    const QChar first = literal.front();
    for (qsizetype at = text.indexOf(first, std::max<qsizetype>(from, 0)); at >= 0;
         at = text.indexOf(first, at + 1)) {
        if (text.size() - at < literal.size()) {
            return -1;
        }
        if (text.sliced(at, literal.size()).compare(literal, Qt::CaseInsensitive) == 0) {
            return at;
        }
    }
    return -1;
}

qsizetype lastLiteralIgnoringCase(QStringView text, QStringView literal)
{
    if (literal.isEmpty() || literal.front().isLetter()) {
        return text.lastIndexOf(literal, -1, Qt::CaseInsensitive);
    }
    // Without this check the start position below would be negative, which lastIndexOf counts from
    // the end of the text.
    if (text.size() < literal.size()) {
        return -1;
    }
    const QChar first = literal.front();
    // The search starts at the last position where the literal still fits: 5 for 4 units in a text
    // of 9. After a miss at 0 it must stop, because at - 1 would be -1, meaning the last
    // character, and the loop would begin again.
    for (qsizetype at = text.lastIndexOf(first, text.size() - literal.size()); at >= 0;
         at = at > 0 ? text.lastIndexOf(first, at - 1) : -1) {
        if (text.sliced(at, literal.size()).compare(literal, Qt::CaseInsensitive) == 0) {
            return at;
        }
    }
    return -1;
}

} // namespace hv
