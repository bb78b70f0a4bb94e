#include "project/file_patch.h"

#include "core/ecma_regex.h"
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

QString FilePatch::normalize(const QString &path)
{
    QString p = trimmed(path);
    qsizetype start = 0;
    qsizetype end = p.size();
    while (start < end && _isQuote(p[start])) {
        ++start;
    }
    while (end > start && _isQuote(p[end - 1])) {
        --end;
    }
    p = p.sliced(start, end - start);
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
    static const QRegularExpression doctype = ecmaRegex(u"(^|\\n)!DOCTYPE"_s, EcmaFlag::ignoreCase);
    QString out = text;
    out.replace(u"\r\n"_s, u"\n"_s);
    out.replace(u'\r', u'\n');
    return ecmaReplace(out, doctype, u"$1<!DOCTYPE"_s);
}

} // namespace hv
