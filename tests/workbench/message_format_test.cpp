/*
 * Checks how MessageFormat turns a reply into blocks, and a line of text into styled runs. Tables
 * of cases feed one parameterised test that compares the whole block list; the other tests take
 * single steps, such as the fence header, the clean-up, the flattening and the line style. Many
 * expectations depend on whether a text is long and has fewer than two line breaks, because only
 * such a text is split at marks inside its lines. Some run and style tests switch the global
 * Palette to light, which their fixture undoes.
 */
#include "workbench/message_format.h"

#include "core/ecma_regex.h"
#include "core/text.h"
#include "message_format_dump.h"
#include "support/print_to.h"
#include "workbench/palette.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

struct ParseCase
{
    const char *what;
    QString text;
    QList<ChatBlock> blocks;
};

// GoogleTest would otherwise print a parameter of this type as raw bytes; the case's description
// is enough to find it.
void PrintTo(const ParseCase &c, std::ostream *out)
{
    *out << c.what;
}

class MessageFormatParse : public ::testing::TestWithParam<ParseCase>
{};

TEST_P(MessageFormatParse, givesTheBlocksOfTheText)
{
    // The streamed dump is built only when the comparison fails, so a passing case parses once.
    EXPECT_EQ(MessageFormat::parse(GetParam().text), GetParam().blocks)
        << dumpBlocks(MessageFormat::parse(GetParam().text)).toStdString();
}

// Builds an expected code block. The defaults stand for a finished block with neither language nor
// path, so a case spells out just what the parser must have found.
CodeBlock code(QString text, QString lang = {}, QString path = {}, bool writing = false)
{
    return CodeBlock{std::move(text), std::move(lang), std::move(path), writing};
}

INSTANTIATE_TEST_SUITE_P(
    Structure,
    MessageFormatParse,
    ::testing::Values(
        ParseCase{"empty", u""_s, {ParagraphBlock{}}},
        ParseCase{"white space only", u" \n\t \n"_s, {ParagraphBlock{}}},
        ParseCase{"lines join into one paragraph", u"a\nb"_s, {ParagraphBlock{u"a b"_s}}},
        ParseCase{"a blank line splits paragraphs",
                  u"  first  \n\n second"_s,
                  {ParagraphBlock{u"first"_s}, ParagraphBlock{u"second"_s}}},
        ParseCase{"quote lines join with breaks", u"> a\n> b"_s, {QuoteBlock{u"a\nb"_s}}},
        ParseCase{"a bare > is an empty quote line", u"> a\n>\n> b"_s, {QuoteBlock{u"a\n\nb"_s}}},
        ParseCase{"a quote of bare > only makes nothing but the fallback",
                  u">"_s,
                  {ParagraphBlock{u">"_s}}},
        ParseCase{"headings need no blank lines",
                  u"Intro\n# Title\ntext"_s,
                  {ParagraphBlock{u"Intro"_s},
                   HeadingBlock{u"Title"_s, 1},
                   ParagraphBlock{u"text"_s}}},
        ParseCase{"three heading levels",
                  u"### c\n## b\n#   a  "_s,
                  {HeadingBlock{u"c"_s, 3}, HeadingBlock{u"b"_s, 2}, HeadingBlock{u"a"_s, 1}}},
        ParseCase{"no headings, quotes, items without their space",
                  u"#### x\n#x\n>x\n+ x\n1.x"_s,
                  {ParagraphBlock{u"#### x #x >x + x 1.x"_s}}},
        ParseCase{"dividers",
                  u"a\n---\n***\n___\nb"_s,
                  {ParagraphBlock{u"a"_s},
                   DividerBlock{},
                   DividerBlock{},
                   DividerBlock{},
                   ParagraphBlock{u"b"_s}}},
        ParseCase{"spaced stars are a bullet", u"* * *"_s, {BulletsBlock{{u"* *"_s}}}},
        ParseCase{"four bullet marks, further spaces kept",
                  u"• a\n- b\n* c\n—  d"_s,
                  {BulletsBlock{{u"a"_s, u"b"_s, u"c"_s, u" d"_s}}}},
        ParseCase{"numbers need a mark and a space; a line separator ends no item",
                  u"10) десять\n7.\tсемь\n3 три\n4.\u2028 x\n5. a\u2028b"_s,
                  {NumberedBlock{{u"десять"_s, u"семь"_s}},
                   ParagraphBlock{u"3 три"_s},
                   NumberedBlock{{u"x"_s}},
                   ParagraphBlock{u"5. a\u2028b"_s}}},
        ParseCase{"numbered runs split at a blank line",
                  u"1. one\n2) two\n\n3. three"_s,
                  {NumberedBlock{{u"one"_s, u"two"_s}}, NumberedBlock{{u"three"_s}}}},
        ParseCase{"each run closes the one before",
                  u"text\n- a\n1. b\n> c\nd"_s,
                  {ParagraphBlock{u"text"_s},
                   BulletsBlock{{u"a"_s}},
                   NumberedBlock{{u"b"_s}},
                   QuoteBlock{u"c"_s},
                   ParagraphBlock{u"d"_s}}}));

