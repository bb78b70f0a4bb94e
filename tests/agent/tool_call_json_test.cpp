// Tool calls read from real-looking agent replies. Every case in tests/agent/tool_calls is
// <name>.reply.txt (the reply, byte for byte) and <name>.expected.txt: the canonical tool and each
// argument getter that gives something, as a JSON string, or "== no call".
#include "agent/tool_call_json.h"

#include "core/ecma_regex.h"
#include "core/text.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {

// Forwards to the single steps of ToolCallJson, so a test can see what one reader refuses before
// parseCall lets another try the same text. It stands outside the unnamed namespace, because
// inside it would be a different type from any hv::ToolCallJsonTest that a header declares.
struct ToolCallJsonTest
{
    static std::optional<QString> jsonObject(const QString &text)
    {
        return ToolCallJson::_jsonObject(text);
    }
    static QString repairJson(const QString &text) { return ToolCallJson::_repairJson(text); }
    static QStringList splitArgs(const QString &text) { return ToolCallJson::_splitArgs(text); }
    static QString unquote(const QString &text) { return ToolCallJson::_unquote(text); }
    static std::optional<AgentCall> fromYaml(const QString &text)
    {
        return ToolCallJson::_fromYaml(text);
    }
    static std::optional<AgentCall> fromLoose(const QString &text)
    {
        return ToolCallJson::_fromLoose(text);
    }
    static std::optional<AgentCall> fromJson(const QString &text)
    {
        return ToolCallJson::_fromJson(text);
    }
};

