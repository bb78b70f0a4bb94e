#pragma once

#include "runtime/engine_host.h"
#include "runtime/fake_openai_server.h"

#include <QList>
#include <QObject>
#include <QString>

#include <initializer_list>
#include <memory>
#include <utility>

namespace hv::test {

// An engine supervisor for tests: every server it starts is the scripted OpenAI-style server,
// started with llama-server's command-line shape. The n-th start uses the n-th script (the last
// one repeats), so that a restart can behave differently from the server before it.
class ScriptedEngineHost final : public EngineHost
{
public:
    explicit ScriptedEngineHost(QList<Json> scripts, EngineKind engine = EngineKind::llama);
    explicit ScriptedEngineHost(std::initializer_list<Json> scripts,
                                EngineKind engine = EngineKind::llama)
        : ScriptedEngineHost(QList<Json>(scripts), engine)
    {}
    ~ScriptedEngineHost() override;

    [[nodiscard]] EngineKind engineOf(const QString &modelPath) const override;
    [[nodiscard]] bool isServing(const QString &modelPath) const override;
    QCoro::Task<ServedEngine> ensureServer(QString modelPath, int contextSize) override;
    QCoro::Task<void> shutdownAndWait() override;
    void abort() override;

    // The model it serves reads images: its servers start with a projector, as the supervisor
    // starts llama.cpp's for a vision model. Without one they refuse an image as that server does.
    bool projector = true;
    // Every ensureServer call: model path and the context asked for.
    QList<std::pair<QString, int>> ensured;
    int starts = 0;
    int shutdowns = 0;
    int aborts = 0;

    // The server now running, else the last one started; nullptr before the first start.
    [[nodiscard]] FakeOpenAiServer *server() const;
    // Requests received by every server started so far, in order.
    [[nodiscard]] QList<RecordedRequest> requests() const;
    [[nodiscard]] int clientCloses() const;

private:
    void _stopRunning();

    QObject _context;
    QList<Json> _scripts;
    EngineKind _engine;
    std::vector<std::unique_ptr<FakeOpenAiServer>> _servers;
    bool _running = false;
    ServedEngine _served;
};

} // namespace hv::test
