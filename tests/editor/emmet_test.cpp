/*
 * Covers the Emmet expander on its own, without the completion list around it. takeAbbreviation
 * cuts the run of characters that ends at the cursor, expand turns it into markup with a cursor
 * offset, and snippet writes that result in the editor's syntax. hit joins these steps and adds a
 * check on the language, so that ordinary words in code are not turned into tags. Input that is
 * malformed or too large yields an empty optional, never partial markup.
 */
#include "editor/emmet.h"

#include "support/print_to.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {

// Opens two internals to the tests: the page built for the lone exclamation mark, and the check
// that decides whether a word in a given language counts as an abbreviation.
struct EmmetTest
{
    static EmmetResult doctype() { return Emmet::_doctype(); }
    static bool looksLikeAbbreviation(QStringView abbreviation, QStringView language)
    {
        return Emmet::_looksLikeAbbreviation(abbreviation, language);
    }
};

namespace {

// Some results are easy to break. A repeated # keeps the last id. $$ pads to two digits, but $
// counts the repeats of its own element, so (li.x$)*2 gives x1 twice, and a $ in a tag name stays
// literal. Children of a void element such as img are dropped. A group passes its children to its
// direct members, so in ((a)+b)>c the inner group gets c beside a and not inside it.
TEST(Emmet, expandsAbbreviationsWithTheCursorWhereTypingGoesOn)
{
    const struct
    {
        QString abbreviation;
        QString text;
        // Empty element content is preferred to an empty attribute: a gives 11, between the tags,
        // and not 9, inside href. A void element has no content, so img gives 10, inside src. With
        // nothing left to fill in, as in p{Hi}+p{There}, the cursor is 0.
        qsizetype cursor;
    } cases[] = {
        {u"ul>li*3"_s, u"<ul>\n    <li></li>\n    <li></li>\n    <li></li>\n</ul>"_s, 13},
        {u"div.a.b#x"_s, u"<div id=\"x\" class=\"a b\"></div>"_s, 24},
        {u"div#x#y.a"_s, u"<div id=\"y\" class=\"a\"></div>"_s, 22},
        {u"a"_s, u"<a href=\"\"></a>"_s, 11},
        {u"img"_s, u"<img src=\"\" alt=\"\">"_s, 10},
        {u"link"_s, u"<link rel=\"stylesheet\" href=\"\">"_s, 29},
        {u"input[type=text name]"_s, u"<input type=\"text\" name=\"\">"_s, 25},
        {u"p{Hi}+p{There}"_s, u"<p>Hi</p>\n<p>There</p>"_s, 0},
        {u"span+em"_s, u"<span></span><em></em>"_s, 6},
        {u"li.item$$*3"_s,
         u"<li class=\"item01\"></li>\n<li class=\"item02\"></li>\n<li class=\"item03\"></li>"_s,
         19},
        {u"(li.x$)*2"_s, u"<li class=\"x1\"></li>\n<li class=\"x1\"></li>"_s, 15},
        {u".box"_s, u"<div class=\"box\"></div>"_s, 17},
        {u"table>.r>.c"_s,
         u"<table>\n    <tr class=\"r\">\n        <td class=\"c\"></td>\n    </tr>\n</table>"_s,
         49},
        {u"select>"_s, u"<select>\n    <option></option>\n</select>"_s, 21},
        {u"ul>"_s, u"<ul>\n    <li></li>\n</ul>"_s, 13},
        {u"div>p^span"_s, u"<div>\n    <p></p>\n</div>\n<span></span>"_s, 13},
        {u"div>ul>li^^p"_s, u"<div>\n    <ul>\n        <li></li>\n    </ul>\n</div>\n<p></p>"_s, 27},
        {u"(a+b)>c"_s, u"<a href=\"\">\n    <c></c>\n</a>\n<b>\n    <c></c>\n</b>"_s, 19},
        {u"((a)+b)>c"_s, u"<a href=\"\"></a><c></c>\n<b>\n    <c></c>\n</b>"_s, 11},
        {u"img>span"_s, u"<img src=\"\" alt=\"\">"_s, 10},
        {u"img[alt=logo]"_s, u"<img alt=\"logo\" src=\"\">"_s, 21},
        {u"a[href=/x]"_s, u"<a href=\"/x\"></a>"_s, 13},
        {u"[x]"_s, u"<div x=\"\"></div>"_s, 10},
        {u"p{a{b}c}"_s, u"<p>a{b}c</p>"_s, 0},
        {u"p{a}{b}"_s, u"<p>ab</p>"_s, 0},
        {u"h$*2"_s, u"<h$></h$>\n<h$></h$>"_s, 4},
        {u"li#n$[data-i=$$]{Item $}*2"_s,
         u"<li id=\"n1\" data-i=\"01\">Item 1</li>\n<li id=\"n2\" data-i=\"02\">Item 2</li>"_s,
         0},
        {u"li{$}*10"_s,
         u"<li>1</li>\n<li>2</li>\n<li>3</li>\n<li>4</li>\n<li>5</li>\n<li>6</li>\n<li>7</li>\n"
         u"<li>8</li>\n<li>9</li>\n<li>10</li>"_s,
         0},
        {u"a[title=\"two words\"]"_s, u"<a title=\"two words\" href=\"\"></a>"_s, 29},
        {u"  ul>li  "_s, u"<ul>\n    <li></li>\n</ul>"_s, 13},
    };
    for (const auto &c : cases) {
        const std::optional<EmmetResult> result = Emmet::expand(c.abbreviation);
        ASSERT_TRUE(result) << c.abbreviation.toStdString();
        EXPECT_EQ(result->text, c.text) << c.abbreviation.toStdString();
        EXPECT_EQ(result->cursor, c.cursor) << c.abbreviation.toStdString();
    }
}

// The numbers fit together: 16 characters follow the cursor, a line break before each of two
// closing tags of 7 characters, and 189 plus 16 is the full length of 205.
TEST(Emmet, bangGivesAWholePageWithTheCursorInsideTheBody)
{
    const std::optional<EmmetResult> page = Emmet::expand(u"!");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->text.size(), 205);
    EXPECT_TRUE(page->text.startsWith(u"<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n"_s));
    EXPECT_TRUE(page->text.contains(
        u"    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"_s));
    EXPECT_EQ(page->cursor, 189);
    EXPECT_EQ(page->text.left(page->cursor).right(11), u"<body>\n    "_s);
    EXPECT_EQ(page->text.mid(page->cursor), u"\n</body>\n</html>"_s);
    EXPECT_EQ(*page, EmmetTest::doctype());
}

