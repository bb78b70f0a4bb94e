#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace hv {

// The folder and file layout of a reference project: paths relative to its root, "/" separators,
// folders without a trailing "/". A scanned layout is sorted and bounded; one read from JSON keeps
// the stored order.
struct EtalonLayout
{
    static constexpr qsizetype maxDirs = 80;
    static constexpr qsizetype maxFiles = 400;

    QStringList dirs;
    QStringList files;

    [[nodiscard]] bool isEmpty() const { return dirs.isEmpty() && files.isEmpty(); }
    // The files with an image or font extension, in files order.
    [[nodiscard]] QStringList assets() const;
    // {"dirs": [...], "files": [...]}
    [[nodiscard]] Json toJson() const;
    // Reads "dirs" and "files" of `object` (missing or null: empty): the text elements as
    // normalizedPath gives them, in stored order; the others are dropped. Throws json::TypeError
    // when either is neither a list nor null.
    [[nodiscard]] static EtalonLayout fromJson(const Json &object);
    // A stored path as a relative path that stays inside whatever folder it is joined to:
    // trimmed, quotes and leading "./" and "/" dropped, "/" separators, no trailing "/"; nothing
    // for a blank path or one that climbs out or holds *?<>|.
    [[nodiscard]] static std::optional<QString> normalizedPath(const QString &path);
    // The folders ("Папки:"), the files ("Файлы:") and the instruction to create them all.
    [[nodiscard]] QString describe() const;

    // The layout of an existing folder: dot names, ignored names, secrets, junk and empty files
    // are left out, links are not followed. A missing folder gives the empty layout.
    [[nodiscard]] static EtalonLayout scan(const QString &root);
    // Whether the scan passes over a path segment.
    [[nodiscard]] static bool skipName(QStringView segment);

    friend bool operator==(const EtalonLayout &, const EtalonLayout &) = default;
};

// The lower-case extensions of images and fonts that reference projects carry along.
[[nodiscard]] const QStringList &assetExtensions();
// The part of a file name after its last dot, lower-cased; none for a name whose only dot leads.
[[nodiscard]] QString fileExtension(QStringView fileName);
// Lock files, source maps and minified scripts and style sheets: never examples, never layout.
[[nodiscard]] bool isJunkFile(QStringView relPath);

} // namespace hv
