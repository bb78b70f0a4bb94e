#pragma once

#include "platform/sha256.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <sys/types.h>

namespace hv {

// A streaming write target for a large body: the bytes go to a file as they arrive (a download
// writes its ".part" file) and through a SHA-256 on the way, never collected in memory.
class FileBodySink final
{
public:
    explicit FileBodySink(const QString &path);

    // Creates the file afresh. Whatever lay under its name (a link planted there, a second name
    // of another file) loses only that name: nothing is written through it. False, with `error`,
    // when it cannot be opened.
    bool open();
    // False, with `error`, when the bytes could not all be written; later writes then fail too.
    bool write(QByteArrayView bytes);
    // Flushes and closes the file. False, with `error`, when the last bytes did not reach it.
    bool finish();

    // Whether the name still names the file that was opened (nothing was swapped in since).
    [[nodiscard]] bool stillNamed() const;

    [[nodiscard]] qint64 size() const { return _size; }
    [[nodiscard]] QByteArray sha256() const { return _hash.result(); }
    [[nodiscard]] const QString &error() const { return _error; }

private:
    bool _failed(const QString &operation);
    bool _failedWith(const QString &operation, int error);

    QString _path;
    QFile _file;
    dev_t _device = 0;
    ino_t _inode = 0;
    Sha256 _hash;
    qint64 _size = 0;
    QString _error;
};

} // namespace hv
