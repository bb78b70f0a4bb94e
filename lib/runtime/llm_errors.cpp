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

TransportError::TransportError(TransportFault fault, const QString &text, int status)
    : std::runtime_error(text.toStdString())
    , _fault(fault)
    , _text(text)
    , _status(status)
{}

} // namespace hv
