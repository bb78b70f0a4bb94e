/*
 * Changes files in temporary projects and checks which paths a folder watch reports through its
 * signals. Reports arrive while the event loop runs, so the tests make a change and then spin the
 * loop until a log has recorded it. Where something must stay unreported, a second change that is
 * reported serves as a marker, followed by a short extra spin. The remaining tests cover the
 * folder cap, the loss of the root, starts that fail and a watch prepared on another thread.
 */
#include "platform/file_watch.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// Every path the watch reported, in order.
class WatchLog
{
public:
    // Must be built before the changes under test, since it records signals from this moment on
    // and knows nothing of earlier ones.
    explicit WatchLog(FileWatch &watch)
    {
        QObject::connect(&watch, &FileWatch::pathChanged, &_context, [this](const QString &path) {
            paths.append(path);
        });
        QObject::connect(&watch, &FileWatch::interrupted, &_context, [this] { ++interruptions; });
    }

    [[nodiscard]] bool saw(const QString &path) const { return paths.contains(path); }
    // Succeeds at once if the path was reported earlier, so it cannot prove a second report. Tests
    // that need one count the entries in the list instead.
    [[nodiscard]] bool waitFor(const QString &path, int ms = 5000) const
    {
        return test::spinUntil([&] { return saw(path); }, ms);
    }

    QStringList paths;
    int interruptions = 0;

private:
    // Receiver of both connections, so they end with the log even if the watch lives on. As the
    // last member it is destroyed first, before the list and the counter that the slots write to.
    QObject _context;
};

void append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write(bytes);
}

TEST(FileWatch, reportsEditsOfFilesInsideWatchedFolders)
{
    const test::TempProject project{{u"index.html"_s, "<p>"}, {u"css/site.css"_s, "body {}"}};
    FileWatch watch;
    WatchLog log(watch);
    ASSERT_TRUE(watch.start(project.root(), true));

    append(project.path(u"css/site.css"_s), "p {}");
    EXPECT_TRUE(log.waitFor(project.path(u"css/site.css"_s)));
    append(project.path(u"index.html"_s), "<b>");
    EXPECT_TRUE(log.waitFor(project.path(u"index.html"_s)));
    project.remove(u"index.html"_s);
    // The edit above already put this path in the log once, so the removal is looked for as a
    // further entry.
    EXPECT_TRUE(
        test::spinUntil([&] { return log.paths.count(project.path(u"index.html"_s)) >= 2; }));
}