TEST(Emmet, syntaxErrorsExpandToNothing)
{
    // Each ^ needs a level to climb to: in div>p^^span the first reaches the top and the second
    // has nowhere to go, and a group cannot be left from inside. A count must be at least 1 and
    // ends its element, so div*2.x fails. The exclamation mark works just on its own. Blank input
    // fails as well.
    const QString broken[] = {
        u"div>p^^span"_s, u"div."_s,         u"div#"_s,     u"div*0"_s, u"div*"_s,
        u"div["_s,        u"div[=x]"_s,      u"div{x"_s,    u"(div"_s,  u"(div>p^^a)"_s,
        u"!!"_s,          u"!+div"_s,        u"div^span"_s, u"(a^b)"_s, u"div*2.x"_s,
        u"div)"_s,        u"a[title=\"x]"_s, u"a[x='y]"_s,  u"div[x"_s, u""_s,
        u"   "_s,
    };
    for (const QString &abbreviation : broken) {
        EXPECT_FALSE(Emmet::expand(abbreviation)) << abbreviation.toStdString();
    }
}

TEST(Emmet, refusesAbbreviationsPastItsBoundsInsteadOfWritingThemOut)
{
    const QString deepElements = QString(u"div>"_s).repeated(5000) + u"p"_s;
    const QString deepGroups = QString(u"("_s).repeated(5000) + u"p"_s
                               + QString(u")"_s).repeated(5000);
    // Each level doubles the tree, (a+a)>((a+a)>(...)), while the nesting stays within bounds;
    // under a void element nothing of it would be written.
    const auto doubling = [](int levels) {
        QString abbreviation = u"b"_s;
        for (int level = 0; level < levels; ++level) {
            abbreviation = u"(a+a)>("_s + abbreviation + u")"_s;
        }
        return abbreviation;
    };
    // The cases hit different bounds. li*1001 is one past the largest count, and the longest
    // number does not even fit in 64 bits. In ul>li*1000>a*1000 each count is allowed but the
    // product is a million. The p text alone is as long as the whole expansion may be, so its tags
    // push it over. Fifteen doublings would mean 32768 b elements.
    const QString hostile[] = {
        u"li*1000000000"_s,
        u"li*99999999999999999999999999"_s,
        u"li*1001"_s,
        u"ul>li*1000>a*1000"_s,
        u"(div*1000)*1000"_s,
        u"p{"_s + QString(u"x"_s).repeated(int(Emmet::maxExpansionLength)) + u"}"_s,
        deepElements,
        deepGroups,
        doubling(15),
        u"img>"_s + doubling(15),
    };
    for (const QString &abbreviation : hostile) {
        EXPECT_FALSE(Emmet::expand(abbreviation)) << abbreviation.left(60).toStdString();
    }

    // Within the bounds the same shapes still expand.
    const std::optional<EmmetResult> thousand = Emmet::expand(u"li*1000");
    ASSERT_TRUE(thousand);
    EXPECT_EQ(thousand->text.count(u"<li>"_s), 1000);
    // The bound itself is allowed: maxNestingDepth parents around b still expand, and one more i
    // is refused. The eight doublings below come to 510 a and 256 b elements.
    const QString nested = QString(u"i>"_s).repeated(Emmet::maxNestingDepth) + u"b"_s;
    EXPECT_TRUE(Emmet::expand(nested));
    EXPECT_FALSE(Emmet::expand(QString(u"i>"_s + nested)));
    EXPECT_TRUE(Emmet::expand(doubling(8)));
}