// Blank lines just before the closing fence go, while those between code lines and the spaces at a
// line's end stay. An opening fence inside an open block closes that block and starts the next, so
// the css card is finished and the js card is still being written. Without a path in the header
// the first code line may name one: "# style.css" gives that path, takes css from its ending, and
// remains in the code. With main.js in the header, "// other.js" is ordinary code.
INSTANTIATE_TEST_SUITE_P(
    Code,
    MessageFormatParse,
    ::testing::Values(ParseCase{"a closed fence keeps indentation, drops trailing space",
                                u"```js\n  let a = 1;  \n\n  a++;\n\n```"_s,
                                {code(u"  let a = 1;  \n\n  a++;"_s, u"js"_s)}},
                      ParseCase{"an empty closed fence falls back to the raw text",
                                u"```\n```"_s,
                                {ParagraphBlock{u"```\n```"_s}}},
                      ParseCase{"a fence open at the end is being written",
                                u"Вот:\n```html"_s,
                                {ParagraphBlock{u"Вот:"_s}, code({}, u"html"_s, {}, true)}},
                      ParseCase{"a fence right after a fenced block closes it and opens the next",
                                u"```css\na {}\n```js\nlet b"_s,
                                {code(u"a {}"_s, u"css"_s), code(u"let b"_s, u"js"_s, {}, true)}},
                      ParseCase{"a marker line inside a fence is code",
                                u"```\n%%%HALVETOR CREATE a.js\n```"_s,
                                {code(u"%%%HALVETOR CREATE a.js"_s)}},
                      ParseCase{"a first line names the path and stays in the code",
                                u"```\n# style.css\nbody {}\n```\n```\n  - app.js\nx\n```"_s,
                                {code(u"# style.css\nbody {}"_s, u"css"_s, u"style.css"_s),
                                 code(u"  - app.js\nx"_s, u"js"_s, u"app.js"_s)}},
                      ParseCase{"a header path wins over the first line",
                                u"```js main.js\n// other.js\n```"_s,
                                {code(u"// other.js"_s, u"js"_s, u"main.js"_s)}},
                      ParseCase{"blank lines inside code do not close it",
                                u"```py\na = 1\n\n\nb = 2\n```"_s,
                                {code(u"a = 1\n\n\nb = 2"_s, u"py"_s)}}));

