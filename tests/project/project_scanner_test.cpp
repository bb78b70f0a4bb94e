/*
 * Checks a folder scan that returns its result in two shapes: a flat index sorted by whole
 * lower-case path, and a tree with folders before files. A typical test builds a temporary
 * project, scans it and compares relPaths for the index and outline for the tree, so that an entry
 * lost or misplaced in either shape shows. Further tests cover the text rule, the file cap, links,
 * unreadable folders, odd names and the independence of the returned strings. Linux system calls
 * set up what the Qt helpers do not offer, such as lowered capabilities and a file name that is
 * not UTF-8.
 */
#include "project/project_scanner.h"

#include "support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// Keeps the order of the index, so one comparison checks the sorting along with the content.
QStringList relPaths(const QList<IndexedFile> &files)
{
    QStringList paths;
    for (const IndexedFile &file : files) {
        paths.append(file.relPath);
    }
    return paths;
}

// "name/" for a folder followed by its children in brackets, "name" for a file.
QString outline(const std::vector<FileNode> &nodes)
{
    QStringList parts;
    for (const FileNode &node : nodes) {
        // An empty folder comes out as "empty/[]", which tells it apart from a file called
        // "empty".
        parts.append(node.isDir ? node.name + u"/["_s + outline(node.children) + u"]"_s : node.name);
    }
    return parts.join(u' ');
}

// The pointer leads into snapshot.files, so it holds only while that snapshot lives and its list
// is unchanged. It is null when no path matches exactly.
const IndexedFile *find(const ScanSnapshot &snapshot, const QString &relPath)
{
    for (const IndexedFile &file : snapshot.files) {
        if (file.relPath == relPath) {
            return &file;
        }
    }
    return nullptr;
}

// Lowers this thread's capabilities that pass over file permissions (held when the tests run as
// root), so that a folder's mode keeps the scan out as it keeps out a user.
class PermissionsApply final
{
public:
    PermissionsApply()
    {
        // This version of the interface describes 64 capability bits in two structures, which is
        // why _saved and lowered have two elements each. A pid of 0 means the calling thread.
        _header.version = _LINUX_CAPABILITY_VERSION_3;
        _header.pid = 0;
        // On failure _lowered stays false, so the destructor restores nothing from the unfilled
        // _saved.
        if (::syscall(SYS_capget, &_header, _saved) != 0) {
            return;
        }
        __user_cap_data_struct lowered[2] = {_saved[0], _saved[1]};
        // Both capability numbers are below 32, so their bits lie in the first of the two
        // structures. Only the effective set is lowered: the permitted set keeps them, and that is
        // what lets the destructor raise them again.
        const quint32 overrides = (1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH);
        lowered[0].effective &= ~overrides;
        _lowered = ::syscall(SYS_capset, &_header, lowered) == 0;
    }
    ~PermissionsApply()
    {
        if (_lowered) {
            (void)::syscall(SYS_capset, &_header, _saved);
        }
    }
    // A copy would put the capabilities back a second time, possibly while the other object still
    // needs them lowered.
    PermissionsApply(const PermissionsApply &) = delete;
    PermissionsApply &operator=(const PermissionsApply &) = delete;

private:
    __user_cap_header_struct _header{};
    __user_cap_data_struct _saved[2]{};
    bool _lowered = false;
};

// A failed ASSERT returns from this helper only; the calling test is marked as failed but runs on.
void setMode(const test::TempProject &project, const QString &rel, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(project.path(rel)).constData(), mode), 0)
        << rel.toStdString();
}

TEST(ProjectScanner, skipsIgnoredNamesInEverySegmentWithExactCase)
{
    // Dist and dist are both skipped while Build and DIST stay, so names match with exact case
    // against a fixed set of spellings. docs/build is a plain file and is skipped as well, for the
    // rule looks at the name and not at the kind of entry.
    const test::TempProject project{
        {u"node_modules/pkg/index.js"_s, "x"},
        {u"build/out.o"_s, "x"},
        {u"Dist/a.js"_s, "x"},
        {u"dist/b.js"_s, "x"},
        {u"src/.git/config"_s, "x"},
        {u"src/main.go"_s, "package main"},
        {u"Build/keep.txt"_s, "x"},
        {u"DIST/keep.txt"_s, "x"},
        {u"docs/build"_s, "a file named build"},
        {u"docs/.DS_Store"_s, "x"},
        {u"docs/readme.md"_s, "# docs"},
    };
    const ScanSnapshot snapshot = ProjectScanner::scan(project.root());

    EXPECT_EQ(relPaths(snapshot.files),
              (QStringList{u"Build/keep.txt"_s,
                           u"DIST/keep.txt"_s,
                           u"docs/readme.md"_s,
                           u"src/main.go"_s}));
    EXPECT_EQ(outline(snapshot.tree),
              u"Build/[keep.txt] DIST/[keep.txt] docs/[readme.md] src/[main.go]"_s);
}

