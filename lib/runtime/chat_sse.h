#pragma once

#include "core/json.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace hv {

// Reading of event-stream lines and the parts of model output that the user never sees.
class ChatSse final
{
public:
    ChatSse() = delete;

    // The reply without thinking blocks and end-of-turn tokens; an unclosed thinking block hides
    // everything after its opening. Not trimmed.
    [[nodiscard]] static QString visible(const QString &text);
    // The trimmed rest of a "data:" line, or nothing for any other line.
    [[nodiscard]] static std::optional<QString> payload(QStringView line);
    [[nodiscard]] static bool isDone(QStringView payload);
    // The text after ": keepalive", or nothing when the line is no keep-alive or the text is empty.
    [[nodiscard]] static std::optional<QString> keepalive(QStringView line);
    // The text that one event adds to the reply: choices[0].delta.content (or .message.content),
    // else choices[0].text; nothing when none of them is a non-empty string.
    [[nodiscard]] static std::optional<QString> deltaText(const Json &event);
};

// The body of a streamed answer cut into lines: UTF-8 decoded across reads (a character split
// between two reads comes out whole, malformed bytes become U+FFFD), split at "\n".
class ChatEventStream final
{
public:
    // A line longer than this is no event the system reads; it is dropped up to its line break
    // so that a peer cannot grow the pending buffer without bound.
    static constexpr qsizetype maxLineLength = 4 * 1024 * 1024;

    // The lines completed by these bytes, without their line breaks.
    [[nodiscard]] QStringList feed(QByteArrayView bytes);
    // The unterminated rest at the end of the body.
    [[nodiscard]] QString finish();

private:
    QStringDecoder _decoder{QStringDecoder::Utf8};
    QString _pending;
    bool _dropping = false;
};

} // namespace hv
