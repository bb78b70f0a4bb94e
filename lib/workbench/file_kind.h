#pragma once

#include <QString>

namespace hv {

// What kind of file a name stands for; it picks the inner mark of the file glyph. The order
// matters to the glyph.
enum class FileKind { file, code, image, config };

// By the text after the last "." of the name (a path's folders included), lower-cased.
[[nodiscard]] FileKind fileKindFor(const QString &name);
// "FileKind.code" and the like.
[[nodiscard]] QString fileKindText(FileKind kind);

} // namespace hv
