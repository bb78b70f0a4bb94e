/*
 * Compares, checks and splits "/"-separated paths as plain text, and does two jobs on disk:
 * summing file sizes and creating folders. The text functions do not resolve links or look at what
 * exists, so two names of one file count as different unless cleaning makes them equal.
 */
#include "core/paths.h"

#include "core/errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace hv {

bool samePath(const QString &a, const QString &b)
{
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

bool isPlainRelativePath(QStringView rel)
{
    if (rel.isEmpty() || rel.contains(QChar(u'\0'))) {
        return false;
    }
    // tokenize keeps empty parts, so "/a", "a//b" and "a/" each yield an empty segment and are
    // refused.
    for (const QStringView segment : rel.tokenize(u'/')) {
        if (segment.isEmpty() || segment == u"." || segment == u"..") {
            return false;
        }
    }
    return true;
}

bool isWithin(QStringView path, QStringView folder)
{
    if (folder.isEmpty() || !path.startsWith(folder)) {
        return false;
    }
    // A shared prefix is not enough: "/a/bc" starts with "/a/b" but has "c" at the boundary. Sizes
    // are compared first to keep the index in range, and a folder such as "/" already ends with
    // the boundary itself.
    return path.size() == folder.size() || folder.endsWith(u'/') || path[folder.size()] == u'/';
}

QString lastSegment(QStringView path)
{
    while (path.endsWith(u'/')) {
        path.chop(1);
    }
    return path.mid(path.lastIndexOf(u'/') + 1).toString();
}

QString lastSegmentEitherSlash(QStringView path)
{
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1).toString();
}

QString lowerExtension(QStringView path)
{
    const QString name = lastSegment(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.sliced(dot + 1).toLower() : QString();
}

QString parentPath(QStringView path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) {
        return {};
    }
    return slash == 0 ? u"/"_s : path.left(slash).toString();
}

qint64 folderBytes(const QString &folder)
{
    qint64 total = 0;
    QDirIterator files(folder,
                       QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo info(files.next());
        if (info.isFile() && !info.isSymLink()) {
            total += info.size();
        }
    }
    return total;
}

void makeFolders(const QString &path)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()),
                                        error);
    // A folder that already exists sets no error, so repeating the call is harmless.
    if (error) {
        throw FileSystemError(u"Creation failed"_s,
                              path,
                              u"OS Error: "_s + QString::fromLocal8Bit(error.message())
                                  + u", errno = "_s + QString::number(error.value()));
    }
}

} // namespace hv
