// The HTTP side of a chat completion: the streamed request with its watchdogs, the non-streamed
// fallback, and the plumbing shared with the connection check.

#include "core/idle_timer.h"
#include "core/text.h"
#include "runtime/chat_sse.h"
#include "runtime/completion_slot.h"
#include "runtime/local_llm_detail.h"
#include "runtime/visible_reply.h"

#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace hv::llm_detail {

namespace {

// Caps on what a peer can make us hold.
constexpr qsizetype _maxReplyLength = 8 * 1024 * 1024; // UTF-16 units of a streamed reply
constexpr qsizetype _maxErrorBody = 1024 * 1024;
constexpr qsizetype _maxAnswerBody = 64 * 1024 * 1024; // a non-streamed reply may carry a lot

QString _unreadableReply()
{
    return u"Сервер модели прислал ответ, который не удалось прочитать."_s;
}

QString _decodeBody(const QByteArray &body, const HttpHead &head)
{
    const QString type = QString::fromLatin1(head.header("Content-Type"));
    const qsizetype at = type.indexOf(u"charset="_s, 0, Qt::CaseInsensitive);
    if (at >= 0) {
        QString name = trimmed(QStringView(type).sliced(at + 8));
        name = name.section(u';', 0, 0).remove(u'"');
        QStringDecoder decoder(name.toLatin1().constData());
        if (decoder.isValid()) {
            return decoder.decode(body);
        }
    }
    return QString::fromUtf8(body);
}

// Collects a whole answer: status and body up to a cap, bounded by one time limit. It owns its
// transfer; the user's stop reaches it through its cancel hook.
class WholeRun final : public QObject
{
public:
    // `modelCall`: the user's stop reaches it, as every model call.
    WholeRun(qint64 cap, std::chrono::milliseconds limit, bool modelCall)
        : _transfer({
                        .onHead = [this](const HttpHead &head) { answer.status = head.status; },
                        .onBody = [this](const QByteArray &bytes) { answer.body.append(bytes); },
                        .onEnd = [this] { slot.complete(); },
                        .onFailure = [this](const TransportError &error) { slot.fail(error); },
                    },
                    this)
        , _cap(cap)
    {
        _limit.setSingleShot(true);
        _limit.setInterval(limit);
        connect(&_limit, &QTimer::timeout, this, [this] {
            slot.fail(TransportError(TransportFault::timeout, u"no answer in time"_s));
            stop();
        });
        if (modelCall) {
            _hook.emplace([this] {
                slot.fail(LlmCancelled());
                stop();
            });
        }
    }

    void start(const QByteArray &method,
               const QString &url,
               const HeaderList &headers,
               const QByteArray &body,
               bool useProxy)
    {
        _limit.start();
        _transfer.start({
            .method = method,
            .url = QUrl(url),
            .headers = headers,
            .body = body,
            .redirects = RedirectPolicy::sameServer,
            .inactivity = {},
            .maxBody = _cap,
            .useProxy = useProxy,
        });
    }

    void stop()
    {
        _limit.stop();
        _transfer.abort();
    }

    [[nodiscard]] QString text() const { return _decodeBody(answer.body, _transfer.head()); }

    CompletionSlot slot;
    HttpAnswer answer;

private:
    HttpTransfer _transfer;
    qint64 _cap;
    QTimer _limit;
    std::optional<CancelHook> _hook;
};

// One streamed request: the event-stream reader, its watchdog and its time limits.
class StreamRun final : public QObject
{
public:
    StreamRun(CompleteOptions options, ChatLimits limits)
        : _options(std::move(options))
        , _limits(limits)
        , _transfer({
                        .onHead =
                            [this](const HttpHead &head) {
                                _status = head.status;
                                _headers.stop();
                            },
                        .onBody = [this](const QByteArray &bytes) { _read(bytes); },
                        .onEnd = [this] { _finished(); },
                        .onFailure = [this](const TransportError &error) { slot.fail(error); },
                    },
                    this)
    {
        _headers.setSingleShot(true);
        connect(&_headers, &QTimer::timeout, this, [this] {
            _giveUp(TransportError(TransportFault::timeout, u"no answer from the server in time"_s));
        });
    }

    void start(const QString &url, const HeaderList &headers, const QByteArray &body)
    {
        _armWatchdog();
        _headers.start(_limits.headers);
        _transfer.start({
            .method = "POST",
            .url = QUrl(url),
            .headers = headers,
            .body = body,
            .redirects = RedirectPolicy::sameServer,
            .inactivity = _limits.idle,
            .maxBody = -1,
            .useProxy = _limits.useProxy,
        });
    }

    void stop()
    {
        _watchdog.stop();
        _headers.stop();
        _transfer.abort();
    }

    CompletionSlot slot;

private:
    void _armWatchdog()
    {
        _watchdog.start(_reply.seen() ? _limits.betweenTokens : _limits.firstToken);
    }

