#include "project/project_scanner.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <tuple>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

using TextData = QTypedArrayData<char16_t>;

// A QString over `length` characters at `at` inside `block`, which it shares: `at[length]` is the
// terminator a QString's data carries.
QString _shared(TextData *block, const char16_t *at, qsizetype length)
{
    block->ref();
    return QString(QStringPrivate(block, const_cast<char16_t *>(at), length));
}

// One entry the walk keeps: a folder it entered or a file it indexed. Its absolute path lies in
// the block of its folder (see ScanWalk::_keep), and its root-relative path and its name are the
// tails of that path.
struct ScanItem
{
    TextData *block = nullptr;
    const char16_t *path = nullptr; // terminated
    quint32 length = 0;
    quint32 relAt = 0;  // where the root-relative path starts in `path`
    quint32 nameAt = 0; // where the name starts
    bool isDir = false;
    qint64 size = 0;
    quint32 firstChild = 0; // a folder's entries: items[firstChild, firstChild + childCount)
    quint32 childCount = 0;

    [[nodiscard]] QStringView name() const { return {path + nameAt, qsizetype(length - nameAt)}; }
    [[nodiscard]] QString nameString() const
    {
        return _shared(block, path + nameAt, length - nameAt);
    }
    [[nodiscard]] QString relPath() const { return _shared(block, path + relAt, length - relAt); }
    [[nodiscard]] QString absPath() const { return _shared(block, path, length); }
};

// What a folder listing holds before the walk looks at an entry.
struct ListedName
{
    quint32 byteAt = 0; // of the name's terminated bytes in Level::bytes
    quint32 nameAt = 0; // of its UTF-16 form in Level::names
    quint32 nameLength = 0;
    unsigned char type = DT_UNKNOWN;
};

// An entry of the folder being walked that the walk keeps, until the folder's block is made.
struct KeptName
{
    quint32 listed = 0;
    bool isDir = false;
    qint64 size = 0;
    quint32 firstChild = 0;
    quint32 childCount = 0;
};

// The buffers of one depth of the walk, kept from one folder to the next.
struct Level
{
    std::string bytes;
    std::vector<char16_t> names;
    std::vector<ListedName> listed;
    std::vector<KeptName> kept;

