/*
 * Exercises file work confined to one folder, on real directories: relative paths are written,
 * read, classified and removed without following symbolic links. The tests open a RootedFolder on
 * a temporary project, act through it, and check the result by ordinary paths. A write may leave
 * behind a temporary file, named by temporaryPrefix plus six random characters, and a later write
 * of the same name sweeps it once it is old enough. Trees are removed both through an open folder
 * and by absolute path with removeTreeNoFollow, across links, bind mounts and very deep nesting.
 */
#include "platform/rooted_folder.h"

#include "core/paths.h"
#include "support/bind_mount.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// Dates the file back past the age at which a leftover of a write counts as abandoned.
void ageFile(const QString &path)
{
    QFile file(path);
    // ReadWrite keeps the contents, where WriteOnly alone would truncate the file before its time
    // is set.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
}

// Opens the folder for a test body and records a failure with its error text. ADD_FAILURE is used
// because the fatal ASSERT macros work only in functions that return void.
RootedFolder openOrFail(const QString &root)
{
    Result<RootedFolder> folder = RootedFolder::open(root);
    if (!folder) {
        ADD_FAILURE() << folder.error().toStdString();
    }
    return std::move(folder.value());
}

TEST(RootedFolder, writesReadsAndRemovesBeneathItsFolder)
{
    const test::TempProject disk{{u"old.txt"_s, "old"}, {u"full/keep.txt"_s, "k"}};
    const RootedFolder folder = openOrFail(disk.root());

    // The folders deep and deep/er do not exist yet; the write makes them on its way.
    ASSERT_TRUE(folder.writeFile(u"deep/er/new.txt"_s, "new").ok());
    EXPECT_EQ(disk.read(u"deep/er/new.txt"_s), "new");
    ASSERT_TRUE(folder.writeFile(u"old.txt"_s, "replaced").ok());
    EXPECT_EQ(disk.read(u"old.txt"_s), "replaced");
    EXPECT_EQ(folder.readFile(u"old.txt"_s, 100).value(), "replaced");
    // The file holds 8 bytes and the cap is 3: the read fails instead of returning the first
    // three.
    EXPECT_FALSE(folder.readFile(u"old.txt"_s, 3).ok()); // larger than the cap

    EXPECT_EQ(folder.kindOf(u"old.txt"_s).value(), RootedFolder::EntryKind::file);
    EXPECT_EQ(folder.kindOf(u"deep"_s).value(), RootedFolder::EntryKind::folder);
    // Absence is an answer and not an error, even when the parent folder is missing too.
    EXPECT_EQ(folder.kindOf(u"missing/x"_s).value(), RootedFolder::EntryKind::absent);

    ASSERT_TRUE(folder.makeFolders(u"a/b/c"_s).ok());
    EXPECT_TRUE(QFileInfo(disk.path(u"a/b/c"_s)).isDir());
    ASSERT_TRUE(folder.remove(u"full"_s).ok()); // not empty: stays
    EXPECT_TRUE(disk.exists(u"full/keep.txt"_s));
    ASSERT_TRUE(folder.remove(u"a/b/c"_s).ok());
    EXPECT_FALSE(disk.exists(u"a/b/c"_s));
    ASSERT_TRUE(folder.remove(u"old.txt"_s).ok());
    EXPECT_FALSE(disk.exists(u"old.txt"_s));
    // Removing what is not there counts as success, so a removal can be repeated.
    EXPECT_TRUE(folder.remove(u"never/was"_s).ok());

    // A path must be relative and made of plain segments: an empty path, a leading slash, "..",
    // "." and an empty segment are each refused, for reading and writing alike.
    for (const QString &bad :
         {u""_s, u"/etc/passwd"_s, u"../x"_s, u"a/../../x"_s, u"a//b"_s, u"./a"_s}) {
        EXPECT_FALSE(folder.writeFile(bad, "x").ok()) << bad.toStdString();
        EXPECT_FALSE(folder.readFile(bad, 10).ok()) << bad.toStdString();
    }
}

