/*
 * Covers path helpers that work on the text of a path, and makeFolders, which touches the disk.
 * The textual ones compare whole segments, so a shared prefix of characters never counts as
 * containment, and the plain-path check accepts only relative names that need no normalising.
 * makeFolders reports failure by throwing, so its test needs a real folder.
 */
#include "core/paths.h"

#include "core/errors.h"
#include "support/test_support.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TEST(Paths, comparesAndSplitsByWholeSegments)
{
    EXPECT_TRUE(samePath(u"/a/./b/"_s, u"/a/b"_s));
    EXPECT_FALSE(samePath(u"/a/b"_s, u"/a/bc"_s));

    // A folder contains itself, and the root contains any absolute path here. /ab is not within /a
    // although the text begins alike. An empty folder contains nothing, not even the empty path.
    const struct
    {
        QString path;
        QString folder;
        bool within;
    } cases[] = {
        {u"/a/b"_s, u"/a"_s, true},
        {u"/a"_s, u"/a"_s, true},
        {u"/ab"_s, u"/a"_s, false},
        {u"/a/b"_s, u"/a/"_s, true},
        {u"/a"_s, u"/"_s, true},
        {u"/a"_s, u""_s, false},
        {u""_s, u""_s, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isWithin(c.path, c.folder), c.within)
            << c.path.toStdString() << " in " << c.folder.toStdString();
    }

    EXPECT_EQ(lastSegment(u"a/b/c.txt"), u"c.txt"_s);
    // A trailing slash is ignored here, whereas lastSegmentEitherSlash returns an empty name for
    // the same input.
    EXPECT_EQ(lastSegment(u"a/b/"), u"b"_s);
    EXPECT_EQ(lastSegment(u"name"), u"name"_s);
    EXPECT_EQ(lastSegment(u"/"), u""_s);
    // A name given with either separator: a backslash splits too, a trailing separator leaves
    // no name.
    EXPECT_EQ(lastSegmentEitherSlash(u"src\\a/b.txt"), u"b.txt"_s);
    EXPECT_EQ(lastSegmentEitherSlash(u"src/a\\b.txt"), u"b.txt"_s);
    EXPECT_EQ(lastSegmentEitherSlash(u"name"), u"name"_s);
    EXPECT_EQ(lastSegmentEitherSlash(u"a/b/"), u""_s);
    EXPECT_EQ(parentPath(u"a/b"), u"a"_s);
    // The parent of a top-level entry is the root itself, while a bare name has an empty parent.
    EXPECT_EQ(parentPath(u"/a"), u"/"_s);
    EXPECT_EQ(parentPath(u"a"), u""_s);
}

TEST(Paths, plainRelativePathsStayBelowTheirRootByName)
{
    // Dots inside a longer name are ordinary characters: ..a and b..c pass because only a segment
    // that is exactly . or .. is special.
    for (const QString &plain : {u"a"_s, u"a/b.gguf"_s, u"..a/b..c"_s, u".hidden/x"_s}) {
        EXPECT_TRUE(isPlainRelativePath(plain)) << plain.toStdString();
    }
    // a/.. is refused although it would not climb above its root: the check looks at segments and
    // does not resolve them. Empty segments, from a leading, trailing or doubled slash, are
    // refused too.
    for (const QString &refused : {u""_s,
                                   u"/a"_s,
                                   u"a/"_s,
                                   u"a//b"_s,
                                   u"./a"_s,
                                   u"a/.."_s,
                                   u"../a"_s,
                                   QString(u"a"_s + QChar(0) + u"b"_s)}) {
        EXPECT_FALSE(isPlainRelativePath(refused)) << refused.toStdString();
    }
}

TEST(Paths, makesFoldersOrNamesTheFailure)
{
    const test::TempProject disk{{u"file"_s, "x"}};
    // Missing parents are created along the way, and the repeated call must return without
    // throwing.
    makeFolders(disk.path(u"a/b/c"_s));
    EXPECT_TRUE(QFileInfo(disk.path(u"a/b/c"_s)).isDir());
    makeFolders(disk.path(u"a/b/c"_s)); // already there

    try {
        makeFolders(disk.path(u"file/sub"_s));
        // Without this line a call that throws nothing would pass unnoticed.
        ADD_FAILURE() << "a folder was made below a file";
    } catch (const FileSystemError &error) {
        // The message has to carry the full path that was asked for, not the parent that blocked
        // it.
        EXPECT_TRUE(
            error.text().startsWith(u"Creation failed, path = '"_s + disk.path(u"file/sub"_s)))
            << error.text().toStdString();
        EXPECT_TRUE(error.text().contains(u"errno = "_s)) << error.text().toStdString();
    }
}

} // namespace
} // namespace hv
