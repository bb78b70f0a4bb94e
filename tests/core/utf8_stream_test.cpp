/*
 * Feeds byte pieces to a Utf8Stream and compares the joined text, so a character cut between two
 * pieces must come out whole. The stream carries unfinished bytes from one decode to the next, and
 * finish closes it.
 */
#include "core/utf8_stream.h"

#include "support/print_to.h"

#include <QList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TEST(Utf8Stream, decodesCharactersSplitBetweenPiecesWholeAndReplacesMalformedBytes)
{
    const struct
    {
        const char *what;
        QList<QByteArray> pieces;
        QString expected;
    } cases[] = {
        {"two-byte letter split", {"\xd0", "\xb0!"}, u"а!"_s},
        {"four-byte sign split three ways", {"x\xf0\x9f", "\x98", "\x80y"}, u"x\U0001F600y"_s},
        {"stray continuation byte", {"a\x80", "b"}, u"a\ufffdb"_s},
        {"lead byte followed by a plain one", {"\xe2", "a"}, u"\ufffda"_s},
        {"sequence cut off by the end, byte by byte", {"ok\xe2\x82"}, u"ok\ufffd\ufffd"_s},
        {"byte that leads nothing", {"\xff\xc0z"}, u"\ufffd\ufffdz"_s},
    };
    for (const auto &c : cases) {
        Utf8Stream stream;
        QString text;
        for (const QByteArray &piece : c.pieces) {
            text += stream.decode(piece);
        }
        // Without this call an open sequence would be lost: \xe2\x82 at the end gives two U+FFFD,
        // one for each byte.
        text += stream.finish();
        EXPECT_EQ(text, c.expected) << c.what;
    }
}

TEST(Utf8Stream, holdsBackOnlyTheUnfinishedSequence)
{
    // The letter я is d1 8f, so the first call returns just ab and the second completes the
    // letter.
    Utf8Stream stream;
    EXPECT_EQ(stream.decode("ab\xd1"), u"ab"_s);
    EXPECT_EQ(stream.decode("\x8f"), u"я"_s);
    EXPECT_EQ(stream.finish(), QString());
}

} // namespace
} // namespace hv
