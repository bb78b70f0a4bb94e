/*
 * Carries chat requests to a model process and its answers back, as JSON lines over the process's
 * standard streams. Output is decoded and cut into lines; until the model reports ready, each line
 * is also checked for the load result, and while the worker is open it is passed on as a signal. A
 * request lives in a RequestRun that listens to that signal, restarts its watchdog on signs of
 * life and settles one slot, which the waiting coroutine reads. Answer lines carry no request
 * number and reach whichever run is connected, so requests must be sent one at a time.
 */
#include "runtime/mlx_worker.h"

#include "core/text.h"
#include "runtime/cancel_race.h"
#include "runtime/chat_sse.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// A library that prints without line breaks must not make us hold its output without bound.
constexpr qsizetype _maxPendingLine = 16 * 1024 * 1024;
// Counted in UTF-16 units; a line of 400 or more is left out of the log whole, not shortened.
constexpr qsizetype _maxLoggedLine = 400;

// The state of one request: its slot, its watchdog and the text so far.
class RequestRun final : public QObject
{
public:
    RequestRun(CompleteOptions options, MlxWorker::Limits limits, std::function<void()> onHung)
        : _options(std::move(options))
        , _limits(limits)
        , _onHung(std::move(onHung))
    {
        // Single shot, because one silence ends the request; arm() begins the countdown again
        // after a sign of life.
        _watchdog.setSingleShot(true);
        connect(&_watchdog, &QTimer::timeout, this, &RequestRun::_fired);
    }

    // Starting a running timer restarts it. The limit depends on _tokenSeen, so _event sets that
    // flag before it calls this.
    void arm() { _watchdog.start(_tokenSeen ? _limits.betweenTokens : _limits.firstToken); }
    void stop() { _watchdog.stop(); }

    void event(const QString &line)
    {
        // The first outcome stands: lines that arrive after a reply, a stop or a timeout change
        // nothing.
        if (slot.isComplete()) {
            return;
        }
        if (LocalLlm::cancelled()) {
            slot.fail(LlmCancelled());
            return;
        }
        // A line that is not JSON fails the running request, while valid JSON that is not an
        // object, such as a bare number, is skipped.
        const auto parsed = json::parse(line.toUtf8());
        if (!parsed) {
            slot.fail(LlmException(u"Ответ MLX не разобран: "_s + cutUtf16(line, 200)));
            return;
        }
        if (!parsed->is_object()) {
            return;
        }
        // A callback that throws must not leave the request hanging.
        try {
            _event(*parsed);
        } catch (...) {
            slot.fail(std::current_exception());
        }
    }

    CompletionSlot slot;

private:
    void _event(const Json &object)
    {
        // One line may carry several keys: {"t": "ab", "h": 5} adds text, reports the count 5 and
        // restarts the watchdog once.
        const bool progress = object.contains("p");
        const bool text = object.contains("t");
        const bool heartbeat = object.contains("h");
        if (progress && _options.onStatus) {
            const Json &p = object["p"];
            const QString shown = p.is_string() ? json::text(p) : QString::fromUtf8(json::dump(p));
            _options.onStatus(u"Читаю проект "_s + shown + u"…");
        }
        if (text && object["t"].is_string()) {
            const QString piece = json::text(object["t"]);
            if (!piece.isEmpty()) {
                _buffer.append(piece);
                _tokenSeen = true;
                // The filter runs over the whole buffer, because what is hidden may span several
                // pieces. The callback therefore gets the full visible text so far, not an
                // increment, and must replace what it showed before.
                const QString visible = ChatSse::visible(_buffer);
                if (!isBlank(visible) && _options.onDelta) {
                    _options.onDelta(visible);
                }
            }
        }
        if (heartbeat) {
            _tokenSeen = true;
            if (_options.onStatus) {
                _options.onStatus(u"Печатает "_s + QString::fromUtf8(json::dump(object["h"]))
                                  + u"…");
            }
        }
        if (progress || text || heartbeat) {
            arm();
        }
        if (json::boolOr(object, "done", false)) {
            const QString whole = json::textOr(object, "text");
            // The worker's program sends its end event without a text, so the reply is then the
            // collected buffer; a text in the event would take precedence. A blank result still
            // completes the request, only without a last callback.
            const QString visible = ChatSse::visible(whole.isEmpty() ? _buffer : whole);
            if (!isBlank(visible) && _options.onDelta) {
                _options.onDelta(visible);
            }
            slot.complete(visible);
            return;
        }
        const auto error = object.find("error");
        if (error != object.end()) {
            slot.fail(LlmException(error->is_string() ? json::text(*error)
                                                      : QString::fromUtf8(json::dump(*error))));
        }
    }

