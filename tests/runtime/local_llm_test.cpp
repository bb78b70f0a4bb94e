/*
 * Runs LocalLlm completions against a scripted engine host and checks the reply, the text of each
 * failure and the traffic behind them. A test builds a Json script, hands it to a
 * ScriptedEngineHost, installs that host with use() and then calls outcome(), which turns success
 * and failure alike into one comparable string. The host records requests, ensured models, starts,
 * shutdowns and aborts, so the tests also pin what must not happen, such as a repeated request.
 * LocalLlm keeps its host, time limits and stop flag in global state, so the fixture resets it
 * around each test.
 */
#include "runtime/local_llm.h"

#include "runtime/scripted_engine_host.h"
#include "support/test_support.h"
#include "support/transfer_peers.h"

#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

// One server script: the replies it gives to chat requests. Passing a list of these to the host
// lets a restarted server behave differently from the first one.
Json _chat(Json replies)
{
    return Json{{"chat", std::move(replies)}};
}

// One streamed reply. Its entries are played in order and mix text with stream control, such as a
// delay, a hang or a closed connection.
Json _eventStream(Json events)
{
    return Json{{"events", std::move(events)}};
}

class LocalLlmRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The reset comes before the limits are set, because it would otherwise discard them. Five
        // seconds bounds a test whose stream stalls by mistake; tests about the limits set shorter
        // ones themselves.
        LocalLlm::reset();
        LocalLlm::timings().firstTokenLocal = 5s;
        LocalLlm::timings().betweenTokens = 5s;
    }
    // Hosts are locals of the test body and are gone by now, so the pointer kept by LocalLlm has
    // to be dropped before another test runs.
    void TearDown() override { LocalLlm::reset(); }

    // Stores only the host's address: the host must outlive each completion started through it. A
    // later call replaces the earlier host, which lets a loop use a fresh one for each case.
    void use(test::ScriptedEngineHost &host) { LocalLlm::setEngineHost(&host); }

    QString model() const { return _files.path(u"model.gguf"_s); }
    QString file(const QString &name) const { return _files.path(name); }

    // The fixed arguments reappear in the expected request body: 512 as max_tokens, 0.5 as
    // temperature, "sys" and "user" as the two messages. 8192 is the context the host is asked to
    // ensure. An empty path selects the fixture's model file, so only the missing-file test passes
    // its own.
    QCoro::Task<QString> complete(CompleteOptions options = {}, QString path = {})
    {
        return LocalLlm::complete(8192,
                                  {},
                                  path.isEmpty() ? model() : path,
                                  512,
                                  u"sys"_s,
                                  u"user"_s,
                                  0.5,
                                  std::move(options));
    }

    // Runs a completion to its end; the failure's text, or the reply prefixed with "= ".
    QString outcome(CompleteOptions options = {})
    {
        // The prefix keeps a successful but empty reply, "= ", apart from a failure. Exceptions
        // other than the two caught here leave the function and fail the test.
        try {
            return u"= "_s + test::runTask(complete(std::move(options)));
        } catch (const LlmCancelled &) {
            return u"cancelled"_s;
        } catch (const LlmException &error) {
            return error.message();
        }
    }

    // Both lists grow over the whole test: streamed() does not clear them. A loop that checks for
    // the absence of a status must clear the list itself.
    QStringList deltas;
    QStringList statuses;
    // The callbacks capture the fixture, so the options may be used only while the test is
    // running.
    CompleteOptions streamed()
    {
        CompleteOptions options;
        options.onDelta = [this](const QString &text) { deltas.append(text); };
        options.onStatus = [this](const QString &text) { statuses.append(text); };
        return options;
    }

private:
    // The model file must exist on disk, since a completion refuses a missing path before it asks
    // the host for a server.
    test::TempProject _files{{u"model.gguf"_s, "GGUF"}};
};

