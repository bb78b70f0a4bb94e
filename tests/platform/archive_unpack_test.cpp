/*
 * Checks the two stages of unpacking. First, checkTarListing() judges made-up listings without
 * touching the disk; then unpackTarGz() runs on real archives made with the system's tar. A
 * refused archive must leave nothing behind in its target folder.
 */
#include "platform/archive_unpack.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

using test::runTask;

// One listing in two forms, the bare names and the long lines, which describe the same members in
// the same order. The long form adds the type letter and the link target.
struct ListingCase
{
    const char *name;
    QStringList names;
    QStringList longLines;
    bool ok;
};

TEST(ArchiveUnpack, checksEveryMemberOfTheListing)
{
    // The stated QString return type makes the text be built at once, even where Qt's + gives a
    // lazy builder that refers to its operands.
    const auto file = [](const QString &n) -> QString { return u"-rwxr-xr-x u/g 10 2025-01-01 00:00 "_s + n; };
    const auto dir = [](const QString &n) -> QString { return u"drwxr-xr-x u/g 0 2025-01-01 00:00 "_s + n; };
    const auto link = [](const QString &n, const QString &t) -> QString {
        return u"lrwxrwxrwx u/g 0 2025-01-01 00:00 "_s + n + u" -> "_s + t;
    };
    // Link targets count from the link's own folder: "libllama.so.0" stays in build/lib, whereas
    // "../../x" from a/lib climbs above the root. A member below a link is refused even when the
    // link stays inside. Two names with one long line are refused because they cannot be paired.
    const ListingCase cases[] = {
        {"plain release",
         {u"build/"_s, u"build/bin/llama-server"_s, u"build/lib/libllama.so"_s},
         {dir(u"build/"_s), file(u"build/bin/llama-server"_s), link(u"build/lib/libllama.so"_s, u"libllama.so.0"_s)},
         true},
        {"absolute name", {u"/etc/passwd"_s}, {file(u"/etc/passwd"_s)}, false},
        {"climbs out", {u"a/../../x"_s}, {file(u"a/../../x"_s)}, false},
        {"absolute link", {u"lib"_s}, {link(u"lib"_s, u"/usr/lib"_s)}, false},
        {"link out", {u"a/lib"_s}, {link(u"a/lib"_s, u"../../x"_s)}, false},
        {"member through a link",
         {u"a"_s, u"a/passwd"_s},
         {link(u"a"_s, u"b"_s), file(u"a/passwd"_s)},
         false},
        {"device", {u"null"_s}, {u"crw-rw-rw- u/g 1,3 2025-01-01 00:00 null"_s}, false},
        {"inconsistent", {u"a"_s, u"b"_s}, {file(u"a"_s)}, false},
    };
    for (const ListingCase &c : cases) {
        EXPECT_EQ(checkTarListing(c.names, c.longLines).ok(), c.ok) << c.name;
    }
}

TEST(ArchiveUnpack, unpacksAGoodArchiveAndNothingOfABadOne)
{
    QTemporaryDir work;
    const QDir dir(work.path());
    QDir().mkpath(dir.filePath(u"src/bin"_s));
    QFile server(dir.filePath(u"src/bin/llama-server"_s));
    ASSERT_TRUE(server.open(QIODevice::WriteOnly));
    server.write("#!/bin/sh\n");
    server.close();
    // Set before packing, so the later check shows that unpacking keeps the execute bit.
    server.setPermissions(server.permissions() | QFileDevice::ExeOwner);
    // With -C the members are named from "bin" on, without the temporary folder's path.
    ASSERT_EQ(QProcess::execute(u"tar"_s, {u"-czf"_s, dir.filePath(u"good.tar.gz"_s), u"-C"_s,
                                           dir.filePath(u"src"_s), u"bin"_s}),
              0);
    const Result<void> good
        = runTask(unpackTarGz(dir.filePath(u"good.tar.gz"_s), dir.filePath(u"out"_s), 30s));
    ASSERT_TRUE(good.ok()) << good.error().toStdString();
    EXPECT_TRUE(QFileInfo(dir.filePath(u"out/bin/llama-server"_s)).isExecutable());

    // A link that leads outside, then a file written through it.
    QDir().mkpath(dir.filePath(u"evil"_s));
    ASSERT_TRUE(QFile::link(work.path(), dir.filePath(u"evil/escape"_s)));
    ASSERT_EQ(QProcess::execute(u"tar"_s, {u"-czf"_s, dir.filePath(u"bad.tar.gz"_s), u"-C"_s,
                                           dir.filePath(u"evil"_s), u"escape"_s}),
              0);
    const Result<void> bad
        = runTask(unpackTarGz(dir.filePath(u"bad.tar.gz"_s), dir.filePath(u"out2"_s), 30s));
    EXPECT_FALSE(bad.ok());
    // exists() follows links, and this one points to a folder that exists, so an unpacked link
    // would be noticed.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"out2/escape"_s)));

    // A shell script stands in for an archive that is not gzip data.
    const Result<void> broken
        = runTask(unpackTarGz(dir.filePath(u"src/bin/llama-server"_s), dir.filePath(u"out3"_s), 30s));
    EXPECT_FALSE(broken.ok());
}

} // namespace
} // namespace hv