TEST(FileWatch, followsFoldersCreatedAfterTheStart)
{
    const test::TempProject project;
    FileWatch watch;
    WatchLog log(watch);
    ASSERT_TRUE(watch.start(project.root(), true));

    project.mkdir(u"new"_s);
    // Waiting here lets the watch learn of the new folder before a file is written in it. The
    // nested case further down leaves that wait out on purpose.
    ASSERT_TRUE(log.waitFor(project.path(u"new"_s)));
    project.write(u"new/page.html"_s, "<p>");
    EXPECT_TRUE(log.waitFor(project.path(u"new/page.html"_s)));

    // A folder filled before its watch existed still reports what it holds.
    QDir().mkpath(project.path(u"deep/a/b"_s));
    QFile file(project.path(u"deep/a/b/x.txt"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(log.waitFor(project.path(u"deep/a/b/x.txt"_s)));
    // The first report may come from listing the folder when it was found. A second one, after a
    // later edit, shows that the deep folder is now watched itself.
    append(project.path(u"deep/a/b/x.txt"_s), "later");
    EXPECT_TRUE(
        test::spinUntil([&] { return log.paths.count(project.path(u"deep/a/b/x.txt"_s)) >= 2; }));
}

TEST(FileWatch, keepsToTheTopLevelAndToFoldersNotIgnored)
{
    const test::TempProject project{{u"sub/a.txt"_s, "a"}, {u"skip/b.txt"_s, "b"}};
    {
        FileWatch flat;
        WatchLog log(flat);
        ASSERT_TRUE(flat.start(project.root(), false));
        append(project.path(u"sub/a.txt"_s), "more");
        project.write(u"top.txt"_s, "t");
        // This file is written after the edit in the subfolder, so its report means the loop has
        // been handling events from that time. The short spin then gives a stray report the chance
        // to show up.
        ASSERT_TRUE(log.waitFor(project.path(u"top.txt"_s)));
        test::spinFor(100);
        EXPECT_FALSE(log.saw(project.path(u"sub/a.txt"_s)));
    }
    {
        FileWatch watch;
        WatchLog log(watch);
        const QString skipped = project.path(u"skip"_s);
        ASSERT_TRUE(watch.start(project.root(), true, [skipped](const QString &folder) {
            return folder == skipped;
        }));
        append(project.path(u"skip/b.txt"_s), "more");
        // The edit in the ignored folder comes first, so the report of this one serves as the
        // marker that the other had its turn.
        append(project.path(u"sub/a.txt"_s), "more");
        ASSERT_TRUE(log.waitFor(project.path(u"sub/a.txt"_s)));
        test::spinFor(100);
        EXPECT_FALSE(log.saw(project.path(u"skip/b.txt"_s)));
    }
}

TEST(FileWatch, reportsTheLossOfItsRoot)
{
    // Held by pointer so that the folder can be destroyed while the watch on it is still alive.
    auto project = std::make_unique<test::TempProject>(
        std::initializer_list<test::TempProject::Entry>{{u"a.txt"_s, "a"}});
    FileWatch watch;
    WatchLog log(watch);
    ASSERT_TRUE(watch.start(project->root(), true));
    project.reset();
    EXPECT_TRUE(test::spinUntil([&] { return log.interruptions > 0; }));
}

// Every folder costs one of the inotify watches that all the user's programs share: the walk
// stops at the cap, and folders created later do not pass it either.
TEST(FileWatch, watchesNoMoreFoldersThanItsCap)
{
    const test::TempProject project;
    for (int i = 0; i < 30; ++i) {
        project.mkdir(u"d%1/inner"_s.arg(i));
    }
    FileWatch watch;
    WatchLog log(watch);
    ASSERT_TRUE(watch.start(project.root(), true, {}, 10));
    // There are 61 folders to walk, so a count of exactly 10 shows that the walk stopped at the
    // cap and that reaching it is not a failed start.
    EXPECT_EQ(watch.folderCount(), 10);

    FileWatch roomy;
    ASSERT_TRUE(roomy.start(project.root(), true, {}, 100));
    // The root plus 30 folders with one inner folder each: 1 + 30 * 2 = 61, well under the cap of
    // 100.
    EXPECT_EQ(roomy.folderCount(), 61);
    project.mkdir(u"late/deeper"_s);
    // The log belongs to the capped watch. Its root is among the watched folders, so it still
    // reports the new folder but must not add it to its count.
    ASSERT_TRUE(log.waitFor(project.path(u"late"_s)));
    EXPECT_EQ(watch.folderCount(), 10);
    // Both new levels are added, 61 + 2 = 63. The count is polled because they are picked up as
    // the loop runs.
    EXPECT_TRUE(test::spinUntil([&] { return roomy.folderCount() == 63; }));
}

// The walk and the watches of a large tree are made on a worker thread; the watch that takes
// them over reports on the loop as one started there.
TEST(FileWatch, takesOverAWatchPreparedOnAnotherThread)
{
    const test::TempProject project{{u"src/a.txt"_s, "a"}};
    std::shared_ptr<FileWatch::Prepared> prepared;
    std::thread worker([&] { prepared = FileWatch::prepare(project.root(), true); });
    // Joining first makes the pointer written by the worker visible here without a lock.
    worker.join();
    ASSERT_NE(prepared, nullptr);
    FileWatch watch;
    WatchLog log(watch);
    ASSERT_TRUE(watch.start(prepared));
    // The root and src.
    EXPECT_EQ(watch.folderCount(), 2);
    append(project.path(u"src/a.txt"_s), "more");
    EXPECT_TRUE(log.waitFor(project.path(u"src/a.txt"_s)));

    EXPECT_EQ(FileWatch::prepare(project.path(u"missing"_s), true), nullptr);
    EXPECT_FALSE(watch.start(std::shared_ptr<FileWatch::Prepared>()));
    // The watch was running until the empty preparation was passed in, so a failed start also ends
    // what ran before.
    EXPECT_FALSE(watch.isRunning());
}

TEST(FileWatch, refusesAFolderThatIsNotThere)
{
    const test::TempProject project;
    FileWatch watch;
    EXPECT_FALSE(watch.start(project.path(u"missing"_s), true));
    EXPECT_FALSE(watch.isRunning());
    // A failed start leaves the object usable: the same watch can be started again on a folder
    // that exists.
    EXPECT_TRUE(watch.start(project.root(), false));
    EXPECT_TRUE(watch.isRunning());
    watch.stop();
    EXPECT_FALSE(watch.isRunning());
}

} // namespace
} // namespace hv
