#include "project/file_patch.h"

#include "core/text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

bool _isQuote(QChar c)
{
    return c == u'`' || c == u'"' || c == u'\'';
}

} // namespace

QString FilePatch::normalize(QStringView path)
{
    QStringView name = trimmedView(path);
    while (!name.isEmpty() && _isQuote(name.front())) {
        name = name.sliced(1);
    }
    while (!name.isEmpty() && _isQuote(name.back())) {
        name.chop(1);
    }
    QString p = name.toString();
    p.remove(u'\r');
    // Backslashes first, so that "\etc\x" loses its leading separator like "/etc/x".
    p.replace(u'\\', u'/');
    if (p.startsWith(u"./")) {
        p.remove(0, 2);
    }
    qsizetype slashes = 0;
    while (slashes < p.size() && p[slashes] == u'/') {
        ++slashes;
    }
    p.remove(0, slashes);
    if (p.contains(u"..")) {
        return {};
    }
    // The file system would cut a name at U+0000 and keep the other control characters unseen.
    if (std::any_of(p.begin(), p.end(), [](QChar c) { return c.unicode() < 0x20; })) {
        return {};
    }
    for (const QChar c : {u'*', u'?', u'<', u'>', u'|'}) {
        if (p.contains(c)) {
            return {};
        }
    }
    return p;
}

QString FilePatch::normalizeNewlines(const QString &text)
{
    // One plain pass (a reply is normalised by several readers in turn): a text that needs no
    // change comes back shared, not copied.
    const QChar *const data = text.constData();
    const qsizetype size = text.size();
    // "(^|\n)!DOCTYPE" with letter case ignored, on the text with its breaks already made LF.
    const auto lostDoctype = [data, size](qsizetype at) {
        static constexpr char16_t word[] = u"doctype";
        if (data[at] != u'!' || (at > 0 && data[at - 1] != u'\n' && data[at - 1] != u'\r')
            || size - at < 8) {
            return false;
        }
        for (qsizetype i = 0; i < 7; ++i) {
            const char16_t c = data[at + 1 + i].unicode();
            if ((c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c) != word[i]) {
                return false;
            }
        }
        return true;
    };
    // The first place that changes, found by the vectorised searches for '\r' and '!'.
    qsizetype first = text.indexOf(u'\r');
    for (qsizetype bang = text.indexOf(u'!'); bang >= 0 && (first < 0 || bang < first);
         bang = text.indexOf(u'!', bang + 1)) {
        if (lostDoctype(bang)) {
            first = bang;
            break;
        }
    }
    if (first < 0) {
        return text;
    }
    QString out;
    out.reserve(size + 8);
    out.append(QStringView(data, first));
    for (qsizetype at = first; at < size; ++at) {
        const QChar c = data[at];
        if (c == u'\r') {
            out.append(u'\n');
            if (at + 1 < size && data[at + 1] == u'\n') {
                ++at;
            }
        } else if (lostDoctype(at)) {
            out.append(QStringView(u"<!DOCTYPE"));
            at += 7;
        } else {
            out.append(c);
        }
    }
    return out;
}

} // namespace hv
