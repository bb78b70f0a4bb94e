/*
 * Checks how the user's browser engine switches are combined with the application's own. One
 * function splits a text into switches, one joins a list back into text, one merges the user's
 * text with a list of ours, and one supplies that list for software or accelerated drawing. The
 * tests pin the exact merged text, the reading of quotes and the contents of the supplied list.
 * They share no state and can run in any order.
 */
#include "webview/web_engine_flags.h"

#include <gtest/gtest.h>

namespace hv::test {
namespace {

using namespace Qt::StringLiterals;

// The rule behind the cases: what the user gave keeps its order and its values, and ours are
// appended only where no switch of that name is present. The script engine's switches are the
// exception, since they are merged one by one inside a single value.
TEST(WebEngineFlags, addsOursAndKeepsEverySwitchTheUserSet)
{
    struct Case
    {
        const char *what;
        QString given;
        QString expected;
    };
    // A fixed list rather than the one the application supplies, so that changing the real
    // switches does not alter these cases. Each entry is one whole switch, so the last holds a
    // space without needing quotes.
    const QStringList ours{u"--renderer-process-limit=1"_s,
                           u"--single-process"_s,
                           u"--js-flags=--max-semi-space-size=1 --max-lazy"_s};
    // The same switch as it must look in the text: the quotes enclose only the value, after the
    // equals sign.
    const QString ourScript = uR"(--js-flags="--max-semi-space-size=1 --max-lazy")"_s;
    // Our script switches come last if the user gave none, but otherwise join the user's own,
    // ahead of our other switches. Names are compared without a leading no and with underscores
    // read as dashes: given --nomax-lazy, only --max-semi-space-size=1 is added, and given
    // --max_semi_space_size=8, the user's 8 stays. With two script switches, --a in the first is
    // left alone and --b in the second gains ours.
    const QList<Case> cases{
        {"nothing given", QString(), u"--renderer-process-limit=1 --single-process "_s + ourScript},
        {"the user's plain switches stay first",
         u"--disable-gpu --no-sandbox"_s,
         u"--disable-gpu --no-sandbox --renderer-process-limit=1 --single-process "_s + ourScript},
        {"the user's own value of one of ours wins",
         u"--renderer-process-limit=4"_s,
         u"--renderer-process-limit=4 --single-process "_s + ourScript},
        {"a switch is one whatever its dashes",
         u"-renderer-process-limit=4 -single-process"_s,
         u"-renderer-process-limit=4 -single-process "_s + ourScript},
        {"spaces apart and around are nothing",
         u"  --single-process   --x=a  "_s,
         u"--single-process --x=a --renderer-process-limit=1 "_s + ourScript},
        {"a quoted value keeps its spaces and its quotes come back",
         uR"(--user-agent="A B" --x)"_s,
         uR"(--user-agent="A B" --x --renderer-process-limit=1 --single-process )"_s + ourScript},
        {"a quoted name in a quoted value is not a switch of its own",
         uR"(--user-agent="x --renderer-process-limit=9")"_s,
         uR"(--user-agent="x --renderer-process-limit=9" --renderer-process-limit=1 )"_s
         u"--single-process "_s
             + ourScript},
        {"a whole word in quotes",
         uR"("--x=a b" --y)"_s,
         uR"(--x="a b" --y --renderer-process-limit=1 --single-process )"_s + ourScript},
        {"the user's duplicates stay as given",
         u"--single-process --single-process --renderer-process-limit=2 "
         u"--renderer-process-limit=3"_s,
         u"--single-process --single-process --renderer-process-limit=2 "
         u"--renderer-process-limit=3 "_s
             + ourScript},
        {"the script engine's switches of both join in the user's",
         u"--js-flags=--expose-gc"_s,
         uR"(--js-flags="--expose-gc --max-semi-space-size=1 --max-lazy" )"_s
         u"--renderer-process-limit=1 --single-process"_s},
        {"quoted script switches of the user",
         uR"(--js-flags="--expose-gc --stack-size=900" --x)"_s,
         uR"(--js-flags="--expose-gc --stack-size=900 --max-semi-space-size=1 --max-lazy" --x )"_s
         u"--renderer-process-limit=1 --single-process"_s},
        {"the user's script switch wins by its name in either sense and spelling",
         uR"(--js-flags="--no-max-lazy --max_semi_space_size=8")"_s,
         uR"(--js-flags="--no-max-lazy --max_semi_space_size=8" )"_s
         u"--renderer-process-limit=1 --single-process"_s},
        {"negation written without its dash",
         u"--js-flags=--nomax-lazy"_s,
         uR"(--js-flags="--nomax-lazy --max-semi-space-size=1" )"_s
         u"--renderer-process-limit=1 --single-process"_s},
        {"ours go into the last script switch, the one the engine reads",
         u"--js-flags=--a --x --js-flags=--b"_s,
         uR"(--js-flags=--a --x --js-flags="--b --max-semi-space-size=1 --max-lazy" )"_s
         u"--renderer-process-limit=1 --single-process"_s},
        {"an empty script switch of the user",
         u"--js-flags"_s,
         uR"(--js-flags="--max-semi-space-size=1 --max-lazy" --renderer-process-limit=1 )"_s
         u"--single-process"_s},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        const QString merged = WebEngineFlags::merged(test.given, ours);
        // Compares the text itself, so order, spacing and the place of the quotes all count.
        EXPECT_EQ(merged, test.expected);
        // What we write, the engine reads back as the same switches.
        EXPECT_EQ(WebEngineFlags::split(WebEngineFlags::joined(WebEngineFlags::split(merged))),
                  WebEngineFlags::split(merged));
    }
}

// Quotes only switch the meaning of spaces on and off; they are dropped from the result and do not
// end a word.
TEST(WebEngineFlags, readsTheVariableAsTheEngineDoes)
{
    struct Case
    {
        QString given;
        QStringList expected;
    };
    // In the fifth case the closing quote is followed directly by c, which therefore joins the
    // same word, giving --a bc, and only the next space starts d. Empty or blank text gives an
    // empty list, not a list with an empty entry, while an empty quoted value keeps its switch as
    // --a= with nothing after it.
    const QList<Case> cases{
        {QString(), {}},
        {u"   "_s, {}},
        {u"--a --b=c"_s, {u"--a"_s, u"--b=c"_s}},
        {uR"(--js-flags="--x --y" --z)"_s, {u"--js-flags=--x --y"_s, u"--z"_s}},
        {uR"("--a b"c d)"_s, {u"--a bc"_s, u"d"_s}},
        {uR"(--a="")"_s, {u"--a="_s}},
        // An open quote runs to the end.
        {uR"(--a="b c)"_s, {u"--a=b c"_s}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.given.toStdString());
        EXPECT_EQ(WebEngineFlags::split(test.given), test.expected);
    }
}

TEST(WebEngineFlags, theEngineDrawsWithoutTheGpuOnlyUnderASoftwareSceneGraph)
{
    // The argument says whether the scene graph is drawn in software. Only the GPU switch is
    // compared between the two lists; the loop below asks for the same two switches in both.
    const QStringList software = WebEngineFlags::ours(true);
    const QStringList accelerated = WebEngineFlags::ours(false);
    EXPECT_TRUE(software.contains(u"--disable-gpu"_s));
    EXPECT_FALSE(accelerated.contains(u"--disable-gpu"_s));
    for (const QStringList &flags : {software, accelerated}) {
        EXPECT_TRUE(flags.contains(u"--renderer-process-limit=1"_s));
        EXPECT_TRUE(flags.contains(u"--no-unsandboxed-zygote"_s));
    }
    // The script engine's switches reach the engine as one switch.
    const QStringList script = WebEngineFlags::split(WebEngineFlags::merged(QString(), software))
                                   .filter(u"--js-flags="_s);
    // Comparing with a list of one entry proves two things: there is a single script switch, and
    // its value survived the trip through text. Had the quotes been lost, --max-lazy would have
    // split off as a switch of its own and the entry would be shorter.
    EXPECT_EQ(script, QStringList{u"--js-flags=--max-semi-space-size=1 --max-lazy"_s});
}

} // namespace
} // namespace hv::test
