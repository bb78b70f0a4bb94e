#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hv {

// Ordered JSON: objects keep the order in which keys were inserted, which is what every persisted
// and wire format of this system relies on.
using Json = nlohmann::ordered_json;

namespace json {

// A value of the wrong type under a key that a strict reader requires to be typed.
class TypeError final : public std::runtime_error
{
public:
    explicit TypeError(const std::string &key);
};

// The index just past the JSON string that opens at `at` (a quote), or the end of an
// unterminated one: for scans of raw JSON text.
[[nodiscard]] qsizetype stringEnd(QByteArrayView text, qsizetype at);

// How deep arrays and objects may nest in a text that parse accepts.
constexpr int maxDepth = 256;

// Whether a text holds no NUL byte and nests no deeper than maxDepth: what parse asks of a text
// before reading it, for readers that walk a text with their own handler.
[[nodiscard]] bool withinLimits(QByteArrayView text);
// The value of a JSON text, or nothing for a malformed one or one nested deeper than maxDepth.
[[nodiscard]] std::optional<Json> parse(QByteArrayView text);
[[nodiscard]] QByteArray dump(const Json &value, int indent = -1);

[[nodiscard]] Json from(const QString &text);
[[nodiscard]] Json from(const QStringList &list);
[[nodiscard]] Json fromOptional(const std::optional<QString> &text);
// The text of a JSON string value; the empty text for any other value.
[[nodiscard]] QString text(const Json &value);
// The text form of any value: a string as it is, another value as compact JSON; nothing for null.
[[nodiscard]] std::optional<QString> textForm(const Json &value);

// Strict readers for "text or null" style keys: a missing key or null gives nullopt, a value of
// another type throws TypeError. `object` must be an object.
[[nodiscard]] std::optional<QString> textOrNull(const Json &object, std::string_view key);
[[nodiscard]] std::optional<bool> boolOrNull(const Json &object, std::string_view key);
[[nodiscard]] std::optional<double> numberOrNull(const Json &object, std::string_view key);
// Arrays and objects: a pointer into `object`, or nullptr when missing or null.
[[nodiscard]] const Json *arrayOrNull(const Json &object, std::string_view key);
[[nodiscard]] const Json *objectOrNull(const Json &object, std::string_view key);

// Lenient getters: the fallback when the key is missing or holds another type.
[[nodiscard]] QString textOr(const Json &object, std::string_view key, const QString &fallback = {});
[[nodiscard]] bool boolOr(const Json &object, std::string_view key, bool fallback);
[[nodiscard]] qint64 intOr(const Json &object, std::string_view key, qint64 fallback);
[[nodiscard]] double numberOr(const Json &object, std::string_view key, double fallback);
// The string elements of an array under `key`; other elements are skipped.
[[nodiscard]] QStringList textsOf(const Json &object, std::string_view key);

} // namespace json
} // namespace hv