namespace {

// HV_SOURCE_DIR must expand to a string literal, since it is joined to the path by placing the two
// side by side.
const QString callsDir = QStringLiteral(HV_SOURCE_DIR "/tests/agent/tool_calls");

// A file that cannot be opened reads the same as an empty one, so a caller that cares has to check
// for the file first.
QString readUtf8File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// As a JSON string a value stays on one line: a line break inside it is written as \n and a quote
// as \". Cyrillic letters are expected to come out unescaped, as in the "Готово" case further
// down.
QString quoted(const QString &value)
{
    return QString::fromUtf8(json::dump(json::from(value)));
}

// Turns a call into text that can be compared as a whole. The order of the getters below is the
// order of lines in the expected files, so changing it breaks them. Empty values are left out,
// which means that a missing argument and an empty one look the same here.
QString describe(const std::optional<AgentCall> &call)
{
    if (!call) {
        return u"== no call\n"_s;
    }
    QString out = u"tool: "_s + call->tool + u'\n';
    // These are getters, not raw keys, so a value the reply gave under an alias appears under the
    // getter's name: file="a.js" is printed as a path line.
    const std::pair<const char *, QString> getters[] = {
        {"path", call->path()},
        {"content", call->content()},
        {"search", call->search()},
        {"replace", call->replace()},
        {"comment", call->comment()},
        {"query", call->query()},
    };
    for (const auto &[name, value] : getters) {
        if (!value.isEmpty()) {
            out += QString::fromLatin1(name) + u": "_s + quoted(value) + u'\n';
        }
    }
    return out;
}

// The parse result is used without a check, so args must be valid JSON. The whole object, tool key
// included, is kept as the call's arguments.
AgentCall callWith(const char *args)
{
    const Json map = *json::parse(args);
    return AgentCall{AgentCall::toolName(map), map};
}

TEST(ToolCallJson, everyReplyGivesItsExpectedCall)
{
    const QStringList replies = QDir(callsDir).entryList({u"*.reply.txt"_s},
                                                         QDir::Files,
                                                         QDir::Name);
    // Without this, a wrong folder would give an empty list and the loop would pass with nothing
    // checked.
    ASSERT_FALSE(replies.isEmpty()) << callsDir.toStdString();
    for (const QString &file : replies) {
        // Cuts the ten characters of the suffix, so "a.reply.txt" gives "a" and leads to
        // "a.expected.txt".
        const QString name = file.chopped(QStringLiteral(".reply.txt").size());
        SCOPED_TRACE(name.toStdString());
        const QString expectedFile = callsDir + u'/' + name + u".expected.txt"_s;
        // A missing file would otherwise show up as a confusing difference against empty text.
        ASSERT_TRUE(QFile::exists(expectedFile)) << "no expected call";
        // Every line from describe ends in a line break, so an expected file needs one after its
        // last line too.
        EXPECT_EQ(describe(ToolCallJson::parseCall(readUtf8File(callsDir + u'/' + file))),
                  readUtf8File(expectedFile));
    }
}

// Names are trimmed and lowercased before aliases are looked up, so " Read_File " gives read. A
// null tool passes the choice on to name, but an empty string settles it as no tool. The alias
// find depends on its arguments: with a path and no query, or a blank one, it means read;
// otherwise it means search.
TEST(ToolCallJson, canonicalToolNames)
{
    const std::pair<const char *, QString> cases[] = {
        {R"({"tool": " Read_File "})", u"read"_s},
        {R"({"tool": "cat"})", u"read"_s},
        {R"({"name": "ls"})", u"tree"_s},
        {R"({"tool": null, "name": "grep"})", u"search"_s},
        {R"({"action": "str_replace"})", u"patch"_s},
        {R"({"tool": "create"})", u"write"_s},
        {R"({"tool": "makedir"})", u"mkdir"_s},
        {R"({"tool": "finish"})", u"done"_s},
        {R"({"tool": "question"})", u"ask"_s},
        {R"({"tool": "find", "path": "a.js"})", u"read"_s},
        {R"({"tool": "find", "path": "a.js", "query": "  "})", u"read"_s},
        {R"({"tool": "find", "path": "a.js", "query": "menu"})", u"search"_s},
        {R"({"tool": "find", "path": null})", u"search"_s},
        {R"({"tool": "find", "query": "menu"})", u"search"_s},
        {R"({"tool": " RUN "})", u"run"_s},
        {R"({"tool": "", "name": "read"})", u""_s},
        {R"({"path": "a.js"})", u""_s},
    };
    for (const auto &[args, expected] : cases) {
        SCOPED_TRACE(args);
        EXPECT_EQ(AgentCall::toolName(*json::parse(args)), expected);
    }
}

TEST(ToolCallJson, gettersTakeTheFirstKeyThatHoldsText)
{
    // Each getter has several keys to try, and some of them hold nothing usable here. The blank
    // content and the null search and path are passed over in favour of text, find and file.
    const AgentCall call = callWith(
        R"({"tool": "patch", "content": "  ", "text": " body ", "search": null, "find": "a",)"
        R"( "path": null, "file": "./src/app.js", "replace": 0, "comment": ["x", 1]})");
    // Blankness only decides whether a key is skipped. The chosen text keeps its own outer spaces.
    EXPECT_EQ(call.content(), u" body "_s);
    EXPECT_EQ(call.search(), u"a"_s);
    EXPECT_EQ(call.path(), u"src/app.js"_s);
    // A number counts as text, so zero gives "0" and is not mistaken for a missing value.
    EXPECT_EQ(call.replace(), u"0"_s);
    // A list is handed over as compact JSON, not dropped.
    EXPECT_EQ(call.comment(), u"[\"x\",1]"_s);
    // There is no query key in this call; the value comes from find, which serves search as well.
    EXPECT_EQ(call.query(), u"a"_s);

    // A null is no text, never "null".
    EXPECT_EQ(callWith(R"({"tool": "write", "content": null})").content(), QString());
    // A path that the path rules refuse leaves the call without a path.
    EXPECT_EQ(callWith(R"({"tool": "read", "path": "./src/../x.js", "file": "y.js"})").path(),
              QString());
}

TEST(ToolCallJson, balancedObjectSkipsBracesInStrings)
{
    using T = ToolCallJsonTest;
    // Braces within either kind of quotes do not count towards the depth. The nested object raises
    // it to two, and the scan ends where it returns to zero, so " tail" is left off.
    EXPECT_EQ(T::jsonObject(u"say {\"a\": \"}\", 'b': '{', \"c\": {\"d\": 1}} tail"_s),
              u"{\"a\": \"}\", 'b': '{', \"c\": {\"d\": 1}}"_s);
    // The escaped quote does not end the string, so the brace right after it is still text.
    EXPECT_EQ(T::jsonObject(u"{\"a\": \"x\\\"}\"}"_s), u"{\"a\": \"x\\\"}\"}"_s);
    EXPECT_EQ(T::jsonObject(u"no object"_s), std::nullopt);
    // An object that is never closed gives nothing, not the part read so far.
    EXPECT_EQ(T::jsonObject(u"{\"a\": {\"b\": 1}"_s), std::nullopt);
    EXPECT_EQ(T::jsonObject(u"{\"a\": \"never closes}"_s), std::nullopt);
}

TEST(ToolCallJson, repairTurnsNearJsonIntoJson)
{
    // Each pair is a near-JSON text and the exact repaired text, spaces included. In the first, "3
    // , }" loses just its comma, so the spaces on both sides of it remain and two stand before the
    // brace.
    const std::pair<QString, QString> cases[] = {
        {u" {\"a\": [1, 2,], \"b\": 3 , } "_s, u"{\"a\": [1, 2], \"b\": 3  }"_s},
        {u"{\"a\": True, \"b\": False, \"c\": None, \"d\": \"Nonesuch\"}"_s,
         u"{\"a\": true, \"b\": false, \"c\": null, \"d\": \"Nonesuch\"}"_s},
        {u"{tool: \"read\", path :\"a\"}"_s, u"{\"tool\": \"read\", \"path\":\"a\"}"_s},
        {u"{'tool': 'say', 'text': 'a \"b\" c'}"_s,
         u"{\"tool\": \"say\", \"text\": \"a \\\"b\\\" c\"}"_s},
        {u"{tool: read, path: src/a-b.js}"_s, u"{\"tool\": \"read\", \"path\": \"src/a-b.js\"}"_s},
        // Literals stay bare, and only the listed keys get quotes.
        {u"{\"path\": null, \"comment\": done}"_s, u"{\"path\": null, \"comment\": done}"_s},
        // Nothing inside a string literal changes; raw line breaks in it are escaped.
        {u"{tool: 'write', 'content': 'p { margin: 0 } True, it\\'s \"x\"'}"_s,
         u"{\"tool\": \"write\", \"content\": \"p { margin: 0 } True, it's \\\"x\\\"\"}"_s},
        {u"{\"tool\": \"write\", \"content\": \"a\n\tb, }\"}"_s,
         u"{\"tool\": \"write\", \"content\": \"a\\n\\tb, }\"}"_s},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(ToolCallJsonTest::repairJson(text), expected);
    }
}

TEST(ToolCallJson, repairsKeepWrittenContentExactly)
{
    // This text is full of things a careless repair would touch: a name before a colon, single
    // quotes, a closing brace and raw line breaks. It must come back character for character, with
    // its last line break.
    const QString css = u"p {\n  margin: 0;\n  font-family: 'Inter';\n}\n"_s;
    const std::pair<QString, QString> cases[] = {
        {u"{tool: \"write\", path: \"a.css\", content: \"p { margin: 0 }\"}"_s,
         u"p { margin: 0 }"_s},
        {u"{'tool': 'write', 'path': 'a.txt', 'content': 'True story, None left, False alarm'}"_s,
         u"True story, None left, False alarm"_s},
        {u"{\"tool\": \"write\", \"path\": \"a.css\", \"content\": \""_s + css + u"\"}"_s, css},
        {u"{\n  tool: \"write\",\n  path: \"a.css\",\n  content: \""_s + css + u"\",\n}"_s, css},
    };
    // Runs the whole way through parseCall, because a repair can give valid JSON and still have
    // altered the content.
    for (const auto &[reply, content] : cases) {
        SCOPED_TRACE(reply.toStdString());
        const std::optional<AgentCall> call = ToolCallJson::parseCall(reply);
        ASSERT_TRUE(call);
        EXPECT_EQ(call->tool, u"write"_s);
        EXPECT_EQ(call->content(), content);
    }
}

TEST(ToolCallJson, theFirstReaderInOrderDecidesBetweenTwoFormats)
{
    // Each reply can be read in two formats, and the two would give different calls. In the first
    // two cases the losing format stands earlier in the text, so it is the order of the readers
    // that decides, not the position in the reply.
    const struct
    {
        QString reply;
        QString tool;
        QString path;
    } cases[] = {
        // JSON before key lines.
        {u"tool: read\npath: b.js\n{\"tool\": \"tree\"}"_s, u"tree"_s, QString()},
        // Key lines before a function call.
        {u"write(\"b.txt\", \"x\")\ntool: read\npath: a.js"_s, u"read"_s, u"a.js"_s},
        // A function call before a bare hunk.
        {u"read(\"a.js\")\npath: b.css\n<<< SEARCH\nx\n===\ny\n>>> REPLACE"_s, u"read"_s, u"a.js"_s},
        // A bare hunk before quoted pairs.
        {u"file: a.css\n<<< SEARCH\nx\n===\ny\n>>> REPLACE\n'tool': 'read', 'path': 'b.js'"_s,
         u"patch"_s,
         u"a.css"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        const std::optional<AgentCall> call = ToolCallJson::parseCall(c.reply);
        ASSERT_TRUE(call);
        EXPECT_EQ(call->tool, c.tool);
        EXPECT_EQ(call->path(), c.path);
    }
}

TEST(ToolCallJson, jsonReaderNeedsAToolName)
{
    // Having known argument keys is not enough: without a tool name there is no call.
    EXPECT_EQ(ToolCallJsonTest::fromJson(u"{\"path\": \"a.js\", \"query\": \"x\"}"_s), std::nullopt);
    // The tool name alone is enough for this reader. It does not ask for the tool's main argument,
    // as the loose reader does.
    const std::optional<AgentCall> run = ToolCallJson::parseCall(u"{\"tool\": \"run\"}"_s);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->tool, u"run"_s);
    // The fenced object wins over an earlier one in the prose.
    const std::optional<AgentCall> fenced = ToolCallJson::parseCall(
        u"Было {\"tool\": \"tree\"}, теперь:\n```json\n{\"tool\": \"read\", \"path\": \"a\"}\n```"_s);
    ASSERT_TRUE(fenced);
    EXPECT_EQ(fenced->tool, u"read"_s);
    // Values keep their JSON type.
    EXPECT_TRUE(
        ToolCallJson::parseCall(u"{\"tool\": \"read\", \"line\": 3}"_s)->args["line"].is_number());
}

TEST(ToolCallJson, keyLinesNeedASearchForPatch)
{
    using T = ToolCallJsonTest;
    EXPECT_EQ(T::fromYaml(u"tool: patch\npath: a.css"_s), std::nullopt);
    // Checked through parseCall too, so that no later reader picks up the patch that the key lines
    // refused.
    EXPECT_EQ(ToolCallJson::parseCall(u"tool: patch\npath: a.css"_s), std::nullopt);
    // An alias of search does not count here.
    EXPECT_EQ(T::fromYaml(u"tool: patch\npath: a.css\nfind: x"_s), std::nullopt);
    // Key names are matched without regard to case, so PATH and path are the same key, and the
    // later line replaces the earlier one.
    const std::optional<AgentCall> call = T::fromYaml(u"Tool: read\nPATH: 'a.css'\npath: b.css"_s);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->tool, u"read"_s);
    EXPECT_EQ(call->path(), u"b.css"_s);
}

