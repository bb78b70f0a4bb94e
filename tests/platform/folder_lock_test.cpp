/*
 * Takes a lock on a folder and checks its three outcomes: held, busy when someone else has it, and
 * failed when the folder cannot be locked. The rival is first another lock object in this process,
 * then a separate process running the flock tool, so the lock must exclude both. The lock belongs
 * to the object that acquired it and goes when that object is destroyed.
 */
#include "platform/folder_lock.h"

#include "support/test_support.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TEST(FolderLock, oneHolderAtATimeAndNoneLeftBehind)
{
    const test::TempProject folder;
    {
        const FolderLock first = FolderLock::acquire(folder.root());
        ASSERT_EQ(first.outcome(), FolderLock::Outcome::held) << first.error().toStdString();
        EXPECT_EQ(FolderLock::acquire(folder.root()).outcome(), FolderLock::Outcome::busy);
        FolderLock moved = FolderLock::acquire(folder.root());
        EXPECT_EQ(moved.outcome(), FolderLock::Outcome::busy);
    }
    EXPECT_EQ(FolderLock::acquire(folder.root()).outcome(), FolderLock::Outcome::held);

    // Another process holds it until it is killed; its death lets the lock go.
    QProcess other;
    // With no fork in flock and exec in the shell, one process holds the lock throughout, so the
    // kill below ends the real holder and leaves no child keeping the lock.
    other.start(u"flock"_s,
                {u"--nonblock"_s,
                 u"--no-fork"_s,
                 folder.root(),
                 u"sh"_s,
                 u"-c"_s,
                 u"echo locked; exec sleep 30"_s});
    ASSERT_TRUE(other.waitForStarted(5000));
    // The word is printed once flock has the lock. A started process alone would not prove that
    // yet.
    ASSERT_TRUE(
        test::spinUntil([&] { return other.readAllStandardOutput().contains("locked"); }, 5000));
    EXPECT_EQ(FolderLock::acquire(folder.root()).outcome(), FolderLock::Outcome::busy);
    other.kill();
    ASSERT_TRUE(other.waitForFinished(5000));
    EXPECT_EQ(FolderLock::acquire(folder.root()).outcome(), FolderLock::Outcome::held);

    const FolderLock missing = FolderLock::acquire(folder.path(u"none"_s));
    EXPECT_EQ(missing.outcome(), FolderLock::Outcome::failed);
    EXPECT_TRUE(missing.error().contains(folder.path(u"none"_s))) << missing.error().toStdString();
}

} // namespace
} // namespace hv
