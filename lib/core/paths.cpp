#include "core/paths.h"

#include "core/errors.h"

#include <QDir>
#include <QFile>

#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace hv {

bool samePath(const QString &a, const QString &b)
{
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

bool isWithin(QStringView path, QStringView folder)
{
    if (folder.isEmpty() || !path.startsWith(folder)) {
        return false;
    }
    return path.size() == folder.size() || folder.endsWith(u'/') || path[folder.size()] == u'/';
}

QString lastSegment(QStringView path)
{
    while (path.endsWith(u'/')) {
        path.chop(1);
    }
    return path.mid(path.lastIndexOf(u'/') + 1).toString();
}

QString parentPath(QStringView path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) {
        return {};
    }
    return slash == 0 ? u"/"_s : path.left(slash).toString();
}

void makeFolders(const QString &path)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()),
                                        error);
    if (error) {
        throw FileSystemError(u"Creation failed"_s,
                              path,
                              u"OS Error: "_s + QString::fromLocal8Bit(error.message())
                                  + u", errno = "_s + QString::number(error.value()));
    }
}

bool isWithinFolder(const QString &path, const QString &folder)
{
    if (!QDir::isAbsolutePath(path) || !QDir::isAbsolutePath(folder)) {
        return false;
    }
    const QString p = QDir::cleanPath(path);
    const QString f = QDir::cleanPath(folder);
    if (p == f) {
        return true;
    }
    return p.startsWith(f.endsWith(u'/') ? f : f + u'/');
}

} // namespace hv