TEST(RootedFolder, followsNoLinkEvenOneThatStaysInside)
{
    const test::TempProject outside{{u"secret.txt"_s, "private"}};
    const test::TempProject disk{{u"real/x.txt"_s, "x"}};
    disk.symlink(u"out"_s, outside.root());
    // This link leads to a folder beneath the same root, so a check that merely compared the
    // resolved path with the root would let it through.
    disk.symlink(u"inner"_s, disk.path(u"real"_s));
    disk.symlink(u"file-link"_s, outside.path(u"secret.txt"_s));
    const RootedFolder folder = openOrFail(disk.root());

    EXPECT_FALSE(folder.writeFile(u"out/new.txt"_s, "x").ok());
    EXPECT_FALSE(folder.makeFolders(u"out/sub"_s).ok());
    EXPECT_FALSE(folder.writeFile(u"inner/y.txt"_s, "y").ok());
    EXPECT_FALSE(folder.readFile(u"out/secret.txt"_s, 100).ok());
    EXPECT_FALSE(folder.readFile(u"file-link"_s, 100).ok());
    // The link itself is classified, not the regular file it points at.
    EXPECT_EQ(folder.kindOf(u"file-link"_s).value(), RootedFolder::EntryKind::other);
    // A call could report failure and still have made something through the link, so the outside
    // folder is looked at as well.
    EXPECT_FALSE(outside.exists(u"new.txt"_s));
    EXPECT_FALSE(outside.exists(u"sub"_s));

    // Removing a link removes the link, never what it points at.
    ASSERT_TRUE(folder.remove(u"file-link"_s).ok());
    EXPECT_EQ(outside.read(u"secret.txt"_s), "private");
}

TEST(RootedFolder, replacesAFileInOneStepKeepingItsMode)
{
    const test::TempProject disk{{u"run.sh"_s, "#!/bin/sh\n"}};
    // Mode 0750 is unlike the usual mode of a new file, so a replacement that lost the old mode
    // would show.
    ASSERT_EQ(::chmod(QFile::encodeName(disk.path(u"run.sh"_s)).constData(), 0750), 0);
    // What a write killed half-way leaves behind, and a stranger's file of a similar name.
    disk.write(RootedFolder::temporaryPrefix(u"run.sh"_s) + u"Ab12Cd"_s, "partial");
    // Only an aged leftover may be swept; a fresh one could belong to a write still in progress.
    // The other file keeps its name because "user-file" is not six letters and digits.
    ageFile(disk.path(RootedFolder::temporaryPrefix(u"run.sh"_s) + u"Ab12Cd"_s));
    disk.write(RootedFolder::temporaryPrefix(u"run.sh"_s) + u"user-file"_s, "mine");
    const RootedFolder folder = openOrFail(disk.root());

    ASSERT_TRUE(folder.writeFile(u"run.sh"_s, "#!/bin/sh\necho hi\n").ok());
    EXPECT_EQ(disk.read(u"run.sh"_s), "#!/bin/sh\necho hi\n");
    struct stat info
    {};
    ASSERT_EQ(::stat(QFile::encodeName(disk.path(u"run.sh"_s)).constData(), &info), 0);
    // The mask drops the file type and keeps the permission bits: 0100750 becomes 0750.
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    // Hidden files are listed too, so that a temporary file with a leading dot cannot go
    // unnoticed.
    EXPECT_EQ(QDir(disk.root()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{RootedFolder::temporaryPrefix(u"run.sh"_s) + u"user-file"_s,
                           u"run.sh"_s}));

    EXPECT_FALSE(folder.writeFile(u"run.sh/inside"_s, "x").ok()); // a file is no folder
}

TEST(RootedFolder, everyWriteSweepsTheLeftoversOfItsName)
{
    // Files in the folder itself and in a subfolder: each write of the same name, through the same
    // open folder, finds what an interrupted write left since the last one.
    const test::TempProject disk;
    const RootedFolder folder = openOrFail(disk.root());
    for (const QString &rel : {u"notes.md"_s, u"docs/notes.md"_s}) {
        const QString dir = rel.contains(u'/') ? u"docs/"_s : QString();
        // Three rounds through one open folder: a sweep done only at the first write would leave
        // the second suffix behind.
        for (const QString &random : {u"Ab12Cd"_s, u"Zz90yY"_s, u"qQ77pP"_s}) {
            disk.write(dir + RootedFolder::temporaryPrefix(u"notes.md"_s) + random, "partial");
            ageFile(disk.path(dir + RootedFolder::temporaryPrefix(u"notes.md"_s) + random));
            ASSERT_TRUE(folder.writeFile(rel, random.toUtf8()).ok());
            EXPECT_EQ(QDir(disk.path(dir)).entryList(QDir::Files | QDir::Hidden),
                      QStringList{u"notes.md"_s})
                << rel.toStdString() << " after " << random.toStdString();
        }
    }
}

