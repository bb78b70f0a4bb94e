/*
 * Draws the composer's waiting images as small squares with a remove button each, and arranges
 * them in a wrapping row. `setPaths` matches the new list against the widgets already there, so a
 * kept path keeps its widget and its image. The pure function `place` computes all boxes; the
 * height, the size hint and the actual positioning go through it, so the space asked for and the
 * space used agree.
 */
#include "widgets/dialog/pending_shot.h"

#include "widgets/controls/pressable.h"
#include "workbench/palette.h"
#include "workbench/type.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Must equal `PendingShot::sizeHint`: the thumbnail has a fixed size, so a box of another size
// would not be followed.
QSize _item()
{
    return {PendingShot::side + PendingShot::removeReach,
            PendingShot::side + PendingShot::removeReach};
}

} // namespace

PendingShot::PendingShot(QString path, std::function<void()> remove, QWidget *parent)
    : QWidget(parent)
    , _path(std::move(path))
    , _remove(new Pressable(this))
{
    setObjectName(u"PendingShot"_s);
    setFixedSize(sizeHint());
    _remove->setObjectName(u"PendingShot.remove"_s);
    // With side 56, reach 4 and button 16 this gives x = 44, so the button covers 44 to 60 while
    // the square ends at 56.
    _remove->setGeometry(side + removeReach - removeSide, 0, removeSide, removeSide);
    _remove->setOnTap(std::move(remove));
    _remove->setPainter([](QPainter &painter, const QRectF &box, bool hover, bool down) {
        painter.setPen(QPen(Palette::line(), 1));
        painter.setBrush(down    ? Palette::press()
                         : hover ? Palette::lineStrong()
                                 : Palette::panel());
        // Half a pixel inwards, so the 1 px outline lies wholly inside the box and is not cut at
        // the edge.
        painter.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
        const TextStyle mark = Type::meta()
                                   .withSize(removeTextSize)
                                   .withLineHeight(1.0)
                                   .withColor(hover ? Palette::ivory() : Palette::mist());
        mark.drawLine(painter, box, u"×"_s, Qt::AlignHCenter);
    });
}

void PendingShot::setImage(const QImage &image)
{
    _image = QPixmap::fromImage(image);
    // Set for a null image too, so that `setPaths` does not ask for this thumbnail again.
    _settled = true;
    update();
}

QRect PendingShot::squareRect()
{
    return {0, removeReach, side, side};
}

QSize PendingShot::sizeHint() const
{
    return {side + removeReach, side + removeReach};
}

void PendingShot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(squareRect());
    QPainterPath clip;
    clip.addRoundedRect(square, radius, radius);
    if (_image.isNull()) {
        painter.fillPath(clip, Palette::panelLift());
        return;
    }
    painter.setClipPath(clip);
    // Fills the square, cut evenly on the longer side.
    const QSizeF scaled
        = QSizeF(_image.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
    // A 168 by 336 image scales to 56 by 112 and starts at y = -24; the square starts at 4, so the
    // clip cuts 28 px at the top and 28 at the bottom.
    const QRectF target(square.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
    painter.drawPixmap(target, _image, QRectF(_image.rect()));
}

ShotRow::ShotRow(std::function<void(const QString &path)> remove,
                 Thumbnail thumbnail,
                 QWidget *parent)
    : QWidget(parent)
    , _remove(std::move(remove))
    , _thumbnail(std::move(thumbnail))
{
    setObjectName(u"ComposerShots"_s);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ShotRow::setPaths(const QStringList &paths)
{
    QList<PendingShot *> kept;
    QList<PendingShot *> old = _shots;
    for (const QString &path : paths) {
        auto known = std::find_if(old.begin(), old.end(), [&path](PendingShot *shot) {
            return shot->path() == path;
        });
        if (known != old.end()) {
            kept.append(*known);
            // A match is taken out of `old`, so a path listed twice gets two widgets, and what
            // remains in `old` at the end is no longer wanted.
            old.erase(known);
            continue;
        }
        auto *shot = new PendingShot(
            path, [this, path] { _remove(path); }, this);
        shot->show();
        kept.append(shot);
    }
    qDeleteAll(old);
    for (PendingShot *shot : kept) {
        // An empty answer leaves the shot unsettled, and the next `setPaths` asks again, even with
        // the same paths.
        if (!shot->settled()) {
            if (const std::optional<QImage> image = _thumbnail(shot->path())) {
                shot->setImage(*image);
            }
        }
    }
    // Compares addresses only, since `_shots` may still point to deleted widgets. New shots were
    // created before the old were deleted, so no address can have been reused.
    const bool changed = kept != _shots;
    _shots = std::move(kept);
    if (changed) {
        updateGeometry();
        // Placed here as well, because a resize event comes only if the row's own size changes.
        _place();
    }
}

QList<QRect> ShotRow::place(qsizetype count, int width)
{
    // The squares are what stand `gap` apart; the button's reach overlaps that space.
    const QSize item = _item();
    const int step = PendingShot::side + gap;
    QList<QRect> boxes;
    int x = 0;
    int y = 0;
    for (qsizetype i = 0; i < count; ++i) {
        // At width 130 the boxes start at x = 0 and 64; a third at 128 would end at 188, so it
        // goes to (0, 64).
        if (x > 0 && x + item.width() > width) {
            x = 0;
            y += step;
        }
        boxes.append(QRect(QPoint(x, y), item));
        x += step;
    }
    return boxes;
}

int ShotRow::heightForWidth(int width) const
{
    const QList<QRect> boxes = place(_shots.size(), width);
    // `QRect::bottom` is the last row inside the box, hence the 1: two rows give 64 + 60 = 124.
    return boxes.isEmpty() ? 0 : boxes.last().bottom() + 1;
}

QSize ShotRow::sizeHint() const
{
    // Unlimited width puts all shots in one row, which is the preferred size.
    const QList<QRect> boxes = place(_shots.size(), std::numeric_limits<int>::max());
    return boxes.isEmpty() ? QSize(0, 0) : QSize(boxes.last().right() + 1, _item().height());
}

void ShotRow::resizeEvent(QResizeEvent *)
{
    _place();
}

void ShotRow::_place()
{
    const QList<QRect> boxes = place(_shots.size(), width());
    for (qsizetype i = 0; i < _shots.size(); ++i) {
        _shots.at(i)->setGeometry(boxes.at(i));
    }
}

} // namespace hv