TEST_F(LocalLlmRoad, streamsAReplyWithACharacterSplitAcrossChunks)
{
    // The split cuts the first delta inside a character's UTF-8 bytes. Decoding each chunk alone
    // would damage that character, so the reader has to hold the partial bytes until the rest
    // arrives.
    test::ScriptedEngineHost host({_chat({_eventStream(
        {{{"delta", "При"}, {"split", true}}, {{"delta", "вет"}}, {{"done", true}}})})});
    use(host);

    EXPECT_EQ(outcome(streamed()), u"= Привет"_s);
    // Each delta carries the whole reply so far, not just the new piece: "При", then "Привет".
    EXPECT_EQ(deltas, (QStringList{u"При"_s, u"Привет"_s}));

    const auto requests = host.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].path, u"/v1/chat/completions"_s);
    // Compared as text, so the order of the keys counts as well as their values.
    EXPECT_EQ(
        requests[0].body,
        uR"({"model":"local","messages":[{"role":"system","content":"sys"},)"
        uR"({"role":"user","content":"user"}],"temperature":0.5,"max_tokens":512,"stream":true})"_s);
    EXPECT_EQ(requests[0].header(u"Accept"_s), u"text/event-stream"_s);
    EXPECT_EQ(requests[0].header(u"Content-Type"_s), u"application/json; charset=utf-8"_s);
    EXPECT_FALSE(requests[0].hasHeader(u"Authorization"_s));
    EXPECT_EQ(host.ensured, (QList<std::pair<QString, int>>{{model(), 8192}}));
    EXPECT_TRUE(host.server()->startArguments().contains(model()));
}

// The usual events are read on their bytes, the others as decoded lines through the JSON
// library: each shape adds the same text to the reply either way.
TEST_F(LocalLlmRoad, everyEventShapeAddsItsTextWhicheverReaderTakesIt)
{
    // Each piece varies one thing: escaped letters with CRLF line ends, no space after "data:"
    // together with an exponent number, no-break spaces around the object, a byte order mark with
    // an escaped letter in the key "delta" and a lone CR, and "text" directly in the choice. The
    // events without text stand between them to show that they neither add to the reply nor end
    // it.
    const Json events = {
        {{"delta", "Раз"}},
        {{"raw",
          "data: {\"choices\":[{\"delta\":{\"content\":\" \\u0434\\u0432\\u0430\"}}]}\r\n\r\n"}},
        {{"raw",
          "data:{\"choices\":[{\"index\":0,\"delta\":{\"content\":\" три\"}}],\"t\":1e3}\n\n"}},
        {{"raw", "data:\u00a0{\"choices\":[{\"delta\":{\"content\":\" четыре\"}}]}\u00a0\n\n"}},
        {{"raw", "data: \ufeff{\"choices\":[{\"d\\u0065lta\":{\"content\":\" пять\"}}]}\r"}},
        {{"keepalive", "src/a.cpp"}},
        {{"event", {{"choices", {{{"text", " шесть"}}}}}}},
        {{"raw", "event: message\nid: 7\n: comment\n"}},
        {{"delta", " семь"}, {"split", true}},
        {{"event", {{"choices", Json::array()}}}},
        {{"done", true}},
    };
    test::ScriptedEngineHost host({_chat({_eventStream(events)})});
    use(host);
    EXPECT_EQ(outcome(streamed()), u"= Раз два три четыре пять шесть семь"_s);
    EXPECT_EQ(deltas.constLast(), u"Раз два три четыре пять шесть семь"_s);
    // Seven events carry text, so there are seven calls. The keepalive, the comment lines and the
    // empty choices cause none, and the split delta still counts once.
    EXPECT_EQ(deltas.size(), 7);
    EXPECT_TRUE(statuses.contains(u"Читаю проект src/a.cpp…"_s));
}

