/*
 * Draws a rounded box either as an antialiased path or from a cached picture cut into nine pieces.
 * The path version also makes that picture, which is what keeps the two looks alike. paint chooses
 * between them: position, size, transform and device ratio must all fall on whole pixels, or it
 * falls back to the path.
 */
#include "widgets/controls/rounded_box.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>

#include <cmath>

namespace hv {

namespace {

// The tolerance absorbs rounding noise from transforms: 12.0000000001 counts as whole, 12.5 does
// not.
bool _whole(double value)
{
    return std::abs(value - std::round(value)) < 1e-9;
}

// Holds what the cached picture depends on. The box's size is left out because the picture does
// not vary with it; a new field that changes the look has to be added here, or boxes would share a
// wrong picture.
QString _key(const RoundedBox &box, int ratio)
{
    return QStringLiteral("hv.rounded-box:%1:%2:%3:%4:%5")
        .arg(box.radius)
        .arg(box.fill.rgba64(), 16, 16)
        .arg(box.border.rgba64(), 16, 16)
        .arg(box.outside.rgba64(), 16, 16)
        .arg(ratio);
}

} // namespace

void RoundedBox::paintAsPath(QPainter &painter, const QRectF &box) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool bordered = border.alpha() > 0;
    const QRectF curve = bordered ? box.adjusted(0.5, 0.5, -0.5, -0.5) : box;
    if (outside.alpha() > 0) {
        QPainterPath around;
        around.addRect(box);
        QPainterPath inside;
        inside.addRoundedRect(curve, radius, radius);
        // The curve is cut out of this fill, so with a transparent fill whatever lies inside the
        // box stays visible.
        painter.fillPath(around.subtracted(inside), outside);
    }
    painter.setPen(bordered ? QPen(border, 1) : QPen(Qt::NoPen));
    painter.setBrush(fill.alpha() > 0 ? QBrush(fill) : QBrush(Qt::NoBrush));
    painter.drawRoundedRect(curve, radius, radius);
    painter.restore();
}

void RoundedBox::paint(QPainter &painter, const QRectF &box) const
{
    // The corner piece reaches one pixel past the curve, so every edge slice is straight.
    const int corner = static_cast<int>(std::ceil(radius)) + 1;
    const QTransform &transform = painter.worldTransform();
    const double deviceRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const bool onGrid = transform.type() <= QTransform::TxTranslate && _whole(transform.dx())
                        && _whole(transform.dy()) && _whole(deviceRatio) && _whole(box.x())
                        && _whole(box.y()) && _whole(box.width()) && _whole(box.height());
    // A radius of 8 gives a corner of 9, so the box must be at least 19 px each way: two corners
    // and one pixel to stretch.
    if (!onGrid || box.width() < 2 * corner + 1 || box.height() < 2 * corner + 1) {
        paintAsPath(painter, box);
        return;
    }
    const int ratio = static_cast<int>(std::round(deviceRatio));
    const int side = 2 * corner + 1;
    const QString key = _key(*this, ratio);
    QPixmap piece;
    if (!QPixmapCache::find(key, &piece)) {
        // Sized in device pixels: a side of 19 at ratio 2 makes a 38 px picture, while painting on
        // it still uses 19 logical units.
        piece = QPixmap(side * ratio, side * ratio);
        piece.setDevicePixelRatio(ratio);
        piece.fill(Qt::transparent);
        QPainter on(&piece);
        paintAsPath(on, QRectF(0, 0, side, side));
        // The painter must let go of the pixmap before the cache takes a copy.
        on.end();
        QPixmapCache::insert(key, piece);
    }

    const QRect target = box.toRect();
    const int c = corner;
    const int d = ratio;
    const int innerWidth = target.width() - 2 * c;
    const int innerHeight = target.height() - 2 * c;
    const int left = target.left();
    const int top = target.top();
    // For a box 100 px wide at left 0 with corners of 9, the inner width is 82 and the right
    // corners start at 91.
    const int right = left + target.width() - c;
    const int bottom = top + target.height() - c;
    // With c = 9 and d = 2 this is 20, and the 18 px corner then ends exactly at the picture's 38.
    const int far = (c + 1) * d; // where the piece's far corners begin, in its own pixels

    painter.save();
    // Smoothing would mix neighbouring pixels into the one-pixel slices as they are stretched.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Corners.
    painter.drawPixmap(QRect(left, top, c, c), piece, QRect(0, 0, c * d, c * d));
    painter.drawPixmap(QRect(right, top, c, c), piece, QRect(far, 0, c * d, c * d));
    painter.drawPixmap(QRect(left, bottom, c, c), piece, QRect(0, far, c * d, c * d));
    painter.drawPixmap(QRect(right, bottom, c, c), piece, QRect(far, far, c * d, c * d));
    // Edges, stretched from the piece's middle slice.
    painter.drawPixmap(QRect(left + c, top, innerWidth, c), piece, QRect(c * d, 0, 1, c * d));
    painter.drawPixmap(QRect(left + c, bottom, innerWidth, c), piece, QRect(c * d, far, 1, c * d));
    painter.drawPixmap(QRect(left, top + c, c, innerHeight), piece, QRect(0, c * d, c * d, 1));
    painter.drawPixmap(QRect(right, top + c, c, innerHeight), piece, QRect(far, c * d, c * d, 1));
    // The middle.
    if (fill.alpha() > 0) {
        painter.fillRect(QRect(left + c, top + c, innerWidth, innerHeight), fill);
    }
    painter.restore();
}

} // namespace hv
