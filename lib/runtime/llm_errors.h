#pragma once

#include "platform/transport_error.h"

#include <QString>

#include <stdexcept>

namespace hv {

// The one failure of a model call: a Russian text for the user, or a server's own error text.
class LlmException : public std::runtime_error
{
public:
    explicit LlmException(const QString &message);
    [[nodiscard]] const QString &message() const { return _message; }

private:
    QString _message;
};

// The user stopped the request. Never turned into an LlmException: every catch passes it on.
class LlmCancelled : public std::runtime_error
{
public:
    LlmCancelled();
    [[nodiscard]] static QString text();
};

} // namespace hv
