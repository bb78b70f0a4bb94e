#include "core/atomic_file.h"

#include "support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TEST(AtomicFile, replacesWholeFilesAndReportsTheFailedStep)
{
    const test::TempProject project{{u"old.txt"_s, "old"}};
    ASSERT_TRUE(writeFileAtomic(project.path(u"old.txt"_s), "new"));
    EXPECT_EQ(project.read(u"old.txt"_s), QByteArray("new"));

    const Result<void> missingFolder = writeFileAtomic(project.path(u"no/such/file"_s), "x");
    ASSERT_FALSE(missingFolder);
    EXPECT_TRUE(missingFolder.error().startsWith(u"Cannot open file, path = '"_s))
        << missingFolder.error().toStdString();
    EXPECT_TRUE(missingFolder.error().contains(project.path(u"no/such/file"_s)));
}

TEST(AtomicFile, readsUpToTheCap)
{
    const QByteArray big(3 * 1024 * 1024 + 5, 'a');
    const test::TempProject project{{u"big.bin"_s, big}, {u"small.txt"_s, "abc"}};
    EXPECT_EQ(readFileBytes(project.path(u"big.bin"_s)).value(), big);
    EXPECT_EQ(readFileBytes(project.path(u"big.bin"_s), 10).value().size(), 10);
    EXPECT_EQ(readFileBytes(project.path(u"big.bin"_s), big.size() + 100).value(), big);
    EXPECT_EQ(readFileBytes(project.path(u"small.txt"_s), 64 * 1024 * 1024).value(), "abc");
    EXPECT_FALSE(readFileBytes(project.path(u"missing"_s)));
}

} // namespace
} // namespace hv