TEST(ToolCallJson, functionCallsTakeArgumentsByPosition)
{
    // What a position means depends on the tool: patch takes path, search and replace, while
    // search takes its query first and done its comment. In done(Готово, всё) the unquoted comma
    // splits the text, and the second part has no place to go, so only "Готово" is kept.
    const std::pair<QString, QString> cases[] = {
        {u"patch('a.css', \"red\", 'blue')"_s,
         u"tool: patch\npath: \"a.css\"\nsearch: \"red\"\nreplace: \"blue\"\n"_s},
        {u"grep( \"menu\" )"_s, u"tool: search\nquery: \"menu\"\n"_s},
        {u"ls()"_s, u"tool: tree\n"_s},
        {u"done(Готово, всё)"_s, u"tool: done\ncomment: \"Готово\"\n"_s},
        {u"read_file(\n  \"src/x.py\"\n)"_s, u"tool: read\npath: \"src/x.py\"\n"_s},
    };
    for (const auto &[reply, expected] : cases) {
        SCOPED_TRACE(reply.toStdString());
        EXPECT_EQ(describe(ToolCallJson::parseCall(reply)), expected);
    }
}

TEST(ToolCallJson, splitAndUnquote)
{
    using T = ToolCallJsonTest;
    EXPECT_EQ(T::splitArgs(u"a, 'b, c' ,, \"d\\\" e"_s),
              (QStringList{u"a"_s, u"b, c"_s, u""_s, u"d\\ e"_s}));
    // A comma at the very end adds no empty argument after it.
    EXPECT_EQ(T::splitArgs(u"a,"_s), (QStringList{u"a"_s}));
    EXPECT_EQ(T::unquote(u" 'x' "_s), u"x"_s);
    // Quotes are removed only as a matching pair.
    EXPECT_EQ(T::unquote(u"\"x'"_s), u"\"x'"_s);
    // A lone quote is both the first and the last character, so comparing the two without a length
    // check would take it for a pair.
    EXPECT_EQ(T::unquote(u"'"_s), u"'"_s);
}

