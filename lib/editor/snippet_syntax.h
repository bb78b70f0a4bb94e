#pragma once

#include <QString>
#include <QStringView>

namespace hv {

// The code editor's snippet syntax reads "$" as a tab stop or variable, "}" as the end of a
// placeholder and "\" as an escape. Plain text handed to it as a snippet has these three
// characters escaped with a backslash, so that "$this" stays "$this".
[[nodiscard]] QString escapeSnippetText(QStringView text);

// `text` as a snippet whose only stop is the final cursor "$0" at `cursor` (clamped to the text).
[[nodiscard]] QString snippetWithFinalCursor(QStringView text, qsizetype cursor);

} // namespace hv
