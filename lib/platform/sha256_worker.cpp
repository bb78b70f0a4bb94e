#include "platform/sha256_worker.h"

#include "platform/sha256.h"

#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <vector>

namespace hv {

struct Sha256Worker::State
{
    Sha256 hash; // touched by one block's task at a time, in order
    std::atomic<qint64> queued{0};
    std::mutex spareLock;
    std::vector<QByteArray> spares; // hashed blocks, for the next ones to reuse

    QByteArray takeSpare()
    {
        const std::lock_guard lock(spareLock);
        if (spares.empty()) {
            return {};
        }
        QByteArray block = std::move(spares.back());
        spares.pop_back();
        return block;
    }

    void giveBack(QByteArray block)
    {
        block.resize(0);
        const std::lock_guard lock(spareLock);
        // Enough to keep the feeder from allocating while the hash keeps up.
        if (spares.size() < 4) {
            spares.push_back(std::move(block));
        }
    }
};

Sha256Worker::Sha256Worker(qint64 maxBacklog)
    : _maxBacklog(maxBacklog)
    , _state(std::make_shared<State>())
    , _tail(QtFuture::makeReadyFuture())
{}

Sha256Worker::~Sha256Worker() = default;

void Sha256Worker::addData(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        if (_block.capacity() < blockSize) {
            _block = _state->takeSpare();
            _block.reserve(blockSize);
        }
        const qsizetype room = blockSize - _block.size();
        const QByteArrayView piece = bytes.first(std::min(room, bytes.size()));
        _block.append(piece);
        bytes = bytes.sliced(piece.size());
        if (_block.size() >= blockSize) {
            flush();
        }
    }
}

void Sha256Worker::flush()
{
    if (_block.isEmpty()) {
        return;
    }
    _state->queued += _block.size();
    _tail = _tail.then(QThreadPool::globalInstance(),
                       [state = _state, block = std::exchange(_block, {})]() mutable {
                           state->hash.addData(block);
                           state->queued -= block.size();
                           state->giveBack(std::move(block));
                       });
}

qint64 Sha256Worker::backlog() const
{
    return _state->queued + _block.size();
}

QFuture<void> Sha256Worker::caughtUp()
{
    flush();
    return _tail;
}

QByteArray Sha256Worker::result() const
{
    QFuture<void> tail = _tail;
    tail.waitForFinished();
    return _state->hash.result();
}

} // namespace hv
