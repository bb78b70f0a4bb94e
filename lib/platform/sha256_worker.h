#pragma once

#include <QByteArray>
#include <QFuture>

#include <memory>

namespace hv {

// A SHA-256 of a stream computed off the calling thread, so that a download's event loop only
// moves bytes: the caller hands over blocks it has filled, which one pool task at a time hashes
// in order while the caller goes on. A hashed block comes back as a spare for the caller to fill
// again, so that a long stream goes round a few buffers that stay in the caches instead of
// touching new memory. The hash is nobody else's state, so nothing but the blocks crosses
// threads.
//
// The futures it hands out are finished from the pool thread: watch them (a QFutureWatcher, or
// co_await, which uses one) and never attach QFuture::then to them, whose continuation may run
// twice when it is attached while the future finishes.
class Sha256Worker final
{
public:
    static constexpr qsizetype blockSize = 256 * 1024;
    // More than this waiting to be hashed and the feeder should wait for caughtUp().
    static constexpr qint64 defaultBacklog = 64 * blockSize;

    explicit Sha256Worker(qint64 maxBacklog = defaultBacklog);
    // Blocks not hashed yet are dropped; a block being hashed ends on the pool. Nothing waits here.
    ~Sha256Worker();
    Sha256Worker(const Sha256Worker &) = delete;
    Sha256Worker &operator=(const Sha256Worker &) = delete;

    // An empty block with room for blockSize bytes: one the hash is done with when there is one.
    [[nodiscard]] QByteArray spare();
    // Queues the bytes as they are, of any size: they are shared until hashed (a write into a
    // copy the caller kept detaches it, as Qt's implicit sharing does).
    void add(QByteArray bytes);
    // Bytes handed over and not hashed yet.
    [[nodiscard]] qint64 backlog() const;
    [[nodiscard]] bool isBehind() const { return backlog() >= _maxBacklog; }
    // The future finishes once everything added so far is hashed.
    [[nodiscard]] QFuture<void> caughtUp();
    // The digest (32 bytes) of everything added. It waits for the pool while that is still
    // behind: on the event loop, await caughtUp() first.
    [[nodiscard]] QByteArray result() const;

private:
    struct State;

    qint64 _maxBacklog;
    std::shared_ptr<State> _state;
};

} // namespace hv
