#include "platform/sha256_worker.h"

#include "platform/sha256.h"

#include <QPromise>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace hv {

namespace {

// A caughtUp() that waits for the hash to reach `mark` bytes.
struct Waiter
{
    qint64 mark = 0;
    QPromise<void> promise;
};

} // namespace

// Shared by the worker and the one pool task that drains its blocks, which may outlive it.
struct Sha256Worker::State
{
    Sha256 hash; // touched only by the draining task, or by result() once nothing drains

    std::mutex lock;
    std::condition_variable idle; // no block waits and no task drains
    std::deque<QByteArray> blocks;
    std::vector<QByteArray> spares; // hashed blocks, for the next ones to reuse
    std::vector<Waiter> waiters;
    // Written under the lock, read without it by backlog(), which the feeder asks per piece.
    std::atomic<qint64> handedOver{0};
    std::atomic<qint64> hashed{0};
    bool draining = false;
    bool abandoned = false;

    QByteArray takeSpare()
    {
        const std::lock_guard guard(lock);
        if (spares.empty()) {
            return {};
        }
        QByteArray block = std::move(spares.back());
        spares.pop_back();
        return block;
    }

    // Takes waiters that the hash has reached (all of them once it stops) out under the lock, so
    // that they are finished outside it.
    std::vector<QPromise<void>> takeReached(bool stopping)
    {
        std::vector<QPromise<void>> reached;
        auto kept = waiters.begin();
        for (auto waiter = waiters.begin(); waiter != waiters.end(); ++waiter) {
            if (stopping || waiter->mark <= hashed) {
                reached.push_back(std::move(waiter->promise));
            } else {
                if (kept != waiter) {
                    *kept = std::move(*waiter);
                }
                ++kept;
            }
        }
        waiters.erase(kept, waiters.end());
        return reached;
    }

    static void finish(std::vector<QPromise<void>> &reached)
    {
        for (QPromise<void> &promise : reached) {
            promise.finish();
        }
    }

    // The pool task: hashes blocks in order until none waits.
    static void drain(const std::shared_ptr<State> &state)
    {
        for (;;) {
            QByteArray block;
            {
                std::unique_lock guard(state->lock);
                if (state->blocks.empty() || state->abandoned) {
                    state->blocks.clear();
                    state->draining = false;
                    std::vector<QPromise<void>> reached = state->takeReached(true);
                    guard.unlock();
                    state->idle.notify_all();
                    finish(reached);
                    return;
                }
                block = std::move(state->blocks.front());
                state->blocks.pop_front();
            }
            state->hash.addData(block);
            std::vector<QPromise<void>> reached;
            {
                const std::lock_guard guard(state->lock);
                state->hashed += block.size();
                reached = state->takeReached(false);
                // Enough to keep the feeder from allocating while the hash keeps up. A block the
                // feeder still shares, or a smaller one, goes back to its owner alone.
                if (state->spares.size() < 4 && block.isDetached()
                    && block.capacity() >= blockSize) {
                    block.resize(0);
                    state->spares.push_back(std::move(block));
                }
            }
            finish(reached);
        }
    }
};

Sha256Worker::Sha256Worker(qint64 maxBacklog)
    : _maxBacklog(maxBacklog)
    , _state(std::make_shared<State>())
{}

Sha256Worker::~Sha256Worker()
{
    const std::lock_guard guard(_state->lock);
    _state->abandoned = true;
}

QByteArray Sha256Worker::spare()
{
    QByteArray block = _state->takeSpare();
    block.reserve(blockSize);
    return block;
}

void Sha256Worker::add(QByteArray bytes)
{
    if (bytes.isEmpty()) {
        return;
    }
    bool start = false;
    {
        const std::lock_guard guard(_state->lock);
        _state->handedOver += bytes.size();
        _state->blocks.push_back(std::move(bytes));
        start = !std::exchange(_state->draining, true);
    }
    if (start) {
        QThreadPool::globalInstance()->start([state = _state] { State::drain(state); });
    }
}

qint64 Sha256Worker::backlog() const
{
    return _state->handedOver - _state->hashed;
}

QFuture<void> Sha256Worker::caughtUp()
{
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    promise.start();
    const std::lock_guard guard(_state->lock);
    if (!_state->draining) {
        promise.finish();
        return future;
    }
    _state->waiters.push_back({.mark = _state->handedOver.load(), .promise = std::move(promise)});
    return future;
}

QByteArray Sha256Worker::result() const
{
    std::unique_lock guard(_state->lock);
    _state->idle.wait(guard, [this] { return !_state->draining; });
    return _state->hash.result();
}

} // namespace hv
