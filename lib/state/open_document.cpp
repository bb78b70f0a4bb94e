/*
 * Derives two facts about an open file: the language key from its path alone, and a stamp of size,
 * times and inode from one stat call.
 */
#include "state/open_document.h"

#include "core/paths.h"

#include <QFile>

#include <sys/stat.h>

namespace hv {

QString OpenDocument::language() const
{
    const QString name = lastSegmentEitherSlash(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

std::optional<DiskStamp> DiskStamp::of(const QString &absolutePath)
{
    struct stat info
    {};
    // stat follows links, so a dangling link fails here and gives nothing.
    if (absolutePath.isEmpty() || ::stat(QFile::encodeName(absolutePath).constData(), &info) != 0) {
        return std::nullopt;
    }
    constexpr qint64 nsPerSecond = 1000000000;
    // Seconds and nanoseconds join into one count: 2 s and 5 ns give 2000000005.
    return DiskStamp{
        .size = static_cast<qint64>(info.st_size),
        .modifiedNs = static_cast<qint64>(info.st_mtim.tv_sec) * nsPerSecond + info.st_mtim.tv_nsec,
        .changedNs = static_cast<qint64>(info.st_ctim.tv_sec) * nsPerSecond + info.st_ctim.tv_nsec,
        .inode = static_cast<quint64>(info.st_ino),
    };
}

} // namespace hv
