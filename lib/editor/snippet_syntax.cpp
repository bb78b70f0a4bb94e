/*
 * Turns plain text into editor snippets by escaping the characters that the snippet syntax
 * reserves.
 */
#include "editor/snippet_syntax.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

QString escapeSnippetText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'$' || c == u'}' || c == u'\\') {
            out += u'\\';
        }
        out += c;
    }
    return out;
}

QString snippetWithFinalCursor(QStringView text, qsizetype cursor)
{
    const qsizetype at = std::clamp<qsizetype>(cursor, 0, text.size());
    // Each half is escaped alone, so the stop stays live: `a$b` with cursor 1 gives `a$0\$b`.
    return escapeSnippetText(text.first(at)) % u"$0"_s % escapeSnippetText(text.sliced(at));
}

} // namespace hv