TEST(RootedFolder, theSweepLeavesWhatItsWritesDidNotMake)
{
    const test::TempProject disk;
    const RootedFolder folder = openOrFail(disk.root());
    const QString prefix = RootedFolder::temporaryPrefix(u"notes.md"_s);
    struct Case
    {
        QString name;
        QString suffix;
        bool aged;
        bool link = false;
        // Whether the write is expected to remove the file; by default it stays.
        bool swept = false;
    };
    // Only the first case meets every condition of the sweep. Each of the others breaks one: too
    // recent, letters of a single case, a foreign character, seven characters instead of six, or a
    // link instead of a regular file.
    const QList<Case> cases{
        {u"an abandoned leftover"_s, u"Ab12Cd"_s, true, false, true},
        {u"a write still running elsewhere"_s, u"Ef34Gh"_s, false},
        {u"lower-case letters only"_s, u"backup"_s, true},
        {u"upper-case letters only"_s, u"BACKUP"_s, true},
        {u"a character no write uses"_s, u"Ab-2Cd"_s, true},
        {u"one character more"_s, u"Ab12Cde"_s, true},
        {u"a link"_s, u"Lk56Mn"_s, true, true},
    };
    QTemporaryDir outside;
    for (const Case &c : cases) {
        if (c.link) {
            const QString target = outside.filePath(u"target"_s);
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.close();
            // The target is aged so that the link is not spared merely because the file behind it
            // looks recent.
            ageFile(target);
            ASSERT_TRUE(QFile::link(target, disk.path(prefix + c.suffix)));
        } else {
            disk.write(prefix + c.suffix, "partial");
            if (c.aged) {
                ageFile(disk.path(prefix + c.suffix));
            }
        }
    }
    ASSERT_TRUE(folder.writeFile(u"notes.md"_s, "text").ok());
    for (const Case &c : cases) {
        // QFileInfo::exists follows a link and answers for its target, so isSymLink is asked first
        // to count the link itself as present.
        EXPECT_EQ(QFileInfo(disk.path(prefix + c.suffix)).isSymLink()
                      || QFileInfo::exists(disk.path(prefix + c.suffix)),
                  !c.swept)
            << c.name.toStdString();
    }
}

TEST(RootedFolder, aTreeGoesWithoutFollowingAnyLink)
{
    const test::TempProject disk{{u"data/a.txt"_s, "a"},
                                 {u"data/deep/er/b.txt"_s, "b"},
                                 {u"data/.hidden"_s, "h"}};
    QTemporaryDir outside;
    QFile::copy(disk.path(u"data/a.txt"_s), outside.filePath(u"kept.txt"_s));
    QDir().mkpath(outside.filePath(u"folder"_s));
    QFile::copy(disk.path(u"data/a.txt"_s), outside.filePath(u"folder/kept.txt"_s));
    // The links sit in three positions: deep in the tree, directly beneath its top, and as the
    // very name to be removed. Their targets lie outside the root and must outlive all the
    // removals.
    ASSERT_TRUE(QFile::link(outside.filePath(u"folder"_s), disk.path(u"data/deep/to-folder"_s)));
    ASSERT_TRUE(QFile::link(outside.filePath(u"kept.txt"_s), disk.path(u"data/to-file"_s)));
    ASSERT_TRUE(QFile::link(outside.filePath(u"folder"_s), disk.path(u"linked"_s)));
    const RootedFolder folder = openOrFail(disk.root());

    EXPECT_TRUE(folder.removeTree(u"data"_s).ok());
    EXPECT_FALSE(disk.exists(u"data"_s));
    EXPECT_TRUE(folder.removeTree(u"linked"_s).ok()) << "a link goes itself";
    // This looks at the entry itself; an existence check would answer for the folder behind the
    // link.
    EXPECT_FALSE(QFileInfo(disk.path(u"linked"_s)).isSymLink());
    EXPECT_TRUE(folder.removeTree(u"missing/thing"_s).ok()) << "nothing there is no error";
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(u"kept.txt"_s)));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(u"folder/kept.txt"_s)));

    // The same by an absolute path, whose last segment is a link to a folder.
    ASSERT_TRUE(QFile::link(outside.filePath(u"folder"_s), disk.path(u"again"_s)));
    EXPECT_TRUE(removeTreeNoFollow(disk.path(u"again"_s)).ok());
    EXPECT_FALSE(QFileInfo(disk.path(u"again"_s)).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(u"folder/kept.txt"_s)));
    disk.write(u"tree/x/y.txt"_s, "y");
    EXPECT_TRUE(removeTreeNoFollow(disk.path(u"tree"_s)).ok());
    EXPECT_FALSE(disk.exists(u"tree"_s));
    // The root has no last segment that could be removed from a parent, so the call must refuse
    // it.
    EXPECT_FALSE(removeTreeNoFollow(u"/"_s).ok());
}

