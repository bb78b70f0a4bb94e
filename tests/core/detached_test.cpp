/*
 * Checks that a coroutine started without an awaiter still reports its exception, through an
 * optional handler. Tasks are started, the event loop is spun until their timers fire, and the
 * handler's list shows which of them reported.
 */
#include "core/detached.h"

#include "support/test_support.h"

#include <QStringList>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

// Both parameters are taken by value, so they live in the coroutine's frame and stay valid after
// the caller's statement ends.
QCoro::Task<int> _answerAfter(std::chrono::milliseconds wait, bool fail)
{
    co_await QCoro::sleepFor(wait);
    if (fail) {
        throw StateError(u"gone"_s);
    }
    co_return 42;
}

TEST(RunDetached, handsTheFailureOfATaskNobodyAwaitsOnAndNothingElse)
{
    QStringList failures;
    const auto collect = [&failures](const QString &error) { failures.append(error); };
    runDetached(_answerAfter(10ms, true), u"test failure:"_s, collect);
    runDetached(_answerAfter(5ms, false), u"test success:"_s, collect);
    EXPECT_TRUE(failures.isEmpty()) << "both still wait";
    ASSERT_TRUE(test::spinUntil([&failures] { return !failures.isEmpty(); }));
    // The extra spin gives a second, unwanted report time to arrive before the list is compared.
    test::spinFor(30);
    // The handler receives the error text without the "test failure:" label passed to runDetached.
    EXPECT_EQ(failures, QStringList{u"Bad state: gone"_s});

    // Without a handler the failure is only logged.
    runDetached(_answerAfter(0ms, true), u"test failure:"_s);
    test::spinFor(30);
    EXPECT_EQ(failures.size(), 1);
}

} // namespace
} // namespace hv
