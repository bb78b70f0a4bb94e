/*
 * Sends a chat completion to a remote server or to a local engine and reduces its failures to two
 * exception types. The local route gets a server from the engine host, sends the chat and,
 * depending on the failure, restarts the server or enlarges the context, once. Settings, host,
 * timings and the cancel flag live in one process-wide state, so a host must be set before a local
 * call. A cancel sets a flag that is checked after waits on the host, and also fires a hook that
 * stops the chat in flight.
 */
#include "runtime/local_llm.h"

#include "base/app_settings.h"
#include "core/detached.h"
#include "core/ecma_regex.h"
#include "core/text.h"
#include "runtime/local_llm_detail.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

struct State
{
    RuntimeBinding binding;
    // Both pointers are borrowed: nothing here deletes them, so their owner must keep the objects
    // alive while they are set.
    AppSettings *settings = nullptr;
    EngineHost *host = nullptr;
    LlmTimings timings;
    bool cancelled = false;
    // How the user's stop reaches the chat request in flight; owned by that request.
    llm_detail::CancelHook *chat = nullptr;
};

State &state()
{
    static State value;
    return value;
}

std::optional<qint64> _firstNumber(const QString &text, const QRegularExpression &re)
{
    const QRegularExpressionMatch match = re.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    // A run of digits too long for 64 bits fails the conversion and counts as no number.
    const qint64 value = match.captured(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString _notRunning()
{
    return u"Сервер модели не запущен."_s;
}

// llama.cpp's server refuses an image without a projector with a message that echoes the whole
// request, pictures included.
bool _refusesImages(const QString &text)
{
    const QString lower = text.toLower();
    return lower.contains(u"image input is not supported"_s) || lower.contains(u"mmproj"_s);
}

// Re-read after every wait: a reset may have taken the host away meanwhile.
EngineHost &_host()
{
    if (!state().host) {
        throw LlmException(_notRunning());
    }
    return *state().host;
}

QCoro::Task<QString> _chatLocal(ServedEngine served, ChatRequest request, CompleteOptions options)
{
    if (!engineTraits(served.engine).chatsOverHttp) {
        // The MLX worker speaks its own line protocol; its reply comes back untrimmed.
        co_return co_await _host().chatWorker(std::move(request), std::move(options));
    }
    // Without a port there is no address to call, so the user gets the "not running" text instead
    // of a connection error.
    if (served.port <= 0) {
        throw LlmException(_notRunning());
    }
    // The engine's traits decide the model name sent, whatever the request held before.
    request.model = engineTraits(served.engine).chatModel;
    const QString url = u"http://127.0.0.1:"_s + QString::number(served.port)
                        + u"/v1/chat/completions";
    const ChatPeer peer{true, served.engine, served.context};
    co_return co_await llm_detail::postChat(url,
                                            std::move(request),
                                            peer,
                                            QString(),
                                            std::move(options));
}

// The second and last try after a broken connection, with a fresh server and the same context
// size. Another transport error becomes a text for the user; an LlmException passes through as it
// is, so a context overflow here does not lead to a larger context.
QCoro::Task<QString> _retryLocal(int contextSize,
                                 QString modelPath,
                                 ChatRequest request,
                                 CompleteOptions options)
{
    LocalLlm::throwIfCancelled();
    // Waits for the old server's shutdown before asking for a new one. The cancel check after each
    // wait keeps a stopped request from starting a server again.
    co_await _host().shutdownAndWait();
    LocalLlm::throwIfCancelled();
    const ServedEngine served = co_await _host().ensureServer(modelPath, contextSize);
    LocalLlm::throwIfCancelled();
    try {
        co_return co_await _chatLocal(served, std::move(request), std::move(options));
    } catch (const TransportError &error) {
        if (error.fault() == TransportFault::timeout) {
            throw LlmException(
                u"Модель не ответила за 15 минут. Выберите модель поменьше или сузьте запрос."_s);
        }
        throw LlmException(u"Связь с моделью оборвалась после перезапуска."_s);
    }
}

QCoro::Task<QString> _completeLocal(int contextSize,
                                    QString modelPath,
                                    ChatRequest request,
                                    CompleteOptions options)
{
    if (!QFileInfo::exists(modelPath)) {
        throw LlmException(u"Файл выбранной модели не найден."_s);
    }
    // Checked before a server is requested, so an engine that refuses images does not load a model
    // just to say so.
    const QString &refusal = engineTraits(_host().engineOf(modelPath)).imageRefusal;
    if (!refusal.isEmpty() && !request.images.isEmpty()) {
        throw LlmException(refusal);
    }
    ServedEngine served = co_await _host().ensureServer(modelPath, contextSize);
    LocalLlm::throwIfCancelled();

    // A coroutine cannot wait inside a catch block: note the failure, decide afterwards.
    std::exception_ptr failure;
    std::optional<int> grown;
    bool overflow = false;
    bool restart = false;
    try {
        // Request and options are copied, not moved, because a restart or a larger context sends
        // them again.
        co_return co_await _chatLocal(served, request, options);
    } catch (const LlmCancelled &) {
        throw;
    } catch (const LlmException &error) {
        // A stop can itself surface as an error, so the flag is checked before the error is
        // interpreted.
        LocalLlm::throwIfCancelled();
        failure = std::current_exception();
        // Replaces the server's message, which would show the user the whole echoed request.
        if (!request.images.isEmpty() && _refusesImages(error.message())) {
            throw LlmException(
                u"Эта модель не видит картинки: для неё не загружен проектор (mmproj). Выберите в каталоге модель, которая читает картинки, или отправьте запрос без них."_s);
        }
        overflow = LocalLlm::isContextOverflow(error.message());
        grown = LocalLlm::contextFromError(error.message(), request.maxTokens, served);
    } catch (const TransportError &) {
        LocalLlm::throwIfCancelled();
        // Only noted here; the restart has to wait, and that must happen outside the catch block.
        restart = true;
    }
    if (restart) {
        co_return co_await _retryLocal(contextSize,
                                       std::move(modelPath),
                                       std::move(request),
                                       std::move(options));
    }
    // A refusal for length that no larger context can mend reaches the user in their words,
    // never as the server's text.
    if (overflow && (!grown || *grown <= served.context)) {
        throw LlmException(LocalLlm::contextOverflowText());
    }
    // Reached with no larger size only when the error was not about length, so the original
    // exception goes on unchanged.
    if (!grown || *grown <= served.context) {
        std::rethrow_exception(failure);
    }
    if (options.onStatus) {
        options.onStatus(u"Увеличиваю контекст…"_s);
    }
    // The context is enlarged once. The restart path above returned earlier, so one request never
    // goes through both.
    served = co_await _host().ensureServer(modelPath, *grown);
    LocalLlm::throwIfCancelled();
    try {
        co_return co_await _chatLocal(served, std::move(request), std::move(options));
    } catch (const LlmCancelled &) {
        throw;
    } catch (const LlmException &error) {
        // A second overflow leaves the catch block and ends in the common text below; any other
        // error goes to the caller.
        if (!LocalLlm::isContextOverflow(error.message())) {
            throw;
        }
    }
    throw LlmException(LocalLlm::contextOverflowText());
}

} // namespace

namespace llm_detail {

AppSettings *settings()
{
    return state().settings;
}

// Hooks nest: a new one remembers the hook registered before it and becomes the one that a cancel
// fires.
CancelHook::CancelHook(std::function<void()> stop)
    : _stop(std::move(stop))
    , _outer(state().chat)
{
    state().chat = this;
}

CancelHook::~CancelHook()
{
    // Hands back to the outer hook only if this one is still registered; otherwise the newer hook
    // stays in place.
    if (state().chat == this) {
        state().chat = _outer;
    }
}

void CancelHook::fire() const
{
    _stop();
}

} // namespace llm_detail

void LocalLlm::setSettings(AppSettings *settings)
{
    state().settings = settings;
}

void LocalLlm::setEngineHost(EngineHost *host)
{
    state().host = host;
}

RuntimeBinding &LocalLlm::binding()
{
    return state().binding;
}

LlmTimings &LocalLlm::timings()
{
    return state().timings;
}

bool LocalLlm::cancelled()
{
    return state().cancelled;
}

// No request clears the flag by itself. Until this call or a reset, every completion throws at its
// first check.
void LocalLlm::clearCancel()
{
    state().cancelled = false;
}

// Rethrows the failure to sort it by type, and turns it into LlmCancelled if the user has stopped
// meanwhile. The pointer must not be null, since std::rethrow_exception requires an exception.
void LocalLlm::rethrowPreferringCancel(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const LlmCancelled &) {
        throw;
    } catch (...) {
        throwIfCancelled();
        throw;
    }
}

