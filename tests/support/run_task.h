#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>

namespace hv::test {

inline constexpr std::chrono::milliseconds defaultTaskLimit{30000};

[[noreturn]] void abortTaskTimeout(std::chrono::milliseconds limit);

// Handles what the event loop has and, when it has nothing, sleeps until an event comes or `ms`
// milliseconds pass. (Qt's processEvents with a time limit never sleeps: a loop over it would
// spin a core while a test waits for a child process.)
void waitForEvents(int ms);

namespace detail {

template<typename T>
struct TaskOutcome
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

template<>
struct TaskOutcome<void>
{
    std::exception_ptr error;
    bool done = false;
};

template<typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, TaskOutcome<T> *outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            outcome->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

} // namespace detail

// Drives the event loop until `task` completes; returns its value or rethrows its exception.
// A task that does not finish within `limit` aborts the test executable with a message, so a
// hang shows up as a failure instead of a stuck run.
template<typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = defaultTaskLimit)
{
    detail::TaskOutcome<T> outcome;
    auto driver = detail::drive(std::move(task), &outcome);
    QElapsedTimer clock;
    clock.start();
    while (!outcome.done) {
        if (clock.elapsed() > limit.count()) {
            abortTaskTimeout(limit);
        }
        waitForEvents(20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome.value);
    }
}

// Runs the event loop for `ms` milliseconds.
void spinFor(int ms);

// Runs the event loop until `condition` holds or `ms` milliseconds have passed; returns whether it
// holds.
template<typename F>
bool spinUntil(F condition, int ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        waitForEvents(10);
    }
    return true;
}

// Runs the event loop until no task of the global thread pool has run for two turns of the loop
// in a row (so that the work a finished task handed back to the loop has started its own tasks
// too); false when that did not come within `ms`. For the background writes a test's objects
// may leave behind, before the folders they write into go.
bool settleWorkers(int ms = 10000);

} // namespace hv::test