// Language and path come from the start line: src\app.js becomes src/app.js with js. A finished
// delete block adds no card, and if nothing else is left the raw text is shown; the same block
// still open shows its path as being written. The end word is matched in any case and anywhere in
// a marker line, so the "end" in backend/b.js closes a.txt and leaves y as prose, while the start
// line for b.txt, which has no such letters, is kept as code.
INSTANTIATE_TEST_SUITE_P(
    FileBlocks,
    MessageFormatParse,
    ::testing::Values(
        ParseCase{"a backslash path, its fence lines dropped",
                  u"%%%HALVETOR UPDATE src\\app.js\n```js\nconst a = 1;\n```\n%%%HALVETOR END"_s,
                  {code(u"const a = 1;"_s, u"js"_s, u"src/app.js"_s)}},
        ParseCase{"verbs in any case, a colon before the path",
                  u"%%%halvetor Create : docs/Read Me.md\n# Заголовок\n%%%Halvetor end"_s,
                  {code(u"# Заголовок"_s, u"md"_s, u"docs/Read Me.md"_s)}},
        ParseCase{"a delete block adds nothing",
                  u"Удаляю.\n%%%HALVETOR DELETE old.html\n%%%HALVETOR END"_s,
                  {ParagraphBlock{u"Удаляю."_s}}},
        ParseCase{"a reply of empty blocks is its raw text",
                  u"%%%HALVETOR DELETE old.html\n%%%HALVETOR END"_s,
                  {ParagraphBlock{u"%%%HALVETOR DELETE old.html\n%%%HALVETOR END"_s}}},
        ParseCase{"a start line inside a block is code",
                  u"%%%HALVETOR CREATE a.txt\n%%%HALVETOR CREATE b.txt\nx\n%%%HALVETOR END"_s,
                  {code(u"%%%HALVETOR CREATE b.txt\nx"_s, u"txt"_s, u"a.txt"_s)}},
        ParseCase{"a start line that holds END closes the block",
                  u"%%%HALVETOR CREATE a.txt\nx\n%%%HALVETOR CREATE backend/b.js\ny"_s,
                  {code(u"x"_s, u"txt"_s, u"a.txt"_s), ParagraphBlock{u"y"_s}}},
        ParseCase{"an end line outside a block is prose",
                  u"Текст\n%%%HALVETOR END"_s,
                  {ParagraphBlock{u"Текст %%%HALVETOR END"_s}}},
        ParseCase{"a block open at the end is being written",
                  u"%%%HALVETOR CREATE a.js\nlet x"_s,
                  {code(u"let x"_s, u"js"_s, u"a.js"_s, true)}},
        ParseCase{"an open delete or mkdir block shows its path",
                  u"%%%HALVETOR DELETE old.html"_s,
                  {code({}, u"html"_s, u"old.html"_s, true)}},
        ParseCase{"a folder has no language",
                  u"%%%HALVETOR MKDIR src/lib"_s,
                  {code({}, {}, u"src/lib"_s, true)}},
        ParseCase{"a start line without a path is prose",
                  u"%%%HALVETOR CREATE\ntext"_s,
                  {ParagraphBlock{u"%%%HALVETOR CREATE text"_s}}}));

// A doubled backslash in these literals is one backslash in the reply, so "\\n" is two characters
// there. In prose they become a line break and "\\t" becomes two spaces; in code, inline or
// fenced, they stay. The exception is a reply whose breaks are all escaped: it has to be unescaped
// before its fence can be seen at all. The python case expects no language because that word is
// not one the header reader knows. The line with 160 x is long enough to be flattened, yet its " -
// " makes no list item inside a fence.
INSTANTIATE_TEST_SUITE_P(
    CodeAsWritten,
    MessageFormatParse,
    ::testing::Values(
        ParseCase{"an escaped break in a string literal stays",
                  u"```python\nprint('a\\nb')\n```"_s,
                  {code(u"print('a\\nb')"_s)}},
        ParseCase{"an escaped tab stays",
                  u"```js\nconst tab = '\\t';\n```"_s,
                  {code(u"const tab = '\\t';"_s, u"js"_s)}},
        ParseCase{"escapes stay in a file block and in a block still written",
                  u"%%%HALVETOR CREATE a.js\nx = '\\n';\n%%%HALVETOR END\n```c\ny = \"\\n\";"_s,
                  {code(u"x = '\\n';"_s, u"js"_s, u"a.js"_s),
                   code(u"y = \"\\n\";"_s, u"c"_s, {}, true)}},
        ParseCase{"no-break spaces and blank lines in code stay",
                  u"```py\na\u00A0= 1\n\n\nb = 2\n```"_s,
                  {code(u"a\u00A0= 1\n\n\nb = 2"_s, u"py"_s)}},
        ParseCase{"a long code line is not split into a list",
                  u"```js\nconst d = a - b; "_s + QString(160, u'x'),
                  {code(u"const d = a - b; "_s + QString(160, u'x'), u"js"_s, {}, true)}},
        ParseCase{"inline code keeps its escapes",
                  u"Перенос — `\\n`, табуляция — `\\t`.\\nДальше"_s,
                  {ParagraphBlock{u"Перенос — `\\n`, табуляция — `\\t`. Дальше"_s}}},
        ParseCase{"prose still turns escapes into breaks",
                  u"a\\nb\\n\\nc\\td\n```js\nx\n```"_s,
                  {ParagraphBlock{u"a b"_s}, ParagraphBlock{u"c  d"_s}, code(u"x"_s, u"js"_s)}},
        ParseCase{"a reply escaped as a whole still shows its code",
                  u"Вот:\\n```js\\nconst a = 1;\\n```\\nГотово."_s,
                  {ParagraphBlock{u"Вот:"_s},
                   code(u"const a = 1;"_s, u"js"_s),
                   ParagraphBlock{u"Готово."_s}}}));

