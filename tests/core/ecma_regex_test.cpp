#include "core/ecma_regex.h"

#include "support/print_to.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// Each row is a place where PCRE's defaults and ECMAScript disagree.
TEST(EcmaRegex, matchesAsEcmaScriptWhereThePcreDefaultsDiffer)
{
    const struct
    {
        QString pattern;
        EcmaFlag flags;
        QString subject;
        bool matches;
    } cases[] = {
        {u"abc$"_s, EcmaFlag::none, u"abc\n"_s, false}, // PCRE matches before a final \n
        {u"abc$"_s, EcmaFlag::none, u"abc"_s, true},
        {u"^b$"_s, EcmaFlag::multiLine, u"a\nb\nc"_s, true},
        {u"^b$"_s, EcmaFlag::multiLine, u"a\rb\u2028c"_s, true}, // CR and LS end lines too
        {u"a\\sb"_s, EcmaFlag::none, u"a\u00a0b"_s, true},       // no-break space is \s
        {u"a\\sb"_s, EcmaFlag::none, u"a\ufeffb"_s, true},
        {u"a[\\s,]b"_s, EcmaFlag::none, u"a\u2028b"_s, true},
        {u"a\\Sb"_s, EcmaFlag::none, u"a\u00a0b"_s, false},
        {u"a.b"_s, EcmaFlag::none, u"a\rb"_s, false}, // . excludes CR
        {u"a.b"_s, EcmaFlag::dotAll, u"a\nb"_s, true},
        {u"\\bphyton\\b"_s, EcmaFlag::none, u"наphyton"_s, true}, // Cyrillic is not a word char
        {u"\\w+"_s, EcmaFlag::none, u"слово"_s, false},
        {u"\\d"_s, EcmaFlag::none, u"\u0663"_s, false}, // Arabic-Indic digit
        {u"\\u0444"_s, EcmaFlag::none, u"ф"_s, true},
        {u"СТРАНИЦ"_s, EcmaFlag::ignoreCase, u"5 страниц"_s, true},
    };
    for (const auto &c : cases) {
        const QRegularExpression re = ecmaRegex(c.pattern, c.flags);
        ASSERT_TRUE(re.isValid()) << c.pattern.toStdString();
        EXPECT_EQ(re.match(c.subject).hasMatch(), c.matches)
            << c.pattern.toStdString() << " on " << c.subject.toStdString();
    }
}

TEST(EcmaRegex, replacementTemplatesFollowEcmaScript)
{
    const struct
    {
        QString pattern;
        QString subject;
        QString replacement;
        bool all;
        QString expected;
    } cases[] = {
        {u"(\\w+)-(\\w+)"_s, u"a-b c-d"_s, u"$2-$1"_s, true, u"b-a d-c"_s},
        {u"(\\w+)-(\\w+)"_s, u"a-b c-d"_s, u"$2-$1"_s, false, u"b-a c-d"_s},
        {u"b"_s, u"abc"_s, u"[$&|$`|$']"_s, true, u"a[b|a|c]c"_s},
        {u"b"_s, u"abc"_s, u"$$1"_s, true, u"a$1c"_s},
        {u"(b)"_s, u"abc"_s, u"$2"_s, true, u"a$2c"_s}, // no such group stays literal
        {u"(?<x>b)"_s, u"abc"_s, u"<$<x>>"_s, true, u"a<b>c"_s},
        {u"x*"_s, u"ab"_s, u"-"_s, true, u"-a-b-"_s}, // empty matches advance
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ecmaReplace(c.subject, ecmaRegex(c.pattern), c.replacement, c.all), c.expected)
            << c.pattern.toStdString();
    }
}

} // namespace
} // namespace hv
