/*
 * Turns the text before the cursor into a suggestion list, and snippet templates into insertable
 * snippets. A request's language goes through _normalize to a table key, the items under that key
 * are filtered by the typed word, and asMonacoSnippet renders those that match. An Emmet
 * expansion, if there is one, is put in front. Nothing is kept between calls apart from constant
 * tables and a compiled pattern, which are built once.
 */
#include "editor/completion.h"

#include "core/ecma_regex.h"
#include "editor/emmet.h"
#include "editor/snippet_syntax.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

bool isWordChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
           || c == u'_';
}

} // namespace

// Marks are cut out while the text is copied, so stops count in the finished text, not in the
// template. "if (#condition#) { #END# }" gives "if (condition) {  }" with stops [4, 13) and [17,
// 17), and the cursor at 4.
CompletionItem CompletionItem::live(QString label,
                                    QStringView templateText,
                                    std::optional<QString> detail)
{
    static const QRegularExpression marker = ecmaRegex(u"#([A-Za-z0-9_]*)#"_s);
    CompletionItem item;
    item.label = std::move(label);
    item.detail = std::move(detail);
    std::optional<qsizetype> finalMark;
    qsizetype read = 0;
    QRegularExpressionMatchIterator matches = marker.globalMatch(templateText);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        item.text += templateText.sliced(read, match.capturedStart() - read);
        const qsizetype at = item.text.size();
        const QStringView name = match.capturedView(1);
        if (!name.isEmpty() && name != u"END") {
            item.text += name;
            item.stops.append({at, at + name.size()});
        } else {
            finalMark = at; // a later mark replaces an earlier one
        }
        read = match.capturedEnd();
    }
    item.text += templateText.sliced(read);
    if (finalMark) {
        // Goes last whatever its place in the text, so that a placeholder, when there is one, gets
        // the cursor first.
        item.stops.append({*finalMark, *finalMark});
    }
    item.cursor = item.stops.isEmpty() ? item.text.size() : item.stops.first().start;
    return item;
}

CompletionItem CompletionItem::snippet(QString label,
                                       QStringView body,
                                       std::optional<QString> detail)
{
    // live needs this string only during the call, since it copies the pieces it keeps.
    QString templateText = body.toString();
    templateText.replace(u'|', u"#END#"_s);
    return live(std::move(label), templateText, std::move(detail));
}

QString CompletionItem::asMonacoSnippet() const
{
    // Without stops, `cursor` alone holds the final position; live leaves it at the end of the
    // text.
    if (stops.isEmpty()) {
        return snippetWithFinalCursor(text, cursor);
    }
    QString out;
    qsizetype previousEnd = 0;
    int number = 1;
    bool finalWritten = false;
    for (const SnippetStop &stop : stops) {
        // A stop that overlaps what was already written (a final mark before a placeholder) is
        // dropped; the final cursor then goes to the end.
        if (stop.start < previousEnd || stop.end > text.size() || stop.end < stop.start) {
            continue;
        }
        // Only the text is escaped, not the syntax added around it: "$#array#" in a template comes
        // out as "\$${1:array}".
        out += escapeSnippetText(QStringView(text).sliced(previousEnd, stop.start - previousEnd));
        if (stop.start == stop.end) {
            out += u"$0"_s;
            finalWritten = true;
        } else {
            const QStringView name = QStringView(text).sliced(stop.start, stop.end - stop.start);
            out += u"${"_s % QString::number(number) % u":"_s % escapeSnippetText(name) % u"}"_s;
            ++number;
        }
        previousEnd = stop.end;
    }
    out += escapeSnippetText(QStringView(text).sliced(previousEnd));
    if (!finalWritten) {
        out += u"$0"_s;
    }
    return out;
}

QString CompletionEngine::_normalize(QStringView language)
{
    static const QList<std::pair<QStringView, QStringView>> aliases{
        {u"py", u"python"},
        {u"htm", u"html"},
        {u"xml", u"html"},
        {u"javascript", u"js"},
        {u"typescript", u"js"},
        {u"tsx", u"js"},
        {u"jsx", u"js"},
        {u"ts", u"js"},
        {u"php", u"php"},
        {u"phtml", u"php"},
        {u"scss", u"css"},
        {u"yml", u"yaml"},
        {u"kt", u"java"},
        {u"cs", u"java"},
        {u"bash", u"sh"},
        {u"zsh", u"sh"},
        {u"md", u"markdown"},
    };
    // The match is case-sensitive. A name without an alias is its own key, so "go" stays "go",
    // while "kt" gets the Java snippets.
    for (const auto &[given, key] : aliases) {
        if (given == language) {
            return key.toString();
        }
    }
    return language.toString();
}

// An unknown key gives an empty list; there is no fallback to another language's items.
QList<CompletionItem> CompletionEngine::snippetsFor(QStringView language)
{
    const QString key = _normalize(language);
    for (const auto &[tableKey, items] : _snippets()) {
        if (tableKey == key) {
            return items;
        }
    }
    return {};
}

std::optional<CompletionItem> CompletionEngine::snippetNamed(QStringView language, QStringView word)
{
    if (word.isEmpty()) {
        return std::nullopt;
    }
    for (const CompletionItem &item : snippetsFor(language)) {
        if (item.label == word) {
            return item;
        }
    }
    return std::nullopt;
}

CompletionList CompletionEngine::suggest(const CompletionRequest &request)
{
    const QString line = request.lineText.value_or(QString());
    // With "  fore" and column 7 the offset is 6 and the word starts at offset 2, so the range
    // covers columns 3 to 7 and accepting replaces "fore". Without line text the offset is 0 and
    // the list stays empty.
    const qsizetype c0 = std::clamp<qsizetype>(qsizetype(request.column) - 1, 0, line.size());
    const QString word = wordBefore(line, c0);
    const auto rangeFrom = [&request](qsizetype startOffset) {
        return EditorRange{request.lineNumber,
                           int(startOffset) + 1,
                           request.lineNumber,
                           request.column};
    };

    CompletionList list;
    if (!word.isEmpty()) {
        for (const CompletionItem &item : snippetsFor(request.language)) {
            if (!item.label.startsWith(word)) {
                continue;
            }
            CompletionSuggestion suggestion;
            suggestion.label = item.label;
            suggestion.insertText = item.asMonacoSnippet();
            suggestion.detail = item.detail.value_or(u"сниппет"_s);
            suggestion.range = rangeFrom(c0 - word.size());
            list.suggestions.append(suggestion);
        }
    }
    // Kept outside the word test because an abbreviation may end in punctuation: "p{x}" leaves no
    // word before the cursor but can still expand.
    if (const std::optional<EmmetHit> hit = Emmet::hit(line, c0, request.language)) {
        CompletionSuggestion suggestion;
        suggestion.label = hit->abbreviation;
        suggestion.insertText = hit->result.snippet();
        suggestion.detail = u"Emmet"_s;
        suggestion.documentation = hit->result.text;
        // Monaco sorts by sortText, or by label when there is none, so the leading "0" keeps the
        // expansion ahead of labels that start with a letter.
        suggestion.sortText = u"0"_s % hit->abbreviation;
        suggestion.range = rangeFrom(hit->start);
        list.suggestions.prepend(suggestion);
    }
    return list;
}

QString wordBefore(QStringView line, qsizetype column)
{
    const qsizetype end = std::clamp<qsizetype>(column, 0, line.size());
    qsizetype start = end;
    while (start > 0 && isWordChar(line[start - 1])) {
        --start;
    }
    return line.sliced(start, end - start).toString();
}

} // namespace hv
