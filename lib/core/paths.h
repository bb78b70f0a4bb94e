#pragma once

#include <QString>
#include <QStringView>

namespace hv {

// Path helpers for "/"-separated paths; none of them touches the disk except makeFolders.

// Whether both name the same path once cleaned ("a/./b/" and "a/b").
[[nodiscard]] bool samePath(const QString &a, const QString &b);
// Whether `path` is `folder` or lies inside it, by whole segments; both cleaned by the caller.
// Nothing lies within an empty folder.
[[nodiscard]] bool isWithin(QStringView path, QStringView folder);
// The last segment, trailing slashes ignored: "a/b/" gives "b", "/" gives "".
[[nodiscard]] QString lastSegment(QStringView path);
// Everything before the last segment: "a/b" gives "a", "/a" gives "/", "a" gives "".
[[nodiscard]] QString parentPath(QStringView path);
// Creates the folder and every missing parent. Throws FileSystemError.
void makeFolders(const QString &path);
// Whether `path` is `folder` or lies below it, comparing cleaned absolute paths segment by
// segment ("/a/bc" is not within "/a/b"). Relative paths are never within anything.
[[nodiscard]] bool isWithinFolder(const QString &path, const QString &folder);

} // namespace hv