TEST(ToolCallJson, hunkNeedsAPath)
{
    const QString hunk = u"<<<SEARCH\na\n===\nb\n>>>REPLACE"_s;
    // The hunk itself is complete; only the file it belongs to is unknown, and that is enough to
    // give no call.
    EXPECT_EQ(ToolCallJson::parseCall(hunk), std::nullopt);
    // The path line may use "=" in place of a colon, and the leading "./" is dropped from the
    // result.
    EXPECT_EQ(describe(ToolCallJson::parseCall(u"file = ./x/y.css\n"_s + hunk)),
              u"tool: patch\npath: \"x/y.css\"\nsearch: \"a\"\nreplace: \"b\"\n"_s);
}

// The hunk the reader must find is the first match of this pattern; tried here on small replies
// only, where its cost does not matter.
std::optional<std::pair<QString, QString>> patternHunk(const QString &reply)
{
    // Both groups are lazy, so the search text ends at the first separator line and the
    // replacement at the first closing mark. The optional line breaks keep the break before each
    // marker out of the captured text.
    static const QRegularExpression hunk = ecmaRegex(
        u"<{3,}\\s*SEARCH\\s*\\n([\\s\\S]*?)\\n?={3,}\\s*\\n([\\s\\S]*?)\\n?>{3,}\\s*REPLACE"_s,
        EcmaFlag::ignoreCase);
    const QRegularExpressionMatch m = hunk.match(reply);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    return std::pair{m.captured(1), m.captured(2)};
}

