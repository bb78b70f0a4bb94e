/*
 * Builds the layout of a reference project from a folder on disk or from stored JSON, and renders
 * it as JSON or as Russian text. A scan goes through LayoutWalk, which filters names, keeps to the
 * limits and leaves the sorting to scan. Stored paths pass normalizedPath instead, since JSON may
 * hold anything; they are neither sorted nor bounded. The extension and junk tests work on the
 * last path segment alone.
 */
#include "training/etalon_layout.h"

#include "core/paths.h"
#include "core/secret_files.h"
#include "core/text.h"
#include "project/file_patch.h"
#include "project/project_scanner.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The list itself is read strictly, its elements leniently: a string or number under `key` throws,
// while a bad element is dropped. For example ["./css/", 5, "../x"] gives just "css".
QStringList _strictTexts(const Json &object, std::string_view key)
{
    QStringList texts;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return texts;
    }
    if (!it->is_array()) {
        throw json::TypeError(std::string(key));
    }
    for (const Json &element : *it) {
        if (!element.is_string()) {
            continue;
        }
        if (const std::optional<QString> path = EtalonLayout::normalizedPath(json::text(element))) {
            texts.append(*path);
        }
    }
    return texts;
}

// Collects the relative paths of one scan, depth first. The lists are shared by all levels of the
// recursion, so the limits hold for the whole tree and not per folder.
struct LayoutWalk
{
    QString root;
    QStringList dirs;
    QStringList files;

    [[nodiscard]] bool full() const
    {
        // Both lists must be at their limit: with 400 files but 79 folders the walk goes on,
        // because one more folder can still be listed.
        return files.size() >= EtalonLayout::maxFiles && dirs.size() >= EtalonLayout::maxDirs;
    }

    void walk(const QString &folder, int depth)
    {
        // A depth far beyond any project only guards against a folder cycle the listing missed.
        if (full() || depth > 64) {
            return;
        }
        QDirIterator entries(folder,
                             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (entries.hasNext()) {
            entries.next();
            const QFileInfo info = entries.fileInfo();
            const QString name = info.fileName();
            if (EtalonLayout::skipName(name)) {
                continue;
            }
            const QString rel = QDir(root).relativeFilePath(info.filePath());
            // The test is on the text, so a harmless name such as "a..b" is left out too, as
            // normalizedPath would also drop it.
            if (rel.contains(u".."_s)) {
                continue;
            }
            const QStringList segments = rel.split(u'/');
            if (std::any_of(segments.begin(), segments.end(), [](const QString &segment) {
                    return EtalonLayout::skipName(segment);
                })) {
                continue;
            }
            // Tested before isDir and isFile, which follow links: a link to a parent folder would
            // otherwise be walked again and again.
            if (info.isSymLink()) {
                continue;
            }
            if (info.isDir()) {
                // A folder beyond the limit is not listed but is still walked, as files below it
                // may still fit.
                if (dirs.size() < EtalonLayout::maxDirs && !dirs.contains(rel)) {
                    dirs.append(rel);
                }
                walk(info.filePath(), depth + 1);
            } else if (info.isFile() && files.size() < EtalonLayout::maxFiles) {
                if (isSecretFile(rel) || isJunkFile(rel) || info.size() <= 0) {
                    continue;
                }
                files.append(rel);
            }
        }
    }
};

} // namespace

const QStringList &assetExtensions()
{
    static const QStringList extensions{u"png"_s,
                                        u"jpg"_s,
                                        u"jpeg"_s,
                                        u"gif"_s,
                                        u"webp"_s,
                                        u"svg"_s,
                                        u"ico"_s,
                                        u"bmp"_s,
                                        u"ttf"_s,
                                        u"otf"_s,
                                        u"woff"_s,
                                        u"woff2"_s};
    return extensions;
}

QString fileExtension(QStringView fileName)
{
    // The test covers both no dot (-1) and a leading dot (0): "logo.PNG" gives "png", "a.tar.gz"
    // gives "gz", ".png" gives nothing.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot <= 0) {
        return {};
    }
    return fileName.mid(dot + 1).toString().toLower();
}

