/*
 * Turns a model's free text into one AgentCall. parseCall() hands the same stripped text to one
 * reader after another, and a reader that returns nothing passes the text on to the next. Each
 * gathers the arguments in a Json object and, save for the hunk reader, lets AgentCall::toolName()
 * say which tool they name. JSON goes through _jsonObject() and then _decodeMap() with its
 * _repairJson(), while bare hunks are cut out by HunkScan. objectCall() is the strict entry and
 * shares only the JSON steps. Nothing is kept between calls but the compiled patterns and the key
 * list.
 */
#include "agent/tool_call_json.h"

#include "agent/fenced_file_reply.h"
#include "core/ecma_regex.h"
#include "core/text.h"
#include "project/file_patch.h"

#include <QRegularExpression>

#include <array>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Takes both by value and moves them on, so a caller must have read the name out of the object
// before it gives the object up.
AgentCall _callOf(QString tool, Json args)
{
    return AgentCall{std::move(tool), std::move(args)};
}

// Json members are keyed by std::string in UTF-8, while the patterns and the key list deal in
// QString.
std::string _key(const QString &key)
{
    return key.toStdString();
}

// The bare hunk "<{3,}\s*SEARCH\s*\n([\s\S]*?)\n?={3,}\s*\n([\s\S]*?)\n?>{3,}\s*REPLACE"
// (letter case ignored), found by one pass over the reply instead of a pattern that tries every
// "<<<" again to the end of the text.
class HunkScan
{
public:
    explicit HunkScan(const QString &text)
        : _t(text)
    {}

    // The search and replacement texts of the first hunk.
    std::optional<std::pair<QString, QString>> first() const
    {
        // For "<<< SEARCH\nold\n===\nnew\n>>> REPLACE" the body starts at "old", the separator
        // spans "\n===\n" and the end starts at the line break after "new", so the pair is "old"
        // and "new".
        const std::optional<qsizetype> body = _firstHeader();
        if (!body) {
            return std::nullopt;
        }
        // A later header starts its search later: when the first one has no separator and end
        // after it, no hunk has.
        const std::optional<std::pair<qsizetype, qsizetype>> separator = _find(*body, u'=');
        if (!separator) {
            return std::nullopt;
        }
        const std::optional<std::pair<qsizetype, qsizetype>> end = _find(separator->second, u'>');
        if (!end) {
            return std::nullopt;
        }
        return std::pair{_t.sliced(*body, separator->first - *body),
                         _t.sliced(separator->second, end->first - separator->second)};
    }

private:
    [[nodiscard]] qsizetype _runEnd(qsizetype at, QChar c) const
    {
        while (at < _t.size() && _t[at] == c) {
            ++at;
        }
        return at;
    }
    [[nodiscard]] qsizetype _spaceEnd(qsizetype at) const
    {
        while (at < _t.size() && isEcmaSpace(_t[at])) {
            ++at;
        }
        return at;
    }
    [[nodiscard]] bool _wordAt(qsizetype at, QLatin1StringView word) const
    {
        // The length is checked first because sliced() needs a range that lies inside the text.
        return at + word.size() <= _t.size()
               && QStringView(_t).sliced(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
    }
    // Just past the last line break among the white space from `at` on: where "\s*\n" ends.
    [[nodiscard]] std::optional<qsizetype> _pastLastBreak(qsizetype at) const
    {
        // Blank lines are skipped but the indentation of the first text line stays: with "\n\n
        // old" from `at` on, the last break is at offset 1 and the result is `at` + 2, just before
        // the two spaces.
        const qsizetype end = _spaceEnd(at);
        const qsizetype lastBreak = QStringView(_t).sliced(at, end - at).lastIndexOf(u'\n');
        if (lastBreak < 0) {
            return std::nullopt;
        }
        return at + lastBreak + 1;
    }

    // Where the search text starts after the first "<{3,}\s*SEARCH\s*\n".
    [[nodiscard]] std::optional<qsizetype> _firstHeader() const
    {
        for (qsizetype at = _t.indexOf(u'<'); at >= 0; at = _t.indexOf(u'<', at)) {
            const qsizetype run = _runEnd(at, u'<');
            if (run - at >= 3) {
                const qsizetype word = _spaceEnd(run);
                if (_wordAt(word, "SEARCH"_L1)) {
                    // The 6 is the length of "SEARCH". A header with text after the word on the
                    // same line, as in "<<< SEARCH old", has no break here, and the scan goes on
                    // to the next run.
                    if (const std::optional<qsizetype> body = _pastLastBreak(word + 6)) {
                        return body;
                    }
                }
            }
            // A start inside this run would meet the same text after it and fail in the same way,
            // so the scan resumes behind the run and looks at each mark once.
            at = run;
        }
        return std::nullopt;
    }

    // The first "\n?={3,}\s*\n" (for '=') or "\n?>{3,}\s*REPLACE" (for '>') from `from` on: where
    // it starts and where it ends.
    [[nodiscard]] std::optional<std::pair<qsizetype, qsizetype>> _find(qsizetype from,
                                                                       QChar mark) const
    {
        for (qsizetype at = _t.indexOf(mark, from); at >= 0; at = _t.indexOf(mark, at)) {
            const qsizetype run = _runEnd(at, mark);
            if (run - at >= 3) {
                // The line break before the marks belongs to them and not to the text, unless the
                // marks stand right at `from`. There the break is the one that ended the previous
                // part, and taking it would give an empty search or replacement text the length
                // -1.
                const qsizetype start = at > from && _t[at - 1] == u'\n' ? at - 1 : at;
                if (mark == u'=') {
                    // Only a run with nothing but white space up to a line break separates the
                    // parts, so "a === b" inside the search text is passed over.
                    if (const std::optional<qsizetype> end = _pastLastBreak(run)) {
                        return std::pair{start, *end};
                    }
                } else if (const qsizetype word = _spaceEnd(run); _wordAt(word, "REPLACE"_L1)) {
                    return std::pair{start, word + 7};
                }
            }
            at = run;
        }
        return std::nullopt;
    }

    const QString &_t;
};

} // namespace

