/*
 * Keeps the text twice: as UTF-8 for what(), as QString for message().
 */
#include "library/format_error.h"

namespace hv {

FormatError::FormatError(const QString &message)
    : std::runtime_error(message.toStdString())
    , _message(message)
{}

} // namespace hv
