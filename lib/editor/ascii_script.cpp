#include "editor/ascii_script.h"

#include <QString>

namespace hv {
namespace {

// How many bytes of `data` from `at` belong to the character that starts there: its lead byte's
// count, cut short where the continuation bytes end.
qsizetype _sequenceLength(const QByteArray &data, qsizetype at)
{
    const auto lead = static_cast<unsigned char>(data.at(at));
    const qsizetype expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    qsizetype length = 1;
    while (length < expected && at + length < data.size()
           && (static_cast<unsigned char>(data.at(at + length)) & 0xC0) == 0x80) {
        ++length;
    }
    return length;
}

bool _afterOddBackslashes(const QByteArray &text)
{
    qsizetype count = 0;
    while (count < text.size() && text.at(text.size() - 1 - count) == '\\') {
        ++count;
    }
    return count % 2 == 1;
}

void _appendEscape(QByteArray &to, char16_t unit)
{
    static const char digits[] = "0123456789abcdef";
    // After a backslash of its own the character is escaped already, and reads as itself: that
    // backslash begins ours.
    if (!_afterOddBackslashes(to)) {
        to.append('\\');
    }
    to.append('u');
    for (int shift = 12; shift >= 0; shift -= 4) {
        to.append(digits[(unit >> shift) & 0xF]);
    }
}

} // namespace

QByteArray asciiScript(const QByteArray &utf8)
{
    qsizetype at = utf8.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    qsizetype runFrom = at;
    QByteArray result;
    const char *const data = utf8.constData();
    while (at < utf8.size()) {
        if (static_cast<unsigned char>(data[at]) < 0x80) {
            ++at;
            continue;
        }
        if (result.isEmpty()) {
            result.reserve(utf8.size() + utf8.size() / 8);
        }
        result.append(data + runFrom, at - runFrom);
        const qsizetype length = _sequenceLength(utf8, at);
        const QString character = QString::fromUtf8(data + at, length);
        // A broken sequence reads as one replacement character, as the web engine reads it; a
        // character beyond the basic plane goes as its two halves, which strings and regular
        // expressions (with or without "u") join again.
        if (character.contains(QChar::ReplacementCharacter)) {
            _appendEscape(result, u'\uFFFD');
        } else {
            for (const QChar c : character) {
                _appendEscape(result, c.unicode());
            }
        }
        at += length;
        runFrom = at;
    }
    if (runFrom == 0) {
        return utf8;
    }
    result.append(data + runFrom, utf8.size() - runFrom);
    return result;
}

} // namespace hv
