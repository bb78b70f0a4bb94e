/*
 * Raises real signals in the test process to check that a live QuitSignals passes them to the
 * event loop through requested. Signal handling belongs to the whole process, so only one object
 * is active at a time, and the earlier handling returns when that object is destroyed.
 */
#include "platform/quit_signals.h"

#include "support/test_support.h"

#include <QList>

#include <gtest/gtest.h>

#include <csignal>

namespace hv {
namespace {

// The handler that `number` has now.
void (*currentHandler(int number))(int)
{
    // The struct keyword is needed because the function sigaction hides the type of the same name.
    struct sigaction current
    {};
    ::sigaction(number, nullptr, &current);
    return current.sa_handler;
}

TEST(QuitSignals, eachQuitSignalReachesTheEventLoopInsteadOfEndingTheProcess)
{
    QuitSignals signals;
    // Without an active object the raise below would end the test program, so the test stops here.
    ASSERT_TRUE(signals.active());
    QList<int> heard;
    QObject::connect(&signals, &QuitSignals::requested, &signals, [&heard](int number) {
        heard.append(number);
    });
    for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(number);
        heard.clear();
        ASSERT_EQ(::raise(number), 0);
        // The number may arrive only once the event loop runs, so the test spins it for up to five
        // seconds.
        EXPECT_TRUE(test::spinUntil([&heard] { return !heard.isEmpty(); }, 5000));
        EXPECT_EQ(heard, QList<int>{number});
    }
}

TEST(QuitSignals, oneAtATimeAndTheEarlierHandlingComesBack)
{
    const auto before = currentHandler(SIGTERM);
    {
        QuitSignals first;
        ASSERT_TRUE(first.active());
        EXPECT_NE(currentHandler(SIGTERM), before);
        const QuitSignals second;
        EXPECT_FALSE(second.active());
    }
    EXPECT_EQ(currentHandler(SIGTERM), before);
    const QuitSignals again;
    EXPECT_TRUE(again.active());
}

TEST(QuitSignals, aSignalIgnoredAtTheStartStaysIgnored)
{
    struct sigaction ignore
    {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved
    {};
    // The signal must be ignored before the object is made; the old action is saved so that later
    // tests get it back.
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &saved), 0);
    {
        const QuitSignals signals;
        ASSERT_TRUE(signals.active());
        EXPECT_EQ(currentHandler(SIGHUP), SIG_IGN) << "a start under nohup keeps running";
        EXPECT_NE(currentHandler(SIGTERM), SIG_IGN);
    }
    EXPECT_EQ(currentHandler(SIGHUP), SIG_IGN);
    ::sigaction(SIGHUP, &saved, nullptr);
}

} // namespace
} // namespace hv
