#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFuture>

#include <memory>

namespace hv {

// A SHA-256 of a stream computed off the calling thread, so that a download's event loop only
// moves bytes: addData copies them into blocks that one pool task at a time hashes in order while
// the caller goes on. The hash is nobody else's state, so nothing but the blocks crosses threads.
//
// The futures it hands out are finished from the pool thread: watch them (a QFutureWatcher, or
// co_await, which uses one) and never attach QFuture::then to them, whose continuation may run
// twice when it is attached while the future finishes.
class Sha256Worker final
{
public:
    static constexpr qsizetype blockSize = 1024 * 1024;
    // More than this waiting to be hashed and the feeder should wait for caughtUp().
    static constexpr qint64 defaultBacklog = 16 * blockSize;
    // addShared queues pieces from this size on as they are.
    static constexpr qsizetype sharedPiece = 64 * 1024;

    explicit Sha256Worker(qint64 maxBacklog = defaultBacklog);
    // Blocks not hashed yet are dropped; a block being hashed ends on the pool. Nothing waits here.
    ~Sha256Worker();
    Sha256Worker(const Sha256Worker &) = delete;
    Sha256Worker &operator=(const Sha256Worker &) = delete;

    void addData(QByteArrayView bytes);
    // addData without the copy for a large piece: it is queued as it is, sharing its bytes until
    // hashed (the owner's next write into it detaches, as Qt's implicit sharing does). A small
    // piece is copied into the block being filled.
    void addShared(const QByteArray &bytes);
    // Hands the partly filled block over too.
    void flush();
    // Bytes handed over and not hashed yet.
    [[nodiscard]] qint64 backlog() const;
    [[nodiscard]] bool isBehind() const { return backlog() >= _maxBacklog; }
    // Flushes; the future finishes once everything added so far is hashed.
    [[nodiscard]] QFuture<void> caughtUp();
    // The digest (32 bytes) of everything flushed. It waits for the pool while that is still
    // behind: on the event loop, await caughtUp() first.
    [[nodiscard]] QByteArray result() const;

private:
    struct State;

    void _handOver(QByteArray block);

    qint64 _maxBacklog;
    std::shared_ptr<State> _state;
    QByteArray _block; // being filled
};

} // namespace hv