TEST(MessageFormat, looseFilesKeepTheirTextAsWritten)
{
    // The page has no fence or marker around it. Its script holds an escaped break and two blank
    // lines in a row, both of which the clean-up of prose would change, so finding the page
    // unchanged proves that its text is taken as written.
    const QString page = u"<!DOCTYPE html>\n<html><body>\n<script>\nlet s = 'a\\nb';\n\n\n"
                         u"console.log(s);\n</script>\n</body></html>"_s;
    EXPECT_EQ(MessageFormat::parse(u"Страница:\n\n"_s + page),
              (QList<ChatBlock>{ParagraphBlock{u"Страница:"_s},
                                code(page, u"html"_s, u"index.html"_s)}));
}

TEST(MessageFormat, fenceHeadersNameLanguageAndPath)
{
    // The empty pair stands for a header that gives neither language nor path.
    const std::pair<QString, QString> none;
    const std::pair html{u"html"_s, u"index.html"_s};
    EXPECT_EQ(MessageFormatTest::fenceMeta(u"html index.html"), html);
    EXPECT_EQ(MessageFormatTest::fenceMeta(u"html:index.html"), html);
    EXPECT_EQ(MessageFormatTest::fenceMeta(u"index.html html"), html);
    // Spaces, tabs and colons separate the words in any number, at the ends too, and the line
    // above shows that path and language may come in either order.
    EXPECT_EQ(MessageFormatTest::fenceMeta(u" : html ::\tindex.html "), html);
    EXPECT_EQ(MessageFormatTest::fenceMeta(u"python"), none);
    // Neither word is a known language, and without a dot neither is a path.
    EXPECT_EQ(MessageFormatTest::fenceMeta(u"typescript jsx"), none);
    EXPECT_EQ(MessageFormatTest::fenceMeta(u""), none);

    // Six words are shortened; case of the word does not matter, case of the path is kept.
    const std::pair<const char16_t *, const char16_t *> words[] = {{u"JavaScript", u"js"},
                                                                   {u"markdown", u"md"},
                                                                   {u"Text", u"txt"},
                                                                   {u"shell", u"sh"},
                                                                   {u"rust", u"rs"},
                                                                   {u"ruby", u"rb"},
                                                                   {u"YAML", u"yaml"},
                                                                   {u"yml", u"yml"},
                                                                   {u"bash", u"bash"},
                                                                   {u"htm", u"htm"},
                                                                   {u"svelte", u"svelte"},
                                                                   {u"c", u"c"}};
    // Words missing from the short forms pass through in lower case, so YAML gives yaml while yml
    // stays yml and is not merged with it.
    for (const auto &[word, lang] : words) {
        EXPECT_EQ(MessageFormatTest::fenceMeta(word).first, QString::fromUtf16(lang))
            << QString::fromUtf16(word).toStdString();
    }
    EXPECT_EQ(MessageFormatTest::fenceMeta(u"js Src/App.JS"), std::pair(u"js"_s, u"Src/App.JS"_s));
    // The second language word is no language; a later path replaces an earlier one.
    EXPECT_EQ(MessageFormatTest::fenceMeta(u"css html a.css b/c.css"),
              std::pair(u"css"_s, u"b/c.css"_s));
    // Paths: ASCII names only, one of the known extensions.
    for (const QString &notPath :
         {u"main.c"_s, u"App.java"_s, u"заметки.txt"_s, u"a\\b.js"_s, u"index.html5"_s}) {
        // A header path may not hold a backslash, unlike the start line of a file block, where it
        // is turned into a slash. index.html5 shows that the whole extension must match, not just
        // its beginning.
        EXPECT_EQ(MessageFormatTest::fenceMeta(notPath).second, QString()) << notPath.toStdString();
    }
}

