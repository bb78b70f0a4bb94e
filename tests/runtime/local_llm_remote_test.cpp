/*
 * Sends completions and pings to scripted servers on the loopback interface and checks what
 * arrives there and what text the user gets back. The fixture hands LocalLlm a pointer to its own
 * settings, so a test changes the address, model or key between calls without registering them
 * again. Servers answer chat requests from a list of replies and record what they receive, which
 * lets a test prove that a request was repeated, redirected or never sent. Successful results
 * carry a "= " prefix that tells them apart from error messages.
 */
#include "base/app_settings.h"
#include "runtime/fake_openai_server.h"
#include "runtime/local_llm.h"
#include "support/scripted_http_server.h"
#include "support/test_support.h"
#include "support/transfer_peers.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

// Builds one streamed reply for a server's chat list, as opposed to an entry with a status or a
// whole body.
Json _stream(Json events)
{
    return Json{{"events", std::move(events)}};
}

class RemoteRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LocalLlm::reset();
        settings.inferenceMode = u"remote"_s;
        // LocalLlm reads the settings through this pointer, so later assignments in a test take
        // effect with the next call. The object belongs to the fixture, which is why TearDown
        // resets LocalLlm before the fixture is destroyed.
        LocalLlm::setSettings(&settings);
    }
    void TearDown() override { LocalLlm::reset(); }

    // A completion with a local model path that does not exist, which the remote road ignores.
    QString outcome(bool stream = true, CompleteOptions options = {})
    {
        // Having a delta callback is what asks for streaming, so the callback does nothing but
        // exist. Without it the request goes out in the plain form.
        if (stream) {
            options.onDelta = [](const QString &) {};
        }
        options.repeatPenalty = 1.2;
        // The prefix keeps a reply apart from an error with the same words: a completion "ok"
        // comes back as "= ok", a failure as its bare message.
        try {
            return u"= "_s
                   + test::runTask(LocalLlm::complete(8192,
                                                      {},
                                                      u"/nowhere/model.gguf"_s,
                                                      30000,
                                                      u"sys"_s,
                                                      u"user"_s,
                                                      0.7,
                                                      std::move(options)));
        } catch (const LlmCancelled &) {
            return u"cancelled"_s;
        } catch (const LlmException &error) {
            return error.message();
        }
    }

    // Follows the same convention as outcome(): "= " before a success text, the bare message for a
    // failure.
    QString ping()
    {
        try {
            return u"= "_s + test::runTask(LocalLlm::pingRemote());
        } catch (const LlmException &error) {
            return error.message();
        }
    }

    AppSettings settings;
};

TEST_F(RemoteRoad, sendsThePlainBodyWithTheKeyToTheConfiguredServer)
{
    test::FakeOpenAiServer server(Json{{"chat", {_stream({{{"delta", "ok"}}})}}});
    ASSERT_TRUE(server.started());
    // The address already ends in /v1/, yet the recorded path below holds /v1 once.
    settings.remoteUrl = server.baseUrl() + u"/v1/";
    settings.remoteModel = u"  qwen-large "_s;
    settings.remoteApiKey = u" sk-secret "_s;
    ASSERT_TRUE(LocalLlm::isRemote());

    EXPECT_EQ(outcome(), u"= ok"_s);
    // No model name and a key of blanks are both allowed. The request then names the model
    // "server" and leaves out the Authorization header instead of sending an empty one.
    settings.remoteModel.clear();
    settings.remoteApiKey = u"   "_s;
    EXPECT_EQ(outcome(), u"= ok"_s);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path, u"/v1/chat/completions"_s);
    // Compared as text and not as parsed JSON, so the order of the fields is checked and an extra
    // field would fail the test. The model name has lost its outer blanks.
    EXPECT_EQ(requests[0].body,
              uR"({"model":"qwen-large","messages":[{"role":"system","content":"sys"},)"
              uR"({"role":"user","content":"user"}],"temperature":0.7,"max_tokens":30000,)"
              uR"("stream":true,"repeat_penalty":1.2})"_s);
    EXPECT_EQ(requests[0].header(u"Authorization"_s), u"Bearer sk-secret"_s);
    EXPECT_EQ(requests[1].json()["model"], "server");
    EXPECT_FALSE(requests[1].hasHeader(u"Authorization"_s));

    // The remote road needs both the mode and a usable address. With the local mode the valid
    // address does not count, and with the remote mode an ftp address does not either.
    settings.inferenceMode = u"local"_s;
    EXPECT_FALSE(LocalLlm::isRemote());
    settings.inferenceMode = u"remote"_s;
    settings.remoteUrl = u"ftp://x"_s;
    EXPECT_FALSE(LocalLlm::isRemote());
}

