#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace hv {

class Pressable;

// One pending image of the composer: a 56 px square filled with the image, corners of 6, or a
// plain panelLift square when its file is gone, with the round "×" button over its upper right
// corner reaching 4 px beyond it. Clicking the image does nothing.
class PendingShot final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int side = 56;
    // The thumbnail is decoded with its shorter side at most this long: three times the shown
    // size, for dense screens.
    static constexpr int decodedSide = side * 3;
    static constexpr double radius = 6;
    static constexpr int removeSide = 16;
    static constexpr int removeReach = 4;
    static constexpr double removeTextSize = 11;

    PendingShot(QString path, std::function<void()> remove, QWidget *parent = nullptr);

    [[nodiscard]] const QString &path() const { return _path; }
    [[nodiscard]] bool hasImage() const { return !_image.isNull(); }
    // Whether the image has been read: a null one leaves the plain square.
    [[nodiscard]] bool settled() const { return _settled; }
    void setImage(const QImage &image);
    [[nodiscard]] Pressable &removeButton() const { return *_remove; }
    // Where the square lies in the widget.
    [[nodiscard]] static QRect squareRect();

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _path;
    QPixmap _image;
    bool _settled = false;
    Pressable *_remove;
};

// The thumbnails of the pending images in a row that wraps, 8 px between the squares and
// between rows; the remove buttons reach into that space and, on the first row, 4 px above the
// squares. One thumbnail per path, kept while its path stays.
class ShotRow final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int gap = 8;

    // The thumbnail of a path: empty while it is being read elsewhere.
    using Thumbnail = std::function<std::optional<QImage>(const QString &path)>;

    ShotRow(std::function<void(const QString &path)> remove,
            Thumbnail thumbnail,
            QWidget *parent = nullptr);

    void setPaths(const QStringList &paths);
    [[nodiscard]] QList<PendingShot *> shots() const { return _shots; }

    // Where each of `count` thumbnails goes in a row `width` wide: the whole widget, its
    // square and the button's reach above and to the right. A thumbnail wraps when its button
    // would be cut off; the first one never wraps.
    [[nodiscard]] static QList<QRect> place(qsizetype count, int width);

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _place();

    std::function<void(const QString &path)> _remove;
    Thumbnail _thumbnail;
    QList<PendingShot *> _shots;
};

} // namespace hv
