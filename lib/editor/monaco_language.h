#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace hv {

// The code editor's language id for a file extension (the text after the last dot of the base
// name, without the dot); case does not matter. Unknown and empty extensions give "plaintext".
[[nodiscard]] QString monacoLanguageId(QStringView extension);

// The address under which the code editor keeps an open project file. `absolutePath` is the
// file's normalised absolute path when it lies inside the open project, else absent or empty;
// then the address is built from `relativePath` under file:///halvetor/. Addresses are compared,
// never parsed back into paths.
[[nodiscard]] QUrl monacoFileUri(const std::optional<QString> &absolutePath,
                                 QStringView relativePath);

} // namespace hv
