#include "core/errors.h"

namespace hv {

StateError::StateError(const QString &message)
    : std::runtime_error(message.toStdString())
    , _message(message)
{}

QString StateError::text() const
{
    return u"Bad state: " + _message;
}

QString fileErrorText(const QString &operation, const QString &path, const QString &cause)
{
    return operation + u", path = '" + path + u"' (" + cause + u")";
}

FileSystemError::FileSystemError(const QString &operation, const QString &path, const QString &cause)
    : std::runtime_error(fileErrorText(operation, path, cause).toStdString())
    , _text(fileErrorText(operation, path, cause))
{}

FileSystemError::FileSystemError(const QString &text)
    : std::runtime_error(text.toStdString())
    , _text(text)
{}

FileSystemError FileSystemError::fromText(const QString &text)
{
    return FileSystemError(text);
}

QString FileSystemError::text() const
{
    return _text;
}

QString errorText(const std::exception &error)
{
    if (const auto *state = dynamic_cast<const StateError *>(&error)) {
        return state->text();
    }
    if (const auto *fs = dynamic_cast<const FileSystemError *>(&error)) {
        return fs->text();
    }
    return QString::fromUtf8(error.what());
}

} // namespace hv