    [[nodiscard]] std::u16string_view name(const ListedName &item) const
    {
        return {names.data() + item.nameAt, item.nameLength};
    }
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

// Appends the UTF-16 form of a listed name to `names`; false for a name that is not UTF-8, which
// cannot be given back to the file system as a QString.
bool _appendUtf16(const char *raw, size_t length, std::vector<char16_t> &names)
{
    if (std::all_of(raw, raw + length, [](char c) {
            return static_cast<unsigned char>(c) < 0x80;
        })) {
        names.insert(names.end(), raw, raw + length);
        return true;
    }
    const QString name = QString::fromUtf8(raw, qsizetype(length));
    if (name.contains(QChar::ReplacementCharacter)
        && name.toUtf8() != QByteArrayView(raw, qsizetype(length))) {
        return false;
    }
    const QStringView view(name);
    names.insert(names.end(), view.utf16(), view.utf16() + view.size());
    return true;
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

// Every folder is opened beneath its parent's descriptor and its listing read straight into one
// buffer. The listing's entry type tells a folder, a file and a link apart; only a file that may
// be text takes a stat, for the size that decides it, and a link or an ignored name takes nothing.
// Names live in per-depth buffers while the walk is below their folder; the names a folder keeps
// then go into one block of string storage that the snapshot's strings share.
struct ScanWalk
{
    int fileCap = 0;
    int fileCount = 0;
    std::u16string folder;       // absolute path of the folder being listed, ending with "/"
    quint32 relAt = 0;           // the root's length in `folder`
    std::vector<ScanItem> items; // each folder's entries together, in plain code order
    std::vector<QStringPrivate> blocks;
    std::deque<Level> levels; // by depth; a deque, so that a level stays put as deeper ones come
    std::vector<char> listing = std::vector<char>(32768);

    [[nodiscard]] bool full() const { return fileCount >= fileCap; }

    // Walks the folder open at `fd`, which it takes over, and gives the range of `items` that
    // holds its entries. A backslash is part of a name like any other character.
    std::pair<quint32, quint32> visit(int fd, size_t depth)
    {
        if (levels.size() <= depth) {
            levels.emplace_back();
        }
        Level &level = levels[depth];
        _list(fd, level);
        for (quint32 index = 0; index < level.listed.size(); ++index) {
            const ListedName &item = level.listed[index];
            const char *raw = level.bytes.data() + item.byteAt;
            qint64 size = 0;
            ScanKind kind = ScanKind::skip;
            if (item.type == DT_DIR) {
                kind = ScanKind::folder;
            } else if (item.type == DT_REG && !ProjectScanner::_isText(level.name(item), 0)) {
                // Its name alone says it is no text, whatever its size: nothing to ask.
                kind = ScanKind::file;
            } else if (item.type == DT_REG || item.type == DT_UNKNOWN) {
                kind = _statKind(fd, raw, size);
            }
            if (kind == ScanKind::skip) {
                continue;
            }
            if (kind == ScanKind::file) {
                level.kept.push_back({index, false, size, 0, 0});
                ++fileCount;
                if (full()) {
                    break;
                }
                continue;
            }
            const int childFd = ::openat(fd, raw, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd < 0) {
                // Replaced by a file or a link since it was listed, or out of reach because this
                // folder cannot be searched: left out. A folder that only cannot be read stays,
                // empty.
                if (errno == ENOTDIR || errno == ELOOP
                    || _statKind(fd, raw, size) != ScanKind::folder) {
                    continue;
                }
            }
            KeptName kept{index, true, 0, 0, 0};
            if (childFd >= 0) {
                const size_t folderLength = folder.size();
                folder.append(level.name(item)).push_back(u'/');
                std::tie(kept.firstChild, kept.childCount) = visit(childFd, depth + 1);
                folder.resize(folderLength);
            }
            level.kept.push_back(kept);
            if (full()) {
                break;
            }
        }
        ::close(fd);
        return _keep(level);
    }

    // Reads the listing of the folder open at `fd` into `level`, in plain code order, so that the
    // files kept under the cap do not depend on the order the file system lists them in. A
    // listing that fails part way keeps what it read.
    void _list(int fd, Level &level)
    {
        level.bytes.clear();
        level.names.clear();
        level.listed.clear();
        level.kept.clear();
        for (;;) {
            const ssize_t got = ::getdents64(fd, listing.data(), listing.size());
            if (got <= 0) {
                break;
            }
            for (ssize_t at = 0; at < got;) {
                const auto *entry = reinterpret_cast<const struct dirent64 *>(listing.data() + at);
                at += entry->d_reclen;
                const char *raw = entry->d_name;
                if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0'))) {
                    continue;
                }
                const size_t length = std::strlen(raw);
                if (_ignoredBytes().contains(raw, length)) {
                    continue;
                }
                const size_t nameAt = level.names.size();
                if (!_appendUtf16(raw, length, level.names)) {
                    continue;
                }
                level.listed.push_back({quint32(level.bytes.size()),
                                        quint32(nameAt),
                                        quint32(level.names.size() - nameAt),
                                        entry->d_type});
                level.bytes.append(raw, length + 1);
            }
        }
        std::sort(level.listed.begin(),
                  level.listed.end(),
                  [&level](const ListedName &a, const ListedName &b) {
                      return level.name(a) < level.name(b);
                  });
    }

    // Puts the absolute paths of the entries `level` keeps into one block, terminated each, and
    // their items together at the end of `items`.
    std::pair<quint32, quint32> _keep(const Level &level)
    {
        const quint32 first = quint32(items.size());
        if (level.kept.empty()) {
            return {first, 0};
        }
        qsizetype total = 0;
        for (const KeptName &kept : level.kept) {
            total += qsizetype(folder.size() + level.listed[kept.listed].nameLength + 1);
        }
        QStringPrivate &block = blocks.emplace_back(TextData::allocate(total));
        Q_CHECK_PTR(block.d_ptr());
        char16_t *at = block.data();
        for (const KeptName &kept : level.kept) {
            const std::u16string_view name = level.name(level.listed[kept.listed]);
            char16_t *path = at;
            at = std::copy(folder.begin(), folder.end(), at);
            at = std::copy(name.begin(), name.end(), at);
            *at++ = u'\0';
            items.push_back({block.d_ptr(),
                             path,
                             quint32(folder.size() + name.size()),
                             relAt,
                             quint32(folder.size()),
                             kept.isDir,
                             kept.size,
                             kept.firstChild,
                             kept.childCount});
        }
        return {first, quint32(level.kept.size())};
    }
};

// a.toLower() < b.toLower(), without copying while both are ASCII (nearly every path): the
// lower-case form of an ASCII prefix is that prefix lower-cased, so the rest decides alone.
bool _lowerLess(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x >= 0x80 || y >= 0x80) {
            return a.sliced(i).toString().toLower() < b.sliced(i).toString().toLower();
        }
        const char16_t lx = (x >= u'A' && x <= u'Z') ? char16_t(x + 32) : x;
        const char16_t ly = (y >= u'A' && y <= u'Z') ? char16_t(y + 32) : y;
        if (lx != ly) {
            return lx < ly;
        }
    }
    return a.size() < b.size();
}

