#pragma once

#include "platform/sha256.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

namespace hv {

// A streaming write target for a large body: the bytes go to a file as they arrive (a download
// writes its ".part" file) and through a SHA-256 on the way, never collected in memory.
class FileBodySink final
{
public:
    explicit FileBodySink(const QString &path);

    // Creates or empties the file. False, with `error`, when it cannot be opened.
    bool open();
    // False, with `error`, when the bytes could not all be written; later writes then fail too.
    bool write(QByteArrayView bytes);
    // Flushes and closes the file. False, with `error`, when the last bytes did not reach it.
    bool finish();

    [[nodiscard]] qint64 size() const { return _size; }
    [[nodiscard]] QByteArray sha256() const { return _hash.result(); }
    [[nodiscard]] const QString &error() const { return _error; }

private:
    bool _failed(const QString &operation);

    QFile _file;
    Sha256 _hash;
    qint64 _size = 0;
    QString _error;
};

} // namespace hv
