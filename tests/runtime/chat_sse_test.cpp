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

// The scan reads the usual events straight from their bytes and declines the rest: whatever it
// takes, it reads as the JSON library's reader does, and readEvent agrees with the decoded line.
TEST(ChatSse, theScanReadsEveryEventItTakesAsTheJsonReaderDoes)
{
    const QByteArray deep = QByteArray(100, '[') + QByteArray(100, ']');
    const struct
    {
        QByteArray payload;
        bool scanned; // the scan takes it rather than declining
        std::optional<QString> delta;
        bool error;
    } cases[] = {
        // What llama.cpp's server and OpenAI-style servers send.
        {R"({"choices":[{"finish_reason":null,"index":0,"delta":{"content":"tok "}}],)"
         R"("created":1700000000,"id":"chatcmpl-ab","model":"m","system_fingerprint":"b1",)"
         R"("object":"chat.completion.chunk","timings":{"predicted_ms":12.5,"n":-3}})",
         true,
         u"tok "_s,
         false},
        {R"({"id":"x","choices":[{"index":0,"delta":{"role":"assistant","content":"Hi"},)"
         R"("logprobs":null,"finish_reason":null}],"usage":{"a":[1,[2,{"b":true}]],"c":false}})",
         true,
         u"Hi"_s,
         false},
        {u"{\"choices\":[{\"delta\":{\"content\":\"Привет, мир\"}}]}"_s.toUtf8(),
         true,
         u"Привет, мир"_s,
         false},
        {R"({"choices":[{"delta":{"content":"a\"b\\c\/d\n\t\b\f\r\u00e9\u0416\ud83d\ude00"}}]})",
         true,
         u"a\"b\\c/d\n\t\b\f\r\u00e9\u0416\U0001F600"_s,
         false},
        {R"({"choices":[{"delta":{"content":"nul\u0000end"}}]})", true, u"nul\0end"_s, false},
        {"  {\r\n \"choices\" : [ { \"delta\" : { \"content\" : \"x\" } } ] }\t",
         true,
         u"x"_s,
         false},
        {R"({"choices":[{"message":{"content":"whole"}}]})", true, u"whole"_s, false},
        {R"({"choices":[{"text":"legacy","delta":{"content":""}}]})", true, u"legacy"_s, false},
        {R"({"choices":[{"delta":{"content":null}}]})", true, std::nullopt, false},
        {R"({"choices":[{"delta":{}}]})", true, std::nullopt, false},
        {R"({"choices":[{"delta":"x"}]})", true, std::nullopt, false},
        {R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})", true, u"a"_s, false},
        {R"({"choices":[{"delta":{"content":"a","content":"b"}}]})", true, u"b"_s, false},
        // The last value counts even when it is a container, as in the parsed tree.
        {R"({"choices":[{"delta":{"content":"a","content":[1]}}]})", true, std::nullopt, false},
        {R"({"choices":[{"text":"t","text":{}}]})", true, std::nullopt, false},
        {R"({"choices":[{"delta":{"content":"x"}}],"choices":null})", true, std::nullopt, false},
        {R"({"choices":[{"delta":{"content":"x"}}],"error":null})", true, u"x"_s, false},
        {R"({"error":{"message":"out of memory"}})", true, std::nullopt, true},
        {R"({"error":["x"],"choices":[{"delta":{"content":"x"}}]})", true, u"x"_s, true},
        {R"({"x":{"error":1},"n":[-0.5,0,10,true,false,null]})", true, std::nullopt, false},
        {R"([{"choices":[{"delta":{"content":"x"}}]}])", true, std::nullopt, false},
        // Declined: the JSON library's reader decides.
        {R"({"choices":[{"delta":{"content":"x"}}],"t":1e5})", false, u"x"_s, false},
        {R"({"n":123456789012345678901234567890,"choices":[{"delta":{"content":"x"}}]})",
         false,
         u"x"_s,
         false},
        {R"({"choices":[{"d\u0065lta":{"content":"x"}}]})", false, u"x"_s, false},
        {"{\"choices\":[{\"delta\":{\"content\":\"x\"}}],\"d\":" + deep + "}", false, u"x"_s, false},
        {"\xef\xbb\xbf{\"choices\":[{\"delta\":{\"content\":\"x\"}}]}", false, u"x"_s, false},
        // Malformed UTF-8 reads as U+FFFD, as the decoded line gave it.
        {"{\"choices\":[{\"delta\":{\"content\":\"a\xff"
         "b\"}}]}",
         false,
         u"a\uFFFDb"_s,
         false},
        {"{\"choices\":[{\"delta\":{\"content\":\"\xc0\xaf\"}}]}",
         false,
         QString::fromUtf8("\xc0\xaf"),
         false},
        {"{\"choices\":[{\"delta\":{\"content\":\"\xed\xa0\x80!\"}}]}",
         false,
         QString::fromUtf8("\xed\xa0\x80!"),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.payload.toStdString());
        const std::optional<ChatSse::Event> full = ChatSse::parseEvent(
            QString::fromUtf8(c.payload).toUtf8());
        const std::optional<ChatSse::Event> scanned = ChatSse::scanEvent(c.payload);
        const std::optional<ChatSse::Event> read = ChatSse::readEvent(c.payload);
        ASSERT_TRUE(full.has_value());
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(scanned.has_value(), c.scanned);
        EXPECT_EQ(full->delta, c.delta);
        EXPECT_EQ(full->error, c.error);
        EXPECT_EQ(read->delta, c.delta);
        EXPECT_EQ(read->error, c.error);
        if (scanned) {
            EXPECT_EQ(scanned->delta, c.delta);
            EXPECT_EQ(scanned->error, c.error);
        }
    }
    // What is no JSON is declined by the scan and read as nothing.
    const QByteArray broken[] = {
        R"({"choices":)",
        R"({"choices":[]} x)",
        R"({"a":01})",
        R"({"a":1.})",
        R"({"a":-})",
        R"({"a":"\ud800"})",
        R"({"a":"\udc00"})",
        R"({"a":"\x"})",
        "{\"a\":\"tab\there\"}",
        R"({"a":tru})",
        R"({'a':1})",
        R"({"a":1,})",
        "",
    };
    for (const QByteArray &payload : broken) {
        SCOPED_TRACE(payload.toStdString());
        EXPECT_EQ(ChatSse::scanEvent(payload), std::nullopt);
        EXPECT_EQ(ChatSse::readEvent(payload), std::nullopt);
    }
}