TEST(RootedFolder, aTreeRemovalNeverEntersABindMountOfTheSameFileSystem)
{
    // Both ways of removing a tree, each on a tree with the user's folder of the same file
    // system bound into it: same device number, another mount.
    const std::vector<
        std::pair<const char *, std::function<Result<void>(const QString &, RemovalLeftovers *)>>>
        ways{{"RootedFolder::removeTree",
              [](const QString &root, RemovalLeftovers *left) {
                  // Opens the parent and removes the last segment, so that both ways can be called
                  // with the same absolute path.
                  return openOrFail(parentPath(root)).removeTree(lastSegment(root), left);
              }},
             {"removeTreeNoFollow", [](const QString &root, RemovalLeftovers *left) {
                  return removeTreeNoFollow(root, left);
              }}};
    for (const auto &[name, remove] : ways) {
        SCOPED_TRACE(name);
        const test::TempProject users{{u"big/weights.gguf"_s, "the user's"},
                                      {u"big/inner/notes.txt"_s, "n"}};
        const test::TempProject disk{{u"data/settings.json"_s, "{}"},
                                     {u"data/Models/own.gguf"_s, "o"},
                                     {u"data/Models/big/.keep"_s, ""}};
        // The file was there only to have its folder made; the empty folder stays as the mount
        // point.
        disk.remove(u"data/Models/big/.keep"_s);
        // Declared after both projects, so it is destroyed before them.
        const test::BindMount bound(users.path(u"big"_s), disk.path(u"data/Models/big"_s));
        // Bind mounts need rights that a machine may not grant. The skip leaves the whole test,
        // not just this round of the loop.
        if (!bound.mounted()) {
            GTEST_SKIP() << bound.error();
        }
        // Shows that the bind is in effect; without it the checks on the user's files would pass
        // without testing anything.
        ASSERT_TRUE(disk.exists(u"data/Models/big/weights.gguf"_s));

        RemovalLeftovers left;
        const Result<void> removed = remove(disk.path(u"data"_s), &left);

        EXPECT_FALSE(removed.ok()) << "what stayed is reported";
        EXPECT_EQ(users.read(u"big/weights.gguf"_s), "the user's");
        EXPECT_EQ(users.read(u"big/inner/notes.txt"_s), "n");
        EXPECT_TRUE(disk.exists(u"data/Models/big"_s)) << "the mount point stays";
        EXPECT_FALSE(disk.exists(u"data/settings.json"_s));
        EXPECT_FALSE(disk.exists(u"data/Models/own.gguf"_s));
        // Only the mount point is listed. The folders data and data/Models stay as well, since
        // they still contain it, but they are not reported as leftovers of their own.
        ASSERT_EQ(left.size(), 1);
        EXPECT_EQ(left.first().path, disk.path(u"data/Models/big"_s));
        EXPECT_EQ(left.first().cause, RemovalLeftover::Cause::mountPoint);
    }
}