TEST_F(RemoteRoad, transportFailuresAreWordedWithoutTheAddressOrKey)
{
    settings.remoteApiKey = u"sk-secret"_s;
    // Nothing listens on this port, so the connection is refused at once and the test does not
    // wait for a timeout.
    const int closed = test::closedLoopbackPort();
    settings.remoteUrl = u"http://127.0.0.1:"_s + QString::number(closed);
    const QString unreachable = outcome();
    EXPECT_EQ(unreachable, u"Сервер недоступен. Проверьте адрес, порт и сеть."_s);

    // A stream cut short on a port whose digits hold "400" or "405" is no reason to repeat the
    // request without streaming.
    std::unique_ptr<test::FakeOpenAiServer> server;
    // Looks for a free port whose number contains the digits of a status code, such as 40050 with
    // "400" or 40512 with "405". Such a number in an error text must not be mistaken for a refusal
    // of streaming.
    for (int port = 40050; port < 40600 && !server; ++port) {
        const QString digits = QString::number(port);
        if (!digits.contains(u"400"_s) && !digits.contains(u"405"_s)) {
            continue;
        }
        // Tests whether the port is free before a server is started on it. Another process may
        // still take it in between, so a server that did not start is dropped and the search goes
        // on.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, quint16(port))) {
            continue;
        }
        probe.close();
        server = std::make_unique<test::FakeOpenAiServer>(Json{{"chat",
                                                                {_stream({{{"delta", "x"}},
                                                                          {{"close", true}}})}}},
                                                          QStringList{},
                                                          port);
        if (!server->started()) {
            server.reset();
        }
    }
    ASSERT_TRUE(server);
    settings.remoteUrl = server->baseUrl();
    const QString cut = outcome();
    EXPECT_EQ(cut, u"Сервер недоступен. Проверьте адрес, порт и сеть."_s);
    // The count is the point of this part: the broken stream was reported after one request and
    // not retried in the plain form.
    EXPECT_EQ(server->requests().size(), 1);
    for (const QString &text : {unreachable, cut}) {
        EXPECT_FALSE(text.contains(u"127.0.0.1"_s) || text.contains(u"sk-secret"_s))
            << text.toStdString();
    }
}

TEST_F(RemoteRoad, aRefusedStreamWithItsStatusIsRepeatedWithoutStreaming)
{
    // The server answers 400 to the streamed form and breaks off its error body.
    test::FakeOpenAiServer server(
        Json{{"chat",
              {{{"status", 400}, {"body", "streaming is not supported here"}, {"cut", 5}},
               {{"body", {{"choices", {{{"message", {{"content", "plain"}}}}}}}}}}}});
    settings.remoteUrl = server.baseUrl();
    EXPECT_EQ(outcome(), u"= plain"_s);
    const auto requests = server.requests();
    // The second request is the repeat. Its scripted reply is a whole JSON message instead of
    // events, so "plain" can only come from a request that was answered without streaming.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1].json()["stream"], false);
}

TEST_F(RemoteRoad, theKeyFollowsRedirectsOnlyToTheSameServer)
{
    // Created first because its address goes into the redirect that the other server sends.
    test::FakeOpenAiServer other(Json{{"chat", {_stream({{{"delta", "elsewhere"}}})}}});
    const QString away = other.baseUrl() + u"/v1/chat/completions";
    // The replies are used in order. The first completion takes a redirect within the server and
    // then the "moved" stream, and the second completion takes the redirect to the other listener.
    // Status 307 keeps the method and the body, so a redirected completion remains a POST.
    test::FakeOpenAiServer server(
        Json{{"chat",
              {{{"status", 307}, {"headers", {{"Location", "/v2/chat/completions"}}}, {"body", ""}},
               _stream({{{"delta", "moved"}}}),
               {{"status", 307}, {"headers", {{"Location", away.toStdString()}}}, {"body", ""}}}}});
    settings.remoteUrl = server.baseUrl();
    settings.remoteApiKey = u"sk-secret"_s;

    EXPECT_EQ(outcome(), u"= moved"_s);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1].path, u"/v2/chat/completions"_s);
    EXPECT_EQ(requests[1].header(u"Authorization"_s), u"Bearer sk-secret"_s);

    EXPECT_EQ(outcome(), u"Сервер не ответил: redirect to another server"_s);
    // The redirect is turned down before anything is sent there, so neither the key nor the prompt
    // reaches the second server.
    EXPECT_TRUE(other.requests().isEmpty());
}