std::optional<AgentCall> ToolCallJson::parseCall(const QString &reply)
{
    const QString text = FencedFileReply::stripThink(reply);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // The order runs from the strictest form to the loosest. A JSON call would often satisfy the
    // last reader too, but that one ends a value at the first quote of either kind, so it must not
    // get the text before the others have declined it.
    for (const auto reader : {&_fromJson, &_fromYaml, &_fromFunction, &_fromHunk, &_fromLoose}) {
        if (std::optional<AgentCall> call = reader(text)) {
            return call;
        }
    }
    return std::nullopt;
}

std::optional<AgentCall> ToolCallJson::objectCall(const QString &text)
{
    const QString object = trimmed(text);
    // The object must span the whole text: for `{"tool":"done"} ok` the cut-out object is shorter
    // than the text and the call is refused. An unclosed object yields an empty optional, which
    // also differs from the text.
    if (!object.startsWith(u'{') || _jsonObject(object) != object) {
        return std::nullopt;
    }
    std::optional<Json> map = _decodeMap(object);
    if (!map) {
        return std::nullopt;
    }
    QString name = AgentCall::toolName(*map);
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return _callOf(std::move(name), *std::move(map));
}

std::optional<AgentCall> ToolCallJson::_fromJson(const QString &reply)
{
    static const QRegularExpression fence = ecmaRegex(u"```(?:json)?\\s*([\\s\\S]*?)```"_s,
                                                      EcmaFlag::ignoreCase);
    const QRegularExpressionMatch fenced = fence.match(reply);
    // The lazy pattern stops at the next "```". When the JSON itself carries a fence inside a
    // string, this inner text is only a part of that string, and the second candidate, cut from
    // the whole reply, is the one that finds the object.
    const QString inner = fenced.hasMatch() ? trimmed(fenced.captured(1)) : reply;

    std::optional<QString> candidates[] = {_jsonObject(inner), _jsonObject(reply)};
    // Without a fence both candidates are the same text, and decoding it a second time could not
    // end differently.
    if (candidates[1] == candidates[0]) {
        candidates[1].reset();
    }
    for (const std::optional<QString> &candidate : candidates) {
        if (!candidate) {
            continue;
        }
        std::optional<Json> map = _decodeMap(*candidate);
        if (!map) {
            continue;
        }
        QString name = AgentCall::toolName(*map);
        if (!name.isEmpty()) {
            return _callOf(std::move(name), *std::move(map));
        }
    }
    return std::nullopt;
}

