#pragma once

// The static state and inner steps of LocalLlm, shared by the source files of that component.

#include "runtime/completion_slot.h"
#include "runtime/http_exchange.h"
#include "runtime/local_llm.h"

#include <QPointer>

#include <chrono>
#include <functional>
#include <utility>

namespace hv::llm_detail {

struct State
{
    RuntimeBinding binding;
    const AppSettings *settings = nullptr;
    EngineHost *host = nullptr;
    LlmTimings timings;
    bool cancelled = false;
    // Abort hooks of the waits raced against cancellation, by registration number.
    QList<std::pair<quint64, std::function<void()>>> onCancel;
    quint64 nextHook = 1;
    // The chat request in flight: its completion slot and its connection, reachable from
    // outside so that the user's stop and the watchdog can close them.
    QPointer<CompletionSlot> pendingChat;
    QPointer<HttpExchange> chatClient;
};

State &state();

// The limits of one chat request, chosen by who answers it.
struct ChatLimits
{
    std::chrono::milliseconds firstToken, betweenTokens, idle, headers, whole;
};
[[nodiscard]] ChatLimits limitsFor(const ChatPeer &peer);

// The visible reply of one chat request to `url`; streamed when `options.onDelta` is set, with
// one non-streamed repeat when the stream gave nothing.
QCoro::Task<QString> postChat(
    QString url, ChatRequest request, ChatPeer peer, QString apiKey, CompleteOptions options);
// The raw streamed text, thinking blocks included.
QCoro::Task<QString> postChatStream(
    QString url, HeaderList headers, QByteArray body, CompleteOptions options, ChatLimits limits);
// The cleaned reply of a non-streamed request.
QCoro::Task<QString> postChatOnce(QString url,
                                  HeaderList headers,
                                  QByteArray body,
                                  ChatLimits limits);
// Takes the chat client out of its slot and closes it; a request still waiting fails.
void forceCloseChat();

// The completion against the remote server of the settings.
QCoro::Task<QString> completeRemote(ChatRequest request, CompleteOptions options);

struct HttpAnswer
{
    int status = 0;
    QByteArray body;
};
// One GET on a connection of its own, bounded by `limit`; throws TransportError.
QCoro::Task<HttpAnswer> httpGet(QString url, HeaderList headers, std::chrono::milliseconds limit);

} // namespace hv::llm_detail
