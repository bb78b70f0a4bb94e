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
    [[nodiscard]] static bool isDone(QByteArrayView payload) { return payload == "[DONE]"; }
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
    // Malformed UTF-8 reads as U+FFFD, as in the decoded line. The usual event is read by
    // scanEvent, every other by parseEvent.
    [[nodiscard]] static std::optional<Event> readEvent(QByteArrayView payload);
    // The event read straight from its bytes, with no copy of what it skips; nothing when the
    // payload is anything it is not sure to read as parseEvent does (malformed JSON or UTF-8,
    // an escaped key, an exponent, deep nesting), which parseEvent then decides.
    [[nodiscard]] static std::optional<Event> scanEvent(QByteArrayView payload);
    // The event read by the JSON library's event reader; nothing when it is no JSON.
    [[nodiscard]] static std::optional<Event> parseEvent(QByteArrayView payload);
    // The payload of a "data:" line on its bytes, when they decide its trimming alone (ASCII
    // around it): an empty view for a data line without one. Nothing for any other line, which
    // the decoded forms read.
    [[nodiscard]] static std::optional<QByteArrayView> plainPayload(QByteArrayView line);
    // A line of ASCII white space only, which no reader takes for anything.
    [[nodiscard]] static bool isAsciiBlank(QByteArrayView line);
    // The trimmed rest of an "error:" line, with which llama.cpp's server refuses a streamed
    // request (after its status 200); nothing for any other line.
    [[nodiscard]] static std::optional<QString> errorLine(QStringView line);
    // The text of an error event: its message (or the error itself as JSON), shortened as an
    // error body is. An event that is the error object itself (a `message` at the top) counts.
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
    // The same lines as bytes, each handed to `onLine` as a view that lasts for the call; no
    // line is copied unless it spans two reads. `onLine` returns false to stop reading: the
    // rest of these bytes is then dropped.
    template<typename OnLine>
    void feedLines(QByteArrayView bytes, OnLine &&onLine);
    // The unterminated rest at the end of the body.
    [[nodiscard]] QString finish();

private:
    // Holds the start of a line that the next read continues, or drops it past the cap.
    void _keep(QByteArrayView piece);
    // The line that `piece` ends, with what was kept of it before; nothing when it is dropped.
    std::optional<QByteArrayView> _line(QByteArrayView piece);

    QByteArray _pending;
    bool _dropping = false;
    bool _afterCr = false;
};

template<typename OnLine>
void ChatEventStream::feedLines(QByteArrayView bytes, OnLine &&onLine)
{
    qsizetype start = 0;
    if (_afterCr && !bytes.isEmpty() && bytes.front() == '\n') {
        start = 1; // the second half of a CR LF split between two reads
    }
    _afterCr = false;
    const char *const data = bytes.data();
    const qsizetype size = bytes.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && data[end] != '\n' && data[end] != '\r') {
            ++end;
        }
        if (end == size) {
            _keep(bytes.sliced(start));
            return;
        }
        const std::optional<QByteArrayView> line = _line(bytes.sliced(start, end - start));
        const bool more = !line || onLine(*line);
        _pending.resize(0);
        _dropping = false;
        if (!more) {
            return;
        }
        start = end + 1;
        if (data[end] == '\r') {
            if (start == size) {
                _afterCr = true;
            } else if (data[start] == '\n') {
                ++start;
            }
        }
    }
}

} // namespace hv
