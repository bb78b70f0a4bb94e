#pragma once

#include "runtime/engine_traits.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace hv {

struct ChatRequest;
struct CompleteOptions;

// The local server that answers chat requests, as the completion gateway sees it.
struct ServedEngine
{
    QString modelPath;
    EngineKind engine = EngineKind::llama;
    int port = 0;    // loopback port of its chat address; 0 when it has none
    int context = 0; // context size it was started with
};

// What the completion gateway needs of the engine supervisor: make sure the engine for a model
// runs and say where it listens. The supervisor is handed to LocalLlm at start-up; the gateway
// does not own it.
class EngineHost
{
public:
    virtual ~EngineHost() = default;

    // The engine a model path needs.
    [[nodiscard]] virtual EngineKind engineOf(const QString &modelPath) const = 0;
    // Whether that model is the one being served.
    [[nodiscard]] virtual bool isServing(const QString &modelPath) const = 0;
    // Installs the engine when it is missing, then reuses the running server when it serves this
    // model with at least this context (after the engine's clamp) and answers, or starts a new
    // one and waits until it is healthy. Throws LlmException or LlmCancelled.
    virtual QCoro::Task<ServedEngine> ensureServer(QString modelPath, int contextSize) = 0;
    // Stops the server and every stray engine process; completes when they are gone.
    virtual QCoro::Task<void> shutdownAndWait() = 0;
    // Forgets the server and kills it at once, without waiting (the user's stop).
    virtual void abort() = 0;
    // Stops the server without waiting (a switch to the remote server, the application's exit).
    // A host without a stray sweep keeps this default, which is abort().
    virtual void shutdown();
    // One chat with the engine of the served model when it does not speak HTTP (the MLX
    // worker's line protocol): the visible reply, untrimmed. Throws LlmException, "Сервер
    // модели не запущен." when no such engine is ready, or LlmCancelled. A host without such an
    // engine keeps this default.
    virtual QCoro::Task<QString> chatWorker(ChatRequest request, CompleteOptions options);
};

} // namespace hv