bool _treeLess(const ScanItem &a, const ScanItem &b)
{
    if (a.isDir != b.isDir) {
        return a.isDir;
    }
    return _lowerLess(a.name(), b.name());
}

// The index is ordered by lower-cased relative path. Below one folder that is the order of its
// entries by lower-cased name with "/" after a folder's (the first character where two paths
// differ lies in their entries' names or is the "/" after the shorter folder name), so the index
// comes from one walk over the tree, each folder's entries sorted by that.
QString _indexKey(const ScanItem &item)
{
    const QString lower = item.name().toString().toLower();
    return item.isDir ? QString(lower + u'/') : lower;
}

bool _indexLess(const ScanItem &a, const ScanItem &b)
{
    const QStringView nameA = a.name();
    const QStringView nameB = b.name();
    const qsizetype common = std::min(nameA.size(), nameB.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = nameA[i].unicode();
        const char16_t y = nameB[i].unicode();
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
    const auto next = [common](const ScanItem &item, QStringView name) -> int {
        if (name.size() > common) {
            return name[common].unicode();
        }
        return item.isDir ? '/' : -1;
    };
    int x = next(a, nameA);
    int y = next(b, nameB);
    if (x >= 0x80 || y >= 0x80) {
        return _indexKey(a) < _indexKey(b);
    }
    x = (x >= 'A' && x <= 'Z') ? x + 32 : x;
    y = (y >= 'A' && y <= 'Z') ? y + 32 : y;
    return x < y;
}

// Builds the snapshot from the items of one walk. A folder's entries are put in order through
// `order`, a stack of item numbers shared by every depth; an entry's number breaks ties, which
// keeps plain code order between names equal in lower case.
struct SnapshotBuilder
{
    const std::vector<ScanItem> &items;
    std::vector<quint32> order;

    template<typename Less>
    size_t sorted(quint32 first, quint32 count, Less less)
    {
        const size_t base = order.size();
        for (quint32 i = 0; i < count; ++i) {
            order.push_back(first + i);
        }
        std::sort(order.begin() + qsizetype(base), order.end(), [this, less](quint32 a, quint32 b) {
            if (less(items[a], items[b])) {
                return true;
            }
            return !less(items[b], items[a]) && a < b;
        });
        return base;
    }

    void indexFiles(quint32 first, quint32 count, QList<IndexedFile> &files, bool &collide)
    {
        const size_t base = sorted(first, count, _indexLess);
        for (size_t i = base; i < base + count; ++i) {
            const ScanItem &item = items[order[i]];
            if (!item.isDir) {
                files.append({item.relPath(),
                              item.absPath(),
                              item.size,
                              ProjectScanner::_isText(item.name(), item.size)});
                continue;
            }
            // Two sibling folders with the same lower-case name: their files interleave in the
            // index, which is then sorted as a whole.
            if (i + 1 < base + count && items[order[i + 1]].isDir
                && !_indexLess(item, items[order[i + 1]])) {
                collide = true;
            }
            indexFiles(item.firstChild, item.childCount, files, collide);
        }
        order.resize(base);
    }

    void walkOrderFiles(quint32 first, quint32 count, QList<IndexedFile> &files) const
    {
        for (quint32 i = first; i < first + count; ++i) {
            const ScanItem &item = items[i];
            if (item.isDir) {
                walkOrderFiles(item.firstChild, item.childCount, files);
            } else {
                files.append({item.relPath(),
                              item.absPath(),
                              item.size,
                              ProjectScanner::_isText(item.name(), item.size)});
            }
        }
    }

    std::vector<FileNode> treeNodes(quint32 first, quint32 count)
    {
        const size_t base = sorted(first, count, _treeLess);
        std::vector<FileNode> nodes;
        nodes.reserve(count);
        for (size_t i = base; i < base + count; ++i) {
            const ScanItem &item = items[order[i]];
            nodes.push_back({item.nameString(),
                             item.relPath(),
                             item.isDir,
                             item.isDir ? treeNodes(item.firstChild, item.childCount)
                                        : std::vector<FileNode>{}});
        }
        order.resize(base);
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

bool ProjectScanner::_isText(QStringView fileName, qint64 size)
{
    if (size > maxTextSize) {
        return false;
    }
    // Runs for every file of the scan: the dot is looked for and the extension lower-cased on the
    // stack while it is ASCII, and compared in place.
    qsizetype dot = fileName.size() - 1;
    while (dot > 0 && fileName[dot] != u'.') {
        --dot;
    }
    if (dot <= 0) {
        return size < maxBareTextSize;
    }
    const QStringView extension = fileName.sliced(dot + 1);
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
    const qsizetype length = extension.size();
    return std::any_of(textExtensions().begin(),
                       textExtensions().end(),
                       [&lower, length](const QString &known) {
                           return known.size() == length
                                  && std::equal(lower, lower + length, QStringView(known).utf16());
                       });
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
    ScanWalk walk;
    walk.fileCap = fileCap;
    walk.folder = cleanRoot.toStdU16String();
    if (walk.folder.back() != u'/') {
        walk.folder.push_back(u'/');
    }
    walk.relAt = quint32(walk.folder.size());
    // Room for a walk up to the cap, or a large part of one without a cap, without regrowing.
    walk.items.reserve(size_t(std::min(fileCap, 1 << 16)));
    const auto [first, count] = walk.visit(rootFd, 0);

    SnapshotBuilder builder{walk.items, {}};
    snapshot.files.reserve(walk.fileCount);
    bool collide = false;
    builder.indexFiles(first, count, snapshot.files, collide);
    if (collide) {
        snapshot.files.clear();
        builder.walkOrderFiles(first, count, snapshot.files);
        std::stable_sort(snapshot.files.begin(),
                         snapshot.files.end(),
                         [](const IndexedFile &a, const IndexedFile &b) {
                             return _lowerLess(a.relPath, b.relPath);
                         });
    }
    snapshot.tree = builder.treeNodes(first, count);
    return snapshot;
}

} // namespace hv
