/*
 * Replaces files through a temporary one and a rename, and reads them whole or up to a cap.
 * writeFileAtomic runs the full sequence of write, flush, commit, folder sync and cleanup, while
 * moveIntoPlace does just the rename and sync for a temporary file the caller has filled. Failures
 * come back as a Result's text or an empty optional; trouble in the folder sync or the cleanup is
 * only logged, since the new file is in place by then.
 */
#include "core/atomic_file.h"

#include "core/errors.h"
#include "core/write_leftover.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Makes a rename inside `folder` durable. A folder that cannot be synced (a file system without
// the notion) leaves the new file in place; it is only logged.
void _syncFolder(const QString &folder)
{
    // O_DIRECTORY refuses anything but a folder, and O_CLOEXEC keeps the descriptor out of
    // programs started meanwhile. fsync needs no write access.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        qWarning() << "cannot open folder to sync it:" << folder << std::strerror(errno);
        return;
    }
    if (::fsync(fd) != 0) {
        qWarning() << "cannot sync folder:" << folder << std::strerror(errno);
    }
    ::close(fd);
}

} // namespace

Result<void> writeFileAtomic(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return Result<void>::failure(fileErrorText(u"Cannot open file"_s, path, file.errorString()));
    }
    // The bytes are buffered: only a flush shows that they reached the file. A commit after a
    // short write (a full disk) would put a cut file in the old one's place.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // Taken before the cancel, so the text reported is that of the failed write.
        const QString cause = file.errorString();
        file.cancelWriting();
        return Result<void>::failure(fileErrorText(u"Cannot write file"_s, path, cause));
    }
    // The rename happens here; each return above leaves the old file untouched.
    if (!file.commit()) {
        return Result<void>::failure(
            fileErrorText(u"Cannot write file"_s, path, file.errorString()));
    }
    const QString folder = QFileInfo(path).absolutePath();
    _syncFolder(folder);
    removeWriteLeftovers(path);
    return {};
}

// An existing target is replaced. The rename works within one file system only, and the contents
// of `temporary` are not synced here, just the target's folder.
Result<void> moveIntoPlace(const QString &temporary, const QString &target)
{
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData())
        != 0) {
        // Copied at once, because building the strings below may change errno. The "errno = N"
        // part is what userFileErrorText later looks for.
        const int error = errno;
        return Result<void>::failure(
            fileErrorText(u"Cannot rename file"_s,
                          temporary,
                          u"OS Error: "_s + QString::fromLocal8Bit(std::strerror(error))
                              + u", errno = "_s + QString::number(error)));
    }
    _syncFolder(QFileInfo(target).absolutePath());
    return {};
}

int removeWriteLeftovers(const QString &target, std::chrono::seconds minAge)
{
    const QFileInfo targetInfo(target);
    const QString prefix = targetInfo.fileName() + u'.';
    // Only the dot means the target has no file name; going on would match unrelated hidden files.
    if (prefix.size() == 1) {
        return 0;
    }
    const QDir folder = targetInfo.absoluteDir();
    const QDateTime settled = QDateTime::currentDateTimeUtc().addSecs(-minAge.count());
    int removed = 0;
    // Listed without a name filter: the target's own name may hold wildcard characters.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        // Exactly six characters may follow the dot: for "a.json" the prefix has 7, so only names
        // of 13 such as "a.json.Ab12Cd" go on to the suffix check.
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix)
            || !isWriteLeftoverSuffix(QStringView(name).sliced(prefix.size()))) {
            continue;
        }
        const QFileInfo leftover(folder.filePath(name));
        // isFile follows links, so a link to a regular file has to be ruled out separately.
        if (leftover.isSymLink() || !leftover.isFile() || leftover.lastModified() > settled) {
            continue;
        }
        if (QFile::remove(leftover.filePath())) {
            ++removed;
        } else {
            qWarning() << "cannot remove the leftover of an interrupted write:"
                       << leftover.filePath();
        }
    }
    return removed;
}

// A negative cap reads everything; otherwise reading ends at the cap and the shortened bytes count
// as success.
Result<QByteArray> readFileBytes(const QString &path, qint64 cap)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Result<QByteArray>::failure(
            fileErrorText(u"Cannot open file"_s, path, file.errorString()));
    }
    QByteArray bytes;
    if (cap < 0) {
        bytes = file.readAll();
    } else {
        // QFile::read(n) reserves n bytes up front; read in pieces so a large cap costs nothing.
        constexpr qint64 piece = 1 << 20;
        // A cap of 1.5 MiB asks for 1 MiB, then for the remaining 512 KiB.
        while (bytes.size() < cap && !file.atEnd()) {
            const QByteArray more = file.read(qMin(piece, cap - bytes.size()));
            // A failed read also gives nothing; without this stop the loop could spin forever. The
            // error check below tells failure from the end.
            if (more.isEmpty()) {
                break;
            }
            bytes += more;
        }
    }
    if (file.error() != QFileDevice::NoError) {
        return Result<QByteArray>::failure(
            fileErrorText(u"Cannot read file"_s, path, file.errorString()));
    }
    return bytes;
}

std::optional<QString> readUtf8File(const QString &path, qint64 cap)
{
    const Result<QByteArray> bytes = readFileBytes(path, cap);
    if (!bytes) {
        return std::nullopt;
    }
    return decodeUtf8(*bytes);
}

std::optional<QString> decodeUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless
                               | QStringConverter::Flag::ConvertInitialBom);
    // decode() returns a lazy result that runs on conversion to QString. With `auto` here,
    // hasError would be asked before any byte was decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace hv