TEST(ToolCallJson, hunkReaderFindsWhatItsPatternFinds)
{
    // Openers may repeat, and the first valid one wins. In the case that begins with "text", the
    // search text is the two further opener lines and "a". The first "===" ends it, so the second
    // "===" and the line of six ">" belong to the replacement.
    const QStringList hunks{
        u"<<<SEARCH\na\n===\nb\n>>>REPLACE"_s,
        u"<<<<<<< search  \n\n  a\n\n=======  \n\n b\n>>>>>>> Replace tail"_s,
        u"<< SEARCH\nx\n<<<<SEARCH\nkeep\n====\nnew\n>>>>REPLACE"_s,
        u"<<< \n SEARCH\na\n==\n===\nb\n>> REPLACE\n>>>  REPLACE"_s,
        u"<<<SEARCH a\n===\nb\n>>>REPLACE"_s,       // SEARCH ends no line
        u"<<<SEARCH\na===x\n=== \nb\n>>>REPLACE"_s, // "===x" is no separator line
        u"<<<SEARCH\n\n===\n\n>>>REPLACE"_s,        // empty texts
        u"<<<SEARCH\na\n===\nb>>>REPLACE"_s,
        u"<<<SEARCH\na\n===\nb\n>>> \u00a0\n REPLACE"_s,
        u"<<<SEARCH\u2028\na\n===\u3000\nb\n>>>REPLACE"_s,
        u"<<<SEARCH\na\n===\nb\n"_s,   // no end
        u"<<<SEARCH\na\n>>>REPLACE"_s, // no separator
        u"<<<SEARCH\na\n===\n<<<SEARCH\nc\n===\nd\n>>>REPLACE"_s,
        u"text <<<<SEARCH\n<<<<SEARCH\n<<<<SEARCH\na\n===\n===\nb\n>>>>>>\n>>>REPLACE"_s,
        u"<<<\u0085SEARCH\na\n===\nb\n>>>REPLACE"_s, // NEL is no ECMAScript space
        u"<<<SEARCH\r\na\r\n===\r\nb\r\n>>>REPLACE"_s,
        u"<<<SEARCH\na\n===\n>>>REPLACE"_s,
        u"=== \n>>>REPLACE <<<SEARCH\n"_s,
        u"<<<<<<< SEARCH\n=======\n>>>>>>> REPLACE"_s,
    };
    for (const QString &hunk : hunks) {
        // The path line is there because a hunk without a path gives no call, which would hide
        // whether the hunk itself was found.
        const QString reply = u"path: a.css\n"_s + hunk;
        const std::optional<AgentCall> call = ToolCallJson::parseCall(reply);
        // The pattern gets the trimmed reply, so a line break at the very end cannot help it to
        // match, as in the case that ends with an opener.
        const std::optional<std::pair<QString, QString>> expected = patternHunk(trimmed(reply));
        SCOPED_TRACE(reply.toStdString());
        // Another reader may still make some call out of a reply whose hunk is broken, so only a
        // patch counts as a found hunk. The assertion also guarantees that call holds a value when
        // expected does.
        ASSERT_EQ(call.has_value() && call->tool == u"patch", expected.has_value());
        if (expected) {
            EXPECT_EQ(call->search(), expected->first);
            EXPECT_EQ(call->replace(), expected->second);
        }
    }
}

