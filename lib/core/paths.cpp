#include "core/paths.h"

#include <QDir>

namespace hv {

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