TEST(MessageFormat, aPathWithoutLanguageGivesItsExtension)
{
    // The language is the extension in lower case, while the path keeps its capitals.
    EXPECT_EQ(MessageFormat::parse(u"```Src/App.JS\nx\n```"_s),
              QList<ChatBlock>{code(u"x"_s, u"js"_s, u"Src/App.JS"_s)});
    // The header word python names no known language, so the extension of app.py supplies py.
    EXPECT_EQ(MessageFormat::parse(u"```python app.py\nx\n```"_s),
              QList<ChatBlock>{code(u"x"_s, u"py"_s, u"app.py"_s)});
}

TEST(MessageFormat, normalizeCleansLineBreaksSpacesAndBlankRuns)
{
    EXPECT_EQ(MessageFormat::normalize(u"a\r\nb\rc"_s), u"a\nb\nc"_s);
    EXPECT_EQ(MessageFormat::normalize(u"a\\nb\\tc"_s), u"a\nb  c"_s);
    EXPECT_EQ(MessageFormat::normalize(u"a\u00A0b"_s), u"a b"_s);
    // Breaks at both ends are dropped and the five in the middle shrink to two, which is one blank
    // line.
    EXPECT_EQ(MessageFormat::normalize(u"\n\n\na\n\n\n\n\nb\n\n\n"_s), u"a\n\nb"_s);
    // The byte order mark and the outer white space go, but spaces at the end of inner lines stay.
    // A line holding one space is not empty, so only the three breaks after it shrink to two.
    EXPECT_EQ(MessageFormat::normalize(u"\uFEFF  a \n \n\n\nb\t"_s), u"a \n \n\nb"_s);
}

TEST(MessageFormat, onlyALongOneLineTextIsFlattened)
{
    const QString head = u"Шаги: сначала установите зависимости - потом запустите сборку"_s;
    // Pads the sentence to an exact length. The 2 taken off makes room for the space before the x
    // run and the full stop after it, so the size comes out as asked.
    const auto padded = [&head](qsizetype length) -> QString {
        return head + u' ' + QString(length - head.size() - 2, u'x') + u'.';
    };
    // 161 is the shortest length that is flattened and 160 the longest that is not: the same " - "
    // starts a list item in the first and remains part of the paragraph in the second.
    const QString at161 = padded(161);
    const QString at160 = padded(160);
    ASSERT_EQ(at161.size(), 161);
    EXPECT_EQ(MessageFormat::parse(at161),
              (QList<ChatBlock>{ParagraphBlock{u"Шаги: сначала установите зависимости"_s},
                                BulletsBlock{{u"потом запустите сборку "_s
                                              + QString(161 - head.size() - 2, u'x') + u'.'}}}));
    EXPECT_EQ(MessageFormat::parse(at160), QList<ChatBlock>{ParagraphBlock{at160}});
    // Two line breaks keep a long text as written.
    const QString lines = at161 + u"\n\nдальше"_s;
    // Flattened, this text would give three blocks, because the hyphen in its first line would
    // start a list.
    EXPECT_EQ(MessageFormat::parse(lines).size(), 2);

    // The sentence alone is short; the 120 letters at the end push it over the limit, so that
    // every kind of mark is split off in one pass.
    const QString list = u"Что нужно: • молоко • хлеб 1. первый шаг 2. второй шаг ## Итог "_s
                         + QString(120, u'z');
    // A space and a mark are enough to start a new line here, and the ## mark gets a blank line
    // before it. The z run stays on the heading's line because no mark separates them.
    EXPECT_EQ(MessageFormat::parse(list),
              (QList<ChatBlock>{ParagraphBlock{u"Что нужно:"_s},
                                BulletsBlock{{u"молоко"_s, u"хлеб"_s}},
                                NumberedBlock{{u"первый шаг"_s, u"второй шаг"_s}},
                                HeadingBlock{u"Итог "_s + QString(120, u'z'), 2}}));
}

