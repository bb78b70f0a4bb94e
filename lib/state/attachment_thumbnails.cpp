/*
 * Turns attached image files into fitted images without blocking the thread that asks. A request
 * is answered from a table of entries; an unknown one leaves a pending entry and starts a worker
 * that reads and decodes the file. The result is stored on this object's own thread, so the table
 * needs no lock, and changed() then tells the screens to ask again.
 */
#include "state/attachment_thumbnails.h"

#include <QFileInfo>
#include <QFuture>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

QString _key(const QString &path, ThumbnailFit fit, int most)
{
    // The path comes last, so a colon inside it cannot be mistaken for a separator.
    return QString::number(static_cast<int>(fit)) + u':' + QString::number(most) + u':' + path;
}

} // namespace

AttachmentThumbnails::AttachmentThumbnails(QObject *parent)
    : QObject(parent)
{}

QSize AttachmentThumbnails::fittedSize(QSize size, ThumbnailFit fit, int most)
{
    if (!size.isValid()) {
        return size;
    }
    switch (fit) {
    case ThumbnailFit::height:
        if (size.height() > most) {
            // For 800x600 and `most` 100 this is 133.3, so the result is 133x100.
            const double width = static_cast<double>(size.width()) * most / size.height();
            return {static_cast<int>(std::round(width)), most};
        }
        break;
    case ThumbnailFit::cover:
        if (size.width() > most || size.height() > most) {
            return size.scaled(most, most, Qt::KeepAspectRatioByExpanding);
        }
        break;
    }
    return size;
}

QImage AttachmentThumbnails::read(const QString &path, ThumbnailFit fit, int most)
{
    if (path.trimmed().isEmpty() || !QFileInfo(path).isFile()) {
        return {}; // a missing file is left out without a word
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // When the size cannot be told before decoding it is invalid; fittedSize() hands it back
    // unchanged and no scaling is set.
    const QSize size = reader.size();
    const QSize fitted = fittedSize(size, fit, most);
    if (fitted != size) {
        reader.setScaledSize(fitted);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        qWarning("An attached image could not be read: %s", qUtf8Printable(path));
    }
    return image;
}

std::optional<QImage> AttachmentThumbnails::thumbnail(const QString &path,
                                                      ThumbnailFit fit,
                                                      int most)
{
    const QString key = _key(path, fit, most);
    if (const auto known = _entries.constFind(key); known != _entries.cend()) {
        if (!known->ready) {
            return std::nullopt;
        }
        return known->image;
    }
    if (_entries.size() >= maxKept) {
        // Pending entries stay, or the next ask would read the same file twice; the table can
        // therefore exceed maxKept.
        _entries.removeIf([](const auto &entry) { return entry.value().ready; });
    }
    _entries.insert(key, Entry{});
    QtConcurrent::run([path, fit, most] {
        return read(path, fit, most);
    }).then(this, [this, key](const QImage &image) {
        // A null image is stored as ready too, so a missing file is not read again on each ask.
        _entries.insert(key, Entry{image, true});
        Q_EMIT changed();
    });
    return std::nullopt;
}

} // namespace hv