void LocalLlm::throwIfCancelled()
{
    if (state().cancelled) {
        throw LlmCancelled();
    }
}

void LocalLlm::cancel()
{
    auto &s = state();
    // Set before the hook and the host are called, so code woken by either already sees the
    // cancel.
    s.cancelled = true;
    if (s.chat) {
        s.chat->fire();
    }
    // The hook covers only a chat in flight; the abort reaches work that is under way in the host.
    if (s.host) {
        s.host->abort();
    }
}

void LocalLlm::shutdown()
{
    if (state().host) {
        state().host->shutdown();
    }
}

bool LocalLlm::isServing(const QString &modelPath)
{
    // The host is tested first because _host() throws without one, while this question should
    // simply answer false.
    return state().host && _host().isServing(modelPath);
}

QCoro::Task<void> LocalLlm::shutdownAndWait()
{
    EngineHost *host = state().host;
    if (host) {
        co_await host->shutdownAndWait();
    }
}

// The hook pointer is deliberately not cleared: the request that owns the hook unregisters it on
// destruction.
void LocalLlm::reset()
{
    auto &s = state();
    if (s.chat) {
        s.chat->fire();
    }
    s.binding = {};
    s.settings = nullptr;
    s.host = nullptr;
    s.timings = {};
    s.cancelled = false;
}