TEST(MessageFormat, aLongTextOnTwoLinesOrStuckOnOneIsFlattenedWhole)
{
    // Two prose lines are flattened as one text, each line split at its own marks.
    const QString twoLines = u"Что нужно купить к ужину сегодня вечером: • молоко • хлеб • сыр "_s
                             + QString(60, u'z') + u"\nи ещё • масло - не забыть 1. сначала"_s
                             + u" магазин 2. потом домой"_s;
    // Keeps the case meaningful: at or below the limit nothing would be split and the expectations
    // after it would test something else.
    ASSERT_GT(twoLines.size(), MessageFormat::flattenAbove);
    // With no code in the text, the clean-up of two long lines must equal flattening them as one
    // string.
    EXPECT_EQ(MessageFormat::normalize(twoLines), MessageFormatTest::flatten(twoLines));
    // The break between the two lines survives, so "и ещё" ends the first list and becomes a
    // paragraph instead of running on from the z letters. The hyphen and the bullet sign both give
    // items of the same list.
    EXPECT_EQ(MessageFormat::parse(twoLines),
              (QList<ChatBlock>{ParagraphBlock{u"Что нужно купить к ужину сегодня вечером:"_s},
                                BulletsBlock{
                                    {u"молоко"_s, u"хлеб"_s, u"сыр "_s + QString(60, u'z')}},
                                ParagraphBlock{u"и ещё"_s},
                                BulletsBlock{{u"масло"_s, u"не забыть"_s}},
                                NumberedBlock{{u"сначала магазин"_s, u"потом домой"_s}}}));
    // The prose line is flattened and the code line beside it kept as written.
    const QString withCode = u"Шаги: • один • два "_s + QString(150, u'y') + u"\n```js"_s;
    // One break still allows flattening, but the second line opens a fence, so only the text
    // before the break is passed to flatten for the expected value.
    EXPECT_EQ(MessageFormat::normalize(withCode),
              MessageFormatTest::flatten(withCode.first(withCode.indexOf(u'\n'))) + u"\n```js"_s);

    // A model stuck on white space and unmatched marks on one line: one pass over each run.
    QString stuck = u"Начало • "_s;
    // Adds 600 characters of white space in one run, which a search that starts again at each
    // position would read many times over.
    for (int i = 0; i < 200; ++i) {
        stuck += u" \t "_s;
    }
    QString marks;
    // Each round adds 8 characters whose marks find no partner, 800 in all and without any white
    // space. None of them is a mark that the flattening splits at.
    for (int i = 0; i < 100; ++i) {
        marks += u"`*a**%%%"_s;
    }
    stuck += marks + u" - конец"_s;
    // The long white space vanishes around the bullet sign, the marks stay together as one item,
    // and the last hyphen starts the second.
    EXPECT_EQ(MessageFormat::parse(stuck),
              (QList<ChatBlock>{ParagraphBlock{u"Начало"_s}, BulletsBlock{{marks, u"конец"_s}}}));
}

