#pragma once

#include "platform/sha256_worker.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFuture>
#include <QString>

#include <memory>

#include <sys/types.h>

namespace hv {

// Whether a body is hashed on its way to the file.
enum class BodyDigest { sha256, none };

// A streaming write target for a large body: the bytes go to a file as they arrive (a download
// writes its ".part" file) and through a SHA-256 on the way, never collected in memory. They are
// gathered into blocks of `batchSize`, each written with one call and then hashed as it is on a
// pool thread (Sha256Worker), which hands hashed blocks back to be filled again: the bytes are
// copied once, into memory that stays in the caches, and a fast transfer costs a few writes per
// megabyte.
class FileBodySink final
{
public:
    // `hashBacklog`: how far the hash may fall behind the writes before hashBehind() says so.
    explicit FileBodySink(const QString &path,
                          BodyDigest digest = BodyDigest::sha256,
                          qint64 hashBacklog = Sha256Worker::defaultBacklog);
    ~FileBodySink();
    FileBodySink(const FileBodySink &) = delete;
    FileBodySink &operator=(const FileBodySink &) = delete;

    // Creates the file afresh. Whatever lay under its name (a link planted there, a second name
    // of another file) loses only that name: nothing is written through it. False, with `error`,
    // when it cannot be opened.
    bool open();
    static constexpr qsizetype batchSize = Sha256Worker::blockSize;

    // Takes a copy of the bytes, so the caller may reuse its buffer at once; they reach the file
    // with the block they complete, or with finish(). False, with `error`, when a block could not
    // all be written; later writes then fail too.
    bool write(QByteArrayView bytes);
    // Writes what waits, then closes the file. False, with `error`, when the last bytes did not
    // reach it.
    bool finish();

    // The hash is far behind the writes: the writer should wait for hashed() before more.
    [[nodiscard]] bool hashBehind() const { return _hash && _hash->isBehind(); }
    // Finishes once every block written so far is hashed (after finish(), every byte).
    [[nodiscard]] QFuture<void> hashed();

    // Whether the name still names the file that was opened (nothing was swapped in since).
    [[nodiscard]] bool stillNamed() const;

    [[nodiscard]] qint64 size() const { return _size; }
    // The digest of what was written; it waits for the hash while that is behind, so on the
    // event loop await hashed() first.
    [[nodiscard]] QByteArray sha256() const;
    [[nodiscard]] const QString &error() const { return _error; }

private:
    bool _writeBatch();
    bool _failed(const QString &operation, int error);
    bool _failedWith(const QString &operation, int error);

    QString _path;
    int _fd = -1;
    QByteArray _batch; // the block being filled
    dev_t _device = 0;
    ino_t _inode = 0;
    BodyDigest _digest;
    qint64 _hashBacklog;
    std::unique_ptr<Sha256Worker> _hash;
    qint64 _size = 0;
    QString _error;
};

} // namespace hv