TEST_F(LocalLlmRoad, theLocalServerIsReachedDirectlyWhateverProxyIsSet)
{
    // The proxy really listens, so a request sent through it would leave a line in its record
    // instead of failing unnoticed.
    test::LoopbackProxy proxy;
    ASSERT_GT(proxy.port, 0);
    const test::ScopedEnv http("http_proxy", proxy.url());
    // Unset on purpose: an exemption for local addresses inherited from the environment would let
    // the test pass without the client bypassing the proxy itself.
    const test::ScopedEnv none("no_proxy", std::nullopt);
    test::ScriptedEngineHost host({_chat({_eventStream({{{"delta", "ok"}}})})});
    use(host);
    EXPECT_EQ(outcome(streamed()), u"= ok"_s);
    EXPECT_TRUE(proxy.lines().isEmpty());
}

TEST_F(LocalLlmRoad, keepalivesPostponeTheFirstTokenLimitAndEmptyDeltasDoNot)
{
    // Three waits of 1200 ms add up to 3600 ms, beyond the 2000 ms limit, while each single wait
    // stays below it. If the filler restarts the limit, "done" arrives in time; if it does not,
    // the limit runs out during the second wait, between 1200 and 2400 ms.
    LocalLlm::timings().firstTokenLocal = 2000ms;
    const Json keepalive{{"keepalive", "src/app.cpp"}};
    const Json empty{{"delta", ""}};
    const Json wait{{"delay", 1200}};
    const struct
    {
        const char *name;
        Json filler;
        QString outcome;
    } cases[] = {
        {"keepalive", keepalive, u"= done"_s},
        {"empty delta", empty, u"Модель замолчала после промпта. Сузьте запрос или повторите."_s},
    };
    for (const auto &c : cases) {
        test::ScriptedEngineHost host(
            {_chat({_eventStream({wait, c.filler, wait, c.filler, wait, {{"delta", "done"}}})})});
        use(host);
        // The first case leaves the keepalive status behind, which would spoil the check that the
        // second case reports none.
        statuses.clear();
        EXPECT_EQ(outcome(streamed()), c.outcome) << c.name;
        EXPECT_EQ(statuses.contains(u"Читаю проект src/app.cpp…"_s), c.filler == keepalive)
            << c.name;
    }
}

TEST_F(LocalLlmRoad, watchdogsNameWhereTheModelStoppedAndLeaveTheServerRunning)
{
    // Both limits are equal, so only the text of the failure tells which one ran out: silence
    // before visible text and silence after it have different messages.
    LocalLlm::timings().firstTokenLocal = 800ms;
    LocalLlm::timings().betweenTokens = 800ms;
    const struct
    {
        Json events;
        QString text;
    } cases[] = {
        {{{{"hang", true}}}, u"Модель замолчала после промпта. Сузьте запрос или повторите."_s},
        // Thinking alone is no visible token.
        {{{{"delta", "<think>hm"}}, {{"hang", true}}},
         u"Модель замолчала после промпта. Сузьте запрос или повторите."_s},
        {{{{"delta", "Часть"}}, {{"hang", true}}},
         u"Модель зависла на середине ответа. Повторите запрос."_s},
    };
    for (const auto &c : cases) {
        test::ScriptedEngineHost host({_chat({_eventStream(c.events)})});
        use(host);
        EXPECT_EQ(outcome(streamed()), c.text);
        // The client closes its connection on its own time, after the failure has been reported,
        // so the count is polled. Closing that one connection is all that ends the request: the
        // server keeps its loaded model and nothing is sent again.
        EXPECT_TRUE(test::spinUntil([&] { return host.clientCloses() == 1; }, 5000));
        EXPECT_EQ(host.aborts, 0);
        EXPECT_EQ(host.shutdowns, 0);
        EXPECT_TRUE(host.server()->running());
        EXPECT_EQ(host.requests().size(), 1);
    }
}