    void _read(const QByteArray &bytes)
    {
        if (slot.isComplete()) {
            return;
        }
        if (!isSuccessStatus(_status)) {
            _errorBody.append(
                bytes.first(std::min(bytes.size(), _maxErrorBody - _errorBody.size())));
            return;
        }
        if (LocalLlm::cancelled()) {
            slot.fail(LlmCancelled());
            stop();
            return;
        }
        // The watchdog is pushed back once per piece that brought text, not once per event: a
        // piece holds many events, and each push reads the clock.
        _textInPiece = false;
        _stream.feedLines(bytes, [this](QByteArrayView line) {
            _lineBytes(line);
            return !slot.isComplete();
        });
        if (_textInPiece && !slot.isComplete()) {
            _armWatchdog();
        }
    }

    // The usual data line is read on its bytes; any other line as decoded text.
    void _lineBytes(QByteArrayView line)
    {
        // A payload that does not parse or a callback that throws ends this line only.
        try {
            if (const std::optional<QByteArrayView> payload = ChatSse::plainPayload(line)) {
                _payload(*payload);
            } else if (!ChatSse::isAsciiBlank(line)) {
                _line(QString::fromUtf8(line));
            }
        } catch (const std::exception &error) {
            qWarning("A line of the chat stream was dropped: %s", error.what());
        }
    }

    void _line(const QString &line)
    {
        try {
            if (const auto text = ChatSse::keepalive(line)) {
                if (_options.onStatus) {
                    _options.onStatus(u"Читаю проект "_s + *text + u"…");
                }
                _armWatchdog();
                return;
            }
            if (const auto payload = ChatSse::payload(line)) {
                _payload(payload->toUtf8());
            } else if (const auto refusal = ChatSse::errorLine(line)) {
                // The server refused the request in the stream, after a status of success.
                slot.fail(LlmException(ChatSse::errorText(refusal->toUtf8())));
                stop();
            }
        } catch (const std::exception &error) {
            qWarning("A line of the chat stream was dropped: %s", error.what());
        }
    }

    void _payload(QByteArrayView bytes)
    {
        if (bytes.isEmpty() || ChatSse::isDone(bytes)) {
            return;
        }
        const auto event = ChatSse::readEvent(bytes);
        if (!event) {
            return;
        }
        if (event->error) {
            // The server gave up mid-way: what came so far is no whole reply.
            slot.fail(LlmException(ChatSse::errorText(QString::fromUtf8(bytes).toUtf8())));
            stop();
            return;
        }
        const std::optional<QString> &delta = event->delta;
        if (!delta || delta->isEmpty()) {
            return;
        }
        _append(*delta);
        _textInPiece = true;
        if (_reply.raw().size() > _maxReplyLength) {
            // A reply this long is cut here rather than held without bound.
            slot.complete(_reply.raw());
            stop();
        }
    }

    void _append(const QString &delta)
    {
        switch (_reply.append(delta)) {
        case VisibleReply::Change::blank:
            if (_options.onStatus) {
                _options.onStatus(u"Думаю…"_s);
            }
            return;
        case VisibleReply::Change::grew:
            if (_options.onDelta) {
                _options.onDelta(_reply.visible());
            }
            return;
        case VisibleReply::Change::none:
            return;
        }
    }

    void _finished()
    {
        if (slot.isComplete()) {
            return;
        }
        if (!isSuccessStatus(_status)) {
            slot.fail(
                LlmException(httpErrorText(_status, QString::fromUtf8(_errorBody), _limits.mlx)));
            return;
        }
        if (LocalLlm::cancelled()) {
            slot.fail(LlmCancelled());
            return;
        }
        const QString rest = _stream.finish();
        if (!isBlank(rest)) {
            _line(rest);
        }
        slot.complete(_reply.raw());
    }

    void _watchdogFired()
    {
        if (slot.isComplete()) {
            return;
        }
        slot.fail(LlmException(
            _reply.seen() ? u"Модель зависла на середине ответа. Повторите запрос."_s
                          : u"Модель замолчала после промпта. Сузьте запрос или повторите."_s));
        stop();
    }

    void _giveUp(const TransportError &error)
    {
        if (slot.isComplete()) {
            return;
        }
        slot.fail(error);
        stop();
    }

