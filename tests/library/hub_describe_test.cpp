// Model descriptions: README excerpts, the Russian test, the translators' answers and the chain
// of the two translators, against loopback servers standing in for the hub and the translators.

#include "library/format_error.h"
#include "library/hf_hub.h"
#include "library_peers.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::HttpReply;
using test::HttpRequest;

// The value of one query key of a request target, decoded.
QString _queryValue(const HttpRequest &request, const QString &key)
{
    // The request target holds just a path and a query, so a scheme and host are put in front to
    // let QUrl parse it as an absolute address.
    const QUrl url(u"http://x"_s + QString::fromUtf8(request.target));
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

// Two conditions have to hold together: at least 12 Cyrillic letters, and no fewer of them than
// Latin ones. Twelve against twelve passes, twelve against thirteen does not. Digits and
// punctuation count for neither side.
TEST(Descriptions, looksRussianCountsCyrillicAgainstLatinLetters)
{
    const std::pair<QString, bool> cases[] = {
        {u"Привет мир!"_s, false},                  // 9 Cyrillic letters
        {u"Модельдлякод"_s, true},                  // 12
        {u"Модельдляко"_s, false},                  // 11
        {u"Модель для код ABCDEFGHIJKL"_s, true},   // 12 and 12
        {u"Модель для код ABCDEFGHIJKLM"_s, false}, // 12 and 13
        {u"Ёжик ёлка ЁЁЁЁ 1234567890 !!!"_s, true}, // Ё and ё count
        {u"ЀЀЀЀЀЀЀЀЀЀЀЀЀЀ"_s, false},               // outside the class
        {QString(), false},
    };
    for (const auto &[text, russian] : cases) {
        EXPECT_EQ(HfHub::looksRussian(text), russian) << text.toStdString();
    }
}

// Headings, quotes, fences, tables, images, comments and rules are skipped until prose begins, and
// the next blank line ends the paragraph. Its lines are joined with one blank and inline markup is
// stripped down to its text. A fence that is not closed hides just its own line, and front matter
// without an end is read as ordinary prose. A README without prose gives an empty string.
TEST(Descriptions, excerptIsTheFirstProseParagraph)
{
    const std::pair<QString, QString> cases[] = {
        {u"---\r\nlicense: mit\r\ntags: [a]\r\n---\r\n# Tiny model\r\n\r\n"
         "A **tiny** model for [code](https://x.org/c) work.\r\n\r\nSecond paragraph.\r\n"_s,
         u"A tiny model for code work."_s},
        {u"# Title\n> quote\n```\n| a | b |\n|---|---|\n\nText <b>bold</b> here\nand on\n\nnext"_s,
         u"Text bold here and on"_s},
        {u"<!-- a\ncomment -->\n![logo](https://x/y.png) Words __under__ `code`\n"_s,
         u"Words under code"_s},
        {u"# Only a heading\n\n| a | b |\n| 1 | 2 |\n"_s, QString()},
        {u"---\nno end of the front matter\n\nline"_s, u"--- no end of the front matter"_s},
        {u"***\n\n  spaced    out\twords  \n"_s, u"spaced out words"_s},
    };
    for (const auto &[readme, excerpt] : cases) {
        EXPECT_EQ(HfHub::excerptFromReadme(readme), excerpt) << readme.toStdString();
    }
}

TEST(Descriptions, longExcerptIsCutAt280WithAnEllipsis)
{
    QString paragraph;
    while (paragraph.size() < 500) {
        paragraph += u"word "_s;
    }
    // Positions 275..279 are "word " so the cut ends in a blank that goes.
    const QString excerpt = HfHub::excerptFromReadme(paragraph + u"\n\nnext"_s);
    // The first 280 characters end in the blank at position 279. It is trimmed before the ellipsis
    // is added, so 279 characters stay.
    EXPECT_EQ(excerpt, paragraph.left(279) + u"…"_s);

    // Collection stops after the line that reaches 280 characters.
    const QString longLine = QString(300, u'a');
    EXPECT_EQ(HfHub::excerptFromReadme(longLine + u"\nmore"_s), QString(280, u'a') + u"…"_s);
    // Exactly 280 characters fill the limit without passing it, so no ellipsis follows, and the
    // line after them is left out although it belongs to the same paragraph.
    EXPECT_EQ(HfHub::excerptFromReadme(QString(280, u'b') + u"\nmore"_s), QString(280, u'b'));
}

// Both parsers tell two kinds of bad answer apart: valid JSON of an unexpected shape gives an
// empty string, while a body that is not JSON throws FormatError. The first translator may answer
// with one flat pair or with a list of segments, whose texts are joined ("При" and "вет" give
// "Привет") while empty and non-text segments are passed over.
TEST(Descriptions, translatorAnswers)
{
    const std::pair<QByteArray, QString> google[] = {
        {R"([["  Привет  ","en"]])", u"Привет"_s},
        {R"([[["При","x"],["вет",1],[],[""],[5]]])", u"Привет"_s},
        {R"([])", QString()},
        {R"([[]])", QString()},
        {R"({"a":1})", QString()},
        {R"(["text"])", QString()},
    };
    for (const auto &[body, text] : google) {
        EXPECT_EQ(HfHub::parseGoogleTranslate(body), text) << body.toStdString();
    }
    const std::pair<QByteArray, QString> myMemory[] = {
        {R"({"responseData":{"translatedText":" Модель "}})", u"Модель"_s},
        {R"({"responseData":{"translatedText":5}})", QString()},
        {R"({"responseData":"x"})", QString()},
        {R"([1])", QString()},
    };
    for (const auto &[body, text] : myMemory) {
        EXPECT_EQ(HfHub::parseMyMemory(body), text) << body.toStdString();
    }
    EXPECT_THROW((void)HfHub::parseGoogleTranslate("<html>"), FormatError);
    EXPECT_THROW((void)HfHub::parseMyMemory("nope"), FormatError);
}

class Translation : public test::HubServerFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, and then both translators are pointed at loopback
        // servers. The extra slash on the first address checks that a base ending in one still
        // gives a target with a single leading slash.
        HubServerFixture::SetUp();
        HubRequest::translators().google = google.baseUrl() + u"/"_s;
        HubRequest::translators().myMemory = myMemory.baseUrl();
    }

    test::ScriptedHttpServer google;
    test::ScriptedHttpServer myMemory;
};

