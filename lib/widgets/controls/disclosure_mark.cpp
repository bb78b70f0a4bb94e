/*
 * Two small widgets around paintChevron: one turns its chevron as it opens and closes, the other
 * is fixed pointing down. The turn lives in an animation running between 0 and 1, whose ticks
 * schedule repaints; painting reads the angle of the moment.
 */
#include "widgets/controls/disclosure_mark.h"

#include "widgets/controls/chevron.h"

#include <QPainter>

#include <cmath>

namespace hv {

DisclosureMark::DisclosureMark(bool open, double size, Tint tint, QWidget *parent)
    : QWidget(parent)
    , _open(open)
    , _size(size)
    , _tint(tint)
    , _rotation(turn, Animation::easeOutCubic(), this)
{
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A mark created open starts at 90 degrees without playing the turn.
    _rotation.jumpTo(open ? 1.0 : 0.0);
    connect(&_rotation, &Animation::ticked, this, qOverload<>(&QWidget::update));
}

void DisclosureMark::setOpen(bool open)
{
    // Setting the same state again leaves a running turn alone.
    if (_open == open) {
        return;
    }
    _open = open;
    _rotation.animateTo(open ? 1.0 : 0.0);
}

void DisclosureMark::setTint(Tint tint)
{
    if (_tint == tint) {
        return;
    }
    _tint = tint;
    update();
}

void DisclosureMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, _size, _size);
    // Turns about the centre of the box: the painter applies the last translation to the points
    // first. With y pointing down, a positive angle is clockwise.
    painter.translate(box.center());
    painter.rotate(angle());
    painter.translate(-box.center());
    // The shape is the right-pointing one whatever the state; the rotation alone makes it point
    // down.
    paintChevron(painter, box, false, _tint.color());
}

ChevronIcon::ChevronIcon(double size, Tint tint, QWidget *parent)
    : QWidget(parent)
    , _size(size)
    , _tint(tint)
{
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ChevronIcon::setTint(Tint tint)
{
    if (_tint == tint) {
        return;
    }
    _tint = tint;
    update();
}

void ChevronIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintChevron(painter, QRectF(0, 0, _size, _size), true, _tint.color());
}

} // namespace hv