// Numbering comes before escaping, so the $ in p{$} is already 1 and needs no backslash, while the
// one left in the tag name h$ gets one. A closing brace is escaped but an opening one is not.
TEST(Emmet, snippetEscapesWhatTheEditorWouldReadAsSnippetSyntax)
{
    const struct
    {
        QString abbreviation;
        QString snippet;
    } cases[] = {
        {u"ul>li"_s, u"<ul>\n    <li>$0</li>\n</ul>"_s},
        {u"h$"_s, u"<h\\$>$0</h\\$>"_s},
        {u"p{a{b}c}"_s, u"$0<p>a{b\\}c</p>"_s},
        {u"p{$}"_s, u"$0<p>1</p>"_s},
        {u"p[title=a\\b]"_s, u"<p title=\"a\\\\b\">$0</p>"_s},
    };
    for (const auto &c : cases) {
        const std::optional<EmmetResult> result = Emmet::expand(c.abbreviation);
        ASSERT_TRUE(result) << c.abbreviation.toStdString();
        EXPECT_EQ(result->snippet(), c.snippet) << c.abbreviation.toStdString();
    }
    // A cursor outside the text is moved to the nearer end, so 7 becomes 2 and -3 becomes 0.
    EXPECT_EQ((EmmetResult{u"ab"_s, 7}).snippet(), u"ab$0"_s);
    EXPECT_EQ((EmmetResult{u"ab"_s, -3}).snippet(), u"$0ab"_s);
}

