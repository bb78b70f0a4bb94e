/*
 * Pins down the JSON layer's promises: stable key order and readable Unicode on output, a parser
 * that answers bad text with an empty result, and two families of field readers. The OrNull
 * readers treat a missing or null field as absent but throw on a wrong type, while the Or readers
 * fall back to a default. The parser also refuses excessive nesting and raw NUL bytes.
 */
#include "core/json.h"

#include "support/print_to.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TEST(Json, keepsInsertionOrderAndUnicode)
{
    Json object = Json::object();
    // The keys go in against alphabetical order, so a container that sorts them would put alpha
    // first and fail here.
    object["zeta"] = json::from(u"я"_s);
    object["alpha"] = nullptr;
    EXPECT_EQ(json::dump(object), QByteArray(R"({"zeta":"я","alpha":null})"));
    EXPECT_EQ(json::dump(object, 2), QByteArray("{\n  \"zeta\": \"я\",\n  \"alpha\": null\n}"));
    const auto back = json::parse(json::dump(object));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->begin().key(), "zeta");
    EXPECT_FALSE(json::parse("{nope"));
}

TEST(Json, strictReadersRejectWrongTypesAndLenientOnesFallBack)
{
    const Json object = *json::parse(R"({"t":"x","n":1.9,"b":true,"z":null,"a":[1,"s",""]})");
    EXPECT_EQ(json::textOrNull(object, "t"), u"x"_s);
    EXPECT_EQ(json::textOrNull(object, "z"), std::nullopt);
    EXPECT_EQ(json::textOrNull(object, "missing"), std::nullopt);
    EXPECT_THROW((void)json::textOrNull(object, "n"), json::TypeError);
    EXPECT_THROW((void)json::boolOrNull(object, "t"), json::TypeError);
    EXPECT_THROW((void)json::arrayOrNull(object, "t"), json::TypeError);
    // The number 1.9 loses its fraction and reads as 1; it does not fall back to the default 0.
    EXPECT_EQ(json::intOr(object, "n", 0), 1);
    EXPECT_EQ(json::textOr(object, "n", u"d"_s), u"d"_s);
    // The list reader skips the number 1 and keeps the empty string, which is still text.
    EXPECT_EQ(json::boolOr(object, "b", false), true);
    EXPECT_EQ(json::textsOf(object, "a"), (QStringList{u"s"_s, u""_s}));
}

TEST(Json, refusesTextNestedBeyondItsDepth)
{
    const auto nested = [](int levels, char open, char close) -> QByteArray {
        return QByteArray(levels, open) + QByteArray(levels, close);
    };
    // The limit is inclusive: exactly maxDepth levels parse, one more is refused.
    EXPECT_TRUE(json::parse(nested(json::maxDepth, '[', ']')));
    EXPECT_FALSE(json::parse(nested(json::maxDepth + 1, '[', ']')));
    EXPECT_FALSE(json::parse(nested(100000, '[', ']'))); // no stack is that deep
    // Brackets inside strings, escaped quotes included, are text.
    const QByteArray inString = QByteArray("{\"a\": \"") + QByteArray(1000, '[') + "\\\"\"}";
    EXPECT_TRUE(json::parse(inString));
}

TEST(Json, refusesTextWithANulByte)
{
    using namespace std::string_view_literals;
    // A NUL is never part of a JSON text (inside a string it is written \u0000): what follows it
    // must not vanish from the reader's sight.
    for (const std::string_view text : {
             "{\"a\":1}\0{\"b\":2}"sv,
             "{\"a\":1}\0"sv,
             "{\"a\":\"x\0y\"}"sv,
             "\0"sv,
             "[1,\0 2]"sv,
         }) {
        // The length is passed explicitly because a constructor from a bare char pointer would
        // stop at the first NUL and hide the bytes under test.
        const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
        EXPECT_FALSE(json::parse(bytes)) << bytes.toHex().toStdString();
    }
    const std::optional<Json> escaped = json::parse(R"({"a":"x\u0000y"})");
    ASSERT_TRUE(escaped);
    // The explicit length of 3 keeps the NUL and the y in the expected string.
    EXPECT_EQ(escaped->at("a").get<std::string>(), std::string("x\0y", 3));
}

} // namespace
} // namespace hv
