/*
 * Interprets the lines of a streamed model answer and cuts its raw bytes into those lines. The
 * ChatSse functions keep no state: each trims a line, tests its prefix and returns the rest, or
 * nothing. ChatEventStream carries an unfinished line from one read to the next: feedLines() hands
 * open ends to _keep() and finished ones to _line(), then clears the buffer. finish() must follow
 * the last read, or a final line without a break is lost.
 */
#include "runtime/chat_sse.h"

#include "core/ecma_regex.h"
#include "core/text.h"
#include "runtime/chat_request.h"

using namespace Qt::StringLiterals;

namespace hv {

namespace {

const QRegularExpression &_closedThink()
{
    // The lazy match ends each block at its own closing tag: "<think>a</think> b<think>c</think>d"
    // becomes "bd". A greedy one would swallow the "b" too.
    static const QRegularExpression re = ecmaRegex(u"<think>[\\s\\S]*?</think>\\s*"_s,
                                                   EcmaFlag::ignoreCase);
    return re;
}

const QRegularExpression &_endOfTurn()
{
    static const QRegularExpression re = ecmaRegex(u"<\\|im_end\\|>|<\\|eot_id\\|>|<eos>"_s);
    return re;
}

} // namespace

QString ChatSse::visible(const QString &text)
{
    // Every pattern starts with '<': a reply without one is already visible, which keeps the
    // per-delta cost of a long plain reply at a single scan.
    if (!text.contains(u'<')) {
        return text;
    }
    QString rest = text;
    rest.remove(_closedThink());
    // Closed blocks are gone by now, so an opening tag still found has no end yet, and everything
    // from it on stays hidden.
    const qsizetype open = rest.indexOf(u"<think>"_s, 0, Qt::CaseInsensitive);
    if (open >= 0) {
        rest.truncate(open);
    }
    rest.remove(_endOfTurn());
    return rest;
}

std::optional<QString> ChatSse::payload(QStringView line)
{
    const QString clean = trimmed(line);
    if (!clean.startsWith(u"data:"_s)) {
        return std::nullopt;
    }
    // A bare "data:" gives an empty string, which differs from nothing for another kind of line.
    return trimmed(QStringView(clean).sliced(5));
}

std::optional<QString> ChatSse::errorLine(QStringView line)
{
    const QString clean = trimmed(line);
    if (!clean.startsWith(u"error:"_s)) {
        return std::nullopt;
    }
    return trimmed(QStringView(clean).sliced(6));
}

bool ChatSse::isDone(QStringView payload)
{
    return payload == u"[DONE]"_s;
}

std::optional<QString> ChatSse::keepalive(QStringView line)
{
    static const QString prefix = u": keepalive"_s;
    const QString clean = trimmed(line);
    if (!clean.startsWith(prefix)) {
        return std::nullopt;
    }
    // ": keepalive 3/10" gives "3/10".
    QString rest = trimmed(QStringView(clean).sliced(prefix.size()));
    if (rest.isEmpty()) {
        return std::nullopt;
    }
    return rest;
}

std::optional<QString> ChatSse::deltaText(const Json &event)
{
    // The tree is written out as bytes again so that the same reader, with the same precedence,
    // decides here as for a live event.
    const auto read = readEvent(json::dump(event));
    return read ? read->delta : std::nullopt;
}

QString ChatSse::errorText(QByteArrayView payload)
{
    QString text;
    if (const auto event = json::parse(payload); event && event->is_object()) {
        const auto error = event->find("error");
        if (error != event->end() && error->is_string()) {
            text = json::text(*error);
        } else if (error != event->end() && error->is_object() && error->contains("message")
                   && !error->at("message").is_null()) {
            const Json &message = error->at("message");
            text = message.is_string() ? json::text(message)
                                       : QString::fromUtf8(json::dump(message));
        } else if (error != event->end()) {
            // An error object without a usable message is shown whole as JSON; a top-level message
            // is read only when there is no `error` key.
            text = QString::fromUtf8(json::dump(*error));
        } else if (const auto message = event->find("message");
                   message != event->end() && message->is_string()) {
            text = json::text(*message);
        }
    }
    text = errorExcerpt(text);
    // Also covers a payload that is no JSON object, so the caller always has something to show.
    return text.isEmpty() ? u"Сервер модели прервал ответ."_s : text;
}

QStringList ChatEventStream::feed(QByteArrayView bytes)
{
    QStringList lines;
    feedLines(bytes, [&lines](QByteArrayView line) {
        // The view ends with the callback, so each line is copied into a string of its own.
        lines.append(QString::fromUtf8(line));
        return true;
    });
    return lines;
}

void ChatEventStream::_keep(QByteArrayView piece)
{
    if (_dropping) {
        return;
    }
    // The size is tested before appending, so the buffer never exceeds the cap. Once dropping
    // starts, later pieces are ignored until feedLines() reaches the line break.
    if (_pending.size() + piece.size() > maxLineLength) {
        _pending.clear();
        _dropping = true;
        return;
    }
    _pending.append(piece);
}

std::optional<QByteArrayView> ChatEventStream::_line(QByteArrayView piece)
{
    if (_dropping) {
        return std::nullopt;
    }
    // The line lies entirely within this read, so it is passed on as a view without copying; the
    // same cap applies to it.
    if (_pending.isEmpty()) {
        if (piece.size() > maxLineLength) {
            return std::nullopt;
        }
        return piece;
    }
    _keep(piece);
    if (_dropping) {
        return std::nullopt;
    }
    // This view points into _pending and holds until feedLines() clears the buffer after the
    // callback.
    return QByteArrayView(_pending);
}

QString ChatEventStream::finish()
{
    // A rest that was being dropped gives an empty string. All state is reset, so the object can
    // start on another body.
    QString rest = _dropping ? QString() : QString::fromUtf8(_pending);
    _pending.clear();
    _dropping = false;
    _afterCr = false;
    return rest;
}

} // namespace hv
