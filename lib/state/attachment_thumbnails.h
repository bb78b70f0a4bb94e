#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <optional>

namespace hv {

// How an attached image is fitted for the screen.
enum class ThumbnailFit {
    // Down to `most` pixels high, when it is higher.
    height,
    // Down until its shorter side is `most` pixels, when either side is longer.
    cover,
};

// The attached images that the screens show, each read and scaled on a worker: the interface's
// thread decodes no attachment. Owned by the Store, which notifies when one is ready.
class AttachmentThumbnails final : public QObject
{
    Q_OBJECT
public:
    // The answers kept; past that the ready ones are dropped and read again when asked.
    static constexpr qsizetype maxKept = 256;

    explicit AttachmentThumbnails(QObject *parent = nullptr);

    // The image at `path` fitted by `fit` to `most` pixels. Empty while it is being read (the
    // first ask starts the reading, changed() tells that it is done); a null image when the file
    // is not there or is no image.
    [[nodiscard]] std::optional<QImage> thumbnail(const QString &path, ThumbnailFit fit, int most);

    // The size an image of `size` is decoded at.
    [[nodiscard]] static QSize fittedSize(QSize size, ThumbnailFit fit, int most);
    // Reads and fits the image at `path`; a null image when it cannot. Blocks on the disk: for a
    // worker.
    [[nodiscard]] static QImage read(const QString &path, ThumbnailFit fit, int most);

Q_SIGNALS:
    void changed();

private:
    struct Entry
    {
        QImage image;
        bool ready = false;
    };

    QHash<QString, Entry> _entries;
};

} // namespace hv
