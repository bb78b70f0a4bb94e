#include "core/text.h"

#include "support/print_to.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TEST(Text, trimStripsUnicodeSpaceAndByteOrderMarkButKeepsZeroWidthSpace)
{
    const struct
    {
        QString input;
        QString expected;
    } cases[] = {
        {u"  a b  "_s, u"a b"_s},
        {u"\u00a0\ufeffслово\u3000\n"_s, u"слово"_s},
        {u"\u200bx\u200b"_s, u"\u200bx\u200b"_s},
        {u"\u2028\t\r"_s, u""_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(trimmed(c.input), c.expected) << c.input.toStdString();
    }
    EXPECT_TRUE(isBlank(u" \ufeff\u00a0"_s));
    EXPECT_FALSE(isBlank(u"\u200b"_s));
    EXPECT_EQ(trimmedStart(u" a "_s), u"a "_s);
    EXPECT_EQ(trimmedEnd(u" a "_s), u" a"_s);
}

TEST(Text, cutNeverSplitsASurrogatePair)
{
    const QString text = u"ab\U0001F600c"_s; // a, b, two units, c
    EXPECT_EQ(cutUtf16(text, 3), u"ab"_s);
    EXPECT_EQ(cutUtf16(text, 4), u"ab\U0001F600"_s);
    EXPECT_EQ(cutUtf16(text, 10), text);
    EXPECT_EQ(cutUtf16(text, 0), QString());
}

TEST(Text, tailNeverStartsInsideASurrogatePair)
{
    const QString text = u"a\U0001F600bc"_s; // a, two units, b, c
    EXPECT_EQ(tailUtf16(text, 3), u"bc"_s);
    EXPECT_EQ(tailUtf16(text, 4), u"\U0001F600bc"_s);
    EXPECT_EQ(tailUtf16(text, 10), text);
    EXPECT_EQ(tailUtf16(text, 0), QString());
}

// The search by the first character finds what the search for the whole string finds, also
// where the marker's first character comes often or the marker runs into itself.
TEST(Text, findLiteralFindsWhatIndexOfFinds)
{
    const struct
    {
        QString text;
        QString literal;
        qsizetype from;
    } cases[] = {
        {u"text ```js\nx\n``` end"_s, u"```"_s, 0},
        {u"text ```js\nx\n``` end"_s, u"```"_s, 6},
        {u"````"_s, u"```"_s, 1},
        {u"````"_s, u"```"_s, 2},
        {u"`a``b```"_s, u"```"_s, 0},
        {u"%%%%HALVETOR"_s, u"%%%"_s, 0},
        {u"%%"_s, u"%%%"_s, 0},
        {u"без маркера"_s, u"%%%"_s, 0},
        {u"abc"_s, u"c"_s, 3},
        {u"abc"_s, u"c"_s, 9},
        {u"Привет, <<<< мир"_s, u"<<<<"_s, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(findLiteral(c.text, c.literal, c.from),
                  QStringView(c.text).indexOf(c.literal, c.from))
            << c.text.toStdString() << " from " << c.from;
    }
}

// Both directions, letter case ignored, agree with Qt's own case-insensitive search, also for a
// tag in capitals, a tag cut off at the text's end, a text shorter than the tag and Cyrillic text.
TEST(Text, literalSearchesIgnoringCaseFindWhatIndexOfFinds)
{
    const struct
    {
        QString text;
        QString literal;
        qsizetype from;
    } cases[] = {
        {u"<p>a</p></HTML>\n</html>css"_s, u"</html>"_s, 0},
        {u"<p>a</p></HTML>\n</html>css"_s, u"</html>"_s, 9},
        {u"<THINK>мысль</Think>ответ"_s, u"<think>"_s, 0},
        {u"<THINK>мысль</Think>ответ"_s, u"</think>"_s, 7},
        {u"текст </htm"_s, u"</html>"_s, 0},
        {u"</"_s, u"</html>"_s, 0},
        {u"<<</html"_s, u"</html>"_s, 0},
        {u""_s, u"</html>"_s, 0},
        {u"Body and BODY"_s, u"body"_s, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(findLiteralIgnoringCase(c.text, c.literal, c.from),
                  QStringView(c.text).indexOf(c.literal, c.from, Qt::CaseInsensitive))
            << c.text.toStdString() << " from " << c.from;
        EXPECT_EQ(lastLiteralIgnoringCase(c.text, c.literal),
                  QStringView(c.text).lastIndexOf(c.literal, -1, Qt::CaseInsensitive))
            << c.text.toStdString();
    }
}

} // namespace
} // namespace hv
