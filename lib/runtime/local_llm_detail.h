#pragma once

// The inner steps of LocalLlm that its source files share. LocalLlm's own state stays private
// to local_llm.cpp; the chat steps reach it only through these functions.

#include "platform/http_transfer.h"
#include "runtime/chat_request.h"
#include "runtime/local_llm.h"

#include <chrono>
#include <functional>

namespace hv::llm_detail {

[[nodiscard]] AppSettings *settings();

// While it lives, `stop` is how the user's stop (and a reset) reaches the chat request in flight:
// the request fails with LlmCancelled and closes its own connection. Hooks nest; the newest one
// is reached.
class CancelHook final
{
public:
    explicit CancelHook(std::function<void()> stop);
    ~CancelHook();
    CancelHook(const CancelHook &) = delete;
    CancelHook &operator=(const CancelHook &) = delete;

    void fire() const;

private:
    std::function<void()> _stop;
    CancelHook *_outer;
};

// The limits of one chat request, and whether it may go through a proxy, chosen by who answers.
struct ChatLimits
{
    std::chrono::milliseconds firstToken, betweenTokens, idle, headers, whole;
    bool useProxy = true;
    bool mlx = false; // the MLX engine answers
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

// The completion against the remote server of the settings.
QCoro::Task<QString> completeRemote(ChatRequest request, CompleteOptions options);

struct HttpAnswer
{
    int status = 0;
    QByteArray body;
};
// One GET bounded by `limit`, its body by `maxBody`; throws TransportError.
QCoro::Task<HttpAnswer> httpGet(QString url,
                                HeaderList headers,
                                std::chrono::milliseconds limit,
                                qint64 maxBody);

} // namespace hv::llm_detail