std::optional<QString> ToolCallJson::_jsonObject(const QString &text)
{
    const qsizetype start = text.indexOf(u'{');
    if (start < 0) {
        return std::nullopt;
    }
    int depth = 0;
    QChar quote;
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            // The character after a backslash is skipped whatever it is, so an escaped quote does
            // not end the string.
            if (c == u'\\') {
                ++i;
            } else if (c == quote) {
                quote = QChar();
            }
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            // The scan starts on the opening brace, so depth is at least 1 at every closing brace
            // and the one met at 1 is its partner. In `ok {"a":"}"} end` the quoted brace is not
            // counted and `{"a":"}"}` is returned.
            if (depth == 1) {
                return text.sliced(start, i - start + 1);
            }
            --depth;
        }
    }
    return std::nullopt;
}

std::optional<Json> ToolCallJson::_decodeMap(const QString &text)
{
    // The text as it stands comes first because the repair does not look out for strings: it would
    // turn the word None inside a valid "content" into null. An array or a bare value parses but
    // is not accepted, since a call needs members.
    for (const QString &form : {text, _repairJson(text)}) {
        std::optional<Json> value = json::parse(form.toUtf8());
        if (value && value->is_object()) {
            return value;
        }
    }
    return std::nullopt;
}

QString ToolCallJson::_repairJson(const QString &text)
{
    static const QRegularExpression trailingComma = ecmaRegex(u",(\\s*[}\\]])"_s);
    static const std::array<std::pair<QRegularExpression, QString>, 3> literals{{
        {ecmaRegex(u"\\bTrue\\b"_s), u"true"_s},
        {ecmaRegex(u"\\bFalse\\b"_s), u"false"_s},
        {ecmaRegex(u"\\bNone\\b"_s), u"null"_s},
    }};
    static const QRegularExpression bareKey = ecmaRegex(u"([{,]\\s*)([A-Za-z_][\\w]*)\\s*:"_s);
    static const QRegularExpression singleQuoted = ecmaRegex(u"'([^'\\\\]*(?:\\\\.[^'\\\\]*)*)'"_s);
    static const QRegularExpression bareValue = ecmaRegex(
        u"(\"(?:tool|name|action|path|file|query)\"\\s*:\\s*)([A-Za-z0-9_./-]+)(\\s*[,}])"_s);

    // The steps depend on their order. `{tool: read, 'path': 'a.txt',}` first loses the last
    // comma, then the bare key becomes "tool", then 'path' and 'a.txt' get double quotes, and last
    // the bare value becomes "read". The value step recognises only double-quoted keys, so it has
    // to follow the two that make them, and True must already be true by then to be left unquoted.
    QString out = trimmed(text);
    out = ecmaReplace(out, trailingComma, u"$1"_s);
    for (const auto &[pattern, literal] : literals) {
        out = ecmaReplace(out, pattern, literal);
    }
    out = ecmaReplace(out, bareKey, u"$1\"$2\":"_s);

    QString quoted;
    qsizetype last = 0;
    // Done match by match because the double quotes inside each body have to be escaped: 'say
    // "hi"' becomes "say \"hi\"". `last` marks the end of the previous match, so the text between
    // matches is copied as it is.
    for (auto it = singleQuoted.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        quoted += QStringView(out).sliced(last, m.capturedStart() - last);
        QString body = m.captured(1);
        body.replace(u"\""_s, u"\\\""_s);
        quoted += u'"' + body + u'"';
        last = m.capturedEnd();
    }
    quoted += QStringView(out).sliced(last);

    QString valued;
    last = 0;
    for (auto it = bareValue.globalMatch(quoted); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        valued += QStringView(quoted).sliced(last, m.capturedStart() - last);
        const QString value = m.captured(2);
        // These three are JSON literals and stay bare. A number is quoted like a word, so
        // `"query": 42` comes out of the repair as the text "42".
        if (value == u"true" || value == u"false" || value == u"null") {
            valued += m.captured(0);
        } else {
            valued += m.captured(1) + u'"' + value + u'"' + m.captured(3);
        }
        last = m.capturedEnd();
    }
    valued += QStringView(quoted).sliced(last);
    return valued;
}

