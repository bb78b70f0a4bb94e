#pragma once

#include "core/json.h"

#include <QByteArrayView>
#include <QString>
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

    struct Event
    {
        std::optional<QString> delta; // as deltaText reads it
        bool error = false;           // the event carries an `error` that is not null
    };
    // One event's payload read without building its JSON tree; nothing when it is no JSON.
    [[nodiscard]] static std::optional<Event> readEvent(QByteArrayView payload);
    // The text of an error event: its message (or the error itself as JSON), shortened as an
    // error body is.
    [[nodiscard]] static QString errorText(QByteArrayView payload);
};

// The body of a streamed answer cut into lines: split on the bytes first, at LF, CR LF or a bare
// CR (also when the two halves of a CR LF come in different reads), then each whole line decoded
// as UTF-8 (malformed bytes become U+FFFD), so that no byte of one line can swallow the break
// before the next.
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
    QByteArray _pending;
    bool _dropping = false;
    bool _afterCr = false;
};

} // namespace hv
