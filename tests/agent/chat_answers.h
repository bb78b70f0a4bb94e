#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

namespace hv::test {

// A whole, non-streamed answer of the scripted chat server whose message is `text`, given after
// `delayMs` milliseconds.
inline Json chatAnswer(const QString &text, int delayMs = 0)
{
    Json message = {{"role", "assistant"}, {"content", json::from(text)}};
    Json choice = {{"index", 0}, {"message", std::move(message)}, {"finish_reason", "stop"}};
    Json reply = {{"body", Json{{"choices", Json::array({std::move(choice)})}}}};
    if (delayMs > 0) {
        reply["delay"] = delayMs;
    }
    return reply;
}

// The server's script: the answers to the chat requests in order, the last one repeating.
inline Json chatScript(const QList<Json> &answers)
{
    Json chat = Json::array();
    for (const Json &answer : answers) {
        chat.push_back(answer);
    }
    return Json{{"chat", std::move(chat)}};
}

} // namespace hv::test
