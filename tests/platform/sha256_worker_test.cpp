#include "platform/sha256_worker.h"

#include "support/run_task.h"

#include <QCryptographicHash>
#include <QFutureWatcher>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace hv {
namespace {

// Bytes that differ from block to block, so that blocks out of order would change the digest.
QByteArray _counting(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = char((i * 131 + i / 4093) & 0xFF);
    }
    return bytes;
}

QByteArray _sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Keeps the pool's one thread busy while it lives, so that what is handed over waits.
class PoolHold final
{
public:
    PoolHold()
        : _threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start([gates = _gates] {
            gates->running.release();
            gates->go.acquire();
        });
        _gates->running.acquire();
    }
    ~PoolHold()
    {
        release();
        QThreadPool::globalInstance()->setMaxThreadCount(_threads);
    }
    PoolHold(const PoolHold &) = delete;
    PoolHold &operator=(const PoolHold &) = delete;

    void release()
    {
        if (!std::exchange(_released, true)) {
            _gates->go.release();
        }
    }

private:
    // Shared with the task, which may still be leaving them when the hold is gone.
    struct Gates
    {
        QSemaphore running;
        QSemaphore go;
    };

    int _threads;
    std::shared_ptr<Gates> _gates = std::make_shared<Gates>();
    bool _released = false;
};

void _awaitCaughtUp(Sha256Worker &worker)
{
    QFutureWatcher<void> watcher;
    watcher.setFuture(worker.caughtUp());
    ASSERT_TRUE(test::spinUntil([&] { return watcher.isFinished(); }, 10000));
}

// The digest comes out the same whatever the pieces, smaller or larger than a block; what is
// handed over and not hashed counts towards the backlog until the pool has hashed it.
TEST(Sha256Worker, hashesInOrderWhateverThePieces)
{
    const QByteArray data = _counting(3 * Sha256Worker::blockSize + 12345);
    for (const qsizetype piece : {qsizetype(1000), Sha256Worker::blockSize, data.size()}) {
        SCOPED_TRACE(piece);
        Sha256Worker worker(data.size());
        PoolHold hold;
        for (qsizetype at = 0; at < data.size(); at += piece) {
            worker.add(data.sliced(at, std::min(piece, data.size() - at)));
        }
        EXPECT_EQ(worker.backlog(), data.size());
        EXPECT_TRUE(worker.isBehind());
        hold.release();
        _awaitCaughtUp(worker);
        EXPECT_EQ(worker.backlog(), 0);
        EXPECT_FALSE(worker.isBehind());
        EXPECT_EQ(worker.result(), _sha256(data));
    }
    Sha256Worker empty;
    EXPECT_EQ(empty.result(), _sha256({}));
}

// A block comes back as a spare once hashed, its memory and not a new one, unless the caller
// still shares it; the hash reads what was handed over even when the caller writes into its copy
// at once.
TEST(Sha256Worker, handsHashedBlocksBackUnlessTheCallerKeepsThem)
{
    const QByteArray data = _counting(Sha256Worker::blockSize);
    Sha256Worker worker;
    QByteArray block = worker.spare();
    EXPECT_TRUE(block.isEmpty());
    EXPECT_GE(block.capacity(), Sha256Worker::blockSize);
    block.append(data);
    const char *memory = block.constData();
    worker.add(std::move(block));
    _awaitCaughtUp(worker);
    const QByteArray again = worker.spare();
    EXPECT_EQ(again.constData(), memory);
    EXPECT_TRUE(again.isEmpty());

    QByteArray kept = worker.spare();
    kept.append(data);
    worker.add(kept);
    _awaitCaughtUp(worker);
    EXPECT_NE(worker.spare().constData(), kept.constData());
    EXPECT_EQ(kept, data);

    QByteArray reused = worker.spare();
    reused.append(data);
    worker.add(reused);
    reused.fill('z');
    _awaitCaughtUp(worker);
    EXPECT_EQ(worker.result(), _sha256(data + data + data));
}

// A worker dropped with blocks still waiting leaves the pool to drop them; a later worker is
// not disturbed.
TEST(Sha256Worker, mayBeDroppedMidway)
{
    {
        Sha256Worker dropped;
        const QByteArray block = _counting(Sha256Worker::blockSize);
        for (int i = 0; i < 32; ++i) {
            dropped.add(block);
        }
    }
    Sha256Worker after;
    after.add("abc");
    EXPECT_EQ(after.result().toHex(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Blocks handed over one after another while watchers wait on each: the pool finishes a block
// (and tells its watchers) just as the next one is handed over, again and again. Every block is
// hashed once, in order, and nothing on the pool runs twice or on a finished block's leftovers.
TEST(Sha256Worker, handsBlocksOverWhileThePoolFinishesTheLastOne)
{
    constexpr int blocks = 20000;
    constexpr int watchersPerBlock = 16;
    Sha256Worker worker(qint64(1) << 40);
    std::vector<std::unique_ptr<QFutureWatcher<void>>> watchers;
    for (int i = 0; i < blocks; ++i) {
        worker.add("a");
        const QFuture<void> caughtUp = worker.caughtUp();
        watchers.clear();
        for (int j = 0; j < watchersPerBlock; ++j) {
            watchers.push_back(std::make_unique<QFutureWatcher<void>>());
            watchers.back()->setFuture(caughtUp);
        }
    }
    ASSERT_TRUE(test::spinUntil([&] { return watchers.back()->isFinished(); }, 20000));
    EXPECT_EQ(worker.backlog(), 0);
    EXPECT_EQ(worker.result(), _sha256(QByteArray(blocks, 'a')));
}

} // namespace
} // namespace hv
