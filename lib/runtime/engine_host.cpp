#include "runtime/engine_host.h"

#include "runtime/llm_errors.h"
#include "runtime/local_llm.h"

using namespace Qt::StringLiterals;

namespace hv {

QCoro::Task<QString> EngineHost::chatWorker(ChatRequest, CompleteOptions)
{
    throw LlmException(u"Сервер модели не запущен."_s);
    co_return QString();
}

void EngineHost::shutdown()
{
    abort();
}

} // namespace hv