TEST_F(RemoteRoad, speaksTlsOnlyWithAServerWhoseCertificateIsTrusted)
{
    test::LoopbackCertificate certificate;
    ASSERT_TRUE(certificate.made);
    test::FakeOpenAiServer server(Json{{"chat", {_stream({{{"delta", "secure"}}})}}},
                                  {u"--tls-cert"_s,
                                   certificate.cert,
                                   u"--tls-key"_s,
                                   certificate.key});
    ASSERT_TRUE(server.started());
    settings.remoteUrl = u"https://127.0.0.1:"_s + QString::number(server.port());
    settings.remoteApiKey = u"sk-secret"_s;

    // A certificate nobody vouches for: the key is never sent.
    {
        // With the variable unset the test certificate is not among the trusted ones, and the
        // handshake fails before a request is written. The guard is a named object in its own
        // block because it restores the variable when it is destroyed.
        const test::ScopedEnv system("SSL_CERT_FILE", std::nullopt);
        EXPECT_EQ(outcome(), u"Сервер недоступен. Проверьте адрес, порт и сеть."_s);
        EXPECT_TRUE(server.requests().isEmpty());
    }
    const test::ScopedEnv trusting("SSL_CERT_FILE", QFile::encodeName(certificate.cert));
    EXPECT_EQ(outcome(), u"= secure"_s);
    // One recorded request in total, so the failed attempt left nothing behind and the key
    // travelled over the verified connection alone.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header(u"Authorization"_s), u"Bearer sk-secret"_s);
}

TEST_F(RemoteRoad, goesThroughTheProxyOfTheEnvironment)
{
    test::LoopbackProxy proxy;
    ASSERT_GT(proxy.port, 0);
    test::FakeOpenAiServer server(Json{{"chat", {_stream({{{"delta", "proxied"}}})}}});
    ASSERT_TRUE(server.started());
    settings.remoteUrl = server.baseUrl();
    const test::ScopedEnv http("http_proxy", proxy.url());
    // An inherited no_proxy could exempt loopback addresses and send the requests past the proxy,
    // so it is removed for the duration of the test.
    const test::ScopedEnv none("no_proxy", std::nullopt);
    EXPECT_EQ(outcome(), u"= proxied"_s);
    EXPECT_EQ(ping(), u"= Сервер отвечает."_s);
    // A request to a proxy names the full address in its first line, so these lines show that both
    // calls went through it. The ping adds a single line because a healthy answer makes the model
    // list unnecessary.
    EXPECT_EQ(proxy.lines(),
              (QStringList{u"POST "_s + server.baseUrl() + u"/v1/chat/completions HTTP/1.1",
                           u"GET "_s + server.baseUrl() + u"/health HTTP/1.1"}));
}

