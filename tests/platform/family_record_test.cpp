/*
 * Checks the record that lets a later start of the program end processes left by an earlier run. A
 * real shell and its two sleeping children serve as the run: the record is written while the shell
 * lives, the shell is killed, and a second record object on the same file does the clean-up. The
 * other test gives records that do not fit the living processes, and these must survive.
 */
#include "platform/family_record.h"

#include "core/json.h"
#include "platform/group_process.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::runTask;
using test::spinUntil;

// A shell in a group of its own that starts one process in its group and one that leaves it,
// and prints both numbers.
struct Family
{
    // Declared before the process, which is built with a reference to it and is destroyed first.
    LinuxProcessTable table;
    GroupProcess process{table};
    QString output;

    Family()
    {
        QObject::connect(&process.process(),
                         &QProcess::readyReadStandardOutput,
                         &process.process(),
                         [this] {
                             output += QString::fromUtf8(process.process().readAllStandardOutput());
                         });
        // The final wait keeps the shell alive as the head of its group. setsid moves the second
        // sleep into a session of its own, so the group number alone no longer reaches it.
        started = process.start(u"/bin/sh"_s,
                                {u"-c"_s, u"sleep 60 & echo $!; setsid sleep 60 & echo $!; wait"_s},
                                QDir::tempPath(),
                                QProcessEnvironment::systemEnvironment());
    }
    [[nodiscard]] QList<qint64> children() const
    {
        QList<qint64> pids;
        for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
            pids.append(line.trimmed().toLongLong());
        }
        return pids;
    }

    bool started = false;
};

TEST(FamilyRecord, endsWhatARunLeftWhenTheProgramDiedWithoutStoppingIt)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"run-family.json"_s);
    Family run;
    ASSERT_TRUE(run.started);
    // The numbers arrive through the event loop, so both are awaited before anything is recorded
    // or killed.
    ASSERT_TRUE(spinUntil([&] { return run.children().size() == 2; }));
    const QList<qint64> children = run.children();
    FamilyRecord record(file, run.table);
    ASSERT_TRUE(record.remember(run.process.pid(), run.process.started(), run.process.mark()));
    ASSERT_TRUE(QFile::exists(file));

    // The program dies: its child goes with it (the death signal), what the child started does
    // not.
    ::kill(pid_t(run.process.pid()), SIGKILL);
    ASSERT_TRUE(runTask(run.process.waitEnded(std::chrono::seconds(5))));
    // Both must still run here, otherwise the count of two below would prove nothing.
    for (const qint64 child : children) {
        ASSERT_TRUE(test::processRuns(child)) << child;
    }

    // The next start.
    LinuxProcessTable table;
    FamilyRecord next(file, table);
    // The count includes the sleep that left the group. Ending also removes the file, so a second
    // call finds nothing to do.
    EXPECT_EQ(next.endLeftovers(), 2);
    for (const qint64 child : children) {
        EXPECT_TRUE(spinUntil([&] { return !test::processRuns(child); }, 5000)) << child;
    }
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(next.endLeftovers(), 0);
}

TEST(FamilyRecord, leavesAloneWhatOnlySharesANumberWithTheRun)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"run-family.json"_s);
    Family other;
    ASSERT_TRUE(other.started);
    ASSERT_TRUE(spinUntil([&] { return other.children().size() == 2; }));
    // ASSERT_TRUE returns from the function it stands in, so the lambda has to return void, and a
    // failure leaves only the lambda.
    const auto write = [&file](const Json &record) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(json::dump(record));
    };
    // A group of the same number that started after the run, another boot, a damaged file.
    const QString boot = other.table.bootId();
    ASSERT_FALSE(boot.isEmpty());
    // The first record has the right group and boot but another start time and mark; in the second
    // only the boot differs. A matching group number is thus not enough to end anything.
    const QList<Json> records{
        Json{{"group", other.process.pid()},
             {"started", other.process.started() + 1000},
             {"mark", "HALVETOR_RUN=elsewhere"},
             {"boot", boot.toStdString()}},
        Json{{"group", other.process.pid()},
             {"started", other.process.started()},
             {"mark", other.process.mark().toStdString()},
             {"boot", "another-boot"}},
    };
    for (const Json &record : records) {
        write(record);
        EXPECT_EQ(FamilyRecord(file, other.table).endLeftovers(), 0) << record.dump();
        // A record that does not fit is removed as well, so it is not considered again at the next
        // start.
        EXPECT_FALSE(QFile::exists(file));
    }
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // JSON cut off in the middle has to count as no leftovers.
        out.write("{\"group\": ");
    }
    EXPECT_EQ(FamilyRecord(file, other.table).endLeftovers(), 0);
    // The shell and both children are checked at the end, after all three records have been tried
    // on them.
    EXPECT_TRUE(test::processRuns(other.process.pid()));
    for (const qint64 child : other.children()) {
        EXPECT_TRUE(test::processRuns(child)) << child;
    }
}

} // namespace
} // namespace hv
