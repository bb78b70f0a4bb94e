#pragma once

#include "core/json.h"

#include <QString>

#include <initializer_list>
#include <optional>
#include <string_view>

namespace hv {

// One tool call read from a model reply: the tool's canonical name and its arguments as read.
// Values are strings, except for calls read from JSON, whose values keep their JSON type.
struct AgentCall
{
    QString tool;
    Json args = Json::object();

    // Each getter reads the first of its keys whose value, as text, is not blank, and gives that
    // value untrimmed; "" when none qualifies. A JSON null counts as absent.
    // "path", "file", "target", passed through the path rules ("" when they refuse it).
    [[nodiscard]] QString path() const;
    // Whether a path was given at all, also one that the path rules refuse.
    [[nodiscard]] bool hasPath() const;
    // "content", "text", "body", "after".
    [[nodiscard]] QString content() const;
    // "search", "find", "old", "from".
    [[nodiscard]] QString search() const;
    // "replace", "new", "to", "with".
    [[nodiscard]] QString replace() const;
    // "comment", "message", "reason", "answer".
    [[nodiscard]] QString comment() const;
    // "query", "q", "find", "needle".
    [[nodiscard]] QString query() const;

    // Sets a string argument, replacing what the key held.
    void setArg(std::string_view key, const QString &value);
    // The text form of one argument: strings as they are, other values as compact JSON;
    // nothing for a missing key or null.
    [[nodiscard]] std::optional<QString> arg(std::string_view key) const;

    // The canonical name of the tool that an argument map names under "tool", else "name", else
    // "action" (a missing or null key falls through): read_file becomes read, ls tree, grep
    // search and so on; a name outside the known aliases stays as written, lower-cased and
    // trimmed.
    [[nodiscard]] static QString toolName(const Json &args);

private:
    [[nodiscard]] QString _first(std::initializer_list<std::string_view> keys) const;
};

} // namespace hv