std::optional<AgentCall> ToolCallJson::_fromYaml(const QString &reply)
{
    // A key counts only at the very start of a line. The white space after the colon may include a
    // line break, so the value can also stand on the following line, but it never covers more than
    // one line.
    static const QRegularExpression line = ecmaRegex(
        u"^(tool|name|action|path|file|query|search|find|replace|content|comment)\\s*:\\s*(.+)$"_s,
        EcmaFlag::multiLine | EcmaFlag::ignoreCase);
    static const QRegularExpression outerQuote = ecmaRegex(u"^[\"']|[\"']$"_s);
    Json args = Json::object();
    for (auto it = line.globalMatch(reply); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The key is lowered because the pattern ignores case, so "Tool: read" fills "tool". When
        // a key occurs twice, the later line replaces the earlier.
        args[_key(m.captured(1).toLower())] = json::from(
            ecmaReplace(trimmed(m.captured(2)), outerQuote, QString()));
    }
    QString name = AgentCall::toolName(args);
    if (name.isEmpty()) {
        return std::nullopt;
    }
    // A reply with "tool: patch" and "path: a.txt" lines above a bare SEARCH/REPLACE hunk has no
    // search text here. Declining it lets _fromHunk() take both the path and the hunk.
    if (name == u"patch" && json::text(args.value("search", Json())).isEmpty()) {
        return std::nullopt;
    }
    return _callOf(std::move(name), std::move(args));
}

std::optional<AgentCall> ToolCallJson::_fromFunction(const QString &reply)
{
    static const QRegularExpression call = ecmaRegex(
        u"\\b(read|read_file|tree|ls|search|grep|patch|write|mkdir|done|ask)\\s*\\(\\s*(.*?)\\s*\\)"_s,
        EcmaFlag::ignoreCase | EcmaFlag::dotAll);
    const QRegularExpressionMatch m = call.match(reply);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    Json args = Json::object();
    args["tool"] = json::from(m.captured(1));
    // The matched word goes through toolName() inside an object, and the result is written back,
    // so that "tool" and the call's name agree and the slots below are chosen by the resolved
    // name.
    QString name = AgentCall::toolName(args);
    args["tool"] = json::from(name);

    // Gives each position its argument name: `write("a.txt", "hi")` fills "path" and "content". An
    // argument whose slot is null is dropped, as is one past the third, and a tool not listed here
    // takes none.
    std::array<const char *, 3> slots{};
    if (name == u"read" || name == u"mkdir") {
        slots = {"path", nullptr, nullptr};
    } else if (name == u"write") {
        slots = {"path", "content", nullptr};
    } else if (name == u"search") {
        slots = {"query", nullptr, nullptr};
    } else if (name == u"patch") {
        slots = {"path", "search", "replace"};
    } else if (name == u"done" || name == u"ask") {
        slots = {"comment", nullptr, nullptr};
    }
    const QString argText = trimmed(m.captured(2));
    if (!argText.isEmpty()) {
        const QStringList pieces = _splitArgs(argText);
        for (qsizetype i = 0; i < pieces.size() && i < qsizetype(slots.size()); ++i) {
            if (slots[std::size_t(i)] != nullptr) {
                args[slots[std::size_t(i)]] = json::from(_unquote(pieces[i]));
            }
        }
    }
    return _callOf(std::move(name), std::move(args));
}

