/*
 * Sends GET requests and hands back each answer whole, whatever its status. Callers build an
 * address with url() and await getJson(), which adds its own two headers and passes on to get().
 * There an AnswerRun collects the head and the body through the transfer's callbacks and settles
 * its slot, on which the coroutine waits. The hosts and limits live in process-wide objects that
 * the accessors return by reference, so an edit through them reaches requests started later.
 */
#include "library/hub_request.h"

#include "runtime/completion_slot.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

HubConnection &_connection()
{
    static HubConnection connection;
    return connection;
}

// Collects one answer; the transfer is its child, so it closes with it.
class AnswerRun final : public QObject
{
public:
    AnswerRun()
        : _transfer(
            new HttpTransfer({
                                 .onHead = [this](const HttpHead &head) { answer.head = head; },
                                 .onBody =
                                     [this](const QByteArray &bytes) { answer.body.append(bytes); },
                                 .onEnd = [this] { slot.complete(); },
                                 .onFailure =
                                     [this](const TransportError &error) { slot.fail(error); },
                             },
                             this))
    {}

    void start(TransferRequest request) { _transfer->start(std::move(request)); }
    void stop() { _transfer->abort(); }

    CompletionSlot slot;
    HubAnswer answer;

private:
    HttpTransfer *_transfer;
};

TranslatorHosts &_translators()
{
    static TranslatorHosts hosts;
    return hosts;
}

} // namespace

HubConnection &HubRequest::connection()
{
    return _connection();
}

TranslatorHosts &HubRequest::translators()
{
    return _translators();
}

void HubRequest::resetForTests()
{
    _connection() = HubConnection{};
    _translators() = TranslatorHosts{};
}

QString HubRequest::hostBase()
{
    QString host = _connection().host;
    while (host.endsWith(u'/')) {
        host.chop(1);
    }
    return host;
}

QUrl HubRequest::url(const QString &path, const Query &query)
{
    return url(hostBase(), path, query);
}

QUrl HubRequest::url(const QString &host, const QString &path, const Query &query)
{
    QByteArray encoded;
    // The first pair opens the query with "?", later ones join with "&": {"search", "a b"} and
    // {"limit", "5"} give "?search=a%20b&limit=5". An empty query adds nothing.
    for (const auto &[key, value] : query) {
        encoded += (encoded.isEmpty() ? "?" : "&") + QUrl::toPercentEncoding(key) + '='
                   + QUrl::toPercentEncoding(value);
    }
    return QUrl(host + path + QString::fromLatin1(encoded));
}

QCoro::Task<HubAnswer> HubRequest::getJson(QUrl url)
{
    HeaderList headers{{"User-Agent", "Halvetor/0.1 (Macintosh; huggingface)"},
                       {"Accept", "application/json"}};
    HubAnswer answer = co_await get(std::move(url), std::move(headers));
    co_return answer;
}

QCoro::Task<HubAnswer> HubRequest::get(QUrl url, HeaderList headers)
{
    const HubConnection &limits = _connection();
    // The callbacks keep the run's address, so it stays on the heap, owned by this coroutine, for
    // as long as the answer may arrive.
    auto run = std::make_unique<AnswerRun>();
    run->start({
        .method = "GET",
        .url = url,
        .headers = std::move(headers),
        .body = {},
        .redirects = RedirectPolicy::sameServer,
        .inactivity = limits.inactivity,
        .maxBody = limits.maxBody,
        .useProxy = true,
    });
    // Held back so that the transfer is stopped on success and failure alike before the error goes
    // on.
    std::exception_ptr failure;
    try {
        co_await run->slot.result();
    } catch (...) {
        failure = std::current_exception();
    }
    run->stop();
    if (failure) {
        std::rethrow_exception(failure);
    }
    run->answer.status = run->answer.head.status;
    HubAnswer answer = run->answer;
    co_return answer;
}

} // namespace hv
