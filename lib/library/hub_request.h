#pragma once

#include "platform/http_transfer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <utility>

namespace hv {

// Where the Hugging Face hub is and how long its answers may take. The defaults are the
// product's; tests point the host at a loopback server and shorten the limits.
struct HubConnection
{
    QString host = QStringLiteral("https://huggingface.co");
    // No byte from the hub for this long fails the request, so a hung answer cannot hold up the
    // caller (the newest-models watch runs one request at a time).
    std::chrono::milliseconds inactivity = std::chrono::seconds(30);
    // The largest listing or file tree the client reads.
    qint64 maxBody = 64 * 1024 * 1024;
};

// Where the two web translators of model descriptions are; tests point both at loopback servers.
struct TranslatorHosts
{
    QString google = QStringLiteral("https://translate.googleapis.com");
    QString myMemory = QStringLiteral("https://api.mymemory.translated.net");
};

// One whole answer of the hub.
struct HubAnswer
{
    int status = 0;
    HttpHead head;
    QByteArray body;
};

// The anonymous JSON requests to the hub: plain GETs through the shared HTTP transfer, without
// authentication, with the client's own headers.
class HubRequest final
{
public:
    HubRequest() = delete;

    [[nodiscard]] static HubConnection &connection();
    [[nodiscard]] static TranslatorHosts &translators();
    // Puts the product's hosts and limits back.
    static void resetForTests();

    // The host's address without a trailing slash.
    [[nodiscard]] static QString hostBase();
    using Query = QList<std::pair<QString, QString>>;
    // The address of `path` (starting with "/", used as written) on the hub's host, with the
    // query keys in order and every key and value percent-encoded ("+" included).
    [[nodiscard]] static QUrl url(const QString &path, const Query &query = {});
    // The same on another host (given without a trailing slash).
    [[nodiscard]] static QUrl url(const QString &host, const QString &path, const Query &query);
    // GET with "User-Agent" "Halvetor/0.1 (Macintosh; huggingface)" and "Accept"
    // "application/json". Any status is an answer; throws TransportError when no answer came
    // (no connection, the inactivity limit, a body over the cap).
    static QCoro::Task<HubAnswer> getJson(QUrl url);
    // GET with the given headers and the connection's limits, on any host (the translators);
    // fails as getJson does.
    static QCoro::Task<HubAnswer> get(QUrl url, HeaderList headers);
};

} // namespace hv