    void _fired()
    {
        if (slot.isComplete()) {
            return;
        }
        // The slot is settled before the hook runs, so if the hook closes the worker, the
        // "connection lost" failure comes too late to replace this message. The wording tells
        // silence before the first sign of output from silence after it.
        slot.fail(LlmException(
            _tokenSeen ? u"Модель зависла на середине ответа. Повторите запрос."_s
                       : u"Модель замолчала после промпта. Сузьте запрос или повторите."_s));
        if (_onHung) {
            _onHung();
        }
    }

    CompleteOptions _options;
    MlxWorker::Limits _limits;
    std::function<void()> _onHung;
    QTimer _watchdog;
    QString _buffer;
    bool _tokenSeen = false;
};

} // namespace

MlxWorker::MlxWorker(EngineProcess &process, const QString &logPath, QObject *parent)
    : QObject(parent)
    , _process(&process)
    , _logFile(logPath)
{
    // A log that cannot be opened does not stop the worker: _log then writes nothing and requests
    // work as usual.
    if (!_logFile.open(QIODevice::WriteOnly | QIODevice::Append)) {
        qWarning("mlx log cannot be opened: %s", qPrintable(_logFile.errorString()));
    }
    connect(&process.process(), &QProcess::readyReadStandardOutput, this, &MlxWorker::_read);
    connect(&process, &EngineProcess::ended, this, &MlxWorker::_ended);
}

MlxWorker::~MlxWorker()
{
    // Closing here, while the members still exist, lets a waiting request hear streamClosed and
    // fail instead of waiting on a worker that is gone.
    close();
}

QString MlxWorker::logHeader(const QString &modelPath, const QString &adapter)
{
    QString line = QDateTime::currentDateTime().toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s)
                   + u" mlx worker "_s + modelPath;
    if (!adapter.isEmpty()) {
        line += u" adapter="_s + adapter;
    }
    return line;
}

// Computes in 64 bits how many prompt tokens fit beside the reply, keeping 256 spare. With
// maxTokens 4096 and no known context, the context is taken as 16384 and the cap is 12032. With a
// context of 32768 the room is 28416: an adapter gets all of it, a plain model the ceiling of
// 24576.
int MlxWorker::promptCap(int maxTokens, int servedContext, bool adapter)
{
    const qint64 context = servedContext > 0 ? servedContext
                                             : std::max<qint64>(qint64(maxTokens) + 8192, 16384);
    const qint64 room = context - maxTokens - 256;
    const qint64 ceiling = adapter ? 28672 : 24576;
    if (room >= 8192) {
        return int(std::min(ceiling, room));
    }
    // Reached when less than 8192 would remain. For maxTokens 16384 and an unknown context of
    // 24576, the room is 7936, so the cap becomes 16384.
    return int(std::min(ceiling, std::max<qint64>(maxTokens, 8192)));
}

// The order is system, history, then the new question. JSON escapes line breaks inside strings, so
// the result stays on one line and the worker can split its input at line ends.
QByteArray MlxWorker::requestLine(const ChatRequest &request, int maxPrompt)
{
    Json messages = Json::array();
    messages.push_back({{"role", "system"}, {"content", request.system.toStdString()}});
    for (const AssistantMessage &entry : request.history) {
        messages.push_back({{"role", entry.isUser() ? "user" : "assistant"},
                            {"content", ChatRequestBody::historyContent(entry).toStdString()}});
    }
    messages.push_back({{"role", "user"}, {"content", request.user.toStdString()}});
    Json line = Json::object();
    line["messages"] = std::move(messages);
    line["max_tokens"] = request.maxTokens;
    line["max_prompt"] = maxPrompt;
    line["temperature"] = request.temperature;
    return json::dump(line);
}