QStringList ToolCallJson::_splitArgs(const QString &text)
{
    QStringList pieces;
    QString current;
    QChar quote;
    for (const QChar c : text) {
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            } else {
                current += c;
            }
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u',') {
            // An empty piece between commas is kept so that later arguments hold their positions:
            // `a,,b` gives "a", "" and "b". Only an empty piece at the end is left out, so `a,`
            // gives one.
            pieces.append(trimmed(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (QString rest = trimmed(current); !rest.isEmpty()) {
        pieces.append(std::move(rest));
    }
    return pieces;
}

QString ToolCallJson::_unquote(const QString &text)
{
    const QString value = trimmed(text);
    // _splitArgs() has already dropped the outer quotes, so this finds a pair only where quotes
    // were nested, as in `"'a'"`. The size check keeps a lone quote from counting as both ends and
    // asking for a length of -1.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'')
        && value.back() == value.front()) {
        return value.sliced(1, value.size() - 2);
    }
    return value;
}

std::optional<AgentCall> ToolCallJson::_fromHunk(const QString &reply)
{
    static const QRegularExpression pathLine
        = ecmaRegex(u"(?:path|file|patch)\\s*[:=]\\s*([\\w./-]+)"_s, EcmaFlag::ignoreCase);
    const std::optional<std::pair<QString, QString>> hunk = HunkScan(reply).first();
    if (!hunk) {
        return std::nullopt;
    }
    // A bare hunk does not say which file it changes, so the first "path", "file" or "patch"
    // followed by ":" or "=" anywhere in the reply supplies it, as in "File: src/a.cpp". With no
    // usable path there is no call.
    const QRegularExpressionMatch named = pathLine.match(reply);
    const QString path = named.hasMatch() ? FilePatch::normalize(named.captured(1)) : QString();
    if (path.isEmpty()) {
        return std::nullopt;
    }
    Json args = Json::object();
    args["tool"] = "patch";
    args["path"] = json::from(path);
    args["search"] = json::from(hunk->first);
    args["replace"] = json::from(hunk->second);
    return _callOf(u"patch"_s, std::move(args));
}

std::optional<AgentCall> ToolCallJson::_fromLoose(const QString &reply)
{
    static const std::array<QString, 11> keys{u"tool"_s,
                                              u"name"_s,
                                              u"action"_s,
                                              u"path"_s,
                                              u"file"_s,
                                              u"query"_s,
                                              u"search"_s,
                                              u"find"_s,
                                              u"replace"_s,
                                              u"content"_s,
                                              u"comment"_s};
    // Built once from `keys`, which must therefore be declared first. Pattern and key share an
    // index, and both arrays have to keep the same size.
    static const std::array<QRegularExpression, 11> patterns = [] {
        std::array<QRegularExpression, 11> out;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            out[i] = ecmaRegex(u"[\"']?"_s + keys[i] + u"[\"']?\\s*[:=]\\s*[\"']([\\s\\S]*?)[\"']"_s,
                               EcmaFlag::ignoreCase);
        }
        return out;
    }();
    Json args = Json::object();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Each key takes its first match, wherever it stands, and only a quoted value counts:
        // `tool = "read" path = 'a.txt'` gives "tool" and "path", in whatever order the text has
        // them.
        const QRegularExpressionMatch m = patterns[i].match(reply);
        if (m.hasMatch()) {
            args[_key(keys[i])] = json::from(m.captured(1));
        }
    }
    QString name = AgentCall::toolName(args);
    if (name.isEmpty()) {
        return std::nullopt;
    }
    // The named argument decides when present, even empty; its alias only stands in for it.
    const auto present = [&args](const char *key, const char *alias) {
        const Json value = args.contains(key) ? args.at(key) : args.value(alias, Json());
        return !json::text(value).isEmpty();
    };
    // Quoted pairs can turn up in ordinary prose, so a tool name alone is not enough for these
    // tools: a patch must have a text to look for, and a read or a write must have a file.
    if (name == u"patch" && !present("search", "find")) {
        return std::nullopt;
    }
    if ((name == u"read" || name == u"write") && !present("path", "file")) {
        return std::nullopt;
    }
    return _callOf(std::move(name), std::move(args));
}

} // namespace hv