// The text is trimmed before it is sent. Its ampersand has to travel as %26, since a bare one
// would end the q value after "A small model ".
TEST_F(Translation, firstTranslatorIsAskedWithItsQueryAndHeaders)
{
    google.setHandler([](const HttpRequest &) {
        return HttpReply::json(R"([["Небольшая модель для кода","en"]])");
    });
    EXPECT_EQ(test::runTask(HfHub::toRussian(u"  A small model & code?  "_s)),
              u"Небольшая модель для кода"_s);
    ASSERT_EQ(google.requests().size(), 1);
    const HttpRequest &request = google.requests().first();
    EXPECT_EQ(
        request.target,
        "/translate_a/t?client=dict-chrome-ex&sl=auto&tl=ru&q=A%20small%20model%20%26%20code%3F");
    EXPECT_EQ(request.header("User-Agent"),
              "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like "
              "Gecko) Chrome/120.0.0.0 Safari/537.36");
    EXPECT_EQ(request.header("Accept"), "application/json");
    // An answer from the first translator ends the chain, so the second is not asked.
    EXPECT_TRUE(myMemory.requests().isEmpty());
}

TEST_F(Translation, secondTranslatorAfterAFailureOfTheFirst)
{
    myMemory.setHandler([](const HttpRequest &) {
        return HttpReply::json(R"({"responseData":{"translatedText":"Модель из MyMemory"}})");
    });
    // One failure of each kind: an error status, a body that is not JSON, valid JSON with an empty
    // translation, and a connection that breaks off in the middle of a chunked body. Each must
    // lead on to the second translator, hence the four requests counted below.
    const HttpReply firstFailures[] = {
        HttpReply::text(429, "slow down"),
        HttpReply::json("not json"),
        HttpReply::json(R"([[""]])"),
        HttpReply{.status = 200,
                  .headers = {},
                  .chunks = {{"[[", 0}, {"[", 50}},
                  .chunked = true,
                  .closeAbruptly = true},
    };
    for (const HttpReply &failure : firstFailures) {
        google.setHandler([failure](const HttpRequest &) { return failure; });
        EXPECT_EQ(test::runTask(HfHub::toRussian(u"A model"_s)), u"Модель из MyMemory"_s);
    }
    ASSERT_EQ(myMemory.requests().size(), 4);
    const HttpRequest &request = myMemory.requests().last();
    EXPECT_EQ(request.target, "/get?q=A%20model&langpair=en%7Cru");
    EXPECT_EQ(request.header("User-Agent"), "Halvetor/0.1 (Macintosh; huggingface)");
    EXPECT_EQ(request.header("Accept"), "application/json");
}

