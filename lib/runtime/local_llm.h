#pragma once

#include "base/assistant_message.h"
#include "runtime/chat_request.h"
#include "runtime/complete_options.h"
#include "runtime/engine_host.h"
#include "runtime/llm_errors.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace hv {

class AppSettings;

// Every time limit the gateway waits on. The defaults are the product's; tests shrink them.
struct LlmTimings
{
    using ms = std::chrono::milliseconds;
    // To the first visible token: the llama.cpp server, Vedorud and Kovrin, the remote server.
    ms firstTokenLocal = std::chrono::seconds(300);
    ms firstTokenHeavy = std::chrono::seconds(900);
    ms firstTokenRemote = std::chrono::seconds(180);
    ms betweenTokens = std::chrono::seconds(180);
    // No bytes at all on the connection of a streamed request.
    ms streamIdleLocal = std::chrono::seconds(600);
    ms streamIdleHeavy = std::chrono::seconds(900);
    ms streamIdleRemote = std::chrono::seconds(600);
    ms responseHeaders = std::chrono::seconds(900);
    ms wholeRequest = std::chrono::seconds(900);
    // The connection check of the remote server.
    ms pingHealth = std::chrono::seconds(6);
    ms pingModels = std::chrono::seconds(8);
};

// Which model files the local engines are to load, as the model library binds them.
struct RuntimeBinding
{
    QString runtime; // the bound engine's name (engineKindName), empty for none
    QString adapter; // LoRA adapter folder for the MLX worker, empty for none
    QString mmproj;  // vision projector for the llama.cpp server, empty for none
};

// The one door through which every model call passes: a class of static operations over one
// piece of static state (reset by `reset`, which tests call).
class LocalLlm final
{
public:
    LocalLlm() = delete;

    // Start-up wiring. Neither object is owned; both must outlive the calls that use them. The
    // settings' key is read from the credential store by the first remote call that needs it.
    static void setSettings(AppSettings *settings);
    static void setEngineHost(EngineHost *host);
    [[nodiscard]] static RuntimeBinding &binding();
    [[nodiscard]] static LlmTimings &timings();

    // The visible reply (thinking blocks and end-of-turn tokens removed, trimmed), from the
    // remote server when it is configured, else from the local engine of `modelPath`.
    // Throws LlmException, LlmCancelled, or a transport error of the local road after its retry.
    static QCoro::Task<QString> complete(int contextSize,
                                         QList<AssistantMessage> history,
                                         QString modelPath,
                                         int maxTokens,
                                         QString system,
                                         QString user,
                                         double temperature,
                                         CompleteOptions options = {});
    // Starts the engine for the model in the background; failures are swallowed.
    static void prepare(const QString &modelPath);

    // The user's stop: sets the sticky cancel flag, fails the request in flight with
    // LlmCancelled, closes its connection and kills the local server.
    static void cancel();
    [[nodiscard]] static bool cancelled();
    // The store clears the flag at the start of every user turn.
    static void clearCancel();
    static void throwIfCancelled();
    // Rethrows `failure`; after the user's stop any failure reads as the stop, not as the broken
    // connection or dead worker the stop caused.
    [[noreturn]] static void rethrowPreferringCancel(const std::exception_ptr &failure);

    // Stops the local server without waiting; nothing without an engine host. For callers that
    // cannot or need not wait for the process to go: the store's switch to the remote server and
    // its disposal, the application's exit, the MLX worker's watchdog and the load deadline.
    static void shutdown();

    [[nodiscard]] static bool isServing(const QString &modelPath);
    // Stops the server and every stray engine process; completes when they are gone (at once
    // without an engine host). For callers that go on only once nothing holds the model or the
    // memory any more: the retry after a broken connection, deleting a model, moving the models
    // folder, uninstalling, wiping the data, and the training studio before it trains.
    static QCoro::Task<void> shutdownAndWait();
    [[nodiscard]] static bool isRemote();
    // The connection check of the settings pane: a Russian status text, or LlmException.
    static QCoro::Task<QString> pingRemote();

    // Whether a server's message says that the request is longer than its context.
    [[nodiscard]] static bool isContextOverflow(const QString &text);
    // What the user reads when a request stays longer than the model's context.
    [[nodiscard]] static QString contextOverflowText();
    // A larger context from a server's context-overflow message, or nothing.
    [[nodiscard]] static std::optional<int> contextFromError(const QString &text,
                                                             int maxTokens,
                                                             const ServedEngine &served);

    // Forgets all state (settings, host, binding, timings, the cancel flag) and closes any
    // request in flight.
    static void reset();
};

} // namespace hv
