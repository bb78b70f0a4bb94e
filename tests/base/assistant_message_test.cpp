/*
 * Pins how a chat message is read from JSON, written back and dated. Reading tolerates absent keys
 * but throws json::TypeError when a field has the wrong type; only inside the images list are
 * unsuitable entries dropped instead. The id doubles as the timestamp, since stamped() and clock()
 * work their time out from it, which is why the tests build ids as microseconds since the epoch.
 */
#include "base/assistant_message.h"

#include "support/print_to.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// Dereferences the parse result unchecked, so pass only well-formed JSON.
Json parsed(const char *text)
{
    return *json::parse(text);
}

TEST(AssistantMessage, readsLenientlyButRejectsWrongTypes)
{
    const auto noRole = AssistantMessage::fromJson(parsed(R"({"id":"1","text":"привет"})"));
    EXPECT_TRUE(noRole.isUser());
    EXPECT_EQ(noRole.text, u"привет"_s);

    // The blank string and the number are dropped; the path that stays keeps its outer spaces.
    const auto images = AssistantMessage::fromJson(
        parsed(R"({"role":"user","images":[" ",7," /a b.png "]})"));
    EXPECT_EQ(images.images, QStringList{u" /a b.png "_s});
    EXPECT_EQ(images.id, QString());
    EXPECT_FALSE(images.streaming);

    for (const char *bad :
         {R"({"text":5})", R"({"id":12})", R"({"role":true})", R"({"images":"a.png"})"}) {
        EXPECT_THROW((void)AssistantMessage::fromJson(parsed(bad)), json::TypeError) << bad;
    }
}

TEST(AssistantMessage, writesImagesOnlyWhenPresentAndNeverTheStreamingFlag)
{
    const AssistantMessage plain(u"assistant"_s, u"ok"_s, u"1700000000000000"_s, {}, true);
    EXPECT_EQ(json::dump(plain.toJson()),
              QByteArray(R"({"id":"1700000000000000","role":"assistant","text":"ok"})"));

    const AssistantMessage withImage(u"user"_s, u"см."_s, u"5"_s, {u"/tmp/a.png"_s});
    EXPECT_EQ(json::dump(withImage.toJson()),
              QByteArray(R"({"id":"5","role":"user","text":"см.","images":["/tmp/a.png"]})"));
}

TEST(AssistantMessage, stampReadsMicrosecondIdsAndFallsBackToNow)
{
    const QDateTime when = QDateTime::fromString(u"2026-03-04T09:05:00"_s, Qt::ISODate);
    // Milliseconds times 1000 give the microseconds an id counts in.
    const QString id = QString::number(when.toMSecsSinceEpoch() * 1000);
    const AssistantMessage dated(u"user"_s, u""_s, id);
    EXPECT_EQ(dated.stamped(), when);
    EXPECT_EQ(dated.clock(), u"09:05"_s);

    // A numeric id can still be too small to be a date: 1000000000000 microseconds is under twelve
    // days after the epoch, so the current time is used.
    for (const QString &id2 : {u"abc"_s, u"999999999999"_s, u"1000000000000"_s}) {
        const AssistantMessage undated(u"user"_s, u""_s, id2);
        EXPECT_LE(qAbs(undated.stamped().secsTo(QDateTime::currentDateTime())), 2)
            << id2.toStdString();
    }
}

TEST(AssistantMessage, defaultIdsAreMicrosecondsAndDistinct)
{
    const AssistantMessage a(u"user"_s, u""_s);
    const AssistantMessage b(u"user"_s, u""_s);
    EXPECT_NE(a.id, b.id);
    EXPECT_LE(qAbs(a.stamped().secsTo(QDateTime::currentDateTime())), 2);
}

} // namespace
} // namespace hv
