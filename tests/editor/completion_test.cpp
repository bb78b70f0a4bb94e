/*
 * Pins down code completion from the snippet tables up to what the editor receives. A template is
 * parsed into text, stops and a cursor, which asMonacoSnippet turns into the editor's snippet
 * syntax. CompletionEngine picks the snippets of a language, filters them by the word before the
 * cursor and puts an Emmet expansion first where one applies. The expected strings are exact, so a
 * changed label, table order or indent in a snippet shows up here. Offsets count from 0 in items
 * and in wordBefore, but columns count from 1 in requests and ranges.
 */
#include "editor/completion.h"

#include "support/print_to.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {

// Reaches CompletionEngine::_normalize for the tests below. It stands in hv itself, because a type
// in the unnamed namespace could not be named by a friend declaration in a header.
struct CompletionEngineTest
{
    static QString normalize(QStringView language)
    {
        return CompletionEngine::_normalize(language);
    }
};

namespace {

// Keeps order and duplicates, since the tests compare the order in which items are offered and not
// just which ones are there.
QStringList labels(const QList<CompletionItem> &items)
{
    QStringList out;
    for (const CompletionItem &item : items) {
        out.append(item.label);
    }
    return out;
}

QStringList labels(const CompletionList &list)
{
    QStringList out;
    for (const CompletionSuggestion &suggestion : list.suggestions) {
        out.append(suggestion.label);
    }
    return out;
}

// Uses EXPECT_TRUE because the ASSERT macros return without a value and so do not compile in a
// function that returns an item. A missing label is reported here, and the caller goes on with an
// empty item. Test tables call this while they are being built, so such a failure can appear
// before their loops start.
CompletionItem named(QStringView language, QStringView label)
{
    const std::optional<CompletionItem> item = CompletionEngine::snippetNamed(language, label);
    EXPECT_TRUE(item) << label.toString().toStdString();
    return item.value_or(CompletionItem{});
}

// Stops are half-open offsets into the finished text: in the fori snippet the first i is {6, 7},
// and the final mark is the empty stop {37, 37} on the indented line. The cursor is the start of
// the first stop, 6 here.
TEST(CompletionItem, templatesKeepPlaceholderNamesAsStopsAndEndAtTheFinalMark)
{
    const CompletionItem fori = named(u"php", u"fori");
    EXPECT_EQ(fori.text, u"for ($i = 0; $i < limit; $i++) {\n    \n}"_s);
    const QList<SnippetStop> foriStops{{6, 7}, {14, 15}, {18, 23}, {26, 27}, {37, 37}};
    EXPECT_EQ(fori.stops, foriStops);
    EXPECT_EQ(fori.cursor, 6);
    EXPECT_EQ(fori.detail, u"for"_s);

    // The final mark can be written ## or #END#, and its stop is listed last wherever it stands:
    // ###a# gives {0, 1} and then {0, 0}. Of two #END# marks the later one counts, so onetwo has
    // its stop at 3. Without any stop the cursor goes to the end, 5 for plain. A name with a
    // hyphen or a non-ASCII letter is no placeholder and stays in the text, hash signs included.
    const struct
    {
        QString templateText;
        QString text;
        QList<SnippetStop> stops;
        qsizetype cursor;
    } cases[] = {
        {u"a#x#b##c"_s, u"axbc"_s, {{1, 2}, {3, 3}}, 1},
        {u"#END#one#END#two"_s, u"onetwo"_s, {{3, 3}}, 3},
        {u"plain"_s, u"plain"_s, {}, 5},
        {u"#x-y# #é#"_s, u"#x-y# #é#"_s, {}, 9},
        {u"###a#"_s, u"a"_s, {{0, 1}, {0, 0}}, 0},
    };
    for (const auto &c : cases) {
        const CompletionItem item = CompletionItem::live(u"x"_s, c.templateText, std::nullopt);
        EXPECT_EQ(item.text, c.text) << c.templateText.toStdString();
        EXPECT_EQ(item.stops, c.stops) << c.templateText.toStdString();
        EXPECT_EQ(item.cursor, c.cursor) << c.templateText.toStdString();
    }

    // Here the bar marks the cursor. Every bar is removed, the two of the || operator as well, and
    // the last one sets the position, 7, just inside the second pair of brackets.
    const CompletionItem body = CompletionItem::snippet(u"b"_s, u"f(|) || g(|)");
    EXPECT_EQ(body.text, u"f()  g()"_s);
    EXPECT_EQ(body.stops, (QList<SnippetStop>{{7, 7}}));
    EXPECT_FALSE(body.detail);
}

// Named placeholders are numbered from 1 in the order they stand, so the three i of fori become 1,
// 2 and 4 and are not linked to each other. The final position becomes $0. Dollar signs, closing
// braces and backslashes of the text itself need a backslash, or the editor would read them as
// syntax; an opening brace stays as it is.
TEST(CompletionItem, monacoSnippetNumbersPlaceholdersAndEscapesTheRest)
{
    const struct
    {
        CompletionItem item;
        QString snippet;
    } cases[] = {
        {named(u"php", u"fori"),
         u"for (\\$${1:i} = 0; \\$${2:i} < ${3:limit}; \\$${4:i}++) {\n    $0\n\\}"_s},
        {named(u"php", u"t"), u"\\$this->$0"_s},
        {named(u"php", u"th"), u"\\$this$0"_s},
        {named(u"php", u"foreach"), u"foreach ($0 as \\$item) {\n    \n\\}"_s},
        {named(u"php", u"pubf"), u"public function ${1:name}($0)\n{\n    \n\\}"_s},
        {named(u"js", u"log"), u"console.log($0)"_s},
        {CompletionItem::live(u"x"_s, u"#END# #x#", std::nullopt), u" ${1:x}$0"_s},
        {CompletionItem::live(u"x"_s, u"a\\b", std::nullopt), u"a\\\\b$0"_s},
        {CompletionItem{u"x"_s, u"ab"_s, 9, std::nullopt, {}}, u"ab$0"_s},
    };
    // The last three cases are the edges: with #END# before the placeholder, $0 still lands after
    // it; a backslash is doubled; and a cursor of 9 in a text of two characters is pulled back to
    // the end.
    for (const auto &c : cases) {
        EXPECT_EQ(c.item.asMonacoSnippet(), c.snippet) << c.item.label.toStdString();
    }
}

// Language ids are matched with their case, so PHP gets nothing while php gets the full table. An
// empty id gets the general if and for, whereas a known id without a table, such as css, gets an
// empty list. The short id kt has snippets but kotlin has none.
TEST(CompletionEngine, offersEachLanguagesSnippetsInTableOrder)
{
    const struct
    {
        QString language;
        QStringList labels;
    } cases[] = {
        {u"php"_s,
         {u"if"_s,  u"else"_s, u"elseif"_s, u"fore"_s,    u"forek"_s,    u"fori"_s, u"wh"_s,
          u"eco"_s, u"pubf"_s, u"prif"_s,   u"prof"_s,    u"pubsf"_s,    u"rqr"_s,  u"rqro"_s,
          u"inc"_s, u"inco"_s, u"thr"_s,    u"try"_s,     u"cls"_s,      u"t"_s,    u"th"_s,
          u"php"_s, u"ns"_s,   u"fun"_s,    u"foreach"_s, u"function"_s, u"class"_s}},
        {u"phtml"_s, labels(CompletionEngine::snippetsFor(u"php"))},
        {u"dart"_s, {u"if"_s, u"for"_s, u"while"_s, u"class"_s, u"stless"_s, u"try"_s, u"switch"_s}},
        {u"javascript"_s, {u"if"_s, u"for"_s, u"function"_s, u"arrow"_s, u"log"_s, u"try"_s}},
        {u"typescript"_s, {u"if"_s, u"for"_s, u"function"_s, u"arrow"_s, u"log"_s, u"try"_s}},
        {u"python"_s, {u"if"_s, u"for"_s, u"def"_s, u"class"_s, u"with"_s, u"try"_s}},
        {u"py"_s, {u"if"_s, u"for"_s, u"def"_s, u"class"_s, u"with"_s, u"try"_s}},
        {u"swift"_s, {u"if"_s, u"guard"_s, u"func"_s, u"struct"_s, u"for"_s}},
        {u"html"_s, {u"div"_s, u"span"_s, u"a"_s, u"img"_s}},
        {u"xml"_s, {u"div"_s, u"span"_s, u"a"_s, u"img"_s}},
        {u"go"_s, {u"if"_s, u"for"_s, u"func"_s}},
        {u"rust"_s, {u"if"_s, u"fn"_s, u"match"_s}},
        {u"java"_s, {u"if"_s, u"for"_s, u"class"_s}},
        {u"kt"_s, {u"if"_s, u"for"_s, u"class"_s}},
        {QString(), {u"if"_s, u"for"_s}},
        {u"css"_s, {}},
        {u"scss"_s, {}},
        {u"markdown"_s, {}},
        {u"yaml"_s, {}},
        {u"kotlin"_s, {}},
        {u"csharp"_s, {}},
        {u"shell"_s, {}},
        {u"json"_s, {}},
        {u"plaintext"_s, {}},
        {u"PHP"_s, {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(labels(CompletionEngine::snippetsFor(c.language)), c.labels)
            << c.language.toStdString();
    }
    // Aliases are folded into one id, and an id without an alias passes through unchanged.
    EXPECT_EQ(CompletionEngineTest::normalize(u"bash"), u"sh"_s);
    EXPECT_EQ(CompletionEngineTest::normalize(u"lua"), u"lua"_s);
}

// The cursor is an offset into the text. For the js loop it is 20, right before the second
// semicolon, where the limit is typed. For the php throw it is 10, at the start of Exception,
// which is already filled in.
TEST(CompletionEngine, bodiesPutTheCursorWhereTheConditionOrNameGoes)
{
    const struct
    {
        QString language;
        QString label;
        QString text;
        qsizetype cursor;
    } cases[] = {
        {u"dart"_s, u"if"_s, u"if () {\n    \n}"_s, 4},
        {u"dart"_s, u"class"_s, u"class  {\n  \n}"_s, 6},
        {u"js"_s, u"for"_s, u"for (let i = 0; i < ; i++) {\n    \n}"_s, 20},
        {u"js"_s, u"arrow"_s, u"() => {\n    \n}"_s, 1},
        {u"python"_s, u"class"_s, u"class :\n    def __init__(self):\n        pass"_s, 6},
        {u"python"_s, u"try"_s, u"try:\n    \nexcept Exception as e:\n    "_s, 9},
        {u"swift"_s, u"guard"_s, u"guard  else {\n    return\n}"_s, 6},
        {u"html"_s, u"a"_s, u"<a href=\"\">\n</a>"_s, 9},
        {u"html"_s, u"img"_s, u"<img src=\"\" alt=\"\">"_s, 10},
        {u"rust"_s, u"match"_s, u"match  {\n    _ => {}\n}"_s, 6},
        {u"java"_s, u"for"_s, u"for (int i = 0; i < ; i++) {\n    \n}"_s, 20},
        {QString(), u"for"_s, u"for () {\n    \n}"_s, 5},
        {u"php"_s, u"thr"_s, u"throw new Exception();"_s, 10},
        {u"php"_s, u"try"_s, u"try {\n    \n} catch (Exception $e) {\n    \n}"_s, 10},
        {u"php"_s, u"cls"_s, u"class Name\n{\n    \n}"_s, 6},
        {u"php"_s, u"php"_s, u"<?php\n\n"_s, 7},
    };
    for (const auto &c : cases) {
        const CompletionItem item = named(c.language, c.label);
        EXPECT_EQ(item.text, c.text) << c.language.toStdString() << " " << c.label.toStdString();
        EXPECT_EQ(item.cursor, c.cursor)
            << c.language.toStdString() << " " << c.label.toStdString();
    }
}

// A prefix is enough for suggest but not here: cl finds nothing although class exists. The case
// must match too, and the empty label finds nothing.
TEST(CompletionEngine, namedSnippetNeedsTheExactLabel)
{
    EXPECT_FALSE(CompletionEngine::snippetNamed(u"php", u""));
    EXPECT_EQ(named(u"php", u"class").text, u"class \n{\n    \n}"_s);
    EXPECT_FALSE(CompletionEngine::snippetNamed(u"php", u"cl"));
    EXPECT_FALSE(CompletionEngine::snippetNamed(u"javascript", u"If"));
    EXPECT_EQ(named(u"typescript", u"log").text, u"console.log()"_s);
    EXPECT_FALSE(CompletionEngine::snippetNamed(u"css", u"if"));
}

// The column is clamped to the line, so 99 acts as 7 on foo.bar and -2 acts as 0. Word characters
// are ASCII letters, digits and the underscore: ï ends the run at once, and $this gives this.
TEST(CompletionEngine, wordBeforeIsTheIdentifierRunEndingAtTheOffset)
{
    const struct
    {
        QString line;
        qsizetype column;
        QString word;
    } cases[] = {
        {u"foo.bar"_s, 7, u"bar"_s},
        {u"foo.bar"_s, 3, u"foo"_s},
        {u"a_b1"_s, 4, u"a_b1"_s},
        {u"foo.bar"_s, 99, u"bar"_s},
        {u"foo.bar"_s, -2, QString()},
        {u"foo "_s, 4, QString()},
        {u"x.ünï"_s, 5, QString()},
        {u"$this"_s, 5, u"this"_s},
        {QString(), 0, QString()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(wordBefore(c.line, c.column), c.word) << c.line.toStdString() << " @" << c.column;
    }
}

// Two sources are merged. The abbreviation comes from Emmet and may contain signs such as >, while
// snippets are matched by the start of the last word, with case. For ul> that word is empty, so no
// snippet follows. In javascript, tot is neither a known tag nor the start of a label, so the list
// is empty.
TEST(CompletionEngine, suggestsTheAbbreviationFirstThenMatchingSnippets)
{
    const struct
    {
        QString language;
        QString line;
        QStringList labels;
    } cases[] = {
        {u"php"_s, u"    fo"_s, {u"fo"_s, u"fore"_s, u"forek"_s, u"fori"_s, u"foreach"_s}},
        {u"javascript"_s, u"If"_s, {}},
        {u"javascript"_s, u"x = i"_s, {u"i"_s, u"if"_s}},
        {u"javascript"_s, u"tot"_s, {}},
        {u"typescript"_s, u"lo"_s, {u"log"_s}},
        {u"xml"_s, u"sp"_s, {u"sp"_s, u"span"_s}},
        {u"markdown"_s, u"i"_s, {u"i"_s}},
        {u"python"_s, u"de"_s, {u"def"_s}},
        {u"python"_s, u"div"_s, {}},
        {u"html"_s, u"ul>"_s, {u"ul>"_s}},
        {u"html"_s, u"div "_s, {}},
        {u"html"_s, u""_s, {}},
        {u"go"_s, u"f"_s, {u"for"_s, u"func"_s}},
    };
    for (const auto &c : cases) {
        // The editor's column counts from 1 and the cursor stands after the last character, so a
        // line of 6 characters gives column 7.
        const CompletionRequest request{c.language, 3, int(c.line.size()) + 1, c.line};
        const CompletionList list = CompletionEngine::suggest(request);
        EXPECT_EQ(labels(list), c.labels)
            << c.language.toStdString() << ": " << c.line.toStdString();
        EXPECT_FALSE(list.incomplete);
    }
}

TEST(CompletionEngine, suggestionsCarryWhatTheEditorInserts)
{
    // PHP counts as markup, so the tag t comes first.
    const CompletionList php = CompletionEngine::suggest({u"php"_s, 4, 4, u"  t"_s});
    // The label t occurs twice, first as the Emmet tag and then as the php snippet, so the snippet
    // is read by its index 3 below.
    ASSERT_EQ(labels(php), (QStringList{u"t"_s, u"thr"_s, u"try"_s, u"t"_s, u"th"_s}));
    EXPECT_EQ(php.suggestions.first().detail, u"Emmet"_s);
    EXPECT_EQ(php.suggestions.first().insertText, u"<t>$0</t>"_s);
    const CompletionSuggestion &t = php.suggestions.at(3);
    EXPECT_EQ(t.insertText, u"\\$this->$0"_s);
    EXPECT_EQ(t.detail, u"$this->"_s);
    EXPECT_EQ(t.kind, u"Snippet"_s);
    EXPECT_EQ(t.insertTextRules, u"InsertAsSnippet"_s);
    EXPECT_EQ(t.range, (EditorRange{4, 3, 4, 4}));
    EXPECT_FALSE(t.sortText);
    EXPECT_FALSE(t.documentation);

    // The line has 9 characters, so the cursor is at column 10 and the range 3 to 10 replaces the
    // abbreviation but not the indent. The inserted text has $0 in the first empty li, while the
    // documentation shows the same markup without it. The leading 0 in sortText puts the entry
    // ahead of the snippets.
    const CompletionList html = CompletionEngine::suggest({u"html"_s, 2, 10, u"  ul>li*2"_s});
    ASSERT_EQ(labels(html), (QStringList{u"ul>li*2"_s}));
    const CompletionSuggestion &emmet = html.suggestions.first();
    EXPECT_EQ(emmet.insertText, u"<ul>\n    <li>$0</li>\n    <li></li>\n</ul>"_s);
    EXPECT_EQ(emmet.documentation, u"<ul>\n    <li></li>\n    <li></li>\n</ul>"_s);
    EXPECT_EQ(emmet.detail, u"Emmet"_s);
    EXPECT_EQ(emmet.sortText, u"0ul>li*2"_s);
    EXPECT_EQ(emmet.range, (EditorRange{2, 3, 2, 10}));

    const CompletionList dart = CompletionEngine::suggest({u"dart"_s, 1, 4, u"whi"_s});
    ASSERT_EQ(dart.suggestions.size(), 1);
    EXPECT_EQ(dart.suggestions.first().detail, u"сниппет"_s);
    EXPECT_EQ(dart.suggestions.first().insertText, u"while ($0) {\n    \n\\}"_s);

    // No line text, or a column past the line: nothing breaks, the range keeps the column.
    EXPECT_TRUE(CompletionEngine::suggest({u"php"_s, 1, 5, std::nullopt}).suggestions.isEmpty());
    // The word is looked up from the clamped end of the line, but the range runs to the column
    // that was asked for, 40. Column 0 lies before the first valid one and gives no suggestions.
    const CompletionList past = CompletionEngine::suggest({u"go"_s, 1, 40, u"fu"_s});
    ASSERT_EQ(labels(past), (QStringList{u"func"_s}));
    EXPECT_EQ(past.suggestions.first().range, (EditorRange{1, 1, 1, 40}));
    EXPECT_TRUE(CompletionEngine::suggest({u"go"_s, 1, 0, u"fu"_s}).suggestions.isEmpty());
}

} // namespace
} // namespace hv
