#pragma once

#include <QString>

#include <stdexcept>

namespace hv {

// An error the system raises about its own state; its text form starts with "Bad state: ".
class StateError : public std::runtime_error
{
public:
    explicit StateError(const QString &message);
    [[nodiscard]] const QString &message() const { return _message; }
    [[nodiscard]] QString text() const;

private:
    QString _message;
};

// A failed file-system operation: what was done, on which path, and why.
class FileSystemError : public std::runtime_error
{
public:
    FileSystemError(const QString &operation, const QString &path, const QString &cause);
    // A failure whose text is in that form already (the error of a file Result).
    [[nodiscard]] static FileSystemError fromText(const QString &text);
    [[nodiscard]] QString text() const;

private:
    explicit FileSystemError(const QString &text);

    QString _text;
};

// The one text form of a file-system failure: "<operation>, path = '<path>' (<cause>)".
[[nodiscard]] QString fileErrorText(const QString &operation,
                                    const QString &path,
                                    const QString &cause);

// The text that a notice or an error field shows for a caught exception.
[[nodiscard]] QString errorText(const std::exception &error);

} // namespace hv
