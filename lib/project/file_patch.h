#pragma once

#include <QString>

namespace hv {

// Path and text rules shared by every producer of project paths and file texts.
class FilePatch final
{
public:
    FilePatch() = delete;

    // A project-relative path with "/" separators, or "" when the path is rejected.
    [[nodiscard]] static QString normalize(QStringView path);
    // CRLF and CR become LF; a document type line that lost its "<" gets it back.
    [[nodiscard]] static QString normalizeNewlines(const QString &text);
};

} // namespace hv
