#include "project/project_scanner.h"

#include "core/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

struct Walk
{
    QString root;
    int fileCap = 0;
    QList<IndexedFile> files;
    QStringList folders;

    [[nodiscard]] bool full() const { return files.size() >= fileCap; }

    void visit(const QString &folder)
    {
        if (full()) {
            return;
        }
        QDir dir(folder);
        dir.setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        dir.setSorting(QDir::Unsorted);
        QStringList names = dir.entryList();
        // Sorted by plain code order so that the files kept under the cap do not depend on
        // the order the file system lists them in.
        std::sort(names.begin(), names.end());
        for (const QString &name : std::as_const(names)) {
            if (ProjectScanner::ignoredNames().contains(name)) {
                continue;
            }
            const QString absPath = folder.endsWith(u'/') ? QString(folder + name)
                                                          : QString(folder + u'/' + name);
            QString relPath = absPath.mid(root.endsWith(u'/') ? root.size() : root.size() + 1);
            relPath.replace(u'\\', u'/');
            if (ProjectScanner::hasIgnoredSegment(relPath)) {
                continue;
            }
            const QFileInfo info(absPath);
            if (info.isSymLink()) {
                continue;
            }
            if (info.isDir()) {
                folders.append(relPath);
                visit(absPath);
                if (full()) {
                    return;
                }
            } else if (info.isFile()) {
                const qint64 size = info.size();
                if (size < 0) {
                    continue;
                }
                files.append({relPath, absPath, size, ProjectScanner::_isText(name, size)});
                if (full()) {
                    return;
                }
            }
        }
    }
};

// a.toLower() < b.toLower(), without copying while both are ASCII (nearly every path): the
// lower-case form of an ASCII prefix is that prefix lower-cased, so the rest decides alone.
bool _lowerLess(const QString &a, const QString &b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x >= 0x80 || y >= 0x80) {
            return a.sliced(i).toLower() < b.sliced(i).toLower();
        }
        const char16_t lx = (x >= u'A' && x <= u'Z') ? char16_t(x + 32) : x;
        const char16_t ly = (y >= u'A' && y <= u'Z') ? char16_t(y + 32) : y;
        if (lx != ly) {
            return lx < ly;
        }
    }
    return a.size() < b.size();
}

bool _treeLess(const FileNode &a, const FileNode &b)
{
    if (a.isDir != b.isDir) {
        return a.isDir;
    }
    return _lowerLess(a.name, b.name);
}

struct TreeBuilder
{
    QHash<QString, std::vector<FileNode>> children{{QString(), {}}};
    QSet<QString> created{QString()};

    void ensure(const QString &folder)
    {
        if (created.contains(folder)) {
            return;
        }
        created.insert(folder);
        const QString parent = parentPath(folder);
        ensure(parent);
        children[parent].push_back({lastSegment(folder), folder, true, {}});
    }

    std::vector<FileNode> assemble(const QString &folder)
    {
        std::vector<FileNode> nodes = std::move(children[folder]);
        for (FileNode &node : nodes) {
            if (node.isDir) {
                node.children = assemble(node.relPath);
            }
        }
        std::stable_sort(nodes.begin(), nodes.end(), _treeLess);
        return nodes;
    }
};

} // namespace

const QStringList &ProjectScanner::ignoredNames()
{
    static const QStringList names{
        u".git"_s,
        u".build"_s,
        u".swiftpm"_s,
        u"node_modules"_s,
        u"DerivedData"_s,
        u"Pods"_s,
        u"vendor"_s,
        u".idea"_s,
        u".vscode"_s,
        u"__pycache__"_s,
        u"xcuserdata"_s,
        u"dist"_s,
        u"Dist"_s,
        u".next"_s,
        u"coverage"_s,
        u".DS_Store"_s,
        u"bin"_s,
        u"obj"_s,
        u"storage"_s,
        u"cache"_s,
        u"tmp"_s,
        u"temp"_s,
        u"uploads"_s,
        u"media"_s,
        u"build"_s,
        u".dart_tool"_s,
        u".venv"_s,
        u"venv"_s,
        u"bower_components"_s,
        u"Runtime"_s,
    };
    return names;
}

const QStringList &ProjectScanner::textExtensions()
{
    static const QStringList extensions{
        u"swift"_s, u"md"_s,        u"txt"_s,          u"json"_s,   u"yml"_s,
        u"yaml"_s,  u"toml"_s,      u"py"_s,           u"js"_s,     u"ts"_s,
        u"tsx"_s,   u"jsx"_s,       u"go"_s,           u"rs"_s,     u"php"_s,
        u"html"_s,  u"htm"_s,       u"css"_s,          u"scss"_s,   u"c"_s,
        u"cpp"_s,   u"h"_s,         u"hpp"_s,          u"m"_s,      u"mm"_s,
        u"sh"_s,    u"xml"_s,       u"plist"_s,        u"rb"_s,     u"java"_s,
        u"kt"_s,    u"cs"_s,        u"sql"_s,          u"gradle"_s, u"properties"_s,
        u"env"_s,   u"gitignore"_s, u"editorconfig"_s, u"dart"_s,
    };
    return extensions;
}

bool ProjectScanner::hasIgnoredSegment(const QString &relPath)
{
    const QStringList segments = relPath.split(u'/');
    return std::any_of(segments.begin(), segments.end(), [](const QString &segment) {
        return ignoredNames().contains(segment);
    });
}

bool ProjectScanner::_isText(const QString &fileName, qint64 size)
{
    if (size > maxTextSize) {
        return false;
    }
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot <= 0) {
        return size < maxBareTextSize;
    }
    return textExtensions().contains(fileName.mid(dot + 1).toLower());
}

ScanSnapshot ProjectScanner::scan(const QString &root)
{
    return scanUpTo(root, maxFiles);
}

ScanSnapshot ProjectScanner::scanUpTo(const QString &root, int fileCap)
{
    Walk walk{QDir::cleanPath(root), fileCap, {}, {}};
    walk.visit(walk.root);

    std::stable_sort(walk.files.begin(),
                     walk.files.end(),
                     [](const IndexedFile &a, const IndexedFile &b) {
                         return _lowerLess(a.relPath, b.relPath);
                     });
    std::sort(walk.folders.begin(), walk.folders.end());

    ScanSnapshot snapshot;
    snapshot.tree = _buildTree(walk.folders, walk.files);
    snapshot.files = std::move(walk.files);
    return snapshot;
}

std::vector<FileNode> ProjectScanner::_buildTree(const QStringList &folders,
                                                 const QList<IndexedFile> &files)
{
    TreeBuilder builder;
    for (const QString &folder : folders) {
        builder.ensure(folder);
    }
    for (const IndexedFile &file : files) {
        const QString parent = parentPath(file.relPath);
        builder.ensure(parent);
        builder.children[parent].push_back({lastSegment(file.relPath), file.relPath, false, {}});
    }
    return builder.assemble(QString());
}

} // namespace hv
