#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace hv {

// One scanned project file. Immutable once built.
struct IndexedFile
{
    QString relPath; // relative to the project root, "/" separators
    QString absPath; // as the folder listing gave it
    // Bytes, for a file that may be text; 0 for one whose name alone says it is not (the scan
    // does not ask the file system for its size).
    qint64 size = 0;
    bool isText = false;

    friend bool operator==(const IndexedFile &, const IndexedFile &) = default;
};

// One node of the project's file tree.
struct FileNode
{
    QString name;    // last segment
    QString relPath; // root-relative, "/" separators
    bool isDir = false;
    std::vector<FileNode> children; // folders before files, each kind by lower-cased name

    friend bool operator==(const FileNode &, const FileNode &) = default;
};

// The result of one scan: plain values only, so a background worker can hand it back. The strings
// of one folder's entries share one block of storage, which a copy that outlives the snapshot keeps.
struct ScanSnapshot
{
    std::vector<FileNode> tree; // top-level nodes in tree order
    QList<IndexedFile> files;   // by lower-cased relative path
};

// The one walk over a project folder, shared by everything that lists a project's files.
class ProjectScanner final
{
public:
    ProjectScanner() = delete;

    // The walk stops as soon as this many files are indexed.
    static constexpr int maxFiles = 4000;
    // Larger files are never text.
    static constexpr qint64 maxTextSize = 400000;
    // Files without an extension are text only below this size.
    static constexpr qint64 maxBareTextSize = 8192;

    // Folder and file names never scanned or watched; compared exactly.
    [[nodiscard]] static const QStringList &ignoredNames();
    // Extensions of text files, lower case, without the dot.
    [[nodiscard]] static const QStringList &textExtensions();
    // Whether any "/"-separated segment of a root-relative path is an ignored name.
    [[nodiscard]] static bool hasIgnoredSegment(const QString &relPath);

    // Synchronous, touches no shared state, never fails: a folder that cannot be listed stays in
    // the tree, empty; entries whose kind or size cannot be read, and names that are not UTF-8,
    // are left out. Symbolic links are skipped (the root itself may be one). Each folder is held
    // open while the walk is below it, so the walk holds as many descriptors as the tree is deep.
    [[nodiscard]] static ScanSnapshot scan(const QString &root);
    // scan with another cap: the walk stops as soon as `fileCap` files are indexed.
    [[nodiscard]] static ScanSnapshot scanUpTo(const QString &root, int fileCap);

    [[nodiscard]] static bool _isText(QStringView fileName, qint64 size);
};

} // namespace hv
