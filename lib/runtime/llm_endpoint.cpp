/*
 * Turns typed text into a base address and derives the chat, model list and health addresses from
 * it. The derived addresses expect a base that has already been normalized.
 */
#include "runtime/llm_endpoint.h"

#include "core/ecma_regex.h"
#include "core/text.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace hv {

std::optional<QString> LlmEndpoint::normalize(const QString &text)
{
    QString address = trimmed(text);
    if (address.isEmpty()) {
        return std::nullopt;
    }
    if (!address.contains(u"://"_s)) {
        address.prepend(u"http://"_s);
    }
    // Strict mode rejects malformed input instead of repairing it.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    if ((scheme != u"http"_s && scheme != u"https"_s) || url.host().isEmpty()) {
        return std::nullopt;
    }
    QString base = url.toString();
    if (base.endsWith(u'/')) {
        base.chop(1);
    }
    return base;
}

QString LlmEndpoint::chatCompletions(const QString &base)
{
    QUrl url(base);
    const QString path = url.path();
    if (path.endsWith(u"/chat/completions"_s)) {
        return url.toString();
    }
    if (path.endsWith(u"/v1"_s)) {
        url.setPath(path + u"/chat/completions");
    } else if (!path.isEmpty() && path != u"/"_s) {
        url.setPath(path + u"/v1/chat/completions");
    } else {
        url.setPath(u"/v1/chat/completions"_s);
    }
    return url.toString();
}

QString LlmEndpoint::models(const QString &base)
{
    static const QRegularExpression chatTail = ecmaRegex(u"/chat/completions/?$"_s);
    QUrl url(chatCompletions(base));
    QString path = url.path();
    path.replace(chatTail, u"/models"_s);
    url.setPath(path.isEmpty() ? u"/v1/models"_s : path);
    return url.toString();
}

QString LlmEndpoint::health(const QString &base)
{
    // Path, query and user info are left behind.
    const QUrl from(base);
    QUrl url;
    url.setScheme(from.scheme());
    url.setHost(from.host());
    url.setPort(from.port());
    url.setPath(u"/health"_s);
    return url.toString();
}

} // namespace hv
