/*
 * Pins down how a project folder is turned into a list of folders and files, and how that list is
 * described, stored and read back. The scan tests build real folders on disk; the rest work on
 * literal layouts, JSON and file names.
 */
#include "training/etalon_layout.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TEST(EtalonLayout, scanLeavesOutHiddenIgnoredSecretJunkEmptyAndLinkedEntries)
{
    // dist and Dist are ignored but DIST is not, and one byte is enough to keep one.txt where
    // empty.txt is dropped.
    const test::TempProject disk{
        {u"index.html"_s, "<html>"},
        {u"css/style.css"_s, "body{}"},
        {u"img/logo.PNG"_s, "p"},
        {u"DIST/app.js"_s, "x"}, // the ignore set is case-sensitive
        {u"node_modules/pkg/index.js"_s, "x"},
        {u".git/config"_s, "x"},
        {u"dist/app.js"_s, "x"},
        {u"Dist/app.js"_s, "x"},
        {u".hidden.txt"_s, "x"},
        {u"config.php"_s, "x"},
        {u"js/app.min.js"_s, "x"},
        {u"css/app.min.css"_s, "x"},
        {u"js/app.js.map"_s, "x"},
        {u"package-lock.json"_s, "x"},
        {u"empty.txt"_s, ""},
        {u"one.txt"_s, "1"},
        {u"fonts/"_s, {}},
    };
    // A followed link would list css/style.css or one.txt a second time under another name.
    disk.symlink(u"linked"_s, disk.path(u"css"_s));
    disk.symlink(u"linked.txt"_s, disk.path(u"one.txt"_s));
    const EtalonLayout layout = EtalonLayout::scan(disk.root());
    // js is listed though its files are all junk, and fonts though it is empty: folders count by
    // themselves. Capitals sort first.
    EXPECT_EQ(layout.dirs, (QStringList{u"DIST"_s, u"css"_s, u"fonts"_s, u"img"_s, u"js"_s}));
    EXPECT_EQ(layout.files,
              (QStringList{u"DIST/app.js"_s,
                           u"css/style.css"_s,
                           u"img/logo.PNG"_s,
                           u"index.html"_s,
                           u"one.txt"_s}));
    // A missing folder and a plain file both give an empty layout, not an error.
    EXPECT_TRUE(EtalonLayout::scan(disk.path(u"missing"_s)).isEmpty());
    EXPECT_TRUE(EtalonLayout::scan(disk.path(u"one.txt"_s)).isEmpty());
}

TEST(EtalonLayout, scanStopsFilesAtTheLimitButStillListsLaterFolders)
{
    test::TempProject disk;
    for (int i = 0; i < 500; ++i) {
        // Three padded digits, such as f007, make name order match number order.
        disk.write(u"a/f%1.txt"_s.arg(i, 3, 10, QChar(u'0')), "x");
    }
    disk.mkdir(u"z/late"_s);
    const EtalonLayout layout = EtalonLayout::scan(disk.root());
    EXPECT_EQ(layout.files.size(), EtalonLayout::maxFiles);
    EXPECT_TRUE(std::is_sorted(layout.files.begin(), layout.files.end()));
    // z sorts after a, so a walk in name order that quit at the file limit would miss z/late.
    EXPECT_EQ(layout.dirs, (QStringList{u"a"_s, u"z"_s, u"z/late"_s}));
}

TEST(EtalonLayout, describeListsFoldersThenFilesThenTheInstruction)
{
    const EtalonLayout both{{u"css"_s, u"img"_s}, {u"css/style.css"_s, u"index.html"_s}};
    EXPECT_EQ(both.describe(),
              u"Папки:\ncss/\nimg/\nФайлы:\ncss/style.css\nindex.html\n"
              "При создании сайта создай все эти папки и файлы."_s);
    // A section with nothing in it loses its heading too.
    const EtalonLayout filesOnly{{}, {u"index.html"_s}};
    EXPECT_EQ(filesOnly.describe(),
              u"Файлы:\nindex.html\nПри создании сайта создай все эти папки и файлы."_s);
}

TEST(EtalonLayout, fromJsonKeepsTrimmedTextsInStoredOrderAndRefusesNonLists)
{
    // The empty text and the number 3 are skipped, b stays before a, and null counts as an empty
    // list.
    const EtalonLayout read = EtalonLayout::fromJson(
        Json::parse(R"({"dirs": ["  css  ", "", 3, "b", "a"], "files": null})"));
    EXPECT_EQ(read.dirs, (QStringList{u"css"_s, u"b"_s, u"a"_s}));
    EXPECT_TRUE(read.files.isEmpty());
    EXPECT_TRUE(EtalonLayout::fromJson(Json::object()).isEmpty());
    // A text where a list belongs is an error, unlike null or a missing key.
    EXPECT_THROW((void)EtalonLayout::fromJson(Json::parse(R"({"dirs": "css"})")), json::TypeError);

    const EtalonLayout layout{{u"css"_s}, {u"a.png"_s, u"b.html"_s}};
    EXPECT_EQ(EtalonLayout::fromJson(layout.toJson()), layout);
}

TEST(EtalonLayout, storedPathsAreMadeRelativeAndNeverClimbOut)
{
    // Paths are tidied: ./img//icons becomes img/icons, and /etc/cron.d loses its leading slash.
    // One that climbs out, such as a/../../b, is dropped whole, and so are names with | or a zero
    // character.
    const EtalonLayout read = EtalonLayout::fromJson(Json::parse(R"({
        "dirs": ["css/", "./img//icons", "/etc/cron.d", "..", "a/../../b", "\\win\\fonts",
                 "`js`", ".", "/", "x|y", "bad\u0000name"],
        "files": ["../../.ssh/id_rsa", "/index.html", "css/./site.css"]})"));
    EXPECT_EQ(read.dirs,
              (QStringList{u"css"_s, u"img/icons"_s, u"etc/cron.d"_s, u"win/fonts"_s, u"js"_s}));
    EXPECT_EQ(read.files, (QStringList{u"index.html"_s, u"css/site.css"_s}));
}

TEST(EtalonLayout, assetsAndJunkByName)
{
    // A.PNG counts despite its capitals, while .png is a bare name with nothing before the dot.
    const EtalonLayout
        layout{{},
               {u"img/A.PNG"_s, u"fonts/x.woff2"_s, u"index.html"_s, u".png"_s, u"icons/i.svg"_s}};
    EXPECT_EQ(layout.assets(), (QStringList{u"img/A.PNG"_s, u"fonts/x.woff2"_s, u"icons/i.svg"_s}));

    // lock/app.js is kept because the folder's name doesn't count, and minimal.css because min
    // needs a dot on both sides.
    const std::pair<QString, bool> junk[] = {
        {u"js/app.min.js"_s, true},
        {u"css/App.MIN.CSS"_s, true},
        {u"app.js.map"_s, true},
        {u"Cargo.lock"_s, true},
        {u"x/yarn.lock"_s, true},
        {u"npm-shrink-lock.json"_s, true},
        {u"go.sum"_s, true},
        {u"pnpm-lock.yaml"_s, true},
        {u"poetry.lock"_s, true},
        {u"app.js"_s, false},
        {u"lock/app.js"_s, false},
        {u"minimal.css"_s, false},
        {u"go.mod"_s, false},
    };
    for (const auto &[path, expected] : junk) {
        EXPECT_EQ(isJunkFile(path), expected) << path.toStdString();
    }
}

} // namespace
} // namespace hv