QCoro::Task<QString> MlxWorker::chat(ChatRequest request,
                                     CompleteOptions options,
                                     int maxPrompt,
                                     Limits limits,
                                     CancelRace &race,
                                     std::function<void()> onHung)
{
    auto run = std::make_unique<RequestRun>(std::move(options), limits, std::move(onHung));
    RequestRun *r = run.get();
    // The run is the context object of both connections, so they vanish with it. They are made
    // before the request is written, so no answer line can be missed.
    connect(this, &MlxWorker::lineRead, r, [r](const QString &line) { r->event(line); });
    connect(this, &MlxWorker::streamClosed, r, [r] {
        r->slot.fail(LlmException(u"Связь с моделью оборвалась."_s));
    });
    // The hook holds a plain pointer to the run. This handle is declared after the run and so is
    // destroyed before it.
    const auto watch = race.watch([r] { r->slot.fail(LlmCancelled()); });
    r->arm();
    // A request that cannot be sent settles its slot here, and the wait below then delivers that
    // failure along the same path as the others.
    if (!_open || !_process) {
        r->slot.fail(LlmException(u"Связь с моделью оборвалась."_s));
    } else if (LocalLlm::cancelled()) {
        r->slot.fail(LlmCancelled());
    } else {
        _process->process().write(requestLine(request, maxPrompt) + '\n');
    }
    // The supervisor may close and free this worker while the reply streams (another model or
    // adapter starts): after the wait, nothing of a worker that is gone may be touched.
    const QPointer<MlxWorker> self(this);
    std::exception_ptr failure;
    QString value;
    try {
        value = co_await r->slot.result();
    } catch (...) {
        failure = std::current_exception();
    }
    // The run belongs to this coroutine, not to the worker, so its timer can be stopped before
    // checking that the worker still exists.
    r->stop();
    if (!self) {
        LocalLlm::rethrowPreferringCancel(
            std::make_exception_ptr(LlmException(u"Связь с моделью оборвалась."_s)));
    }
    // Failed and stopped requests count as well, provided the worker outlived them.
    ++_served;
    if (failure) {
        LocalLlm::rethrowPreferringCancel(failure);
    }
    co_return value;
}

void MlxWorker::close()
{
    if (!_open) {
        return;
    }
    // Cleared before the signal, so that a listener calling close() again returns at once. The
    // closed input ends the worker program's read loop.
    _open = false;
    if (_process) {
        _process->process().closeWriteChannel();
    }
    Q_EMIT streamClosed();
}

void MlxWorker::_read()
{
    if (!_process) {
        return;
    }
    // The decoder keeps its state between reads, so a character whose bytes are split over two
    // reads comes out whole.
    const QString text = _decoder.decode(_process->process().readAllStandardOutput());
    _pending.append(text);
    qsizetype start = 0;
    while (true) {
        const qsizetype end = _pending.indexOf(u'\n', start);
        if (end < 0) {
            break;
        }
        const QString line = trimmed(QStringView(_pending).sliced(start, end - start));
        start = end + 1;
        if (!line.isEmpty()) {
            _line(line);
        }
    }
    // Finished lines are removed in one step after the loop; an unfinished last line stays for the
    // next read.
    _pending.remove(0, start);
    if (_pending.size() > _maxPendingLine) {
        qWarning("mlx worker wrote an overlong line; dropped");
        _pending.clear();
    }
}

void MlxWorker::_line(const QString &line)
{
    // Text and end events are recognised by their first key, so the worker must write that key
    // first. Progress, heartbeats, readiness and errors are short enough to be logged as a rule.
    if (!line.startsWith(u"{\"t\":"_s) && !line.startsWith(u"{\"done\""_s)
        && line.size() < _maxLoggedLine) {
        _log(line);
    }
    if (!_ready) {
        if (const auto parsed = json::parse(line.toUtf8()); parsed && parsed->is_object()) {
            if (json::boolOr(*parsed, "ready", false)) {
                _ready = true;
                _load.complete();
            } else if (const auto error = parsed->find("error");
                       error != parsed->end() && !error->is_null()) {
                _load.fail(LlmException(error->is_string() ? json::text(*error)
                                                           : QString::fromUtf8(json::dump(*error))));
            }
        }
    }
    // After close() the output is still read and logged, but no request hears it.
    if (_open) {
        Q_EMIT lineRead(line);
    }
}

void MlxWorker::_ended()
{
    _ready = false;
    // The process ended before reporting ready or an error. The last line of the log then serves
    // as the reason, or the exit code when there is none.
    if (!_load.isComplete()) {
        _logFile.flush();
        const QString last = logTail(_logFile.fileName()).value_or(QString()).section(u'\n', -1);
        _load.fail(LlmException(
            u"MLX не загрузил модель. "_s
            + (last.isEmpty() ? u"код "_s + QString::number(_process ? _process->exitCode() : -1)
                              : last)));
    }
    // Its output has ended with it: a request in flight cannot be answered any more.
    close();
}

void MlxWorker::_log(const QString &line)
{
    if (_logFile.isOpen()) {
        _logFile.write(line.toUtf8() + '\n');
        _logFile.flush();
    }
}

} // namespace hv
