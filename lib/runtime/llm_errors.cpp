/*
 * Builds both exceptions with a UTF-8 what() text, while LlmException also keeps the original
 * QString.
 */
#include "runtime/llm_errors.h"

using namespace Qt::StringLiterals;

namespace hv {

LlmException::LlmException(const QString &message)
    : std::runtime_error(message.toStdString())
    , _message(message)
{}

LlmCancelled::LlmCancelled()
    : std::runtime_error(text().toStdString())
{}

QString LlmCancelled::text()
{
    return u"Запрос остановлен."_s;
}

} // namespace hv
