/*
 * Holds one dialog message and converts it to and from the JSON object it is stored as. The id
 * doubles as the timestamp: the constructor makes one when needed, and the displayed time is
 * computed from it.
 */
#include "base/assistant_message.h"

#include "core/clock.h"
#include "core/text.h"

using namespace Qt::StringLiterals;

namespace hv {

// Only a null id is replaced by a fresh one; an empty but non-null id is kept as given.
AssistantMessage::AssistantMessage(
    QString role_, QString text_, QString id_, QStringList images_, bool streaming_)
    : id(id_.isNull() ? uniqueMicrosText() : std::move(id_))
    , role(std::move(role_))
    , text(std::move(text_))
    , streaming(streaming_)
    , images(std::move(images_))
{}

QDateTime AssistantMessage::stamped() const
{
    bool ok = false;
    const qlonglong micros = id.toLongLong(&ok);
    // For example, id 1700000000000000 becomes 1700000000000 ms, while id 42 or non-numeric text
    // gives the current time, so such a message shows a different clock on later calls.
    if (ok && micros > 1000000000000LL) {
        return QDateTime::fromMSecsSinceEpoch(micros / 1000);
    }
    return QDateTime::currentDateTime();
}

QString AssistantMessage::clock() const
{
    return stamped().toLocalTime().toString(u"HH:mm"_s);
}

Json AssistantMessage::toJson() const
{
    Json object = Json::object();
    object["id"] = json::from(id);
    object["role"] = json::from(role);
    object["text"] = json::from(text);
    if (!images.isEmpty()) {
        object["images"] = json::from(images);
    }
    return object;
}

AssistantMessage AssistantMessage::fromJson(const Json &object)
{
    if (!object.is_object()) {
        throw json::TypeError("message");
    }
    const QString id = json::textOrNull(object, "id").value_or(u""_s);
    const QString role = json::textOrNull(object, "role").value_or(u"user"_s);
    const QString text = json::textOrNull(object, "text").value_or(u""_s);
    QStringList images;
    // Non-string and blank entries are skipped without rejecting the message.
    if (const Json *array = json::arrayOrNull(object, "images")) {
        for (const Json &item : *array) {
            if (item.is_string() && !isBlank(json::text(item))) {
                images.append(json::text(item));
            }
        }
    }
    return AssistantMessage(role, text, id, images, false);
}

} // namespace hv