TEST(ProjectScanner, decidesTextBySizeAndExtension)
{
    // Each limit is met from both sides: without an extension 8191 bytes are text and 8192 are
    // not, while with a text extension 400000 are and 400001 are not. notes.MD shows that the
    // extension's case does not matter, and app.config.TS that the last dot decides.
    const test::TempProject project{
        {u".env"_s, QByteArray(100, 'e')},
        {u"Makefile"_s, QByteArray(8191, 'm')},
        {u"big/Makefile"_s, QByteArray(8192, 'm')},
        {u"notes.MD"_s, QByteArray(400000, 'n')},
        {u"big/notes.MD"_s, QByteArray(400001, 'n')},
        {u"logo.png"_s, QByteArray(64, '\x89')},
        {u"app.config.TS"_s, "export {}"},
    };
    const ScanSnapshot snapshot = ProjectScanner::scan(project.root());

    const struct
    {
        const char16_t *relPath;
        qint64 size;
        bool isText;
    } expected[] = {
        {u".env", 100, true},
        {u"Makefile", 8191, true},
        {u"big/Makefile", 8192, false},
        {u"notes.MD", 400000, true},
        {u"big/notes.MD", 400001, false},
        {u"logo.png", 0, false}, // no text by its name: its size is not asked for
        {u"app.config.TS", 9, true},
    };
    // Comparing the counts first catches an extra file, which the lookups below would not notice.
    ASSERT_EQ(snapshot.files.size(), std::size(expected));
    for (const auto &e : expected) {
        const QString relPath = QString::fromUtf16(e.relPath);
        const IndexedFile *file = find(snapshot, relPath);
        ASSERT_NE(file, nullptr) << relPath.toStdString();
        EXPECT_EQ(file->size, e.size) << relPath.toStdString();
        EXPECT_EQ(file->isText, e.isText) << relPath.toStdString();
        EXPECT_EQ(file->absPath, project.path(relPath));
    }
}

TEST(ProjectScanner, treatsNamesWithoutARealExtensionAsBare)
{
    // _isText takes a name and a size, so no files are needed. With something before its dot,
    // a.gitignore is text at 9000 bytes, past the bare-name limit. "archive." is refused at 10
    // bytes, so a trailing dot does not make a name bare.
    const struct
    {
        const char16_t *name;
        qint64 size;
        bool isText;
    } cases[] = {
        {u".gitignore", 9000, false}, // only a leading dot: no extension, so the 8192 rule
        {u".gitignore", 10, true},
        {u"a.gitignore", 9000, true},
        {u"LICENSE", 8191, true},
        {u"archive.", 10, false},
        {u"photo.JPEG", 10, false},
        {u"main.Dart", 400000, true},
        {u"page.htm", 10, true}, // an older page opens from the tree like one ending in .html
        {u"Index.HTM", 10, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ProjectScanner::_isText(QString::fromUtf16(c.name), c.size), c.isText)
            << QString::fromUtf16(c.name).toStdString() << " " << c.size;
    }
}

TEST(ProjectScanner, ordersFoldersFirstAndNamesIgnoringCase)
{
    const test::TempProject project{
        {u"b.txt"_s, "b"},
        {u"A.txt"_s, "a"},
        {u"Zeta/z.txt"_s, "z"},
        {u"alpha/B.md"_s, "b"},
        {u"alpha/a.md"_s, "a"},
        {u"empty/"_s, {}},
    };
    const ScanSnapshot snapshot = ProjectScanner::scan(project.root());

    // The two shapes order the same project differently. In the tree Zeta comes before A.txt
    // because folders go first; in the index A.txt leads because whole paths are compared. The
    // empty folder appears in the tree alone, as the index holds only files.
    EXPECT_EQ(outline(snapshot.tree), u"alpha/[a.md B.md] empty/[] Zeta/[z.txt] A.txt b.txt"_s);
    EXPECT_EQ(relPaths(snapshot.files),
              (QStringList{u"A.txt"_s,
                           u"alpha/a.md"_s,
                           u"alpha/B.md"_s,
                           u"b.txt"_s,
                           u"Zeta/z.txt"_s}));
    EXPECT_EQ(snapshot.tree[1].relPath, u"empty"_s);
    EXPECT_TRUE(snapshot.tree[1].isDir);
}