    CompleteOptions _options;
    ChatLimits _limits;
    HttpTransfer _transfer;
    IdleTimer _watchdog{[this] { _watchdogFired(); }};
    QTimer _headers;
    ChatEventStream _stream;
    VisibleReply _reply;
    bool _textInPiece = false; // a delta came in the piece being read
    int _status = 0;
    QByteArray _errorBody;
    CancelHook _hook{[this] {
        slot.fail(LlmCancelled());
        stop();
    }};
};

// Waits for a run's outcome and closes its transfer, whatever the outcome.
template<typename Run>
QCoro::Task<QString> _outcome(Run &run, bool modelCall = true)
{
    std::exception_ptr failure;
    QString value;
    try {
        value = co_await run.slot.result();
    } catch (...) {
        failure = std::current_exception();
    }
    run.stop();
    if (failure && modelCall) {
        LocalLlm::rethrowPreferringCancel(failure);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return value;
}

} // namespace

ChatLimits limitsFor(const ChatPeer &peer)
{
    const LlmTimings &t = LocalLlm::timings();
    const bool heavy = peer.local && engineTraits(peer.engine).heavy;
    ChatLimits limits{};
    limits.firstToken = !peer.local ? t.firstTokenRemote
                        : heavy     ? t.firstTokenHeavy
                                    : t.firstTokenLocal;
    limits.betweenTokens = t.betweenTokens;
    limits.idle = !peer.local ? t.streamIdleRemote : heavy ? t.streamIdleHeavy : t.streamIdleLocal;
    limits.headers = t.responseHeaders;
    limits.whole = t.wholeRequest;
    // A local server on the loopback interface is never reached through a proxy.
    limits.useProxy = !peer.local;
    limits.mlx = peer.local && peer.engine == EngineKind::mlx;
    return limits;
}

QCoro::Task<QString> postChat(
    QString url, ChatRequest request, ChatPeer peer, QString apiKey, CompleteOptions options)
{
    request.stream = bool(options.onDelta);
    Json body = ChatRequestBody::build(request, peer);
    HeaderList headers = chatHeaders(request.stream, apiKey);
    const ChatLimits limits = limitsFor(peer);
    LocalLlm::throwIfCancelled();
    if (request.stream) {
        try {
            const QString raw
                = co_await postChatStream(url, headers, json::dump(body), options, limits);
            if (!isBlank(raw)) {
                co_return trimmed(ChatSse::visible(raw));
            }
        } catch (const TransportError &error) {
            LocalLlm::throwIfCancelled();
            // A server that refused the streamed form (its status came before the failure) gets
            // the plain one; other transport failures are the caller's to handle.
            if (error.status() != 400 && error.status() != 405) {
                throw;
            }
        }
        // A blank stream, or a refused one: once more without streaming.
        body["stream"] = false;
        headers = chatHeaders(false, apiKey);
    }
    co_return co_await postChatOnce(url, headers, json::dump(body), limits);
}

QCoro::Task<QString> postChatStream(
    QString url, HeaderList headers, QByteArray body, CompleteOptions options, ChatLimits limits)
{
    auto run = std::make_unique<StreamRun>(std::move(options), limits);
    run->start(url, headers, body);
    const QString raw = co_await _outcome(*run);
    co_return raw;
}

QCoro::Task<QString> postChatOnce(QString url,
                                  HeaderList headers,
                                  QByteArray body,
                                  ChatLimits limits)
{
    auto run = std::make_unique<WholeRun>(_maxAnswerBody, limits.whole, true);
    run->start("POST", url, headers, body, limits.useProxy);
    co_await _outcome(*run);
    LocalLlm::throwIfCancelled();
    const QString text = run->text();
    const int status = run->answer.status;
    if (!isSuccessStatus(status)) {
        throw LlmException(httpErrorText(status, text, limits.mlx));
    }
    const auto parsed = json::parse(run->answer.body);
    if (!parsed || !parsed->is_object()) {
        throw LlmException(_unreadableReply());
    }
    // Read leniently: an `error` that is no object (a text, a number) carries no message.
    if (const auto error = parsed->find("error"); error != parsed->end() && error->is_object()) {
        const auto message = error->find("message");
        if (message != error->end() && !message->is_null()) {
            throw LlmException(message->is_string() ? json::text(*message)
                                                    : QString::fromUtf8(json::dump(*message)));
        }
    }
    const auto choices = parsed->find("choices");
    if (choices == parsed->end() || !choices->is_array()) {
        throw LlmException(_unreadableReply());
    }
    QString content;
    QString reasoning;
    if (!choices->empty() && choices->front().is_object()) {
        const auto message = choices->front().find("message");
        if (message != choices->front().end() && message->is_object()) {
            content = trimmed(json::textOr(*message, "content"));
            reasoning = trimmed(json::textOr(*message, "reasoning_content"));
        }
    }
    const QString cleaned = trimmed(ChatSse::visible(content.isEmpty() ? reasoning : content));
    if (cleaned.isEmpty()) {
        throw LlmException(u"Модель ничего не вернула."_s);
    }
    co_return cleaned;
}

QCoro::Task<HttpAnswer> httpGet(QString url,
                                HeaderList headers,
                                std::chrono::milliseconds limit,
                                qint64 maxBody)
{
    auto run = std::make_unique<WholeRun>(maxBody, limit, false);
    run->start("GET", url, headers, {}, true);
    co_await _outcome(*run, false);
    co_return run->answer;
}

} // namespace hv::llm_detail
