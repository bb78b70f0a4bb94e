#include "runtime/chat_sse.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TEST(ChatSse, visibleDropsThinkingAndEndOfTurnTokens)
{
    const struct
    {
        QString raw;
        QString shown;
    } cases[] = {
        {u"plain reply"_s, u"plain reply"_s},
        {u"<think>plan</think>\n\nAnswer"_s, u"Answer"_s},
        {u"<THINK>a\nb</Think>  x <think>c</think>y"_s, u"x y"_s},
        {u"<think>only thinking</think>"_s, QString()},
        // An unclosed block hides everything after its opening.
        {u"Start <think>still thinking"_s, u"Start "_s},
        {u"Done.<|im_end|>"_s, u"Done."_s},
        {u"a<|eot_id|>b<eos>"_s, u"ab"_s},
        // End-of-turn tokens are case-sensitive; the text is not trimmed.
        {u"  x<EOS> "_s, u"  x<EOS> "_s},
        {u"1 < 2"_s, u"1 < 2"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ChatSse::visible(c.raw), c.shown) << c.raw.toStdString();
    }
}

TEST(ChatSse, readsDataKeepaliveAndDoneLines)
{
    EXPECT_EQ(ChatSse::payload(u"  data: {\"a\":1}  "_s), u"{\"a\":1}"_s);
    EXPECT_EQ(ChatSse::payload(u"data:"_s), QString());
    EXPECT_EQ(ChatSse::payload(u"event: message"_s), std::nullopt);
    EXPECT_EQ(ChatSse::payload(u": comment"_s), std::nullopt);
    EXPECT_TRUE(ChatSse::isDone(u"[DONE]"_s));
    EXPECT_FALSE(ChatSse::isDone(u"[done]"_s));

    EXPECT_EQ(ChatSse::keepalive(u": keepalive src/main.cpp "_s), u"src/main.cpp"_s);
    EXPECT_EQ(ChatSse::keepalive(u": keepalive"_s), std::nullopt);
    EXPECT_EQ(ChatSse::keepalive(u": keepalive   "_s), std::nullopt);
    EXPECT_EQ(ChatSse::keepalive(u"data: keepalive x"_s), std::nullopt);
}

TEST(ChatSse, deltaTextTakesTheFirstChoice)
{
    const struct
    {
        const char *event;
        std::optional<QString> text;
    } cases[] = {
        {R"({"choices":[{"delta":{"content":"Hi"}}]})", u"Hi"_s},
        {R"({"choices":[{"message":{"content":"Whole"}}]})", u"Whole"_s},
        {R"({"choices":[{"text":"legacy"}]})", u"legacy"_s},
        // An empty delta falls through to text; a present delta hides message.
        {R"({"choices":[{"delta":{"content":""},"text":"t"}]})", u"t"_s},
        {R"({"choices":[{"delta":{},"message":{"content":"m"}}]})", std::nullopt},
        {R"({"choices":[{"delta":{"content":""}}]})", std::nullopt},
        {R"({"choices":[{"delta":{"content":5}}]})", std::nullopt},
        {R"({"choices":[]})", std::nullopt},
        {R"({"choices":["x"]})", std::nullopt},
        {R"({"choices":{"delta":{"content":"x"}}})", std::nullopt},
        {R"([1,2])", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ChatSse::deltaText(*json::parse(c.event)), c.text) << c.event;
    }
}

TEST(ChatSse, readsAnErrorEventAndItsText)
{
    const struct
    {
        const char *payload;
        bool error;
        QString text;
    } cases[] = {
        {R"({"error":{"message":"out of memory","code":500}})", true, u"out of memory"_s},
        {R"({"error":"busy"})", true, u"busy"_s},
        {R"({"error":{"code":7}})", true, uR"({"code":7})"_s},
        {R"({"error":{"message":" "}})", true, u"Сервер модели прервал ответ."_s},
        {R"({"error":null,"choices":[{"delta":{"content":"x"}}]})", false, {}},
        {R"({"choices":[{"delta":{"content":"x"}}],"x":{"error":1}})", false, {}},
    };
    for (const auto &c : cases) {
        const auto event = ChatSse::readEvent(c.payload);
        ASSERT_TRUE(event.has_value()) << c.payload;
        EXPECT_EQ(event->error, c.error) << c.payload;
        if (c.error) {
            EXPECT_EQ(ChatSse::errorText(c.payload), c.text) << c.payload;
        }
    }
    const QByteArray longer = R"({"error":{"message":")" + QByteArray(1000, 'e') + R"("}})";
    EXPECT_EQ(ChatSse::errorText(longer), QString(400, u'e') + u"…");
    EXPECT_EQ(ChatSse::readEvent("{\"choices\":"), std::nullopt);
    // A key that repeats counts with its last value, as in the parsed tree.
    EXPECT_EQ(ChatSse::readEvent(R"({"choices":[{"delta":{"content":"a","content":"b"}}]})")->delta,
              u"b"_s);
}

TEST(ChatEventStream, decodesCharactersSplitAcrossReads)
{
    ChatEventStream stream;
    const QByteArray line = u"data: Привет\n"_s.toUtf8();
    const qsizetype cut = line.indexOf("\xd0\x9f") + 1; // inside "П"
    EXPECT_TRUE(stream.feed(line.first(cut)).isEmpty());
    EXPECT_EQ(stream.feed(line.sliced(cut)), QStringList{u"data: Привет"_s});

    // Malformed bytes become the replacement character.
    EXPECT_EQ(stream.feed("a\xff\x62\r\nc\n\nd"), (QStringList{u"a\uFFFDb"_s, u"c"_s, QString()}));
    EXPECT_EQ(stream.finish(), u"d"_s);
}

TEST(ChatEventStream, splitsLinesOnBytesBeforeDecodingThem)
{
    ChatEventStream stream;
    // A malformed lead byte at the end of one read must not swallow the break in the next.
    EXPECT_TRUE(stream.feed("data: x\xe0").isEmpty());
    EXPECT_EQ(stream.feed("\ndata: y\n"), (QStringList{u"data: x\uFFFD"_s, u"data: y"_s}));
    // A bare CR ends a line; a CR LF split between two reads is one break.
    EXPECT_EQ(stream.feed("a\rb\r"), (QStringList{u"a"_s, u"b"_s}));
    EXPECT_EQ(stream.feed("\nc\r\n\r"), (QStringList{u"c"_s, QString()}));
    EXPECT_EQ(stream.feed("\r\n"), QStringList{QString()});
    EXPECT_EQ(stream.finish(), QString());
}

TEST(ChatEventStream, dropsALineLongerThanTheCap)
{
    ChatEventStream stream;
    const QByteArray huge(ChatEventStream::maxLineLength / 2 + 1, 'x');
    EXPECT_TRUE(stream.feed(QByteArray(QByteArray("data: ") + huge)).isEmpty());
    EXPECT_TRUE(stream.feed(huge).isEmpty());
    // The rest of the oversized line is skipped; the next line is read normally.
    EXPECT_EQ(stream.feed("tail\ndata: ok\n"), QStringList{u"data: ok"_s});
}

} // namespace
} // namespace hv