// The flattening is written out by hand so that long runs of white space cost one pass; it must
// replace exactly what its four patterns would.
TEST(MessageFormat, flatteningMatchesItsPatterns)
{
    // The reference result: four replacements in a fixed order, each working on the output of the
    // one before. A break that was just inserted counts as white space for the next pattern. "a 1.
    // - • ## b" first gets a break before the bullet sign, which then lets the hyphen match, and
    // the hyphen's break lets "1." match, giving "a", "1. - •", a blank line and "## b". A version
    // that reads the text once has to reproduce these effects.
    const auto byPatterns = [](const QString &text) {
        QString out = ecmaReplace(text, ecmaRegex(u"\\s*•\\s*"_s), u"\n• "_s);
        out = ecmaReplace(out, ecmaRegex(u"\\s+-\\s+"_s), u"\n- "_s);
        out = ecmaReplace(out, ecmaRegex(u"\\s+(\\d+)\\.\\s+"_s), u"\n$1. "_s);
        out = ecmaReplace(out, ecmaRegex(u"\\s+##\\s+"_s), u"\n\n## "_s);
        return trimmed(out);
    };
    // The samples aim at places where a single pass can differ from the patterns. In "b - - c" the
    // first hyphen uses up the space, so the second has none before it and stays. "3.три", "x3."
    // and "12.5" lack white space on one side of the number and are no list marks. Other samples
    // put marks at the very start or end, where trimming takes part, or use U+00A0, U+2028, U+3000
    // and U+FEFF to check that both sides agree on what white space is.
    const QString samples[] = {
        u"a • b •c• d"_s,
        u"•• a"_s,
        u"a - b - - c -d e- f"_s,
        u"a\u00A0-\u2028b \u3000-\uFEFFc"_s,
        u"шаг 1. один 22. два 3.три x3. четыре  4.  пять 5 ."_s,
        u"a ## b ### c ##d ## ## e"_s,
        u"  - ведущий и хвост •  "_s,
        u"\t• \t- \t1.\t##\t"_s,
        u"a 1. - • ## b"_s,
        u"12.5 кг -5 и 7 . 8"_s,
        // Long stretches without white space, marks inside them and at the ends.
        u"ab•cd•ef ghi-jkl - mno•"_s,
        u"x##y ##z ## w## ##"_s,
        u"конец -"_s,
        u"9. 10.x 11. 12.13. 7"_s,
    };
    for (const QString &sample : samples) {
        EXPECT_EQ(MessageFormatTest::flatten(sample), byPatterns(sample)) << sample.toStdString();
    }
}

TEST(MessageFormat, looseHtmlIsShownAsFiles)
{
    const QString page
        = u"<!DOCTYPE html>\n<html><head><title>Дом</title></head>\n<body><p>Привет, "
          u"мир! Это главная страница.</p></body>\n</html>"_s;
    // The reply names neither a language nor a file, so html and index.html must come from the
    // parser itself. The sentence before the page remains a paragraph of its own.
    const QList<ChatBlock> blocks = MessageFormat::parse(u"Вот страница.\n\n"_s + page);
    EXPECT_EQ(blocks,
              (QList<ChatBlock>{ParagraphBlock{u"Вот страница."_s},
                                code(page, u"html"_s, u"index.html"_s)}))
        << dumpBlocks(blocks).toStdString();
}

class MessageFormatRuns : public ::testing::Test
{
protected:
    // Palette's tone is global; putting it back here also covers a test that stops early at a
    // failed ASSERT.
    void TearDown() override { Palette::resetForTests(); }

    // Fixes the line's colour, weight 400 and size 14, so the expected runs below can be read
    // against one set of values.
    static QList<InlineRun> runs(const QString &text)
    {
        return MessageFormat::attributed(text, QColor(0xFF112233), 400, 14);
    }
    // Plain text takes colour, size and weight from the line as passed in and has no background.
    static InlineRun plain(QString text)
    {
        return {InlineRun::Kind::plain, std::move(text), QColor(0xFF112233), {}, 14, 400, false};
    }
};

TEST_F(MessageFormatRuns, codeBoldItalicAndPlainRuns)
{
    // Inline code is padded with a no-break space on each side, has its own colours and weight,
    // and is one size smaller than the line: 14 gives 13.
    const InlineRun codeRun{InlineRun::Kind::code,
                            u"\u00A0npm i\u00A0"_s,
                            Palette::ivory(),
                            Palette::panel(),
                            13,
                            500,
                            false};
    const InlineRun bold{InlineRun::Kind::bold, u"b"_s, Palette::ivory(), {}, 14, 600, false};
    // Italic keeps the line's colour and leaves the weight unset, where bold sets both for itself.
    const InlineRun
        italic{InlineRun::Kind::italic, u"i"_s, QColor(0xFF112233), {}, 14, std::nullopt, true};
    // The marks themselves are dropped, while the spaces around them stay in the neighbouring
    // plain runs.
    EXPECT_EQ(runs(u"run `npm i` then **b** and *i*."_s),
              (QList<InlineRun>{plain(u"run "_s),
                                codeRun,
                                plain(u" then "_s),
                                bold,
                                plain(u" and "_s),
                                italic,
                                plain(u"."_s)}));
    // One less than 11 would be 10, but the result is 12: small lines do not shrink their code
    // below that size.
    EXPECT_EQ(MessageFormat::attributed(u"`x`", Qt::red, 400, 11).front().size, 12);
    // Empty text gives no run at all, unlike parse, which gives an empty paragraph.
    EXPECT_EQ(runs(u""_s), QList<InlineRun>{});
}