// A stream that ends with no text or only whitespace leads to a second request for a plain reply.
// Thinking alone does not count as blank: that case ends after one request with an empty reply.
// The plain reply is trimmed, so " Ответ " becomes "Ответ", and empty content falls back to
// reasoning_content. An "error" member stops the plain reply only when it is an object; a string
// or a number there is passed over and the choices are read.
TEST_F(LocalLlmRoad, aBlankStreamIsRepeatedOnceWithoutStreaming)
{
    const Json plain{{"body", {{"choices", {{{"message", {{"content", " Ответ "}}}}}}}}};
    const struct
    {
        const char *name;
        Json replies;
        QString outcome;
        qsizetype requests;
    } cases[] = {
        {"done only", {_eventStream({{{"done", true}}}), plain}, u"= Ответ"_s, 2},
        {"whitespace only", {_eventStream({{{"delta", "  \n"}}}), plain}, u"= Ответ"_s, 2},
        {"thinking only", {_eventStream({{{"delta", "<think>hm</think>"}}}), plain}, u"= "_s, 1},
        {"empty plain reply",
         {_eventStream({{{"done", true}}}),
          {{"body", {{"choices", {{{"message", {{"content", ""}}}}}}}}}},
         u"Модель ничего не вернула."_s,
         2},
        {"reasoning content",
         {_eventStream(Json::array()),
          {{"body", {{"choices", {{{"message", {{"content", ""}, {"reasoning_content", "R"}}}}}}}}}},
         u"= R"_s,
         2},
        {"plain error object",
         {_eventStream(Json::array()), {{"body", {{"error", {{"message", "model busy"}}}}}}},
         u"model busy"_s,
         2},
        {"plain error that is no object",
         {_eventStream(Json::array()),
          {{"body", {{"error", "busy"}, {"choices", {{{"message", {{"content", "ok"}}}}}}}}}},
         u"= ok"_s,
         2},
        {"plain error that is a number",
         {_eventStream(Json::array()),
          {{"body", {{"error", 3}, {"choices", {{{"message", {{"content", "ok"}}}}}}}}}},
         u"= ok"_s,
         2},
        {"plain reply that is no object",
         {_eventStream(Json::array()), {{"body", Json::array({1, 2})}}},
         u"Сервер модели прислал ответ, который не удалось прочитать."_s,
         2},
    };
    for (const auto &c : cases) {
        test::ScriptedEngineHost host({_chat(c.replies)});
        use(host);
        EXPECT_EQ(outcome(streamed()), c.outcome) << c.name;
        const auto requests = host.requests();
        ASSERT_EQ(requests.size(), c.requests) << c.name;
        if (c.requests == 2) {
            // The repeat must be the same question: the first body with "stream" changed to false
            // equals the second. The Accept header changes along with it.
            Json first = requests[0].json();
            first["stream"] = false;
            EXPECT_EQ(requests[1].json(), first) << c.name;
            EXPECT_EQ(requests[1].header(u"Accept"_s), u"application/json"_s) << c.name;
        }
    }
}

// The error replaces the reply: text received before it is dropped and the delta after it is not
// read. A long message is cut, here from 1000 characters to 400 plus an ellipsis.
TEST_F(LocalLlmRoad, anErrorEventEndsTheStreamWithItsMessage)
{
    const Json failed{{"event", {{"error", {{"message", "out of memory"}, {"code", 500}}}}}};
    const Json longer{{"event", {{"error", {{"message", std::string(1000, 'e')}}}}}};
    const struct
    {
        const char *name;
        Json events;
        QString outcome;
    } cases[] = {
        {"mid-way", {{{"delta", "Часть"}}, failed, {{"delta", " ещё"}}}, u"out of memory"_s},
        {"before any token", {failed}, u"out of memory"_s},
        {"a long message", {longer}, QString(400, u'e') + u"…"},
    };
    for (const auto &c : cases) {
        test::ScriptedEngineHost host({_chat({_eventStream(c.events)})});
        use(host);
        EXPECT_EQ(outcome(streamed()), c.outcome) << c.name;
        // Nothing is repeated: neither without streaming nor after a restart.
        EXPECT_EQ(host.requests().size(), 1) << c.name;
        EXPECT_EQ(host.shutdowns, 0) << c.name;
    }
}

