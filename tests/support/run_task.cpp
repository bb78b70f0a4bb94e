/*
 * Drives the event loop for tests that wait on time, tasks or worker threads, sleeping between
 * events.
 */
#include "support/run_task.h"

#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace hv::test {

void abortTaskTimeout(std::chrono::milliseconds limit)
{
    std::fprintf(stderr,
                 "runTask: the task did not finish within %lld ms\n",
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::abort();
}

void waitForEvents(int ms)
{
    // The timer needs no handler: its expiry is itself the event that ends the sleep.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(ms);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void spinFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        waitForEvents(static_cast<int>(ms - clock.elapsed()) + 1);
    }
}

bool settleWorkers(int ms)
{
    int idleTurns = 0;
    return spinUntil(
        [&idleTurns] {
            QCoreApplication::sendPostedEvents();
            // Posted events go first, since a finished task's follow-up may start another; any
            // active thread sets the count back to zero.
            idleTurns = QThreadPool::globalInstance()->activeThreadCount() == 0 ? idleTurns + 1 : 0;
            return idleTurns >= 2;
        },
        ms);
}

} // namespace hv::test