TEST(ProjectScanner, ordersMixedScriptsAsTheirLowerCaseForms)
{
    // The names are picked where orders part. Lower-case ё (U+0451) lies after я (U+044F), so
    // Яблоко precedes ёлка, against the alphabet. The lower-case form of İ is i plus a combining
    // dot, one unit longer, and sorts after i.txt. The characters _ and [ lie between the
    // upper-case and lower-case Latin letters, so folding to upper case would place them
    // differently against letters.
    const QStringList names{u"Ёж.txt"_s,
                            u"ёлка.txt"_s,
                            u"Яблоко.txt"_s,
                            u"abc_.txt"_s,
                            u"ABC[.txt"_s,
                            u"abc.txt"_s,
                            u"ab.txt"_s,
                            u"Über.txt"_s,
                            u"uber.txt"_s,
                            u"İ.txt"_s,
                            u"i.txt"_s,
                            u"Z.txt"_s};
    test::TempProject project;
    for (const QString &name : names) {
        project.write(name, "x");
    }
    QStringList expected = names;
    // Plain comparison of lower-case copies serves as the reference. No two names here are equal
    // in lower case, so the expected order does not depend on how ties are settled.
    std::stable_sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) {
        return a.toLower() < b.toLower();
    });
    const ScanSnapshot snapshot = ProjectScanner::scan(project.root());
    EXPECT_EQ(relPaths(snapshot.files), expected);
}

TEST(ProjectScanner, leavesSymbolicLinksOut)
{
    const test::TempProject outside{{u"secret.txt"_s, "outside"}, {u"dir/inner.txt"_s, "x"}};
    const test::TempProject project{{u"real.txt"_s, "x"}};
    // A link to a file, one to a folder and one to nothing: none may appear, and the last must not
    // make the scan fail.
    project.symlink(u"file-link.txt"_s, outside.path(u"secret.txt"_s));
    project.symlink(u"dir-link"_s, outside.path(u"dir"_s));
    project.symlink(u"dangling"_s, outside.path(u"missing"_s));

    const ScanSnapshot snapshot = ProjectScanner::scan(project.root());

    EXPECT_EQ(relPaths(snapshot.files), QStringList{u"real.txt"_s});
    EXPECT_EQ(outline(snapshot.tree), u"real.txt"_s);
}

TEST(ProjectScanner, stopsAtTheFileCapInNameOrder)
{
    const test::TempProject project;
    for (int i = 0; i < 3000; ++i) {
        // Padding to four digits makes the order of names the order of numbers, on which the check
        // of the last file relies.
        project.write(u"a/f%1.txt"_s.arg(i, 4, 10, QChar(u'0')), "x");
    }
    for (int i = 0; i < 1500; ++i) {
        project.write(u"b/f%1.txt"_s.arg(i, 4, 10, QChar(u'0')), "x");
    }
    project.write(u"c/never.txt"_s, "x");

    const ScanSnapshot snapshot = ProjectScanner::scan(project.root());

    ASSERT_EQ(snapshot.files.size(), ProjectScanner::maxFiles);
    // The 3000 files of a/ leave room for 1000 of b/, f0000 to f0999, under a cap of 4000. c/ is
    // missing from the tree too, so the walk ends without adding a node for it.
    EXPECT_EQ(snapshot.files.back().relPath, u"b/f0999.txt"_s);
    ASSERT_EQ(snapshot.tree.size(), 2U);
    EXPECT_EQ(snapshot.tree[0].children.size(), 3000U);
    EXPECT_EQ(snapshot.tree[1].children.size(), 1000U);
}