bool isJunkFile(QStringView relPath)
{
    // Lower-cased first, because the lists below are in lower case: "js/App.MIN.js" counts as junk
    // through ".min.js", and "Cargo.lock" matches too.
    const QString name = lastSegment(relPath).toLower();
    static const QStringList endings{u".min.js"_s,
                                     u".min.css"_s,
                                     u".map"_s,
                                     u".lock"_s,
                                     u"-lock.json"_s};
    static const QStringList names{u"go.sum"_s,
                                   u"package-lock.json"_s,
                                   u"yarn.lock"_s,
                                   u"pnpm-lock.yaml"_s,
                                   u"composer.lock"_s,
                                   u"cargo.lock"_s,
                                   u"poetry.lock"_s};
    return names.contains(name)
           || std::any_of(endings.begin(), endings.end(), [&](const QString &end) {
                  return name.endsWith(end);
              });
}

QStringList EtalonLayout::assets() const
{
    QStringList result;
    for (const QString &file : files) {
        // The extension is taken from the last segment, so that a dot in a folder name, as in
        // "v1.png/readme", does not make the file an asset.
        if (assetExtensions().contains(fileExtension(lastSegment(file)))) {
            result.append(file);
        }
    }
    return result;
}

Json EtalonLayout::toJson() const
{
    Json object = Json::object();
    object["dirs"] = json::from(dirs);
    object["files"] = json::from(files);
    return object;
}

// Other keys of the object are ignored, which lets the studio's draft keep "dirs" and "files" at
// its top level beside its own fields. A throw leaves the caller without a partial layout.
EtalonLayout EtalonLayout::fromJson(const Json &object)
{
    EtalonLayout layout;
    if (!object.is_object()) {
        throw json::TypeError("layout");
    }
    layout.dirs = _strictTexts(object, "dirs");
    layout.files = _strictTexts(object, "files");
    return layout;
}

QString EtalonLayout::describe() const
{
    QString text;
    if (!dirs.isEmpty()) {
        text += u"Папки:\n"_s;
        for (const QString &dir : dirs) {
            text += dir + u"/\n"_s;
        }
    }
    if (!files.isEmpty()) {
        text += u"Файлы:\n"_s;
        for (const QString &file : files) {
            text += file + u'\n';
        }
    }
    // Added even for an empty layout, so the text is never empty; check isEmpty first where that
    // matters.
    text += u"При создании сайта создай все эти папки и файлы.\n"_s;
    return trimmed(text);
}

EtalonLayout EtalonLayout::scan(const QString &root)
{
    // isDir follows links, so the root itself may be a link to a folder, unlike the entries below
    // it.
    const QFileInfo info(root);
    if (!info.isDir()) {
        return {};
    }
    LayoutWalk walk{QDir::cleanPath(root), {}, {}};
    walk.walk(walk.root, 0);
    EtalonLayout layout{std::move(walk.dirs), std::move(walk.files)};
    // The listing comes in no particular order; sorting lets two scans of an unchanged folder
    // within the limits compare equal.
    std::sort(layout.dirs.begin(), layout.dirs.end());
    std::sort(layout.files.begin(), layout.files.end());
    return layout;
}

std::optional<QString> EtalonLayout::normalizedPath(const QString &path)
{
    const QString normal = FilePatch::normalize(path);
    if (normal.isEmpty()) {
        return std::nullopt;
    }
    // cleanPath folds inner steps before the checks, and a ".." it cannot fold means the path
    // climbs out: "a/../../b" becomes "../b" and gives nothing. "." would be the root itself,
    // which is no entry.
    const QString clean = QDir::cleanPath(normal);
    if (clean.isEmpty() || clean == u"."_s || clean.startsWith(u'/') || clean.contains(u".."_s)) {
        return std::nullopt;
    }
    return clean;
}

bool EtalonLayout::skipName(QStringView segment)
{
    return segment.startsWith(u'.') || ProjectScanner::ignoredNames().contains(segment);
}

} // namespace hv
