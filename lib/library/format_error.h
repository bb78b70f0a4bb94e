#pragma once

#include <QString>

#include <stdexcept>

namespace hv {

// A refusal of the model library with the one Russian line the user sees for it: a hub answer
// that cannot be used, a plan that cannot be made, a download that did not arrive whole.
class FormatError : public std::runtime_error
{
public:
    explicit FormatError(const QString &message);
    [[nodiscard]] const QString &message() const { return _message; }

private:
    QString _message;
};

} // namespace hv