// The entry point for both routes. It packs the arguments into one request, chooses remote or
// local, and guards the whole call so that low-level errors do not reach the caller.
QCoro::Task<QString> LocalLlm::complete(int contextSize,
                                        QList<AssistantMessage> history,
                                        QString modelPath,
                                        int maxTokens,
                                        QString system,
                                        QString user,
                                        double temperature,
                                        CompleteOptions options)
{
    throwIfCancelled();
    ChatRequest request;
    request.system = std::move(system);
    request.user = std::move(user);
    request.history = std::move(history);
    request.maxTokens = maxTokens;
    request.temperature = temperature;
    // Must be read before the options are moved into the chosen route.
    request.repeatPenalty = options.repeatPenalty;
    for (const QString &path : std::as_const(options.images)) {
        // A list of blank paths counts as no images, so it does not trigger an engine's image
        // refusal.
        if (!isBlank(path)) {
            request.images.append(path);
        }
    }
    // Every failure reaches the caller as LlmException or LlmCancelled.
    try {
        if (isRemote()) {
            co_return co_await llm_detail::completeRemote(std::move(request), std::move(options));
        }
        co_return co_await _completeLocal(contextSize,
                                          std::move(modelPath),
                                          std::move(request),
                                          std::move(options));
    } catch (const LlmCancelled &) {
        // Both model exceptions derive from std::runtime_error, so they must be caught before
        // std::exception. Otherwise a user's stop would turn into the general failure text.
        throw;
    } catch (const LlmException &) {
        throw;
    } catch (const TransportError &error) {
        // The technical text goes to the log only; the user gets a plain sentence.
        qWarning("A model call broke off: %s", error.what());
        throw LlmException(u"Связь с моделью оборвалась. Повторите запрос."_s);
    } catch (const std::exception &error) {
        qWarning("A model call failed: %s", error.what());
        throw LlmException(u"Запрос к модели не удался. Повторите запрос."_s);
    }
}

// Needs "context" together with one of the three phrases: "exceeds the available context size"
// counts, "context size is 4096" does not.
bool LocalLlm::isContextOverflow(const QString &text)
{
    const QString lower = text.toLower();
    return lower.contains(u"context"_s)
           && (lower.contains(u"exceed"_s) || lower.contains(u"too long"_s)
               || lower.contains(u"larger ctx"_s));
}

QString LocalLlm::contextOverflowText()
{
    return u"Запрос длиннее, чем вмещает контекст модели. Сократите запрос или вложения, начните новый диалог или выберите модель с большим контекстом."_s;
}

// Estimates the context that would hold the refused request. Take a served context of 8192, a cap
// of 32768, 2048 answer tokens and "request (20000 tokens)" in the error: 2048 + 20000 + 256 =
// 22304, rounded up to 22528, which is the result. A text that reports no overflow gives nothing.
std::optional<int> LocalLlm::contextFromError(const QString &text,
                                              int maxTokens,
                                              const ServedEngine &served)
{
    if (!isContextOverflow(text)) {
        return std::nullopt;
    }
    static const QRegularExpression promptPatterns[] = {
        ecmaRegex(u"n_prompt_tokens[\"\\s:]+(\\d+)"_s),
        ecmaRegex(u"request \\((\\d+) tokens\\)"_s),
        ecmaRegex(u"at least (\\d+) tokens"_s, EcmaFlag::ignoreCase),
    };
    static const QRegularExpression limitPattern = ecmaRegex(u"maximum context length is (\\d+)"_s);

    std::optional<qint64> prompt;
    for (const QRegularExpression &re : promptPatterns) {
        // The first pattern that matches is final, even if its number is too large to convert; the
        // prompt size then counts as unknown.
        if (re.match(text).hasMatch()) {
            prompt = _firstNumber(text, re);
            break;
        }
    }
    // Without a reported size the prompt is assumed to be 2048 tokens over the served context, so
    // 8192 gives 10240.
    const qint64 promptTokens = prompt.value_or(qint64(served.context) + 2048);
    const qint64 limit = _firstNumber(text, limitPattern).value_or(served.context);
    const qint64 cap = engineTraits(served.engine).contextCap;
    // Numbers from a server's text may be absurd; past the cap they no longer change the result.
    const qint64 wanted = std::min<qint64>(qint64(maxTokens) + std::min(promptTokens, cap) + 256,
                                           cap * 2);
    // Rounds up to a multiple of 1024 by integer division and never goes below 16384: 11304
    // becomes 12288 and then 16384.
    const qint64 need = std::max<qint64>((wanted + 1023) / 1024 * 1024, 16384);
    // The cap is applied last and beats every other bound. If the served context already equals
    // it, the result is no larger, and the caller reports the overflow instead of retrying.
    return int(std::min(cap, std::max(std::min(limit, cap) + 2048, need)));
}

// Starts the local server ahead of the first request without waiting for it. A remote setup, a
// missing model file or an absent host makes it return silently.
void LocalLlm::prepare(const QString &modelPath)
{
    if (isRemote() || !QFileInfo::exists(modelPath) || !state().host) {
        return;
    }
    // A failed warm-up is only logged: the next completion meets the failure again.
    runDetached(state().host->ensureServer(modelPath, 8192),
                QStringLiteral("Warm-up of the model server failed:"));
}

} // namespace hv
