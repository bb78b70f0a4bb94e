#include "platform/rooted_folder.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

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

    ASSERT_TRUE(folder.writeFile(u"deep/er/new.txt"_s, "new").ok());
    EXPECT_EQ(disk.read(u"deep/er/new.txt"_s), "new");
    ASSERT_TRUE(folder.writeFile(u"old.txt"_s, "replaced").ok());
    EXPECT_EQ(disk.read(u"old.txt"_s), "replaced");
    EXPECT_EQ(folder.readFile(u"old.txt"_s, 100).value(), "replaced");
    EXPECT_FALSE(folder.readFile(u"old.txt"_s, 3).ok()); // larger than the cap

    EXPECT_EQ(folder.kindOf(u"old.txt"_s).value(), RootedFolder::EntryKind::file);
    EXPECT_EQ(folder.kindOf(u"deep"_s).value(), RootedFolder::EntryKind::folder);
    EXPECT_EQ(folder.kindOf(u"missing/x"_s).value(), RootedFolder::EntryKind::absent);

    ASSERT_TRUE(folder.makeFolders(u"a/b/c"_s).ok());
    EXPECT_TRUE(QFileInfo(disk.path(u"a/b/c"_s)).isDir());
    ASSERT_TRUE(folder.remove(u"full"_s).ok()); // not empty: stays
    EXPECT_TRUE(disk.exists(u"full/keep.txt"_s));
    ASSERT_TRUE(folder.remove(u"a/b/c"_s).ok());
    EXPECT_FALSE(disk.exists(u"a/b/c"_s));
    ASSERT_TRUE(folder.remove(u"old.txt"_s).ok());
    EXPECT_FALSE(disk.exists(u"old.txt"_s));
    EXPECT_TRUE(folder.remove(u"never/was"_s).ok());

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
    disk.symlink(u"inner"_s, disk.path(u"real"_s));
    disk.symlink(u"file-link"_s, outside.path(u"secret.txt"_s));
    const RootedFolder folder = openOrFail(disk.root());

    EXPECT_FALSE(folder.writeFile(u"out/new.txt"_s, "x").ok());
    EXPECT_FALSE(folder.makeFolders(u"out/sub"_s).ok());
    EXPECT_FALSE(folder.writeFile(u"inner/y.txt"_s, "y").ok());
    EXPECT_FALSE(folder.readFile(u"out/secret.txt"_s, 100).ok());
    EXPECT_FALSE(folder.readFile(u"file-link"_s, 100).ok());
    EXPECT_EQ(folder.kindOf(u"file-link"_s).value(), RootedFolder::EntryKind::other);
    EXPECT_FALSE(outside.exists(u"new.txt"_s));
    EXPECT_FALSE(outside.exists(u"sub"_s));

    // Removing a link removes the link, never what it points at.
    ASSERT_TRUE(folder.remove(u"file-link"_s).ok());
    EXPECT_EQ(outside.read(u"secret.txt"_s), "private");
}

TEST(RootedFolder, replacesAFileInOneStepKeepingItsMode)
{
    const test::TempProject disk{{u"run.sh"_s, "#!/bin/sh\n"}};
    ASSERT_EQ(::chmod(QFile::encodeName(disk.path(u"run.sh"_s)).constData(), 0750), 0);
    // What a write killed half-way leaves behind, and a stranger's file of a similar name.
    disk.write(RootedFolder::temporaryPrefix(u"run.sh"_s) + u"Ab12Cd"_s, "partial");
    disk.write(RootedFolder::temporaryPrefix(u"run.sh"_s) + u"user-file"_s, "mine");
    const RootedFolder folder = openOrFail(disk.root());

    ASSERT_TRUE(folder.writeFile(u"run.sh"_s, "#!/bin/sh\necho hi\n").ok());
    EXPECT_EQ(disk.read(u"run.sh"_s), "#!/bin/sh\necho hi\n");
    struct stat info
    {};
    ASSERT_EQ(::stat(QFile::encodeName(disk.path(u"run.sh"_s)).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    EXPECT_EQ(QDir(disk.root()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{RootedFolder::temporaryPrefix(u"run.sh"_s) + u"user-file"_s,
                           u"run.sh"_s}));

    EXPECT_FALSE(folder.writeFile(u"run.sh/inside"_s, "x").ok()); // a file is no folder
}

} // namespace
} // namespace hv
