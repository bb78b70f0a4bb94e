/*
 * Reads and writes whole files, reporting failures as Result errors that carry the path and the
 * system's cause. Writing goes through QSaveFile, so the target keeps its old content until the
 * commit succeeds.
 */
#include "base/atomic_file.h"

#include "base/errors.h"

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
    // A short write counts as failure. The cause is copied before cancelWriting() so that the
    // cancel cannot affect the reported text.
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
    // A negative cap reads everything; otherwise a longer file yields its first cap bytes without
    // an error.
    QByteArray bytes = cap >= 0 ? file.read(cap) : file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return Result<QByteArray>::failure(
            fileErrorText(u"Cannot read file"_s, path, file.errorString()));
    }
    return bytes;
}

} // namespace hv
