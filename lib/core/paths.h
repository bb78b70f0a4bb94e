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
// A relative path of one or more plain segments: none empty, "." or "..", not starting with "/",
// and no NUL character. What may be joined below a root without leaving it by name.
[[nodiscard]] bool isPlainRelativePath(QStringView rel);
// The last segment, trailing slashes ignored: "a/b/" gives "b", "/" gives "".
[[nodiscard]] QString lastSegment(QStringView path);
// The text after the last "/" or backslash, for a file name given with either separator:
// "src\a/b.txt" gives "b.txt", "name" gives "name"; a trailing separator gives "".
[[nodiscard]] QString lastSegmentEitherSlash(QStringView path);
// The last segment's text after its last dot, lower-cased: "css/Site.CSS" gives "css"; "" for a
// name without a dot or one that only starts with a dot (".env").
[[nodiscard]] QString lowerExtension(QStringView path);
// Everything before the last segment: "a/b" gives "a", "/a" gives "/", "a" gives "".
[[nodiscard]] QString parentPath(QStringView path);
// The bytes of every regular file below the folder, links not followed.
[[nodiscard]] qint64 folderBytes(const QString &folder);
// Creates the folder and every missing parent. Throws FileSystemError.
void makeFolders(const QString &path);

} // namespace hv