TEST_F(RemoteRoad, aKeyWithALineBreakIsASettingsError)
{
    test::FakeOpenAiServer server(Json{{"chat", {_stream({{{"delta", "ok"}}})}}});
    settings.remoteUrl = server.baseUrl();
    // Blanks around a key are trimmed, but this break lies inside it and would end the header
    // line, turning the rest into a header of its own. The key is therefore refused before
    // anything is sent, for completions and pings alike.
    settings.remoteApiKey = u"sk-1\nX-Other: 1"_s;
    const QString text
        = u"Ключ сервера в настройках содержит перенос строки. Вставьте ключ заново одной строкой."_s;
    EXPECT_EQ(outcome(), text);
    EXPECT_EQ(ping(), text);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(RemoteRoad, pingReportsHealthThenTheModelList)
{
    // The limits are set against the scripted delays. A health answer after 2000 ms misses the 500
    // ms limit and the ping moves on to the model list, while a list after 6000 ms misses its own
    // limit of 2000 ms and fails the ping.
    LocalLlm::timings().pingHealth = 500ms;
    // Wide enough for a long model list on a busy machine, short of the slow server's delay.
    LocalLlm::timings().pingModels = 2000ms;
    // Shared by the cases that have to get past the health check: a 404 there is no failure by
    // itself and leads on to the model list.
    const Json missing{{"status", 404}, {"body", "no"}};
    const struct
    {
        const char *name;
        Json script;
        QString outcome;
    } cases[] = {
        {"healthy", Json::object(), u"= Сервер отвечает."_s},
        {"models only", {{"health", missing}}, u"= Сервер отвечает, каталог моделей доступен."_s},
        {"slow health",
         {{"health", {{"delay", 2000}, {"body", "ok"}}}},
         u"= Сервер отвечает, каталог моделей доступен."_s},
        {"refused",
         {{"health", missing}, {"models", {{"status", 401}, {"body", " bad key\n"}}}},
         u"bad key"_s},
        {"refused with an error object",
         {{"health", missing},
          {"models", {{"status", 401}, {"body", {{"error", {{"message", "Invalid API key"}}}}}}}},
         u"Invalid API key"_s},
        {"refused silently",
         {{"health", missing}, {"models", {{"status", 500}, {"body", ""}}}},
         u"Сервер ответил кодом 500"_s},
        {"a long model list",
         {{"health", missing}, {"models", {{"body", std::string(2 * 1024 * 1024, 'm')}}}},
         u"= Сервер отвечает, каталог моделей доступен."_s},
        {"models too slow",
         {{"health", missing}, {"models", {{"delay", 6000}, {"body", "[]"}}}},
         u"Сервер не ответил."_s},
    };
    settings.remoteApiKey = u"sk-1"_s;
    for (const auto &c : cases) {
        test::FakeOpenAiServer server(c.script);
        settings.remoteUrl = server.baseUrl() + u"/api/v1";
        EXPECT_EQ(ping(), c.outcome) << c.name;
        const auto requests = server.requests();
        ASSERT_FALSE(requests.isEmpty()) << c.name;
        // Health is asked for first and at the root of the host, although the configured address
        // ends in /api/v1. The model list further down keeps that path.
        EXPECT_EQ(requests[0].path, u"/health"_s) << c.name;
        for (const auto &request : requests) {
            EXPECT_EQ(request.header(u"Authorization"_s), u"Bearer sk-1"_s) << c.name;
            EXPECT_EQ(request.header(u"Accept"_s), u"application/json"_s) << c.name;
        }
        // The healthy case stops after one request, so the second is checked only when there is
        // one.
        if (requests.size() > 1) {
            EXPECT_EQ(requests[1].path, u"/api/v1/models"_s) << c.name;
        }
    }

    // A refused connection has its own wording, different from a server that accepts but answers
    // too late. A blank address is reported before any connection is tried.
    settings.remoteUrl = u"http://127.0.0.1:"_s + QString::number(test::closedLoopbackPort());
    EXPECT_EQ(ping(), u"Нет связи с сервером."_s);
    settings.remoteUrl = u"  "_s;
    EXPECT_EQ(ping(), u"Укажите адрес сервера."_s);
}

TEST_F(RemoteRoad, aMissingPageIsNoMlxMessage)
{
    test::FakeOpenAiServer server(Json{{"chat", {{{"status", 404}, {"body", "Not Found"}}}}});
    settings.remoteUrl = server.baseUrl();
    // The body is not JSON, so its text is shown as it is, with nothing added for the 404.
    EXPECT_EQ(outcome(), u"Not Found"_s);
}

TEST_F(RemoteRoad, aFailedStatusReadsAsItsErrorMessageOnEveryRoad)
{
    // The user sees the message inside the error object and not the raw JSON or the type beside
    // it. The script holds this reply twice to serve the streamed and the plain completion.
    const Json failed{{"status", 429},
                      {"body",
                       {{"error", {{"message", "Rate limit reached"}, {"type", "requests"}}}}}};
    test::FakeOpenAiServer server(Json{{"chat", {failed, failed}}});
    settings.remoteUrl = server.baseUrl();
    EXPECT_EQ(outcome(true), u"Rate limit reached"_s);
    EXPECT_EQ(outcome(false), u"Rate limit reached"_s);
}

TEST_F(RemoteRoad, withoutAnAddressTheCompletionGoesNowhere)
{
    // A scheme without a host gives no usable base, so isRemote() is false even though the mode
    // still says remote.
    settings.remoteUrl = u"http://"_s;
    // The remote mode without a usable address is the local road, whose model is missing.
    EXPECT_EQ(outcome(), u"Файл выбранной модели не найден."_s);
}

} // namespace
} // namespace hv
