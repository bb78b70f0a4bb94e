/*
 * Checks the text that a run's transcript builds up, from begin through append to one of the
 * closing calls. One table test compares the whole text for each way a run can end. The other
 * pushes the text past its upper size and watches what is cut from the front. Each begin starts a
 * fresh text, so a transcript object can serve several runs in turn.
 */
#include "agent/run_transcript.h"

#include "support/print_to.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TEST(RunTranscript, startsWithTheCommandLineAndEndsWithOneClosingLine)
{
    const struct
    {
        const char *what;
        void (*close)(RunTranscript &);
        // The whole text is compared, so a doubled or lost line break fails too. The appended
        // piece "out" has no line break of its own, and the expected text shows one put before the
        // closing line.
        QString expected;
    } cases[] = {
        {"exit 0", [](RunTranscript &t) { t.finish(0); }, u"$ make\nout\n— готово\n"_s},
        {"exit 2", [](RunTranscript &t) { t.finish(2); }, u"$ make\nout\n— код 2\n"_s},
        {"stopped", [](RunTranscript &t) { t.stopped(); }, u"$ make\nout\n— остановлено\n"_s},
        {"stopped, two processes live on",
         [](RunTranscript &t) {
             t.stopped();
             t.survived({4242, 4343});
         },
         u"$ make\nout\n— остановлено\n— не остановились процессы 4242, 4343: они ещё работают\n"_s},
        {"stopped, nothing lives on",
         [](RunTranscript &t) {
             t.stopped();
             // An empty list must add no line at all, not a line with nothing after the word for
             // processes.
             t.survived({});
         },
         u"$ make\nout\n— остановлено\n"_s},
        {"failed",
         [](RunTranscript &t) { t.fail(u"Не удалось"_s); },
         u"$ make\nout\nНе удалось\n"_s},
    };
    for (const auto &c : cases) {
        RunTranscript transcript;
        transcript.begin(u"make"_s);
        // The result tells whether the text changed, and an empty piece changes nothing.
        EXPECT_FALSE(transcript.append(QString()));
        EXPECT_TRUE(transcript.append(u"out"_s));
        c.close(transcript);
        EXPECT_EQ(transcript.text(), c.expected) << c.what;
    }
}

TEST(RunTranscript, keepsTheLastHundredThousandOnceItPassesHundredAndTwenty)
{
    RunTranscript transcript;
    transcript.begin(u"python3 -u big.py"_s);
    const QString line = QString(99, u'x') + u'\n';
    // Exactly at the limit nothing is cut.
    const qsizetype head = transcript.text().size();
    // The command line already takes up head characters, so limit - head more reach the limit
    // exactly.
    transcript.append(QString(RunTranscript::limit - head, u'a'));
    EXPECT_EQ(transcript.text().size(), RunTranscript::limit);
    EXPECT_TRUE(transcript.text().startsWith(u"$ python3"_s));

    transcript.append(line);
    // These 100 characters take the text over the limit, and it drops to kept, not back to the
    // limit. That leaves room for further pieces before the next cut.
    EXPECT_EQ(transcript.text().size(), RunTranscript::kept);
    EXPECT_FALSE(transcript.text().contains(u'$'));
    EXPECT_TRUE(transcript.text().endsWith(line));

    // One huge piece is cut at once, never leaving half a surrogate pair at the start.
    transcript.append(QString(u"\U0001F600"_s + QString(RunTranscript::kept - 1, u'b')));
    // The emoji takes two UTF-16 units, so the piece has kept + 1. Its last kept units would start
    // with the emoji's second half, which is dropped as well, leaving kept - 1.
    EXPECT_EQ(transcript.text().size(), RunTranscript::kept - 1);
    EXPECT_FALSE(transcript.text().front().isLowSurrogate());

    // A stop's closing line is added without a cut; the next run starts over.
    transcript.append(QString(RunTranscript::limit - transcript.text().size(), u'c'));
    transcript.stopped();
    EXPECT_GT(transcript.text().size(), RunTranscript::limit);
    EXPECT_TRUE(transcript.text().endsWith(u"\n— остановлено\n"_s));
    transcript.begin(u"make"_s);
    // Equality with the bare command line shows that nothing of the overlong text survives begin.
    EXPECT_EQ(transcript.text(), u"$ make\n"_s);
    transcript.clear();
    EXPECT_TRUE(transcript.text().isEmpty());
}

} // namespace
} // namespace hv
