#include "runtime/chat_sse.h"

#include "core/ecma_regex.h"
#include "core/text.h"

using namespace Qt::StringLiterals;

namespace hv {

namespace {

const QRegularExpression &_closedThink()
{
    static const QRegularExpression re = ecmaRegex(u"<think>[\\s\\S]*?</think>\\s*"_s,
                                                   EcmaFlag::ignoreCase);
    return re;
}

const QRegularExpression &_endOfTurn()
{
    static const QRegularExpression re = ecmaRegex(u"<\\|im_end\\|>|<\\|eot_id\\|>|<eos>"_s);
    return re;
}

std::optional<QString> _nonEmptyText(const Json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    QString text = json::text(*found);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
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
    return trimmed(QStringView(clean).sliced(5));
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
    QString rest = trimmed(QStringView(clean).sliced(prefix.size()));
    if (rest.isEmpty()) {
        return std::nullopt;
    }
    return rest;
}

std::optional<QString> ChatSse::deltaText(const Json &event)
{
    if (!event.is_object()) {
        return std::nullopt;
    }
    const auto choices = event.find("choices");
    if (choices == event.end() || !choices->is_array() || choices->empty()) {
        return std::nullopt;
    }
    const Json &first = choices->front();
    if (!first.is_object()) {
        return std::nullopt;
    }
    auto part = first.find("delta");
    if (part == first.end()) {
        part = first.find("message");
    }
    if (part != first.end() && part->is_object()) {
        if (auto content = _nonEmptyText(*part, "content")) {
            return content;
        }
    }
    return _nonEmptyText(first, "text");
}

QStringList ChatEventStream::feed(QByteArrayView bytes)
{
    QStringList lines;
    const QString text = _decoder.decode(bytes);
    qsizetype start = 0;
    while (start <= text.size()) {
        const qsizetype end = text.indexOf(u'\n', start);
        const QStringView piece = end < 0 ? QStringView(text).sliced(start)
                                          : QStringView(text).sliced(start, end - start);
        if (!_dropping) {
            if (_pending.size() + piece.size() > maxLineLength) {
                _pending.clear();
                _dropping = true;
            } else {
                _pending.append(piece);
            }
        }
        if (end < 0) {
            break;
        }
        if (!_dropping) {
            lines.append(_pending);
        }
        _pending.clear();
        _dropping = false;
        start = end + 1;
    }
    return lines;
}

QString ChatEventStream::finish()
{
    QString rest = _dropping ? QString() : _pending;
    _pending.clear();
    _dropping = false;
    return rest;
}

} // namespace hv
