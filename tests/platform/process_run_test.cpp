/*
 * Runs real commands through runProcess to check the outcome with a time limit, without one, and
 * for a program that does not exist.
 */
#include "platform/process_run.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

using test::runTask;

TEST(ProcessRun, endsAtItsLimitOrRunsToItsOwnEndWithoutOne)
{
    // The sleep of 600 ms outlasts the 100 ms limit, so only the run without a limit reaches
    // "done" and exit code 4.
    const QStringList slow{u"-c"_s, u"sleep 0.6; echo done; exit 4"_s};
    const ProcessOutcome cut = runTask(runProcess(u"/bin/sh"_s, slow, 100ms));
    EXPECT_TRUE(cut.started);
    EXPECT_EQ(cut.exitCode, -1);

    const ProcessOutcome whole = runTask(runProcess(u"/bin/sh"_s, slow, noTimeLimit));
    EXPECT_EQ(whole.exitCode, 4);
    EXPECT_EQ(whole.output, QByteArray("done\n"));

    const ProcessOutcome missing = runTask(runProcess(u"/nonexistent/program"_s, {}, noTimeLimit));
    EXPECT_EQ(missing.exitCode, -1);
}

} // namespace
} // namespace hv
