#include "runtime/chat_request.h"

#include "runtime/llm_errors.h"
#include "support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

ChatRequest _request()
{
    ChatRequest request;
    request.model = u"local"_s;
    request.system = u"sys"_s;
    request.user = u"Привет"_s;
    request.history = {AssistantMessage(u"user"_s, u"q"_s),
                       AssistantMessage(u"assistant"_s, u"a"_s)};
    request.maxTokens = 20000;
    request.temperature = 0.2;
    request.repeatPenalty = 1.1;
    request.stream = true;
    return request;
}

TEST(ChatRequestBody, keepsKeyOrderAndAddsEngineFieldsOnlyForLocalServers)
{
    const struct
    {
        const char *name;
        ChatPeer peer;
        const char *tail; // the keys after "messages", with their values
    } cases[] = {
        {"llama",
         {true, EngineKind::llama, 8192},
         R"("temperature":0.2,"max_tokens":20000,"stream":true,"repeat_penalty":1.1})"},
        {"remote",
         {false, EngineKind::kovrin, 0},
         R"("temperature":0.2,"max_tokens":20000,"stream":true,"repeat_penalty":1.1})"},
        {"vedorud",
         {true, EngineKind::vedorud, 16384},
         R"("temperature":0.2,"max_tokens":14336,"stream":true})"},
        {"kovrin",
         {true, EngineKind::kovrin, 32768},
         R"("temperature":0.2,"max_tokens":20000,"stream":true,"reasoning_effort":"medium"})"},
    };
    for (const auto &c : cases) {
        const QByteArray body = json::dump(ChatRequestBody::build(_request(), c.peer));
        EXPECT_TRUE(
            body.startsWith(R"({"model":"local","messages":[{"role":"system","content":"sys"},)"
                            R"({"role":"user","content":"q"},)"
                            R"({"role":"assistant","content":"a"},)"
                            R"({"role":"user","content":"Привет"}],)"))
            << c.name << ": " << body.constData();
        EXPECT_TRUE(body.endsWith(c.tail)) << c.name << ": " << body.constData();
    }

    ChatRequest plain = _request();
    plain.repeatPenalty = 1.001;
    plain.temperature = 1;
    plain.stream = false;
    EXPECT_TRUE(json::dump(ChatRequestBody::build(plain, {true, EngineKind::llama, 8192}))
                    .endsWith(R"("temperature":1.0,"max_tokens":20000,"stream":false})"));
}

TEST(ChatRequestBody, boundsTheVedorudTokenLimitByItsContext)
{
    const struct
    {
        int maxTokens, context, sent;
    } cases[] = {
        {20000, 16384, 14336},
        {0, 16384, 14336},
        {-5, 16384, 14336},
        {14336, 16384, 14336},
        {14335, 16384, 14335},
        {4096, 16384, 4096},
        {500, 0, 500},
        {2000, 2048, 1024},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ChatRequestBody::vedorudMaxTokens(c.maxTokens, c.context), c.sent)
            << c.maxTokens << " at " << c.context;
    }
}

TEST(ChatRequestBody, shortensLongHistoryEntries)
{
    const QString plain = QString(1000, u'a') + QString(2000, u'b');
    EXPECT_EQ(ChatRequestBody::historyContent(AssistantMessage(u"user"_s, plain)),
              QString(2000, u'b'));

    const QString fenced = u"```"_s + QString(4997, u'h') + QString(23000, u'm')
                           + QString(2000, u't');
    EXPECT_EQ(ChatRequestBody::historyContent(AssistantMessage(u"assistant"_s, fenced)),
              u"```"_s + QString(4997, u'h') + u"\n…\n" + QString(2000, u't'));

    // The file-block marker counts whatever its case; within 24000 units the text is whole.
    const QString marked = u"%%%halvetor "_s + QString(20000, u'x');
    EXPECT_EQ(ChatRequestBody::historyContent(AssistantMessage(u"assistant"_s, marked)), marked);

    // A cut never leaves half of a surrogate pair.
    const QString emoji = u"😀"_s;
    const QString tailCut = QString(1000, u'a') + emoji + QString(1999, u'z');
    EXPECT_EQ(ChatRequestBody::historyContent(AssistantMessage(u"user"_s, tailCut)),
              QString(1999, u'z'));

    const QString headCut = u"```"_s + QString(4996, u'h') + emoji + QString(30000, u'y');
    const QString shortened = ChatRequestBody::historyContent(AssistantMessage(u"user"_s, headCut));
    EXPECT_TRUE(shortened.startsWith(u"```"_s + QString(4996, u'h') + u"\n…\n"));
}

