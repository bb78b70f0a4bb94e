#include "project/project_scanner.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// One entry the walk keeps: a folder it entered or a file it indexed.
struct ScanEntry
{
    QString name;
    QString relPath;
    QString absPath; // files only
    bool isDir = false;
    qint64 size = 0;
    std::vector<ScanEntry> children; // in plain code order of their names
};

// What a folder listing holds before the walk looks at an entry.
struct ListedName
{
    QString name;
    quint32 offset = 0; // of the name's bytes in the listing's buffer
    unsigned char type = DT_UNKNOWN;
};

// The ignored names in UTF-8: a listed name is ignored exactly when its bytes are one of these, so
// an ignored entry costs no decoding.
struct IgnoredBytes
{
    std::vector<QByteArray> names;

    IgnoredBytes()
    {
        for (const QString &name : ProjectScanner::ignoredNames()) {
            names.push_back(name.toUtf8());
        }
    }

    [[nodiscard]] bool contains(const char *name, size_t length) const
    {
        return std::any_of(names.begin(), names.end(), [name, length](const QByteArray &ignored) {
            return size_t(ignored.size()) == length
                   && std::memcmp(ignored.constData(), name, length) == 0;
        });
    }
};

const IgnoredBytes &_ignoredBytes()
{
    static const IgnoredBytes bytes;
    return bytes;
}

// Not following a final link.
enum class ScanKind { skip, file, folder };

ScanKind _statKind(int folderFd, const char *name, qint64 &size)
{
    struct stat info;
    if (::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return ScanKind::skip;
    }
    if (S_ISDIR(info.st_mode)) {
        return ScanKind::folder;
    }
    if (S_ISREG(info.st_mode) && info.st_size >= 0) {
        size = qint64(info.st_size);
        return ScanKind::file;
    }
    return ScanKind::skip;
}

// Every folder is opened beneath its parent's descriptor and read once. The listing's entry type
// tells a folder, a file and a link apart; only a file that may be text takes a stat, for the
// size that decides it, and a link or an ignored name takes nothing.
struct ScanWalk
{
    int fileCap = 0;
    int fileCount = 0;

    [[nodiscard]] bool full() const { return fileCount >= fileCap; }

    // Lists the folder open at `fd`, which it takes over. `relFolder` and `absFolder` end with
    // "/" unless empty. A backslash is part of a name like any other character.
    void visit(int fd,
               const QString &relFolder,
               const QString &absFolder,
               std::vector<ScanEntry> &entries)
    {
        DIR *dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            return;
        }
        QByteArray bytes;
        std::vector<ListedName> listed;
        while (const dirent *entry = ::readdir(dir)) {
            const char *raw = entry->d_name;
            if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0'))) {
                continue;
            }
            const size_t length = std::strlen(raw);
            if (_ignoredBytes().contains(raw, length)) {
                continue;
            }
            QString name = QString::fromUtf8(raw, qsizetype(length));
            // A name that is not UTF-8 cannot be given back to the file system as a QString.
            if (name.contains(QChar::ReplacementCharacter)
                && name.toUtf8() != QByteArrayView(raw, qsizetype(length))) {
                continue;
            }
            listed.push_back({std::move(name), quint32(bytes.size()), entry->d_type});
            bytes.append(raw, qsizetype(length) + 1);
        }
        // Plain code order, so that the files kept under the cap do not depend on the order the
        // file system lists them in.
        std::sort(listed.begin(), listed.end(), [](const ListedName &a, const ListedName &b) {
            return a.name < b.name;
        });
        const int folderFd = ::dirfd(dir);
        for (ListedName &item : listed) {
            const char *raw = bytes.constData() + item.offset;
            qint64 size = 0;
            ScanKind kind = ScanKind::skip;
            if (item.type == DT_DIR) {
                kind = ScanKind::folder;
            } else if (item.type == DT_REG && !ProjectScanner::_isText(item.name, 0)) {
                // Its name alone says it is no text, whatever its size: nothing to ask.
                kind = ScanKind::file;
            } else if (item.type == DT_REG || item.type == DT_UNKNOWN) {
                kind = _statKind(folderFd, raw, size);
            }
            if (kind == ScanKind::skip) {
                continue;
            }
            QString relPath = relFolder + item.name;
            if (kind == ScanKind::file) {
                QString absPath = absFolder + item.name;
                entries.push_back(
                    {std::move(item.name), std::move(relPath), std::move(absPath), false, size, {}});
                ++fileCount;
                if (full()) {
                    break;
                }
                continue;
            }
            const int childFd = ::openat(folderFd,
                                         raw,
                                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd < 0) {
                // Replaced by a file or a link since it was listed, or out of reach because this
                // folder cannot be searched: left out. A folder that only cannot be read stays,
                // empty.
                if (errno == ENOTDIR || errno == ELOOP
                    || _statKind(folderFd, raw, size) != ScanKind::folder) {
                    continue;
                }
            }
            const QString childAbs = absFolder + item.name + u'/';
            entries.push_back({std::move(item.name), std::move(relPath), {}, true, 0, {}});
            if (childFd >= 0) {
                std::vector<ScanEntry> children;
                visit(childFd, entries.back().relPath + u'/', childAbs, children);
                entries.back().children = std::move(children);
            }
            if (full()) {
                break;
            }
        }
        ::closedir(dir);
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

bool _treeLess(const ScanEntry &a, const ScanEntry &b)
{
    if (a.isDir != b.isDir) {
        return a.isDir;
    }
    return _lowerLess(a.name, b.name);
}

