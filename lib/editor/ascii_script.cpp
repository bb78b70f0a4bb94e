#include "editor/ascii_script.h"

#include <QString>

#include <algorithm>

namespace hv {

QByteArray asciiScript(const QByteArray &utf8)
{
    const auto beyond = [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; };
    if (std::none_of(utf8.cbegin(), utf8.cend(), beyond)) {
        return utf8;
    }
    QString text = QString::fromUtf8(utf8);
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    QByteArray result;
    result.reserve(utf8.size() + utf8.size() / 8);
    qsizetype backslashes = 0;
    for (const QChar c : std::as_const(text)) {
        const char16_t unit = c.unicode();
        if (unit < 0x80) {
            result.append(static_cast<char>(unit));
            backslashes = unit == u'\\' ? backslashes + 1 : 0;
            continue;
        }
        // After a backslash of its own the character is escaped already, and reads as itself:
        // that backslash begins ours. A character beyond the basic plane goes as its two
        // halves, which strings and regular expressions (with or without "u") join again.
        if (backslashes % 2 == 0) {
            result.append('\\');
        }
        result.append('u');
        result.append(QByteArray::number(static_cast<uint>(unit), 16).rightJustified(4, '0'));
        backslashes = 0;
    }
    return result;
}

} // namespace hv
