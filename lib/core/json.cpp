/*
 * Turns JSON text into values and back, and reads typed members out of them. A text first passes a
 * flat scan for NUL bytes and nesting depth, and only then reaches the parser. The member readers
 * share one lookup that treats a missing key, a null and a non-object alike. They part ways on a
 * wrong type: the strict ones throw TypeError, the lenient ones give the fallback or, for a list,
 * skip the element. Text crosses between QString and the library's std::string as UTF-8.
 */
#include "core/json.h"

#include <cmath>

namespace hv::json {

TypeError::TypeError(const std::string &key)
    : std::runtime_error("wrong JSON type under key \"" + key + "\"")
{}

namespace {

// Whether arrays and objects nest deeper than `limit` levels, read from the text itself: a value
// that deep would be built, copied and freed by one recursion per level.
bool _nestsDeeper(QByteArrayView text, int limit)
{
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // Brackets inside a string do not count as nesting. stringEnd gives the index past the
            // closing quote, so one less lets the loop's own increment land there.
            i = stringEnd(text, i) - 1;
        } else if (c == '{' || c == '[') {
            if (++depth > limit) {
                return true;
            }
        } else if (c == '}' || c == ']') {
            // A stray closer can take the depth below zero and hide later levels from the count,
            // but parse rejects such a text as malformed anyway.
            --depth;
        }
    }
    return false;
}

} // namespace

qsizetype stringEnd(QByteArrayView text, qsizetype at)
{
    for (qsizetype i = at + 1; i < text.size(); ++i) {
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string: for "a\"b" opened at 0, the backslash at 2 skips the quote at 3 and the result
        // is 6.
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return text.size();
}

bool withinLimits(QByteArrayView text)
{
    // The reader would take a NUL for the end of the text and ignore whatever follows it.
    return !text.contains('\0') && !_nestsDeeper(text, maxDepth);
}

std::optional<Json> parse(QByteArrayView text)
{
    if (!withinLimits(text)) {
        return std::nullopt;
    }
    // With exceptions off, malformed text comes back as a discarded value instead of a throw. The
    // text null is well-formed: it gives a null Json, not nullopt.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

QByteArray dump(const Json &value, int indent)
{
    // The replace handler writes U+FFFD for invalid UTF-8, where the library's default would
    // throw.
    const std::string out = value.dump(indent, ' ', false, Json::error_handler_t::replace);
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

Json from(const QString &text)
{
    return Json(text.toStdString());
}

Json from(const QStringList &list)
{
    Json array = Json::array();
    for (const QString &item : list) {
        array.push_back(item.toStdString());
    }
    return array;
}

Json fromOptional(const std::optional<QString> &text)
{
    return text ? from(*text) : Json(nullptr);
}

QString text(const Json &value)
{
    if (!value.is_string()) {
        return {};
    }
    const auto &s = value.get_ref<const std::string &>();
    // The explicit length keeps whatever follows an embedded NUL character.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::optional<QString> textForm(const Json &value)
{
    if (value.is_null()) {
        return std::nullopt;
    }
    if (value.is_string()) {
        return text(value);
    }
    // The type is lost here: the string "5" and the number 5 have the same text form.
    return QString::fromUtf8(dump(value));
}

namespace {

// The result points into `object`, so it holds only until that object is changed or destroyed.
const Json *_member(const Json &object, std::string_view key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

} // namespace

std::optional<QString> textOrNull(const Json &object, std::string_view key)
{
    const Json *value = _member(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throw TypeError(std::string(key));
    }
    return text(*value);
}

std::optional<bool> boolOrNull(const Json &object, std::string_view key)
{
    const Json *value = _member(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_boolean()) {
        throw TypeError(std::string(key));
    }
    return value->get<bool>();
}

std::optional<double> numberOrNull(const Json &object, std::string_view key)
{
    const Json *value = _member(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_number()) {
        throw TypeError(std::string(key));
    }
    // Integers are accepted too; beyond 2^53 a double cannot represent each of them exactly.
    return value->get<double>();
}

const Json *arrayOrNull(const Json &object, std::string_view key)
{
    const Json *value = _member(object, key);
    if (value && !value->is_array()) {
        throw TypeError(std::string(key));
    }
    return value;
}

const Json *objectOrNull(const Json &object, std::string_view key)
{
    const Json *value = _member(object, key);
    if (value && !value->is_object()) {
        throw TypeError(std::string(key));
    }
    return value;
}

QString textOr(const Json &object, std::string_view key, const QString &fallback)
{
    const Json *value = _member(object, key);
    return value && value->is_string() ? text(*value) : fallback;
}

bool boolOr(const Json &object, std::string_view key, bool fallback)
{
    const Json *value = _member(object, key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

qint64 intOr(const Json &object, std::string_view key, qint64 fallback)
{
    const Json *value = _member(object, key);
    if (!value || !value->is_number()) {
        return fallback;
    }
    if (value->is_number_integer()) {
        return value->get<qint64>();
    }
    const double d = std::trunc(value->get<double>());
    // Casting a double outside the qint64 range is undefined, so the bounds sit just inside 2^63
    // (about 9.22e18): 1e19 gives the fallback, while -3.9 was cut to -3 and passes. NaN would
    // slip through both comparisons, hence isfinite.
    if (!std::isfinite(d) || d > 9.2e18 || d < -9.2e18) {
        return fallback;
    }
    return static_cast<qint64>(d);
}

double numberOr(const Json &object, std::string_view key, double fallback)
{
    const Json *value = _member(object, key);
    return value && value->is_number() ? value->get<double>() : fallback;
}

QStringList textsOf(const Json &object, std::string_view key)
{
    QStringList out;
    const Json *value = _member(object, key);
    if (!value || !value->is_array()) {
        return out;
    }
    for (const Json &item : *value) {
        if (item.is_string()) {
            out.append(text(item));
        }
    }
    return out;
}

} // namespace hv::json