TEST(ToolCallJson, manyHunkHeadersAreReadInOnePass)
{
    // 400000 characters of openers that never close; with a hunk at their end, the search text
    // runs from the first opener to its separator.
    QString openers;
    // An opener is 15 characters, so the loop stops after 26667 of them, at 400005 characters.
    while (openers.size() < 400000) {
        openers += u"<<<<<<< SEARCH\n"_s;
    }
    // A reader that searched to the end again from each opener would look at more than five
    // thousand million characters here.
    EXPECT_EQ(ToolCallJson::parseCall(u"path: a.css\n"_s + openers), std::nullopt);
    const std::optional<AgentCall> call = ToolCallJson::parseCall(
        u"path: a.css\n"_s + openers + u"=======\nx\n>>>>>>> REPLACE"_s);
    ASSERT_TRUE(call);
    // Dropping 15 characters removes the first opener with its line break. Dropping one more at
    // the end removes the break that belongs to the separator line.
    EXPECT_EQ(call->search(), QStringView(openers).sliced(15).chopped(1).toString());
    EXPECT_EQ(call->replace(), u"x"_s);
}

TEST(ToolCallJson, looseReaderNeedsTheToolsMainArgument)
{
    using T = ToolCallJsonTest;
    // A read without a path is refused here, although the JSON reader accepts one.
    EXPECT_EQ(T::fromLoose(u"tool='read'"_s), std::nullopt);
    EXPECT_EQ(describe(T::fromLoose(u"tool='read' file=\"a.js\""_s)),
              u"tool: read\npath: \"a.js\"\n"_s);
    // A present but empty search decides; find stands in only when search is absent.
    EXPECT_EQ(T::fromLoose(u"tool='patch' search='' find='x'"_s), std::nullopt);
    EXPECT_TRUE(T::fromLoose(u"tool='patch' find='x'"_s));
    // Keys need no word boundary.
    EXPECT_EQ(describe(T::fromLoose(u"mytool: \"done\""_s)), u"tool: done\n"_s);
}

} // namespace
} // namespace hv
