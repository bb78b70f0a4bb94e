// The remote road: a completion against the server of the settings, and its connection check.

#include "base/app_settings.h"
#include "core/text.h"
#include "runtime/llm_endpoint.h"
#include "runtime/local_llm_detail.h"

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Both operations here resolve the server's base address first, then wait for the API key, and
// only then send requests built from that base. A completion goes through the shared chat step,
// and its transport faults are turned into messages the user can read. The connection check tries
// the health address and falls back to the model list. The settings object is shared and not
// owned, so it is looked up again after a wait rather than kept across it.
constexpr qint64 _maxHealthBody = 1024 * 1024;
// A server with many models lists them all: the list has a cap of its own.
constexpr qint64 _maxModelsBody = 16 * 1024 * 1024;

// Empty both without a settings object and when the address cannot be normalized; callers treat
// the two alike.
std::optional<QString> _remoteBase()
{
    const AppSettings *settings = llm_detail::settings();
    return settings ? LlmEndpoint::normalize(settings->remoteUrl) : std::nullopt;
}

// The key as the settings hold it once the credential store has been read (at the first call).
QCoro::Task<QString> _remoteKey()
{
    AppSettings *settings = llm_detail::settings();
    if (!settings) {
        co_return QString();
    }
    auto reading = settings->readKey();
    co_await std::move(reading);
    // The settings may have gone while the store answered.
    settings = llm_detail::settings();
    co_return settings ? settings->remoteApiKey : QString();
}

} // namespace

bool LocalLlm::isRemote()
{
    const AppSettings *settings = llm_detail::settings();
    // Remote mode with an unusable address counts as not remote.
    return settings && settings->inferenceMode == u"remote"_s && _remoteBase().has_value();
}

QCoro::Task<QString> llm_detail::completeRemote(ChatRequest request, CompleteOptions options)
{
    const auto base = _remoteBase();
    if (!base) {
        throw LlmException(u"В настройках укажите адрес сервера."_s);
    }
    const AppSettings *settings = llm_detail::settings();
    request.model = trimmed(settings ? settings->remoteModel : QString());
    if (request.model.isEmpty()) {
        // A name of spaces only is trimmed to nothing and is sent as "server" too.
        request.model = u"server"_s;
    }
    // The address and model name are copied out before this wait. `settings` must not be used
    // after it, since the object may be gone on resumption.
    const QString key = co_await _remoteKey();
    try {
        co_return co_await postChat(LlmEndpoint::chatCompletions(*base),
                                    std::move(request),
                                    ChatPeer{},
                                    key,
                                    std::move(options));
    } catch (const TransportError &error) {
        // Only transport faults are reworded; an LlmException from the chat step, such as an HTTP
        // refusal, keeps its own text.
        switch (error.fault()) {
        case TransportFault::network:
            throw LlmException(u"Сервер недоступен. Проверьте адрес, порт и сеть."_s);
        case TransportFault::client:
            throw LlmException(u"Сервер не ответил: "_s + error.text());
        case TransportFault::timeout:
            throw LlmException(u"Сервер не ответил за отведённое время."_s);
        }
        throw;
    }
}

// The inference mode is not consulted, so an address can be checked while the local engine is
// selected.
QCoro::Task<QString> LocalLlm::pingRemote()
{
    const auto base = _remoteBase();
    if (!base) {
        throw LlmException(u"Укажите адрес сервера."_s);
    }
    const QString key = co_await _remoteKey();
    HeaderList headers{{"Accept", "application/json"}};
    if (auto authorization = authorizationHeader(key)) {
        headers.append(std::move(*authorization));
    }
    // A copy, because the shared timings can be reset while a request is awaited.
    const LlmTimings limits = LocalLlm::timings();
    try {
        const auto health = co_await llm_detail::httpGet(LlmEndpoint::health(*base),
                                                         headers,
                                                         limits.pingHealth,
                                                         _maxHealthBody);
        // Only 200 settles the check here; a 204 or 404 moves on to the model list. With the
        // default limits the two requests take at most 6 + 8 = 14 seconds.
        if (health.status == 200) {
            co_return u"Сервер отвечает."_s;
        }
    } catch (const std::exception &error) {
        // Many servers have no health address; the model list decides.
        qInfo("The health check of the remote server failed: %s", error.what());
    }
    llm_detail::HttpAnswer models;
    try {
        models = co_await llm_detail::httpGet(LlmEndpoint::models(*base),
                                              headers,
                                              limits.pingModels,
                                              _maxModelsBody);
    } catch (const TransportError &error) {
        if (error.fault() == TransportFault::timeout) {
            throw LlmException(u"Сервер не ответил."_s);
        }
        throw LlmException(u"Нет связи с сервером."_s);
    } catch (const LlmException &) {
        throw;
    } catch (const std::exception &) {
        throw LlmException(u"Нет связи с сервером."_s);
    }
    if (isSuccessStatus(models.status)) {
        co_return u"Сервер отвечает, каталог моделей доступен."_s;
    }
    const QString raw = QString::fromUtf8(models.body);
    // The extracted error message is preferred, then the raw body; if that is blank, a 503 is
    // reported by its number.
    const QString body = trimmed(errorBodyMessage(raw).value_or(raw));
    throw LlmException(body.isEmpty() ? u"Сервер ответил кодом "_s + QString::number(models.status)
                                      : body);
}

} // namespace hv
