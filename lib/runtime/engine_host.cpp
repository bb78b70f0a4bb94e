/*
 * Default bodies for the EngineHost methods that a host may leave as they are.
 */
#include "runtime/engine_host.h"

#include "runtime/chat_request.h"
#include "runtime/complete_options.h"
#include "runtime/llm_errors.h"

using namespace Qt::StringLiterals;

namespace hv {

QCoro::Task<QString> EngineHost::chatWorker(ChatRequest, CompleteOptions)
{
    // The co_return below is never reached, but it makes this a coroutine, so the exception
    // surfaces at the caller's co_await.
    throw LlmException(u"Сервер модели не запущен."_s);
    co_return QString();
}

void EngineHost::shutdown()
{
    abort();
}

} // namespace hv
