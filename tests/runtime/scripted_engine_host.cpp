/*
 * Stands in for the engine supervisor by starting scripted fake servers inside the test and
 * recording what is asked of it. ensureServer() reuses the last server when it still fits,
 * otherwise it stops that one and starts another with the next script. _running and _served
 * describe the back of _servers. Stopped servers stay in that list, which is why requests() and
 * clientCloses() can still add up over the whole test.
 */
#include "runtime/scripted_engine_host.h"

#include "runtime/llm_errors.h"

#include <QTimer>

#include <algorithm>

namespace hv::test {

ScriptedEngineHost::ScriptedEngineHost(QList<Json> scripts, EngineKind engine)
    : _scripts(std::move(scripts))
    , _engine(engine)
{}

ScriptedEngineHost::~ScriptedEngineHost() = default;

EngineKind ScriptedEngineHost::engineOf(const QString &) const
{
    return _engine;
}

bool ScriptedEngineHost::isServing(const QString &modelPath) const
{
    return _running && _served.modelPath == modelPath;
}

QCoro::Task<ServedEngine> ScriptedEngineHost::ensureServer(QString modelPath, int contextSize)
{
    // Recorded before the reuse check and before the minimum below is applied, so a call that
    // starts nothing still counts and keeps its own number.
    ensured.append({modelPath, contextSize});
    const int context = std::max(contextSize, 8192);
    // A larger context also serves a smaller request: with 16384 running, a call for 4096 becomes
    // 8192 and reuses the server.
    if (_running && _served.modelPath == modelPath && _served.context >= context
        && _servers.back()->running()) {
        co_return ServedEngine(_served);
    }
    _stopRunning();
    // With two scripts, starts 0, 1 and 2 take scripts 0, 1 and 1. An empty list gives index -1,
    // for which value() returns a default Json.
    const Json script = _scripts.value(std::min<qsizetype>(starts, _scripts.size() - 1));
    ++starts;
    QStringList arguments{QStringLiteral("-m"),
                          modelPath,
                          QStringLiteral("-c"),
                          QString::number(context),
                          QStringLiteral("--host"),
                          QStringLiteral("127.0.0.1"),
                          QStringLiteral("--jinja")};
    if (projector) {
        arguments << QStringLiteral("--mmproj") << modelPath + QStringLiteral(".mmproj");
    }
    _servers.push_back(std::make_unique<FakeOpenAiServer>(script, arguments));
    // On failure the new server is already the last in _servers and the start is counted, while
    // _running stays false.
    if (!_servers.back()->started()) {
        throw LlmException(QStringLiteral("scripted server did not start"));
    }
    _running = true;
    _served.modelPath = modelPath;
    _served.engine = _engine;
    _served.port = _servers.back()->port();
    _served.context = context;
    // A copy: GCC 12 moves from a member named in co_return.
    co_return ServedEngine(_served);
}

QCoro::Task<void> ScriptedEngineHost::shutdownAndWait()
{
    ++shutdowns;
    _stopRunning();
    co_return;
}

void ScriptedEngineHost::abort()
{
    ++aborts;
    if (!_running) {
        return;
    }
    // Cleared at once, so the next ensureServer() starts a new server even while the old one lives
    // out its delay.
    _running = false;
    // Killed a moment later, so that the server can record a connection the client closed.
    FakeOpenAiServer *server = _servers.back().get();
    // The raw pointer stays valid because _servers never drops an entry, and the timer is
    // cancelled with _context when the host is destroyed.
    QTimer::singleShot(300, &_context, [server] { server->stop(); });
}

void ScriptedEngineHost::_stopRunning()
{
    if (_running) {
        _servers.back()->stop();
        _running = false;
    }
}

FakeOpenAiServer *ScriptedEngineHost::server() const
{
    return _servers.empty() ? nullptr : _servers.back().get();
}

QList<RecordedRequest> ScriptedEngineHost::requests() const
{
    QList<RecordedRequest> all;
    for (const auto &server : _servers) {
        all += server->requests();
    }
    return all;
}

int ScriptedEngineHost::clientCloses() const
{
    int count = 0;
    for (const auto &server : _servers) {
        count += server->clientCloses();
    }
    return count;
}

} // namespace hv::test
