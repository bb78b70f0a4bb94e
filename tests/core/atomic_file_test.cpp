/*
 * Exercises whole-file replacement, the clearing of temporary files that interrupted writes leave
 * behind, and capped reading, all on real files in throwaway projects. A write either puts the
 * complete new content under the target's name or returns an error and leaves the old content. A
 * successful write also removes old leftovers of its own target, recognised by name shape, age and
 * file type. The same removal is then called directly with an age of zero, which shows what the
 * age alone was protecting.
 */
#include "core/atomic_file.h"

#include "support/file_size_limit.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <chrono>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TEST(AtomicFile, replacesWholeFilesAndReportsTheFailedStep)
{
    const test::TempProject project{{u"old.txt"_s, "old"}};
    ASSERT_TRUE(writeFileAtomic(project.path(u"old.txt"_s), "new"));
    EXPECT_EQ(project.read(u"old.txt"_s), QByteArray("new"));

    // The parent folder does not exist and is not created: the write fails at its opening step,
    // and the error names the requested target.
    const Result<void> missingFolder = writeFileAtomic(project.path(u"no/such/file"_s), "x");
    ASSERT_FALSE(missingFolder);
    EXPECT_TRUE(missingFolder.error().startsWith(u"Cannot open file, path = '"_s))
        << missingFolder.error().toStdString();
    EXPECT_TRUE(missingFolder.error().contains(project.path(u"no/such/file"_s)));
}

TEST(AtomicFile, aWriteCutShortLeavesTheOldFile)
{
    const test::TempProject project{{u"settings.json"_s, "{\"old\": true}"}};
    {
        // As on a full disk: the first bytes reach the file, the rest do not.
        const test::FileSizeLimit limit(100);
        // The payload of 4000 bytes is well over the limit of 100, so the failure comes while
        // writing, after the file was opened. The inner scope lifts the limit before the checks
        // below.
        const Result<void> cut = writeFileAtomic(project.path(u"settings.json"_s),
                                                 QByteArray(4000, 'x'));
        ASSERT_FALSE(cut);
        EXPECT_TRUE(cut.error().startsWith(u"Cannot write file"_s)) << cut.error().toStdString();
    }
    EXPECT_EQ(project.read(u"settings.json"_s), "{\"old\": true}");
    // Hidden files are listed as well, so a temporary file left behind under a dotted name would
    // also fail the test.
    EXPECT_EQ(QDir(project.root()).entryList(QDir::Files | QDir::Hidden),
              QStringList{u"settings.json"_s});
}

// Moves a file's modification time into the past so that it counts as old. A failed ASSERT returns
// from this helper only, and the calling test runs on.
void _age(const QString &path, qint64 seconds)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds),
                                 QFileDevice::FileModificationTime));
}

TEST(AtomicFile, temporaryNamesHaveTheShapeOfALeftover)
{
    // QSaveFile names its temporary file as QTemporaryFile does with the target as template (on a
    // file system that cannot keep it unnamed, and for a moment while it replaces an existing
    // file); the leftover rule relies on that shape.
    const test::TempProject project;
    // A template without a XXXXXX part gets a dot and six random characters appended, for example
    // notes.md.a1B2c3.
    QTemporaryFile file(project.path(u"notes.md"_s));
    ASSERT_TRUE(file.open());
    const QString name = QFileInfo(file.fileName()).fileName();
    EXPECT_TRUE(QRegularExpression(u"^notes\\.md\\.[A-Za-z0-9]{6}$"_s).match(name).hasMatch())
        << name.toStdString();
}

