#include "core/atomic_file.h"

#include "core/errors.h"

#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace hv {

Result<void> writeFileAtomic(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return Result<void>::failure(fileErrorText(u"Cannot open file"_s, path, file.errorString()));
    }
    if (file.write(bytes) != bytes.size()) {
        const QString cause = file.errorString();
        file.cancelWriting();
        return Result<void>::failure(fileErrorText(u"Cannot write file"_s, path, cause));
    }
    if (!file.commit()) {
        return Result<void>::failure(
            fileErrorText(u"Cannot write file"_s, path, file.errorString()));
    }
    return {};
}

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
        while (bytes.size() < cap && !file.atEnd()) {
            const QByteArray more = file.read(qMin(piece, cap - bytes.size()));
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

} // namespace hv
