#pragma once

#include <QString>

#include <stdexcept>

namespace hv {

enum class TransportFault {
    network, // the connection failed, was refused or broke
    client,  // sending the request or reading its response failed
    timeout, // a time limit on the response passed
};

// A failure of the HTTP transport. Its text never holds an address, a header or a key, so it
// can be shown and matched without leaking where the request went.
class TransportError : public std::runtime_error
{
public:
    // `status`: the HTTP status the server had sent before the failure, 0 when none.
    TransportError(TransportFault fault, const QString &text, int status = 0);
    [[nodiscard]] TransportFault fault() const { return _fault; }
    [[nodiscard]] const QString &text() const { return _text; }
    [[nodiscard]] int status() const { return _status; }

private:
    TransportFault _fault;
    QString _text;
    int _status;
};

} // namespace hv
