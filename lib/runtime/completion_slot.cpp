#include "runtime/completion_slot.h"

#include <QCoroSignal>

namespace hv {

void CompletionSlot::complete(const QString &value)
{
    if (_done) {
        return;
    }
    _done = true;
    _value = value;
    Q_EMIT settled();
}

void CompletionSlot::fail(std::exception_ptr error)
{
    if (_done) {
        return;
    }
    _done = true;
    _error = std::move(error);
    Q_EMIT settled();
}

QCoro::Task<QString> CompletionSlot::result()
{
    if (!_done) {
        // The awaiter connects queued, so a settle from inside a signal handler (an abort that
        // finishes a reply synchronously) resumes the waiter only after that handler returns.
        co_await qCoro(this, &CompletionSlot::settled);
    }
    if (_error) {
        std::rethrow_exception(_error);
    }
    co_return QString(_value); // a copy: GCC 12 moves from a member named in co_return
}

} // namespace hv
