#pragma once

#include "base/assistant_message.h"
#include "core/json.h"
#include "platform/http_transfer.h"
#include "runtime/engine_host.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace hv {

// One chat completion as the gateway asks for it.
struct ChatRequest
{
    QString model;
    QString system;
    QString user;
    QList<AssistantMessage> history; // oldest first
    QStringList images;              // image files of the new user turn
    int maxTokens = 0;
    double temperature = 0;
    double repeatPenalty = 1.0;
    bool stream = false;
};

// Who answers: a local server of an engine (whose fields then shape the body) or the remote one.
struct ChatPeer
{
    bool local = false;
    EngineKind engine = EngineKind::llama;
    int servedContext = 0;
};

// The JSON object posted to a chat-completions address. Keys keep this order: model, messages,
// temperature, max_tokens, stream, then repeat_penalty and reasoning_effort where they apply.
class ChatRequestBody final
{
public:
    ChatRequestBody() = delete;

    static constexpr qint64 maxImageBytes = 12 * 1024 * 1024;

    [[nodiscard]] static Json build(const ChatRequest &request, const ChatPeer &peer);
    // The system turn, one turn per history entry, then the new user turn with its images.
    [[nodiscard]] static Json messages(const ChatRequest &request);
    // {"role", "content"}; the content becomes a list of parts when at least one image is read.
    [[nodiscard]] static Json chatTurn(const QString &role,
                                       const QString &text,
                                       const QStringList &images = {});
    // A data-URL image part, or nothing for a missing, unreadable, empty or oversized file, one
    // that is not a regular file, and one that is, or links to, a secret file.
    [[nodiscard]] static std::optional<Json> imagePart(const QString &path);
    // The text sent for one earlier turn: long texts are shortened, keeping more of the ones that
    // hold code fences or file blocks.
    [[nodiscard]] static QString historyContent(const AssistantMessage &entry);
    // The token limit sent to the Vedorud server, which refuses limits beyond its context.
    [[nodiscard]] static int vedorudMaxTokens(int maxTokens, int servedContext);
};

// "Authorization: Bearer <key>" for a key that is not blank, nothing for a blank one. A key
// that holds a line break was pasted wrongly into the settings: LlmException.
[[nodiscard]] std::optional<std::pair<QByteArray, QByteArray>> authorizationHeader(
    const QString &apiKey);

// Content-Type and Accept for a streamed or plain request; Authorization when a key is given.
[[nodiscard]] HeaderList chatHeaders(bool stream, const QString &apiKey);

// A server's error text trimmed, and cut to its first 400 characters (with "…") when longer.
[[nodiscard]] QString errorExcerpt(const QString &text);

// The text of a failed HTTP status, from the body the server sent. The MLX engine's words for a
// model it cannot find are read only on its own road.
[[nodiscard]] QString httpErrorText(int status, const QString &body, bool mlxRoad = false);
// The message of a body that is an error object ({"error": {"message": …}}), or nothing: a
// failed status then reads as the stream's error events do, not as raw JSON.
[[nodiscard]] std::optional<QString> errorBodyMessage(const QString &body);

} // namespace hv
