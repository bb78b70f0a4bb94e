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

// Why a write, a creation or a removal failed, in the user's words, for an OS error number ("нет
// прав на запись", "папки больше нет"); a number without words of its own is named by its value.
[[nodiscard]] QString osErrorReason(int error);

// A file-system failure in the user's words: "Не удалось <action> «<path>»: <reason>." for the
// text form of fileErrorText, its reason read from the OS error it carries (its number, else its
// system message). `action` is a verb in the infinitive ("сохранить"). A text of another form
// passes unchanged.
[[nodiscard]] QString userFileErrorText(const QString &text, const QString &action);
// userFileErrorText for a FileSystemError; errorText for any other failure.
[[nodiscard]] QString userErrorText(const std::exception &error, const QString &action);

} // namespace hv