TEST_F(Translation, untranslatedTextWhenBothFailAndNoRequestWhenNotNeeded)
{
    google.setHandler([](const HttpRequest &) { return HttpReply::text(500, "down"); });
    myMemory.setHandler([](const HttpRequest &) { return HttpReply::json(R"({"x":1})"); });
    // The query is cut to 450 characters for both translators, but the fallback result is the
    // whole trimmed text of 600, so a failed translation loses nothing.
    const QString long600 = QString(600, u'x');
    EXPECT_EQ(test::runTask(HfHub::toRussian(u" "_s + long600 + u"\n"_s)), long600);
    ASSERT_EQ(google.requests().size(), 1);
    EXPECT_EQ(_queryValue(google.requests().first(), u"q"_s), QString(450, u'x'));
    EXPECT_EQ(_queryValue(myMemory.requests().first(), u"q"_s), QString(450, u'x'));

    // Text that already looks Russian comes back trimmed without a request, and blank text gives
    // an empty string. The request count therefore stays at the 1 left by the failed attempt
    // above.
    const QString russian = u"Модель для написания кода на разных языках"_s;
    EXPECT_EQ(test::runTask(HfHub::toRussian(u"  "_s + russian)), russian);
    EXPECT_EQ(test::runTask(HfHub::toRussian(u" \n "_s)), QString());
    EXPECT_EQ(google.requests().size(), 1);

    // Nobody listening on either host: still the text itself.
    HubRequest::translators().google = u"http://127.0.0.1:1"_s;
    HubRequest::translators().myMemory = u"http://127.0.0.1:1"_s;
    EXPECT_EQ(test::runTask(HfHub::toRussian(u"Offline"_s)), u"Offline"_s);
}

// The repository id is trimmed and percent-encoded while its slash stays a path separator. A 404
// means there is no excerpt and gives an empty string, and a blank id gives the same without a
// request, so the server sees two requests for three calls.
TEST_F(Translation, readmeExcerptFromTheHub)
{
    server.setHandler([](const HttpRequest &request) {
        if (request.target == "/own%20er/model/raw/main/README.md") {
            return HttpReply::text(200, "---\nlicense: mit\n---\n# M\n\nThe *first* one.\n\nNo.");
        }
        return HttpReply::text(404, "missing");
    });
    EXPECT_EQ(test::runTask(HfHub::readmeExcerpt(u" own er/model "_s)), u"The first one."_s);
    const HttpRequest &request = server.requests().first();
    EXPECT_EQ(request.header("User-Agent"), "Halvetor/0.1 (Macintosh; huggingface)");
    EXPECT_EQ(request.header("Accept"), "text/plain");

    EXPECT_EQ(test::runTask(HfHub::readmeExcerpt(u"o/gone"_s)), QString());
    EXPECT_EQ(test::runTask(HfHub::readmeExcerpt(u"  "_s)), QString());
    EXPECT_EQ(server.requests().size(), 2);

    // Unlike a missing README, a host that cannot be reached is reported as TransportError, so
    // callers can tell "no description" from "no connection".
    HubRequest::connection().host = u"http://127.0.0.1:1"_s;
    EXPECT_THROW((void)test::runTask(HfHub::readmeExcerpt(u"o/m"_s)), TransportError);
}

} // namespace
} // namespace hv