TEST(RootedFolder, aTreeDeeperThanTheDescriptorsGoesWhole)
{
    const test::TempProject disk;
    QString rel = u"deep"_s;
    // Together with "deep" this makes 401 nested folders, while the path of about 800 characters
    // still fits an ordinary system call.
    for (int level = 0; level < 400; ++level) {
        rel += u"/d"_s;
    }
    disk.write(rel + u"/bottom.txt"_s, "b");
    // A file beside the nested folder gives this level a second entry, so the walk has to deal
    // with both when it empties the level.
    disk.write(u"deep/d/side.txt"_s, "s");
    // Few descriptors to spare: a walk holding one per level runs out.
    struct rlimit limit
    {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlim_t saved = limit.rlim_cur;

    RemovalLeftovers left;
    const RootedFolder folder = openOrFail(disk.root());
    // dup returns the lowest free descriptor number, which tells where the limit has to lie. The
    // folder is opened before this, so its own descriptor is already counted.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    // The limit is one above the highest number allowed: with 10 as the lowest free descriptor it
    // becomes 42, which leaves at most 32 new descriptors for 401 levels.
    limit.rlim_cur = static_cast<rlim_t>(lowestFree) + 32;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    const Result<void> removed = folder.removeTree(u"deep"_s, &left);
    // Only the soft limit was lowered, so the process may raise it again without privileges. This
    // comes before the checks, which open files themselves.
    limit.rlim_cur = saved;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

    EXPECT_TRUE(removed.ok()) << removed.error().toStdString();
    EXPECT_TRUE(left.isEmpty());
    EXPECT_FALSE(disk.exists(u"deep"_s));

    // The same tree again for the removal by absolute path, this time under the normal limit.
    disk.write(rel + u"/bottom.txt"_s, "b");
    EXPECT_TRUE(removeTreeNoFollow(disk.path(u"deep"_s)).ok());
    EXPECT_FALSE(disk.exists(u"deep"_s));
}

TEST(RootedFolder, writesNamesUpToTheFileSystemLimit)
{
    const test::TempProject disk;
    const RootedFolder folder = openOrFail(disk.root());
    // The lengths run up to 255 bytes, the longest name that common Linux file systems take. Near
    // that end the name and the additions of a temporary file no longer fit together.
    for (const int bytes : {230, 240, 241, 248, 249, 250, 255}) {
        // Each "n" is one byte and ".md" is three, so 230 gives 227 letters and the suffix.
        const QString name = QString(bytes - 3, u'n') + u".md"_s;
        ASSERT_TRUE(folder.writeFile(name, "long").ok()) << bytes;
        EXPECT_EQ(disk.read(name), "long") << bytes;
        // The six random characters come after the prefix, so the prefix may take at most 249
        // bytes, even for a name of 255.
        EXPECT_LE(QFile::encodeName(RootedFolder::temporaryPrefix(name)).size() + 6, 255) << bytes;
        // The leftovers of a long name are still its own and still swept.
        disk.write(RootedFolder::temporaryPrefix(name) + u"Ab12Cd"_s, "partial");
        ageFile(disk.path(RootedFolder::temporaryPrefix(name) + u"Ab12Cd"_s));
        ASSERT_TRUE(folder.writeFile(name, "again").ok()) << bytes;
        EXPECT_FALSE(disk.exists(RootedFolder::temporaryPrefix(name) + u"Ab12Cd"_s)) << bytes;
    }
    // Two long names that share their first 250 bytes have leftovers of their own.
    const QString common(250, u'c');
    // Both names are 254 bytes long and differ only at byte 251. A prefix merely cut from the
    // start of the name would be the same for both, and writing one file would sweep the leftovers
    // of the other.
    EXPECT_NE(RootedFolder::temporaryPrefix(common + u"1.md"_s),
              RootedFolder::temporaryPrefix(common + u"2.md"_s));
    // Cyrillic letters take two bytes each: 127 of them and ".m" are 256 bytes, too long for
    // any file system, 126 and ".m" fit.
    EXPECT_TRUE(folder.writeFile(QString(126, u'ж') + u".m"_s, "ru").ok());
    EXPECT_FALSE(folder.writeFile(QString(127, u'ж') + u".m"_s, "ru").ok());
    // Seven names from the loop and one Cyrillic name make 8, so neither the refused write nor the
    // others left a temporary file.
    EXPECT_EQ(QDir(disk.root()).entryList(QDir::Files | QDir::Hidden).size(), 8);
}

TEST(RootedFolder, aLoneReadRefusesAFileWithASecondName)
{
    const test::TempProject disk{{u".env"_s, "KEY=1"}, {u"plain.txt"_s, "plain"}};
    // A hard link gives the same file a second name, so its link count is 2 under either of them.
    ASSERT_EQ(::link(QFile::encodeName(disk.path(u".env"_s)).constData(),
                     QFile::encodeName(disk.path(u"notes.txt"_s)).constData()),
              0);
    const RootedFolder folder = openOrFail(disk.root());
    EXPECT_EQ(folder.readLoneFile(u"plain.txt"_s, 100).value(), "plain");
    // Neither name of a hard-linked file marks it as the original, so both are refused; the plain
    // readFile below accepts such a file.
    EXPECT_FALSE(folder.readLoneFile(u"notes.txt"_s, 100).ok());
    EXPECT_FALSE(folder.readLoneFile(u".env"_s, 100).ok());
    EXPECT_EQ(folder.readFile(u"notes.txt"_s, 100).value(), "KEY=1");
}

} // namespace
} // namespace hv