TEST_F(LocalLlmRoad, aContextOverflowGrowsTheContextOnce)
{
    // Status 400 alone is not what triggers the growth; the message tells that the request did not
    // fit. The other error statuses tested here fail without a second attempt.
    const Json overflow = _chat({{{"status", 400},
                                  {"body",
                                   {{"error",
                                     {{"message",
                                       "request (9000 tokens) exceeds the available "
                                       "context size"}}}}}}});
    {
        // One script for each server start: the first server refuses the request and the one
        // started with the larger context answers. The context doubles from 8192 to 16384, which
        // shows both in the ensured list and in the start arguments.
        test::ScriptedEngineHost host({overflow, _chat({_eventStream({{{"delta", "ok"}}})})});
        use(host);
        EXPECT_EQ(outcome(streamed()), u"= ok"_s);
        EXPECT_EQ(host.ensured, (QList<std::pair<QString, int>>{{model(), 8192}, {model(), 16384}}));
        EXPECT_TRUE(statuses.contains(u"Увеличиваю контекст…"_s));
        EXPECT_TRUE(host.server()->startArguments().contains(u"16384"_s));
    }
    {
        // The grown attempt's failure is final, and the user reads why in their words.
        test::ScriptedEngineHost host({overflow});
        use(host);
        EXPECT_EQ(outcome(streamed()), LocalLlm::contextOverflowText());
        EXPECT_EQ(host.ensured.size(), 2);
        EXPECT_EQ(host.requests().size(), 2);
    }
}

TEST_F(LocalLlmRoad, theUsersStopFailsTheStreamAndStaysUntilCleared)
{
    test::ScriptedEngineHost host({_chat({_eventStream({{{"delta", "Начало"}}, {{"hang", true}}})}),
                                   _chat({_eventStream({{{"delta", "ok"}}})})});
    use(host);
    CompleteOptions options = streamed();
    // The stop is posted to the event loop, so it comes after the callback has returned and while
    // the stream hangs, not from inside the handling of the delta. The hang leaves the stop as
    // what ends the request before the five-second limit.
    options.onDelta = [](const QString &) { QTimer::singleShot(0, [] { LocalLlm::cancel(); }); };

    EXPECT_EQ(outcome(options), u"cancelled"_s);
    EXPECT_TRUE(LocalLlm::cancelled());
    EXPECT_EQ(host.aborts, 1);
    EXPECT_TRUE(test::spinUntil([&] { return host.clientCloses() == 1; }, 5000));

    // Sticky: the next call fails before it reaches the engine.
    EXPECT_EQ(outcome(streamed()), u"cancelled"_s);
    EXPECT_EQ(host.ensured.size(), 1);

    // The flag holds until it is cleared here; after that a completion goes through again, on a
    // second server start that takes the second script.
    LocalLlm::clearCancel();
    EXPECT_EQ(outcome(streamed()), u"= ok"_s);
    EXPECT_EQ(host.starts, 2);
}

// Both a dropped connection and an exceeded whole-request limit lead to one shutdown, one new
// start and one repeated request. The second failure is final. Text from the broken attempt is
// discarded: after "x" and a restart the reply is "ok", not "xok".
TEST_F(LocalLlmRoad, aBrokenConnectionRestartsTheServerOnce)
{
    // The slow reply waits 3000 ms, so each of its two attempts runs into this limit. The expected
    // message still speaks of 15 minutes, because its text is fixed and does not follow the timing
    // set here.
    LocalLlm::timings().wholeRequest = 600ms;
    const Json broken = _chat({_eventStream({{{"delta", "x"}}, {{"close", true}}})});
    const Json slow = _chat({{{"delay", 3000}, {"body", {{"choices", Json::array()}}}}});
    const Json fine = _chat({_eventStream({{{"delta", "ok"}}})});
    const struct
    {
        const char *name;
        QList<Json> scripts;
        bool stream;
        QString outcome;
    } cases[] = {
        {"recovers", {broken, fine}, true, u"= ok"_s},
        {"breaks again", {broken}, true, u"Связь с моделью оборвалась после перезапуска."_s},
        {"too slow twice",
         {slow},
         false,
         u"Модель не ответила за 15 минут. Выберите модель поменьше или сузьте запрос."_s},
    };
    for (const auto &c : cases) {
        test::ScriptedEngineHost host(c.scripts);
        use(host);
        EXPECT_EQ(outcome(c.stream ? streamed() : CompleteOptions{}), c.outcome) << c.name;
        EXPECT_EQ(host.shutdowns, 1) << c.name;
        EXPECT_EQ(host.starts, 2) << c.name;
        EXPECT_EQ(host.requests().size(), 2) << c.name;
    }
}

