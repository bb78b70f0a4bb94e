/*
 * Builds the transport's exception, keeping its text as UTF-8 for what() and as a QString.
 */
#include "platform/transport_error.h"

namespace hv {

TransportError::TransportError(TransportFault fault, const QString &text, int status)
    : std::runtime_error(text.toStdString())
    , _fault(fault)
    , _text(text)
    , _status(status)
{}

} // namespace hv