TEST(AtomicFile, writeRemovesOnlyTheLeftoversOfItsOwnTarget)
{
    const QByteArray big(4 * 1024 * 1024, 'x');
    const test::TempProject project{{u"elsewhere.txt"_s, "keep"}};
    struct Case
    {
        const char *name;
        bool old;
        bool removed;
    };
    // Each row differs from a real leftover in one respect. The names ending in backup and BACKUP
    // have six letters and are an hour old, yet stay, so length and age alone do not decide; both
    // removed names mix upper and lower case. The rest have five or seven characters, a hyphen, no
    // dot before the suffix, or another target's name.
    const Case cases[] = {
        {"settings.json.KqZvTb", true, true},
        {"settings.json.a1B2c3", true, true},
        {"settings.json.QwErTy", false, false}, // a write that may still be running
        {"settings.json.backup", true, false},  // a user's own copy
        {"settings.json.BACKUP", true, false},
        {"settings.json.AbCdE", true, false},
        {"settings.json.AbCdEfG", true, false},
        {"settings.json.Ab-dEf", true, false},
        {"settings.jsonXAbCdEf", true, false},
        {"other.json.KqZvTb", true, false},
        {".settings.json.KqZvTb", true, false},
    };
    for (const Case &c : cases) {
        project.write(QString::fromLatin1(c.name), big);
        if (c.old) {
            _age(project.path(QString::fromLatin1(c.name)), 3600);
        }
    }
    // The folder and the link carry suffixes of the right shape, so only their type sets them
    // apart from a leftover file.
    project.mkdir(u"settings.json.FoLder"_s);
    project.symlink(u"settings.json.LiNked"_s, project.path(u"elsewhere.txt"_s));

    ASSERT_TRUE(writeFileAtomic(project.path(u"settings.json"_s), "{}"));
    for (const Case &c : cases) {
        EXPECT_EQ(project.exists(QString::fromLatin1(c.name)), !c.removed) << c.name;
    }
    EXPECT_TRUE(QFileInfo(project.path(u"settings.json.FoLder"_s)).isDir());
    EXPECT_TRUE(QFileInfo(project.path(u"settings.json.LiNked"_s)).isSymLink());
    EXPECT_EQ(project.read(u"elsewhere.txt"_s), "keep");
    EXPECT_EQ(project.read(u"settings.json"_s), "{}");

    // Called directly, a zero age also takes a fresh leftover; names with wildcards are plain.
    project.write(u"a[1]*.txt.KqZvTb"_s, "x");
    project.write(u"a1.txt.KqZvTb"_s, "x");
    // The count of 1 is the fresh QwErTy file alone: the folder and the link still match by name,
    // and at age zero their recent times no longer protect them.
    EXPECT_EQ(removeWriteLeftovers(project.path(u"settings.json"_s), std::chrono::seconds(0)), 1);
    EXPECT_FALSE(project.exists(u"settings.json.QwErTy"_s));
    // Read as a wildcard pattern, a[1]*.txt would match a1.txt and miss the file literally named
    // so; the count and the two checks below tell these readings apart.
    EXPECT_EQ(removeWriteLeftovers(project.path(u"a[1]*.txt"_s), std::chrono::seconds(0)), 1);
    EXPECT_FALSE(project.exists(u"a[1]*.txt.KqZvTb"_s));
    EXPECT_TRUE(project.exists(u"a1.txt.KqZvTb"_s));
}

TEST(AtomicFile, readsUpToTheCap)
{
    // The extra 5 bytes keep the size off a round block boundary, so a short last chunk has to be
    // read too.
    const QByteArray big(3 * 1024 * 1024 + 5, 'a');
    const test::TempProject project{{u"big.bin"_s, big}, {u"small.txt"_s, "abc"}};
    EXPECT_EQ(readFileBytes(project.path(u"big.bin"_s)).value(), big);
    // A cap below the file's size cuts the result to that many bytes and is not an error; a cap
    // above it changes nothing.
    EXPECT_EQ(readFileBytes(project.path(u"big.bin"_s), 10).value().size(), 10);
    EXPECT_EQ(readFileBytes(project.path(u"big.bin"_s), big.size() + 100).value(), big);
    EXPECT_EQ(readFileBytes(project.path(u"small.txt"_s), 64 * 1024 * 1024).value(), "abc");
    EXPECT_FALSE(readFileBytes(project.path(u"missing"_s)));
}

} // namespace
} // namespace hv