// A data line's payload on its bytes is the decoded line's payload, or the line is left to the
// decoded reading where a character beyond ASCII touches the payload's ends.
TEST(ChatSse, aPlainPayloadIsTheDecodedLinesPayload)
{
    const struct
    {
        QByteArray line;
        std::optional<QByteArray> plain;
    } cases[] = {
        {R"(data: {"a":1})", R"({"a":1})"},
        {" \tdata:{\"a\":1}  \r", R"({"a":1})"},
        {"data:", ""},
        {"data:   ", ""},
        {"data: [DONE]", "[DONE]"},
        {"data: \xc2\xa0{\"a\":1}", std::nullopt},     // a no-break space, trimmed when decoded
        {"data: {\"a\":1}\xe2\x80\xa8", std::nullopt}, // a line separator
        {"data: \xef\xbb\xbf{\"a\":1}", std::nullopt}, // a byte order mark
        {"data: \"\xd0\x96\"", "\"\xd0\x96\""},        // letters inside are no concern
        {"\xef\xbb\xbf"
         "data: x",
         std::nullopt},
        {"event: message", std::nullopt},
        {": keepalive src/a.cpp", std::nullopt},
        {"dat: x", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const std::optional<QByteArrayView> plain = ChatSse::plainPayload(c.line);
        ASSERT_EQ(plain.has_value(), c.plain.has_value());
        if (plain) {
            EXPECT_EQ(plain->toByteArray(), *c.plain);
            EXPECT_EQ(ChatSse::payload(QString::fromUtf8(c.line)), QString::fromUtf8(*plain));
        }
    }
    EXPECT_TRUE(ChatSse::isAsciiBlank(" \t\r"));
    EXPECT_TRUE(ChatSse::isAsciiBlank(""));
    EXPECT_FALSE(ChatSse::isAsciiBlank(" x"));
    EXPECT_FALSE(ChatSse::isAsciiBlank("\xc2\xa0"));
}

// Lines as bytes are the decoded lines, wherever the reads cut the stream, also inside a
// character and between the halves of a CR LF.
TEST(ChatEventStream, linesAsBytesMatchTheDecodedLinesWhereverTheReadsCut)
{
    const QByteArray body
        = u"data: Привет\r\n\r\ndata: x\rdata: \U0001F600y\n: keepalive a\r\n"_s.toUtf8()
          + "bad \xe0\n" + "tail";
    ChatEventStream whole;
    QStringList expected = whole.feed(body);
    expected.append(whole.finish());
    for (qsizetype cut = 0; cut <= body.size(); ++cut) {
        SCOPED_TRACE(cut);
        ChatEventStream stream;
        QStringList lines;
        const auto collect = [&lines](QByteArrayView line) {
            lines.append(QString::fromUtf8(line));
            return true;
        };
        stream.feedLines(body.first(cut), collect);
        stream.feedLines(body.sliced(cut), collect);
        lines.append(stream.finish());
        EXPECT_EQ(lines, expected);
    }
    // A handler that says stop gets no further line of those bytes.
    ChatEventStream stream;
    QStringList seen;
    stream.feedLines("a\nb\nc\n", [&seen](QByteArrayView line) {
        seen.append(QString::fromUtf8(line));
        return line != "b";
    });
    EXPECT_EQ(seen, (QStringList{u"a"_s, u"b"_s}));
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
