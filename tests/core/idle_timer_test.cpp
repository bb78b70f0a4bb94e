#include "core/idle_timer.h"

#include "support/run_task.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace hv {
namespace {

// Activity keeps the limit from running out; once it stops, the limit runs out once, a full
// limit after the last touch.
TEST(IdleTimer, expiresOnceAFullLimitAfterTheLastActivity)
{
    int expiries = 0;
    IdleTimer timer([&expiries] { ++expiries; });
    QElapsedTimer clock;
    clock.start();
    // Touches come every 20 ms for more than two limits: only a stall of the whole loop for a
    // limit's length could let it run out, which a loaded machine does not reach.
    timer.start(400ms);
    qint64 lastTouch = 0;
    while (clock.elapsed() < 900) {
        timer.touch();
        lastTouch = clock.elapsed();
        test::spinFor(20);
    }
    EXPECT_EQ(expiries, 0);
    EXPECT_TRUE(timer.isActive());
    ASSERT_TRUE(test::spinUntil([&] { return expiries > 0; }, 2000));
    EXPECT_GE(clock.elapsed() - lastTouch, 400);
    test::spinFor(300);
    EXPECT_EQ(expiries, 1);
    EXPECT_FALSE(timer.isActive());
    timer.touch(); // a stopped limit stays stopped
    test::spinFor(250);
    EXPECT_EQ(expiries, 1);
}

// A shorter limit replaces a longer one at once; stop() ends it without an expiry.
TEST(IdleTimer, aShorterLimitReplacesTheRunningOneAndStopEndsIt)
{
    int expiries = 0;
    IdleTimer timer([&expiries] { ++expiries; });
    QElapsedTimer clock;
    clock.start();
    timer.start(10s);
    timer.start(100ms);
    ASSERT_TRUE(test::spinUntil([&] { return expiries > 0; }, 3000));
    EXPECT_LT(clock.elapsed(), 2000);

    timer.start(100ms);
    timer.stop();
    test::spinFor(300);
    EXPECT_EQ(expiries, 1);

    // The handler may start it again.
    IdleTimer *self = nullptr;
    int rounds = 0;
    IdleTimer again([&] {
        if (++rounds < 3) {
            self->start(30ms);
        }
    });
    self = &again;
    again.start(30ms);
    ASSERT_TRUE(test::spinUntil([&] { return rounds == 3; }, 3000));
    EXPECT_FALSE(again.isActive());
}

} // namespace
} // namespace hv