TEST(ProjectScanner, stopsAtTheCapWhereverTheWalkIs)
{
    const test::TempProject project{
        {u"a/one.txt"_s, "1"},
        {u"a/sub/two.txt"_s, "2"},
        {u"a/sub/zz.txt"_s, "3"},
        {u"a/zz.txt"_s, "4"},
        {u"b/one.txt"_s, "5"},
        {u"c.txt"_s, "6"},
        {u"empty/"_s, {}},
    };
    // The walk takes files and folders mixed by name, which the tree's folders-first order hides:
    // a/one.txt, then a/sub/, then a/zz.txt. With a cap of 1 it ends before sub, so sub gets no
    // node. With a cap of 6 the sixth file, c.txt, ends it before empty/, and that folder appears
    // only when the cap is 7 and leaves room to go on.
    const struct
    {
        int cap;
        const char16_t *lastFile;
        const char16_t *outline;
    } cases[] = {
        {0, u"", u""},
        {1, u"a/one.txt", u"a/[one.txt]"},
        {2, u"a/sub/two.txt", u"a/[sub/[two.txt] one.txt]"},
        {3, u"a/sub/zz.txt", u"a/[sub/[two.txt zz.txt] one.txt]"},
        {4, u"a/zz.txt", u"a/[sub/[two.txt zz.txt] one.txt zz.txt]"},
        {5, u"b/one.txt", u"a/[sub/[two.txt zz.txt] one.txt zz.txt] b/[one.txt]"},
        {6, u"c.txt", u"a/[sub/[two.txt zz.txt] one.txt zz.txt] b/[one.txt] c.txt"},
        {7, u"c.txt", u"a/[sub/[two.txt zz.txt] one.txt zz.txt] b/[one.txt] empty/[] c.txt"},
    };
    for (const auto &c : cases) {
        const ScanSnapshot snapshot = ProjectScanner::scanUpTo(project.root(), c.cap);
        // The project has six files, so a cap of 7 yields no more than a cap of 6.
        EXPECT_EQ(snapshot.files.size(), std::min(c.cap, 6)) << c.cap;
        EXPECT_EQ(snapshot.files.isEmpty() ? QString() : snapshot.files.back().relPath,
                  QString::fromUtf16(c.lastFile))
            << c.cap;
        EXPECT_EQ(outline(snapshot.tree), QString::fromUtf16(c.outline)) << c.cap;
    }
}

TEST(ProjectScanner, ordersTheIndexByWholeLowerCasePaths)
{
    // "A/" and "a/" hold the same lower-case paths, so their files interleave; "a b", "a-b" and
    // "a.txt" sort before "a/" by the character after "a".
    const test::TempProject project{
        {u"A/y.txt"_s, "x"},
        {u"A.txt"_s, "x"},
        {u"a/x.txt"_s, "x"},
        {u"a/z.txt"_s, "x"},
        {u"a b.txt"_s, "x"},
        {u"a-b/x.txt"_s, "x"},
        {u"a.txt"_s, "x"},
        {u"ab.txt"_s, "x"},
        {u"Ёж/a.txt"_s, "x"},
        {u"ёж.txt"_s, "x"},
    };
    const ScanSnapshot snapshot = ProjectScanner::scan(project.root());

    // A.txt and a.txt are equal in lower case, and the capital goes first. ёж.txt precedes
    // Ёж/a.txt because "." sorts before "/".
    EXPECT_EQ(relPaths(snapshot.files),
              (QStringList{u"a b.txt"_s,
                           u"a-b/x.txt"_s,
                           u"A.txt"_s,
                           u"a.txt"_s,
                           u"a/x.txt"_s,
                           u"A/y.txt"_s,
                           u"a/z.txt"_s,
                           u"ab.txt"_s,
                           u"ёж.txt"_s,
                           u"Ёж/a.txt"_s}));
    // The tree compares names within one folder, so A/ and a/ remain two nodes with their own
    // files. For the same reason a-b/ follows a/ here, though its files precede those of a/ in the
    // index.
    EXPECT_EQ(outline(snapshot.tree),
              u"A/[y.txt] a/[x.txt z.txt] a-b/[x.txt] Ёж/[a.txt] a b.txt A.txt a.txt ab.txt ёж.txt"_s);
}

TEST(ProjectScanner, keepsBackslashesInNamesAndLeavesOutNamesThatAreNotUtf8)
{
    const test::TempProject project{{u"a\\b.txt"_s, "xy"}, {u"src\\build"_s, "x"}};
    // The byte 0xff occurs in no valid UTF-8, so the name is built as bytes and created with open
    // instead of passing through a QString.
    const QByteArray notUtf8 = QFile::encodeName(project.root()) + "/bad\xff.txt";
    const int fd = ::open(notUtf8.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);

    const ScanSnapshot snapshot = ProjectScanner::scan(project.root());

    // A backslash is an ordinary character in a Linux file name. Were it read as a separator,
    // "src\build" would become an ignored name inside src and vanish.
    EXPECT_EQ(relPaths(snapshot.files), (QStringList{u"a\\b.txt"_s, u"src\\build"_s}));
    EXPECT_EQ(outline(snapshot.tree), u"a\\b.txt src\\build"_s);
    ASSERT_EQ(snapshot.files.size(), 2);
    EXPECT_EQ(snapshot.files[0].absPath, project.path(u"a\\b.txt"_s));
    EXPECT_EQ(snapshot.files[0].size, 2);
}