TEST_F(MessageFormatRuns, unmatchedMarksArePlainAndRunsDoNotNest)
{
    // Two backquotes with nothing between them are not a code run. Each unmatched mark becomes a
    // plain run of its own and is not merged with the text beside it, so four characters give four
    // runs.
    EXPECT_EQ(runs(u"a``b"_s),
              (QList<InlineRun>{plain(u"a"_s), plain(u"`"_s), plain(u"`"_s), plain(u"b"_s)}));
    EXPECT_EQ(runs(u"`"_s), QList<InlineRun>{plain(u"`"_s)});
    EXPECT_EQ(runs(u"**"_s), (QList<InlineRun>{plain(u"*"_s), plain(u"*"_s)}));
    // The star after the a is followed by another star and therefore does not close the italic;
    // the double star has no opening partner either.
    EXPECT_EQ(runs(u"*a**"_s),
              (QList<InlineRun>{plain(u"*"_s), plain(u"a"_s), plain(u"*"_s), plain(u"*"_s)}));
    // A backslash does not protect the star after it: it stays as plain text and the star still
    // opens an italic run.
    EXPECT_EQ(runs(u"\\*x*"_s),
              (QList<InlineRun>{plain(u"\\"_s),
                                {InlineRun::Kind::italic,
                                 u"x"_s,
                                 QColor(0xFF112233),
                                 {},
                                 14,
                                 std::nullopt,
                                 true}}));
    // Everything between the double stars is taken as one bold text, so the inner backquotes
    // remain visible characters.
    const QList<InlineRun> nested = runs(u"**a `b` c**"_s);
    ASSERT_EQ(nested.size(), 1);
    EXPECT_EQ(nested.front().kind, InlineRun::Kind::bold);
    EXPECT_EQ(nested.front().text, u"a `b` c"_s);
    // Bold keeps the bright colour whatever the line's colour; the light tone is read anew.
    Palette::setLight(true);
    EXPECT_EQ(runs(u"**x**"_s).front().color, Palette::ivory());
    // The emoji takes two UTF-16 units, which must stay together between the padding spaces.
    EXPECT_EQ(runs(u"`😀`"_s).front().text, u"\u00A0😀\u00A0"_s);
}

TEST_F(MessageFormatRuns, aLineIsSetInTheReadingStyleAtItsSize)
{
    // Without further arguments a line gets the palette's ivory and normal weight; the font
    // families are those of the reading style.
    const TextStyle body = MessageFormat::lineStyle(14);
    EXPECT_EQ(body.size, 14);
    EXPECT_EQ(body.lineHeight, 1.45);
    EXPECT_EQ(body.color, Palette::ivory());
    EXPECT_EQ(body.font.weight(), QFont::Normal);
    EXPECT_EQ(body.font.families(), Type::reading().font.families());

    // A heading of size 16 and weight 600 is set tighter, at 1.35, while 15.5 with the default
    // weight still gets the 1.45 of body text.
    const TextStyle heading = MessageFormat::lineStyle(16, Palette::mist(), 600);
    EXPECT_EQ(heading.lineHeight, 1.35);
    EXPECT_EQ(heading.color, Palette::mist());
    EXPECT_EQ(heading.font.weight(), QFont::DemiBold);
    EXPECT_EQ(MessageFormat::lineStyle(15.5).lineHeight, 1.45);

    // The colour is read when the line is made, in the tone of that moment.
    Palette::setLight(true);
    EXPECT_EQ(MessageFormat::lineStyle(13).color, Palette::ivory());
}

} // namespace
} // namespace hv