// The scan goes left from the cursor until a character that cannot belong to an abbreviation, such
// as a space, a semicolon, < or é. Text right of the cursor is ignored: column 7 in the first line
// gives ul. The column is clamped, and a space just before the cursor gives nothing.
TEST(Emmet, takesTheAbbreviationEndingAtTheCursor)
{
    const struct
    {
        QString line;
        qsizetype column;
        std::optional<EmmetAbbreviation> taken;
    } cases[] = {
        {u"text ul>li"_s, 10, EmmetAbbreviation{u"ul>li"_s, 5}},
        {u"text ul>li"_s, 99, EmmetAbbreviation{u"ul>li"_s, 5}},
        {u"text ul>li"_s, 7, EmmetAbbreviation{u"ul"_s, 5}},
        {u"text ul>li "_s, 11, std::nullopt},
        {u"ul>li"_s, 0, std::nullopt},
        {u"ul>li"_s, -4, std::nullopt},
        {u"\ta[href='/x']{go}"_s, 17, EmmetAbbreviation{u"a[href='/x']{go}"_s, 1}},
        {u"x;div.c#i*2^!@$:_-=\"+()"_s, 23, EmmetAbbreviation{u"div.c#i*2^!@$:_-=\"+()"_s, 2}},
        {u"é<p"_s, 3, EmmetAbbreviation{u"p"_s, 2}},
        {u"éa"_s, 2, EmmetAbbreviation{u"a"_s, 1}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Emmet::takeAbbreviation(c.line, c.column), c.taken)
            << c.line.toStdString() << " @" << c.column;
    }
}

// Markup languages accept any tag-like name, so hello expands in html. In javascript and
// typescript a bare word must be a known tag, which is why var expands and total does not, but
// obj.name passes because of its dot. The id HTML in capitals falls under the strict rule too:
// hello is refused and DIV accepted. python, css, json and plaintext refuse even ul>li.
TEST(Emmet, hitsOnlyInMarkupAndScriptLanguages)
{
    const struct
    {
        QString line;
        QString language;
        std::optional<QString> expansion;
    } cases[] = {
        {u"hello"_s, u"html"_s, u"<hello></hello>"_s},
        {u"Foo"_s, u"php"_s, u"<Foo></Foo>"_s},
        {u"my-el"_s, u"markdown"_s, u"<my-el></my-el>"_s},
        {u"svg:rect"_s, u"xml"_s, u"<svg:rect></svg:rect>"_s},
        {u"hello"_s, u"HTML"_s, std::nullopt},
        {u"DIV"_s, u"HTML"_s, u"<DIV></DIV>"_s},
        {u"1st"_s, u"html"_s, std::nullopt},
        {u"obj.name"_s, u"javascript"_s, u"<obj class=\"name\"></obj>"_s},
        {u"var"_s, u"typescript"_s, u"<var></var>"_s},
        {u"total"_s, u"javascript"_s, std::nullopt},
        {u"  return i"_s, u"javascript"_s, u"<i></i>"_s},
        {u"div"_s, u"python"_s, std::nullopt},
        {u"ul>li"_s, u"css"_s, std::nullopt},
        {u"ul>li"_s, u"json"_s, std::nullopt},
        {u"ul>li"_s, u"plaintext"_s, std::nullopt},
        {u"div."_s, u"html"_s, std::nullopt},
        {u"!"_s, u"html"_s, EmmetTest::doctype().text},
        {u"$"_s, u"html"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        const std::optional<EmmetHit> hit = Emmet::hit(c.line, c.line.size(), c.language);
        // This has to be an ASSERT: once both sides agree, the dereference of c.expansion below is
        // valid whenever there is a hit.
        ASSERT_EQ(hit.has_value(), c.expansion.has_value())
            << c.line.toStdString() << " in " << c.language.toStdString();
        if (hit) {
            EXPECT_EQ(hit->result.text, *c.expansion) << c.line.toStdString();
            // The start and length must lead back exactly to the cursor, because the editor
            // replaces that span.
            EXPECT_EQ(hit->start + hit->abbreviation.size(), c.line.size());
        }
    }

    const std::optional<EmmetHit> hit = Emmet::hit(u"x ul>li rest", 7, u"html");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->abbreviation, u"ul>li"_s);
    EXPECT_EQ(hit->start, 2);
    EXPECT_EQ(hit->result.cursor, 13);
    EXPECT_TRUE(EmmetTest::looksLikeAbbreviation(u"span", u"javascript"));
    EXPECT_FALSE(EmmetTest::looksLikeAbbreviation(u"hello", u"javascript"));
}

} // namespace
} // namespace hv
