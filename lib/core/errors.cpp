/*
 * Composes the technical text of errors and turns file errors into Russian lines for the user.
 * fileErrorText sets the form "operation, path = '...' (cause)" and userFileErrorText takes it
 * apart again, so the two must change together. The cause is then explained through _osReasons, by
 * number where it holds one, else by the system's message. errorText gives the technical text of
 * an exception; userErrorText sends only FileSystemError through the translation.
 */
#include "core/errors.h"

#include "core/ecma_regex.h"

#include <QRegularExpression>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

struct OsReason
{
    int error;
    const char16_t *reason;
};

// EAGAIN is the answer of a write to a file under another program's lock.
const std::array<OsReason, 17> _osReasons{{
    {EACCES, u"нет прав на запись"},
    {EPERM, u"нет прав на запись"},
    {EROFS, u"диск доступен только для чтения"},
    {ENOSPC, u"на диске нет места"},
    {EDQUOT, u"исчерпана квота на диске"},
    {ENOENT, u"папки больше нет"},
    {ENOTDIR, u"папки больше нет"},
    {EAGAIN, u"файл заблокирован другой программой"},
    {EBUSY, u"файл занят другой программой"},
    {ETXTBSY, u"файл занят другой программой"},
    {EISDIR, u"на этом месте папка"},
    {ELOOP, u"на этом месте ссылка"},
    {ENAMETOOLONG, u"слишком длинное имя"},
    {EFBIG, u"файл слишком большой для этого диска"},
    {EIO, u"ошибка чтения или записи диска"},
    {EMFILE, u"открыто слишком много файлов"},
    {ENFILE, u"открыто слишком много файлов"},
}};

std::optional<QString> _knownReason(int error)
{
    // Several numbers share one reason; one not in the table gives nothing, and the caller picks
    // the fallback.
    for (const OsReason &known : _osReasons) {
        if (known.error == error) {
            return QString::fromUtf16(known.reason);
        }
    }
    return std::nullopt;
}

// The reason of a cause that carries no number: the system's message of a known error.
std::optional<QString> _reasonOfMessage(const QString &cause)
{
    for (const OsReason &known : _osReasons) {
        // strerror may reuse its buffer, so each message is copied before the next call. The match
        // depends on the cause being in the language strerror answers in now.
        if (cause.contains(QString::fromLocal8Bit(std::strerror(known.error)),
                           Qt::CaseInsensitive)) {
            return QString::fromUtf16(known.reason);
        }
    }
    return std::nullopt;
}

} // namespace

QString osErrorReason(int error)
{
    return _knownReason(error).value_or(u"системная ошибка "_s + QString::number(error));
}

QString userFileErrorText(const QString &text, const QString &action)
{
    // Compiled once, on the first call. dotAll lets the cause run over several lines, while the
    // path must stay on one.
    static const QRegularExpression form = ecmaRegex(u"^[^\\n]*?, path = '([^\\n]*)' \\((.*)\\)$"_s,
                                                     EcmaFlag::dotAll);
    static const QRegularExpression number = ecmaRegex(u"errno = (\\d+)"_s);
    const QRegularExpressionMatch parts = form.match(text);
    // Text of another form is handed back unchanged, without the action.
    if (!parts.hasMatch()) {
        return text;
    }
    const QString path = parts.captured(1);
    const QString cause = parts.captured(2);
    QString reason;
    // On Linux "errno = 28" is ENOSPC and gives "на диске нет места".
    if (const QRegularExpressionMatch code = number.match(cause); code.hasMatch()) {
        reason = osErrorReason(code.captured(1).toInt());
    } else {
        // A cause that is not recognised either is shown as it is.
        reason = _reasonOfMessage(cause).value_or(cause);
    }
    // With an empty path the quotes go too, together with the space before them.
    const QString where = path.isEmpty() ? QString() : u" «"_s + path + u'»';
    return u"Не удалось "_s + action + where + u": "_s + reason + u'.';
}

QString userErrorText(const std::exception &error, const QString &action)
{
    // The pointer form of the cast gives null for other types instead of throwing.
    if (const auto *fs = dynamic_cast<const FileSystemError *>(&error)) {
        return userFileErrorText(fs->text(), action);
    }
    return errorText(error);
}

// The base class gets a UTF-8 copy for what(); the QString is kept for text(), which alone adds
// the prefix.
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

// Takes text that is already composed, such as a failed Result's, so operation and path are not
// wrapped around it twice.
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
    // Other exceptions carry only bytes, which are read as UTF-8.
    return QString::fromUtf8(error.what());
}

} // namespace hv
