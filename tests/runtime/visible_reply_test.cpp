/*
 * Compares the incremental cleaning of a streamed reply with the cleaning of the whole text.
 * _feed() cuts each sample into pieces, and after each append it takes ChatSse::visible() of
 * everything received so far as the expected result. A second test walks one reply through its
 * reported changes by hand.
 */
#include "runtime/visible_reply.h"

#include "core/text.h"
#include "runtime/chat_sse.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// Many samples break a tag with an end token, leave one unfinished or vary its letter case, so
// later characters can change how earlier ones read. U+212A, the Kelvin sign, folds to "k" when
// case is ignored.
const QString _replies[] = {
    u"plain reply"_s,
    u"<think>plan</think>\n\nAnswer"_s,
    u"<THINK>a\nb</Think>  x <think>c</think>y"_s,
    u"<think>only thinking</think>"_s,
    u"Start <think>still thinking"_s,
    u"Done.<|im_end|>"_s,
    u"a<|eot_id|>b<eos>"_s,
    u"  x<EOS> "_s,
    u"1 < 2 and 3 <= 4, <div class=\"x\"><p>Привет</p></div>"_s,
    u"<li>a</li><<eos><b>x</b><th>y</th><Think>z</think><e>done<|im_end|></p><"_s,
    u"<p>a<t</p>b<|x|><e<eos>f<|eot_id|"_s,
    u"<<eos>think>shown"_s,
    u"<th<eos>ink>shown"_s,
    u"<think>a</th<eos>ink>hidden"_s,
    u"x</think>y<think>z</think>\u00a0\u2028 w<|im_end|><|im"_s,
    u"<think>a<|im_end|></think><eos>b<think"_s,
    u"<thin\u212a>hidden by the unclosed opening"_s,
    u"<thin\u212a>a KELVIN SIGN opens a block that closes</think>shown"_s,
};

// Feeds `raw` in pieces of `step` characters and checks every intermediate visible text against
// the whole-text cleaning.
void _feed(const QString &raw, qsizetype step)
{
    VisibleReply reply;
    QString last;
    for (qsizetype at = 0; at < raw.size(); at += step) {
        // The last piece may be shorter: 11 characters in steps of 5 arrive as 5, 5 and 1.
        const QStringView delta = QStringView(raw).sliced(at, std::min(step, raw.size() - at));
        const VisibleReply::Change change = reply.append(delta);
        const QString expected = ChatSse::visible(reply.raw());
        // A failed ASSERT leaves only this helper, so the test goes on with the next step or
        // sample.
        ASSERT_EQ(reply.visible(), expected) << raw.toStdString() << " after " << at + step;
        if (isBlank(expected)) {
            EXPECT_EQ(change, VisibleReply::Change::blank) << raw.toStdString();
        } else {
            // Here "grew" means that the visible text differs from the last non-blank one, even if
            // it became shorter.
            EXPECT_EQ(change == VisibleReply::Change::grew, expected != last)
                << raw.toStdString() << " after " << at + step;
            last = expected;
        }
    }
    EXPECT_EQ(reply.raw(), raw);
}

TEST(VisibleReply, showsWhatTheWholeTextCleaningShowsAfterEveryDelta)
{
    for (const QString &raw : _replies) {
        // Step 1000 exceeds the length of every sample, so that round delivers the whole reply in
        // one append.
        for (const qsizetype step : {1, 2, 3, 5, 1000}) {
            _feed(raw, step);
        }
    }
}

TEST(VisibleReply, reportsThinkingUntilSomethingVisibleArrives)
{
    VisibleReply reply;
    EXPECT_EQ(reply.append(u"  "_s), VisibleReply::Change::blank);
    EXPECT_EQ(reply.append(u"<think>hm"_s), VisibleReply::Change::blank);
    EXPECT_FALSE(reply.seen());
    EXPECT_EQ(reply.append(u"</think>\n"_s), VisibleReply::Change::blank);
    EXPECT_EQ(reply.append(u"Ок"_s), VisibleReply::Change::grew);
    EXPECT_TRUE(reply.seen());
    EXPECT_EQ(reply.visible(), u"  Ок"_s);
    // An end-of-turn token changes nothing the user sees.
    EXPECT_EQ(reply.append(u"<|im_end|>"_s), VisibleReply::Change::none);
    // A lone "<" is shown at first because it may be ordinary text. Once "eos>" completes the
    // token it disappears again, and this shrinking is also reported as grew.
    EXPECT_EQ(reply.append(u"<"_s), VisibleReply::Change::grew);
    EXPECT_EQ(reply.append(u"eos>"_s), VisibleReply::Change::grew);
    EXPECT_EQ(reply.visible(), u"  Ок"_s);
}

} // namespace
} // namespace hv
