#include "platform/sha256_worker.h"

#include "support/run_task.h"

#include <QCryptographicHash>
#include <QFutureWatcher>

#include <gtest/gtest.h>

#include <memory>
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

// The digest comes out the same whatever the pieces, across block boundaries and with a
// partly filled last block; the backlog says how much the pool still has to hash.
TEST(Sha256Worker, hashesInOrderWhateverThePieces)
{
    const QByteArray data = _counting(3 * Sha256Worker::blockSize + 12345);
    const QByteArray expected = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    for (const qsizetype piece : {qsizetype(1000), qsizetype(256 * 1024), data.size()}) {
        SCOPED_TRACE(piece);
        Sha256Worker worker;
        for (qsizetype at = 0; at < data.size(); at += piece) {
            worker.addData(QByteArrayView(data).sliced(at, std::min(piece, data.size() - at)));
        }
        EXPECT_GT(worker.backlog(), 0);
        QFutureWatcher<void> watcher;
        watcher.setFuture(worker.caughtUp());
        ASSERT_TRUE(test::spinUntil([&] { return watcher.isFinished(); }, 10000));
        EXPECT_EQ(worker.backlog(), 0);
        EXPECT_EQ(worker.result(), expected);
    }
    Sha256Worker empty;
    EXPECT_EQ(empty.result(), QCryptographicHash::hash({}, QCryptographicHash::Sha256));
}

// What is not hashed yet, in the pool or in the block being filled, counts towards the
// backlog; a worker dropped with blocks still waiting leaves the pool to drop them.
TEST(Sha256Worker, isBehindUntilCaughtUpAndMayBeDroppedMidway)
{
    Sha256Worker worker(1000);
    worker.addData(QByteArray(999, 'a'));
    EXPECT_FALSE(worker.isBehind());
    worker.addData("a");
    EXPECT_TRUE(worker.isBehind());
    QFutureWatcher<void> watcher;
    watcher.setFuture(worker.caughtUp());
    ASSERT_TRUE(test::spinUntil([&] { return watcher.isFinished(); }, 10000));
    EXPECT_FALSE(worker.isBehind());
    EXPECT_EQ(worker.result(),
              QCryptographicHash::hash(QByteArray(1000, 'a'), QCryptographicHash::Sha256));

    {
        Sha256Worker dropped;
        const QByteArray block = _counting(Sha256Worker::blockSize);
        for (int i = 0; i < 8; ++i) {
            dropped.addData(block);
        }
    }
    Sha256Worker after;
    after.addData("abc");
    after.flush();
    EXPECT_EQ(after.result().toHex(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Pieces handed over shared and pieces copied keep their order; the owner of a shared piece may
// write into its buffer at once (as the transfer does with its next bytes): the hash still reads
// what was handed over.
TEST(Sha256Worker, sharedPiecesKeepTheirOrderAndTheBytesHandedOver)
{
    const QByteArray data = _counting(3 * Sha256Worker::blockSize + 777);
    const QByteArray expected = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    for (const qsizetype piece : {Sha256Worker::sharedPiece - 1,
                                  Sha256Worker::sharedPiece,
                                  qsizetype(256 * 1024 + 3),
                                  Sha256Worker::blockSize + 1}) {
        SCOPED_TRACE(piece);
        Sha256Worker worker;
        QByteArray buffer;
        for (qsizetype at = 0; at < data.size(); at += piece) {
            buffer = data.sliced(at, std::min(piece, data.size() - at));
            if ((at / piece) % 3 == 2) {
                worker.addData(buffer);
            } else {
                worker.addShared(buffer);
            }
            buffer.fill('z');
        }
        QFutureWatcher<void> watcher;
        watcher.setFuture(worker.caughtUp());
        ASSERT_TRUE(test::spinUntil([&] { return watcher.isFinished(); }, 10000));
        EXPECT_EQ(worker.backlog(), 0);
        EXPECT_EQ(worker.result(), expected);
    }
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
        worker.addData("a");
        const QFuture<void> caughtUp = worker.caughtUp();
        watchers.clear();
        for (int j = 0; j < watchersPerBlock; ++j) {
            watchers.push_back(std::make_unique<QFutureWatcher<void>>());
            watchers.back()->setFuture(caughtUp);
        }
    }
    ASSERT_TRUE(test::spinUntil([&] { return watchers.back()->isFinished(); }, 20000));
    EXPECT_EQ(worker.backlog(), 0);
    EXPECT_EQ(worker.result(),
              QCryptographicHash::hash(QByteArray(blocks, 'a'), QCryptographicHash::Sha256));
}

} // namespace
} // namespace hv
