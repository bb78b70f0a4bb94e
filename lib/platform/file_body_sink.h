#pragma once

#include "platform/sha256_worker.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QFuture>
#include <QString>

#include <memory>

#include <sys/types.h>

namespace hv {

// Whether a body is hashed on its way to the file.
enum class BodyDigest { sha256, none };

// A streaming write target for a large body: the bytes go to a file as they arrive (a download
// writes its ".part" file) and through a SHA-256 on the way, never collected in memory. The hash
// runs on a pool thread (Sha256Worker), so the writer only moves bytes.
class FileBodySink final
{
public:
    // `hashBacklog`: how far the hash may fall behind the writes before hashBehind() says so.
    explicit FileBodySink(const QString &path,
                          BodyDigest digest = BodyDigest::sha256,
                          qint64 hashBacklog = Sha256Worker::defaultBacklog);

    // Creates the file afresh. Whatever lay under its name (a link planted there, a second name
    // of another file) loses only that name: nothing is written through it. False, with `error`,
    // when it cannot be opened.
    bool open();
    // False, with `error`, when the bytes could not all be written; later writes then fail too.
    // A large piece reaches the hash shared, not copied: the caller's next write into its
    // buffer detaches it.
    bool write(const QByteArray &bytes);
    // Flushes and closes the file. False, with `error`, when the last bytes did not reach it.
    bool finish();

    // The hash is far behind the writes: the writer should wait for hashed() before more.
    [[nodiscard]] bool hashBehind() const { return _hash && _hash->isBehind(); }
    // Finishes once everything written so far is hashed.
    [[nodiscard]] QFuture<void> hashed();

    // Whether the name still names the file that was opened (nothing was swapped in since).
    [[nodiscard]] bool stillNamed() const;

    [[nodiscard]] qint64 size() const { return _size; }
    // The digest of what was written; it waits for the hash while that is behind, so on the
    // event loop await hashed() first.
    [[nodiscard]] QByteArray sha256() const;
    [[nodiscard]] const QString &error() const { return _error; }

private:
    bool _failed(const QString &operation);
    bool _failedWith(const QString &operation, int error);

    QString _path;
    QFile _file;
    dev_t _device = 0;
    ino_t _inode = 0;
    BodyDigest _digest;
    qint64 _hashBacklog;
    std::unique_ptr<Sha256Worker> _hash;
    qint64 _size = 0;
    QString _error;
};

} // namespace hv
