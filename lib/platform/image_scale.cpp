/*
 * Shrinks an oversized image file: a size known before decoding can end the work early, otherwise
 * the pixels are decoded, scaled and encoded in memory, and the file is replaced last.
 */
#include "platform/image_scale.h"

#include "core/atomic_file.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

using namespace Qt::StringLiterals;

namespace hv {

Result<void> scaleImageInPlace(const QString &path, int maxSide)
{
    QImageReader reader(path);
    // Rewriting drops the file's orientation tag: turn the pixels instead.
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    // This size ignores the orientation tag, but a quarter turn only swaps the sides, so the
    // longer one stays the same.
    if (const QSize size = reader.size();
        size.isValid() && qMax(size.width(), size.height()) <= maxSide) {
        return {};
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        return Result<void>::failure(reader.errorString());
    }
    // Catches a fitting image whose size the reader could not tell beforehand.
    if (qMax(image.width(), image.height()) <= maxSide) {
        return {};
    }
    // With maxSide 1000, 4000 x 3000 becomes 1000 x 750.
    const QImage scaled
        = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(scaled)) {
        return Result<void>::failure(u"Cannot write the scaled image: "_s + writer.errorString());
    }
    return writeFileAtomic(path, bytes);
}

} // namespace hv
