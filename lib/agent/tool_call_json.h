#pragma once

#include "agent/agent_call.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace hv {

// Reads the one tool call of an agent turn from a model reply. The loop asks for one JSON object
// whose "tool" member names the tool and whose other members are its arguments; small models
// keep to that loosely, so five readers are tried in turn: JSON (also in a fence, with prose
// around it, or repaired from Python literals, single quotes, bare keys and trailing commas),
// lines of "key: value", a function call, a bare SEARCH/REPLACE hunk, and quoted key and value
// pairs anywhere in the text. Nothing here reports an error: a reply without a call gives nothing.
class ToolCallJson final
{
public:
    ToolCallJson() = delete;

    // Reasoning blocks removed and trimmed; the first reader that finds a call decides.
    [[nodiscard]] static std::optional<AgentCall> parseCall(const QString &reply);
    // The call of a text that is, trimmed, one JSON object (repaired when need be) naming a tool.
    [[nodiscard]] static std::optional<AgentCall> objectCall(const QString &text);

private:
    friend struct ToolCallJsonTest;

    [[nodiscard]] static std::optional<AgentCall> _fromJson(const QString &reply);
    [[nodiscard]] static std::optional<AgentCall> _fromYaml(const QString &reply);
    [[nodiscard]] static std::optional<AgentCall> _fromFunction(const QString &reply);
    [[nodiscard]] static std::optional<AgentCall> _fromHunk(const QString &reply);
    [[nodiscard]] static std::optional<AgentCall> _fromLoose(const QString &reply);

    // The text from the first "{" through the brace that closes it, braces inside single- or
    // double-quoted strings aside; nothing when it never closes.
    [[nodiscard]] static std::optional<QString> _jsonObject(const QString &text);
    // The object that the text, or else its repaired form, decodes to.
    [[nodiscard]] static std::optional<Json> _decodeMap(const QString &text);
    [[nodiscard]] static QString _repairJson(const QString &text);
    // Comma-separated arguments; quotes group (and are dropped), with no escape character.
    [[nodiscard]] static QStringList _splitArgs(const QString &text);
    [[nodiscard]] static QString _unquote(const QString &text);
};

} // namespace hv
