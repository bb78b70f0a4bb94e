#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace hv {

// One turn of the dialog: the user's prompt with its images, or the assistant's reply.
class AssistantMessage final
{
public:
    AssistantMessage(QString role,
                     QString text,
                     QString id = {},
                     QStringList images = {},
                     bool streaming = false);

    QString id;         // creation time in microseconds since the epoch, as decimal text
    QString role;       // "user" or "assistant"
    QString text;       // replaced while a reply streams in
    bool streaming;     // never persisted
    QStringList images; // absolute paths of attached image copies

    [[nodiscard]] bool isUser() const { return role == u"user"; }
    // The moment of the message: the id as microseconds when it is a number above 10^12, else now.
    [[nodiscard]] QDateTime stamped() const;
    // hh:mm of `stamped` in local time.
    [[nodiscard]] QString clock() const;

    [[nodiscard]] Json toJson() const;
    // Throws json::TypeError when a known key holds a value of the wrong type.
    [[nodiscard]] static AssistantMessage fromJson(const Json &object);
};

} // namespace hv