// The index is ordered by lower-cased relative path. Below one folder that is the order of its
// entries by lower-cased name with "/" after a folder's (the first character where two paths
// differ lies in their entries' names or is the "/" after the shorter folder name), so the index
// comes from one walk over the tree, each folder's entries sorted by that.
QString _indexKey(const ScanEntry &entry)
{
    return entry.isDir ? QString(entry.name.toLower() + u'/') : entry.name.toLower();
}

bool _indexLess(const ScanEntry &a, const ScanEntry &b)
{
    const qsizetype common = std::min(a.name.size(), b.name.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a.name[i].unicode();
        const char16_t y = b.name[i].unicode();
        if (x >= 0x80 || y >= 0x80) {
            return _indexKey(a) < _indexKey(b);
        }
        const char16_t lx = (x >= u'A' && x <= u'Z') ? char16_t(x + 32) : x;
        const char16_t ly = (y >= u'A' && y <= u'Z') ? char16_t(y + 32) : y;
        if (lx != ly) {
            return lx < ly;
        }
    }
    // At least one name ends here: what follows is the longer name's next character, "/" after
    // a folder's name, or the end of a file's key (-1).
    const auto next = [common](const ScanEntry &entry) -> int {
        if (entry.name.size() > common) {
            return entry.name[common].unicode();
        }
        return entry.isDir ? '/' : -1;
    };
    int x = next(a);
    int y = next(b);
    if (x >= 0x80 || y >= 0x80) {
        return _indexKey(a) < _indexKey(b);
    }
    x = (x >= 'A' && x <= 'Z') ? x + 32 : x;
    y = (y >= 'A' && y <= 'Z') ? y + 32 : y;
    return x < y;
}

void _indexFiles(const std::vector<ScanEntry> &entries, QList<IndexedFile> &files, bool &collide)
{
    std::vector<const ScanEntry *> order;
    order.reserve(entries.size());
    for (const ScanEntry &entry : entries) {
        order.push_back(&entry);
    }
    std::stable_sort(order.begin(), order.end(), [](const ScanEntry *a, const ScanEntry *b) {
        return _indexLess(*a, *b);
    });
    for (size_t i = 0; i < order.size(); ++i) {
        const ScanEntry &entry = *order[i];
        if (!entry.isDir) {
            files.append({entry.relPath,
                          entry.absPath,
                          entry.size,
                          ProjectScanner::_isText(entry.name, entry.size)});
            continue;
        }
        // Two sibling folders with the same lower-case name: their files interleave in the
        // index, which is then sorted as a whole.
        if (i + 1 < order.size() && order[i + 1]->isDir && !_indexLess(entry, *order[i + 1])) {
            collide = true;
        }
        _indexFiles(entry.children, files, collide);
    }
}

void _walkOrderFiles(const std::vector<ScanEntry> &entries, QList<IndexedFile> &files)
{
    for (const ScanEntry &entry : entries) {
        if (entry.isDir) {
            _walkOrderFiles(entry.children, files);
        } else {
            files.append({entry.relPath,
                          entry.absPath,
                          entry.size,
                          ProjectScanner::_isText(entry.name, entry.size)});
        }
    }
}

std::vector<FileNode> _treeNodes(std::vector<ScanEntry> &entries)
{
    std::stable_sort(entries.begin(), entries.end(), _treeLess);
    std::vector<FileNode> nodes;
    nodes.reserve(entries.size());
    for (ScanEntry &entry : entries) {
        nodes.push_back({std::move(entry.name),
                         std::move(entry.relPath),
                         entry.isDir,
                         entry.isDir ? _treeNodes(entry.children) : std::vector<FileNode>{}});
    }
    return nodes;
}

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
    const QStringView extension = QStringView(fileName).sliced(dot + 1);
    // Lower-cased on the stack while ASCII: this runs for every file of the scan.
    char16_t lower[16];
    if (extension.size() > qsizetype(std::size(lower))
        || std::any_of(extension.begin(), extension.end(), [](QChar c) {
               return c.unicode() >= 0x80;
           })) {
        return textExtensions().contains(extension.toString().toLower());
    }
    for (qsizetype i = 0; i < extension.size(); ++i) {
        const char16_t c = extension[i].unicode();
        lower[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    }
    const QStringView lowered(lower, extension.size());
    return std::any_of(textExtensions().begin(),
                       textExtensions().end(),
                       [lowered](const QString &known) { return known == lowered; });
}

ScanSnapshot ProjectScanner::scan(const QString &root)
{
    return scanUpTo(root, maxFiles);
}

ScanSnapshot ProjectScanner::scanUpTo(const QString &root, int fileCap)
{
    ScanSnapshot snapshot;
    const QString cleanRoot = QDir::cleanPath(root);
    if (cleanRoot.isEmpty() || fileCap <= 0) {
        return snapshot;
    }
    const int rootFd = ::open(QFile::encodeName(cleanRoot).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        return snapshot;
    }
    ScanWalk walk{fileCap};
    std::vector<ScanEntry> entries;
    walk.visit(rootFd,
               QString(),
               cleanRoot.endsWith(u'/') ? cleanRoot : QString(cleanRoot + u'/'),
               entries);

    snapshot.files.reserve(walk.fileCount);
    bool collide = false;
    _indexFiles(entries, snapshot.files, collide);
    if (collide) {
        snapshot.files.clear();
        _walkOrderFiles(entries, snapshot.files);
        std::stable_sort(snapshot.files.begin(),
                         snapshot.files.end(),
                         [](const IndexedFile &a, const IndexedFile &b) {
                             return _lowerLess(a.relPath, b.relPath);
                         });
    }
    snapshot.tree = _treeNodes(entries);
    return snapshot;
}

} // namespace hv