TEST(ProjectScanner, keepsFoldersItCannotReadEmptyAndLeavesOutWhatItCannotReach)
{
    const test::TempProject project{
        {u"locked/inner.txt"_s, "x"},
        {u"listOnly/f.txt"_s, "x"},
        {u"listOnly/sub/g.txt"_s, "x"},
        {u"searchOnly/h.txt"_s, "x"},
        {u"open/ok.txt"_s, "x"},
        {u"secret.txt"_s, "unreadable but listed"},
    };
    const struct
    {
        const char16_t *rel;
        mode_t mode;
    } modes[] = {
        {u"locked", 0},
        {u"listOnly", 0400},   // read, no search: names but nothing about them
        {u"searchOnly", 0100}, // search, no read: nothing listed
        {u"secret.txt", 0},
    };
    for (const auto &m : modes) {
        setMode(project, QString::fromUtf16(m.rel), m.mode);
    }
    // Declared outside the block so that the result is still there for the checks once the
    // capabilities are back.
    ScanSnapshot snapshot;
    {
        const PermissionsApply permissions;
        snapshot = ProjectScanner::scan(project.root());
    }
    // The modes are restored before any check, so that the project's folders can be removed even
    // when one fails.
    for (const auto &m : modes) {
        setMode(project, QString::fromUtf16(m.rel), 0700);
    }

    // In listOnly the names can be read, but looking up f.txt or sub needs the search right, so
    // both are left out. secret.txt stays: listing it and asking for its size depend on the
    // folder's mode, not on its own.
    EXPECT_EQ(outline(snapshot.tree),
              u"listOnly/[] locked/[] open/[ok.txt] searchOnly/[] secret.txt"_s);
    EXPECT_EQ(relPaths(snapshot.files), (QStringList{u"open/ok.txt"_s, u"secret.txt"_s}));
}

TEST(ProjectScanner, givesStringsThatOutliveTheSnapshotAndChangeOneAtATime)
{
    const test::TempProject project{{u"src/main.go"_s, "x"},
                                    {u"src/util.go"_s, "y"},
                                    {u"top.md"_s, "z"}};
    QString name;
    QString relPath;
    QString absPath;
    QString sibling;
    QString folder;
    {
        const ScanSnapshot snapshot = ProjectScanner::scan(project.root());
        ASSERT_EQ(snapshot.files.size(), 3);
        ASSERT_EQ(outline(snapshot.tree), u"src/[main.go util.go] top.md"_s);
        name = snapshot.tree[0].children[0].name;
        relPath = snapshot.files[0].relPath;
        absPath = snapshot.files[0].absPath;
        sibling = snapshot.files[1].relPath;
        folder = snapshot.tree[0].relPath;
    }
    // Each ends where a C string of it would: the terminator that every QString's data carries.
    const auto terminated = [](const QString &text) {
        // Without a length fromUtf16 reads up to the first zero, so a string lacking its
        // terminator would run on into what follows it.
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(text.utf16()));
    };
    EXPECT_EQ(terminated(name), u"main.go"_s);
    EXPECT_EQ(terminated(relPath), u"src/main.go"_s);
    EXPECT_EQ(terminated(absPath), project.path(u"src/main.go"_s));
    EXPECT_EQ(terminated(folder), u"src"_s);

    // Each change is of another kind: overwriting, growing, cutting and prepending. relPath grows
    // by four characters, and sibling, the next path of the index, must still read src/util.go
    // afterwards.
    name[0] = u'M';
    relPath.append(u".bak"_s);
    absPath.chop(3);
    folder.prepend(u"/"_s);
    EXPECT_EQ(name, u"Main.go"_s);
    EXPECT_EQ(relPath, u"src/main.go.bak"_s);
    EXPECT_EQ(absPath, project.path(u"src/main"_s));
    EXPECT_EQ(sibling, u"src/util.go"_s);
    EXPECT_EQ(folder, u"/src"_s);
    sibling.append(u"~"_s); // the last of its folder's strings: it may grow where the others were
    EXPECT_EQ(sibling, u"src/util.go~"_s);
    EXPECT_EQ(name, u"Main.go"_s);
}

TEST(ProjectScanner, givesNothingForAnEmptyOrMissingRoot)
{
    const test::TempProject project;
    EXPECT_TRUE(ProjectScanner::scan(project.root()).tree.empty());
    EXPECT_TRUE(ProjectScanner::scan(project.root()).files.isEmpty());
    // A missing root is not an error; the scan simply finds nothing.
    EXPECT_TRUE(ProjectScanner::scan(project.path(u"missing"_s)).files.isEmpty());
}

} // namespace
} // namespace hv
