#pragma once

// What the tests of the reply roads share: a store in remote mode against the scripted
// OpenAI-style server, streamed answers, and the chat requests the server received.

#include "agent/chat_answers.h"
#include "base/dialog_archive.h"
#include "runtime/fake_openai_server.h"
#include "state/store_fixture.h"

#include <QStringList>

#include <memory>

namespace hv::test {

// A streamed answer: every delta an event of its own, `gapMs` after the one before; with
// `hang` the stream then stays open until the client goes.
inline Json streamedReply(const QStringList &deltas, int gapMs = 0, bool hang = false)
{
    Json events = Json::array();
    for (const QString &delta : deltas) {
        if (gapMs > 0 && !events.empty()) {
            events.push_back({{"delay", gapMs}});
        }
        events.push_back({{"delta", delta.toStdString()}});
    }
    if (hang) {
        events.push_back({{"hang", true}});
    } else {
        events.push_back({{"done", true}});
    }
    return Json{{"events", std::move(events)}};
}

class ReplyFixture : public StoreFixture
{
protected:
    // Starts the server with `answers` (the last one repeats) and points remote mode at it.
    void serve(const QList<Json> &answers)
    {
        server = std::make_unique<FakeOpenAiServer>(chatScript(answers));
        ASSERT_TRUE(server->started());
        settings->inferenceMode = QStringLiteral("remote");
        settings->remoteUrl = server->baseUrl() + QStringLiteral("/v1");
        settings->remoteModel = QStringLiteral("writer");
    }

    // The bodies of the chat requests received so far, in order.
    [[nodiscard]] QList<Json> chatBodies() const
    {
        QList<Json> bodies;
        for (const RecordedRequest &request : server->requests()) {
            if (request.path.endsWith(QStringLiteral("/chat/completions"))) {
                bodies.append(request.json());
            }
        }
        return bodies;
    }

    // The dialog as the project's dialog file holds it.
    [[nodiscard]] static QList<AssistantMessage> savedDialog(const TempProject &project)
    {
        return DialogArchive::load(project.root());
    }

    std::unique_ptr<FakeOpenAiServer> server;
};

} // namespace hv::test