TEST(ChatRequestBody, sendsReadableImagesAsDataUrls)
{
    test::TempProject dir{{u"shot.PNG"_s, "\x89PNG-bytes"},
                          {u"photo.jpeg"_s, "jpg"},
                          {u"empty.gif"_s, ""}};
    const QString big = dir.path(u"big.webp"_s);
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.resize(ChatRequestBody::maxImageBytes + 1);
    }
    const QString missing = dir.path(u"missing.png"_s);

    const Json turn = ChatRequestBody::chatTurn(u"user"_s,
                                                u"look"_s,
                                                {missing,
                                                 dir.path(u"shot.PNG"_s),
                                                 big,
                                                 dir.path(u"empty.gif"_s),
                                                 dir.path(u"photo.jpeg"_s)});
    const QByteArray png = QByteArray("\x89PNG-bytes").toBase64();
    EXPECT_EQ(json::dump(turn),
              R"({"role":"user","content":[{"type":"text","text":"look"},)"
              R"({"type":"image_url","image_url":{"url":"data:image/png;base64,)"
                  + png
                  + R"("}},)"
                    R"({"type":"image_url","image_url":{"url":"data:image/jpeg;base64,anBn"}}]})");

    // Nothing readable: the content stays plain text.
    EXPECT_EQ(json::dump(ChatRequestBody::chatTurn(u"user"_s, u"look"_s, {missing, big})),
              R"({"role":"user","content":"look"})");
    const QString exact = dir.path(u"exact.gif"_s);
    {
        QFile file(exact);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.resize(ChatRequestBody::maxImageBytes);
    }
    const auto part = ChatRequestBody::imagePart(exact);
    ASSERT_TRUE(part.has_value());
    EXPECT_TRUE(json::text((*part)["image_url"]["url"]).startsWith(u"data:image/gif;base64,AAAA"_s));
}

TEST(ChatRequestBody, sendsNoImageThatIsNoRegularFileOrLeadsToASecret)
{
    test::TempProject dir{{u"shot.png"_s, "\x89PNG-bytes"},
                          {u".ssh/id_ed25519"_s, "-----BEGIN OPENSSH PRIVATE KEY-----"},
                          {u"folder.png/"_s, {}}};
    dir.symlink(u"alias.png"_s, dir.path(u"shot.png"_s));
    dir.symlink(u"cat.png"_s, dir.path(u".ssh/id_ed25519"_s));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path(u"pipe.png"_s)).constData(), 0600), 0);

    const auto part = ChatRequestBody::imagePart(dir.path(u"alias.png"_s));
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ(json::text((*part)["image_url"]["url"]),
              u"data:image/png;base64,"_s
                  + QString::fromLatin1(QByteArray("\x89PNG-bytes").toBase64()));
    for (const QString &refused : {u"cat.png"_s, u"pipe.png"_s, u"folder.png"_s}) {
        EXPECT_FALSE(ChatRequestBody::imagePart(dir.path(refused)).has_value())
            << refused.toStdString();
    }
}

TEST(ChatRequestBody, headersCarryTheKeyOnlyWhenGiven)
{
    EXPECT_EQ(chatHeaders(true, u"  "_s),
              (HeaderList{{"Content-Type", "application/json; charset=utf-8"},
                          {"Accept", "text/event-stream"}}));
    EXPECT_EQ(chatHeaders(false, u" sk-1 "_s),
              (HeaderList{{"Content-Type", "application/json; charset=utf-8"},
                          {"Accept", "application/json"},
                          {"Authorization", "Bearer sk-1"}}));
    // A key pasted with a line break would add a header of its own.
    EXPECT_THROW((void)chatHeaders(false, u"sk-1\r\nX-Other: 1"_s), LlmException);
}

TEST(ChatRequestBody, httpErrorTextShortensAndNamesTheStatus)
{
    const QString mlx = u"MLX не нашёл загруженную модель. Выберите её снова в каталоге."_s;
    const struct
    {
        int status;
        QString body;
        QString text;
        bool mlxRoad = true;
    } cases[] = {
        {500, u"  "_s, u"Сервер модели ответил кодом 500"_s},
        {400, u" bad request \n"_s, u"bad request"_s},
        {404, u"Not Found"_s, mlx},
        // Only the MLX road reads a missing model into those words.
        {404, u"Not Found"_s, u"Not Found"_s, false},
        {400, u"Repository Not Found for url"_s, u"Repository Not Found for url"_s, false},
        {404, u"not found"_s, u"not found"_s},
        {400, u"Repository Not Found for url"_s, mlx},
        {400, u"x is not a valid model identifier"_s, mlx},
        {500, QString(400, u'e'), QString(400, u'e')},
        {500, QString(399, u'e') + u" " + QString(600, u'f'), QString(399, u'e') + u"…"},
        // An error object reads as its message, as the stream's error events do.
        {400,
         u"{\"error\":{\"message\":\"the request exceeds the available context size\","
         u"\"type\":\"exceed_context_size_error\",\"code\":400}}"_s,
         u"the request exceeds the available context size"_s,
         false},
        {503,
         u"{\"error\": {\"code\": 503, \"message\": \" Loading model \"}}"_s,
         u"Loading model"_s},
        {404, u"{\"error\":{\"message\":\"Not Found\"}}"_s, mlx},
        {500, u"{\"error\":{\"message\":{\"why\":1}}}"_s, u"{\"why\":1}"_s},
        // Any other body stays as it came.
        {500, u"{\"error\":{\"message\":null}}"_s, u"{\"error\":{\"message\":null}}"_s},
        {500, u"{\"detail\":\"x\"}"_s, u"{\"detail\":\"x\"}"_s},
        {500, u"{\"error\":\"text\"}"_s, u"{\"error\":\"text\"}"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(httpErrorText(c.status, c.body, c.mlxRoad), c.text)
            << c.body.left(40).toStdString();
    }
}

} // namespace
} // namespace hv