// An error status is final: one request and no restart, unlike a broken connection. The body
// becomes the message, cut to 400 characters plus an ellipsis; with an empty body or an empty
// event stream the message names the status code instead.
TEST_F(LocalLlmRoad, errorStatusesBecomeTheServersText)
{
    const struct
    {
        Json reply;
        QString text;
    } cases[] = {
        {{{"status", 500}, {"body", std::string(1000, 'e')}}, QString(400, u'e') + u"…"},
        {{{"status", 503}, {"body", ""}}, u"Сервер модели ответил кодом 503"_s},
        // The llama.cpp server's own "Not Found" is no MLX text.
        {{{"status", 404}, {"body", "Not Found"}}, u"Not Found"_s},
        {{{"status", 500}, {"events", Json::array()}}, u"Сервер модели ответил кодом 500"_s},
    };
    for (const auto &c : cases) {
        test::ScriptedEngineHost host({_chat({c.reply})});
        use(host);
        EXPECT_EQ(outcome(streamed()), c.text);
        EXPECT_EQ(host.requests().size(), 1);
        EXPECT_EQ(host.shutdowns, 0);
    }
}

TEST_F(LocalLlmRoad, imagesAreCheckedPerEngineAndOversizedOnesDropped)
{
    const QString big = file(u"big.png"_s);
    {
        QFile image(big);
        ASSERT_TRUE(image.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that must be dropped. Resizing gives the file
        // its length without writing any image data.
        image.resize(ChatRequestBody::maxImageBytes + 1);
    }
    // Blank paths do not count as images, so a text-only engine still accepts a list made of them.
    // A real path is refused there before its size matters: the same oversized file that is
    // dropped for llama is an error for the others.
    const struct
    {
        EngineKind engine;
        QStringList images;
        QString outcome;
    } cases[] = {
        {EngineKind::llama, {big, u"  "_s}, u"= ok"_s},
        {EngineKind::vedorud, {u" "_s, QString()}, u"= ok"_s},
        {EngineKind::vedorud,
         {big},
         u"Vedorud не видит картинки. Это текстовый режим: эксперты с диска."_s},
        {EngineKind::kovrin,
         {big},
         u"Kovrin в HALVETOR пока текст. Картинки в этом режиме не читаются."_s},
        {EngineKind::mlx,
         {big},
         u"Эта модель не видит картинки. Выберите Qwen 2.5 VL в каталоге."_s},
    };
    for (const auto &c : cases) {
        test::ScriptedEngineHost host({_chat({_eventStream({{{"delta", "ok"}}})})}, c.engine);
        use(host);
        CompleteOptions options;
        options.images = c.images;
        options.onDelta = [](const QString &) {};
        EXPECT_EQ(outcome(options), c.outcome);
        const bool refused = !c.outcome.startsWith(u"= "_s);
        // A refusal must come before the host is asked for a server, so that no model is loaded
        // for a request that cannot be answered.
        EXPECT_EQ(host.ensured.isEmpty(), refused);
        if (!refused) {
            // With the images dropped, the content is the plain string and not a list of parts
            // with an empty image entry.
            EXPECT_EQ(host.requests()[0].json()["messages"].back(),
                      (Json{{"role", "user"}, {"content", "user"}}));
        }
    }
}

// The engine's server as it answers: no role chunk, an empty chunk before the last, a last chunk
// with the finish reason, usage and timings; max_tokens 0 still yields one token; an image without
// a projector is refused with the whole request in the message, which the user never reads.
TEST_F(LocalLlmRoad, readsTheEngineServersOwnAnswers)
{
    // The script gives only the tokens; the host shapes them as a stream or as a plain reply,
    // depending on the request. One script therefore serves the three calls below.
    const Json generated = _chat({{{"tokens", {"При", "вет"}}}});
    {
        test::ScriptedEngineHost host({generated});
        use(host);
        EXPECT_EQ(outcome(streamed()), u"= Привет"_s);
        EXPECT_EQ(deltas, (QStringList{u"При"_s, u"Привет"_s}));
        EXPECT_TRUE(statuses.isEmpty());
        EXPECT_EQ(outcome(), u"= Привет"_s) << "not streamed";
        const QString one
            = u"= "_s
              + test::runTask(
                  LocalLlm::complete(8192, {}, model(), 0, u"sys"_s, u"user"_s, 0.5, streamed()));
        EXPECT_EQ(one, u"= При"_s) << "max_tokens 0";
        EXPECT_EQ(host.requests().size(), 3);
    }
    {
        const QString image = file(u"shot.png"_s);
        QFile png(image);
        ASSERT_TRUE(png.open(QIODevice::WriteOnly));
        // Eight bytes, the PNG signature alone, are enough, because the request is refused for the
        // lack of a projector. The file is closed before the completion so that the bytes are on
        // disk when it is read.
        png.write("\x89PNG\r\n\x1a\n");
        png.close();
        test::ScriptedEngineHost host({generated});
        host.projector = false;
        use(host);
        CompleteOptions options = streamed();
        options.images = {image};
        EXPECT_EQ(outcome(options),
                  u"Эта модель не видит картинки: для неё не загружен проектор (mmproj). Выберите "
                  u"в каталоге модель, которая читает картинки, или отправьте запрос без них."_s);
        // Unlike the refusal for text-only engines, this one comes from the server, so one request
        // has been sent.
        EXPECT_EQ(host.requests().size(), 1);
    }
}

TEST_F(LocalLlmRoad, refusesAMissingModelOrServerBeforeSending)
{
    test::ScriptedEngineHost host({_chat({_eventStream({{{"delta", "ok"}}})})});
    use(host);
    // Caught here and not through outcome(), which has no parameter for another model path.
    try {
        test::runTask(complete({}, file(u"gone.gguf"_s)));
        ADD_FAILURE() << "no failure";
    } catch (const LlmException &error) {
        EXPECT_EQ(error.message(), u"Файл выбранной модели не найден."_s);
    }
    EXPECT_TRUE(host.ensured.isEmpty());

    // The model file exists in this call, so the failure comes from the missing host and not from
    // the path.
    LocalLlm::setEngineHost(nullptr);
    EXPECT_EQ(outcome(), u"Сервер модели не запущен."_s);
}

TEST_F(LocalLlmRoad, prepareStartsTheServerInTheBackgroundAndSwallowsFailures)
{
    test::ScriptedEngineHost host({_chat({_eventStream({{{"delta", "ok"}}})})});
    use(host);
    // The missing file comes first: its failure must neither throw here nor keep the next call
    // from starting the server. No entry for it appears in the ensured list.
    LocalLlm::prepare(file(u"gone.gguf"_s));
    LocalLlm::prepare(model());
    // prepare() returns before the server is ready, and the work continues in the event loop that
    // spinUntil() keeps turning.
    EXPECT_TRUE(test::spinUntil([&] { return LocalLlm::isServing(model()); }, 20000));
    EXPECT_EQ(host.ensured, (QList<std::pair<QString, int>>{{model(), 8192}}));
}

} // namespace
} // namespace hv
