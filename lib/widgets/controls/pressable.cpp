/*
 * Turns mouse events into two flags, hover and down, and runs an action when a press ends inside.
 * The flags change through _setHover, _setDown and _leave, which call stateChanged when something
 * really changed, so subclasses have one place to react.
 */
#include "widgets/controls/pressable.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

namespace hv {

Pressable::Pressable(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover, false);
    setMouseTracking(false);
    _updateCursor();
}

void Pressable::setOnTap(std::function<void()> onTap)
{
    _onTap = std::move(onTap);
    // Removing the action in mid-press ends the press, so the coming release runs nothing even if
    // a new action is set before it.
    if (!active() && _down) {
        _setDown(false);
    }
    _updateCursor();
}

void Pressable::setTapEnabled(bool enabled)
{
    if (_enabled == enabled) {
        return;
    }
    _enabled = enabled;
    if (!active() && _down) {
        _setDown(false);
    }
    _updateCursor();
    // Neither flag may have changed here, but a look that depends on active() has to be drawn
    // again.
    stateChanged();
}

void Pressable::setPainter(Painter painter)
{
    _painter = std::move(painter);
    update();
}

void Pressable::stateChanged()
{
    update();
}

void Pressable::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!_painter) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    _painter(painter, QRectF(rect()), _hover, _down);
}

void Pressable::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    _setHover(true);
}

void Pressable::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    _leave();
}

void Pressable::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !active()) {
        event->ignore();
        return;
    }
    event->accept();
    // A press shows that the pointer is inside, even if hover was cleared before.
    _setHover(true);
    _setDown(true);
}

void Pressable::mouseMoveEvent(QMouseEvent *event)
{
    // While a button is held the pointer belongs to this widget: leaving the box is seen here.
    if ((_down || _hover) && !rect().contains(event->position().toPoint())) {
        // This clears down too, so dragging out, back in and releasing does not run the action.
        _leave();
    }
    event->ignore();
}

void Pressable::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Worked out before _setDown clears the flag it reads.
    const bool tapped = _down && active() && rect().contains(event->position().toPoint());
    _setDown(false);
    event->accept();
    if (tapped) {
        // The action may delete this control (a screen rebuilds): nothing of it is used after.
        const std::function<void()> onTap = _onTap;
        onTap();
    }
}

void Pressable::_setHover(bool hover)
{
    if (_hover == hover) {
        return;
    }
    _hover = hover;
    stateChanged();
}

void Pressable::_setDown(bool down)
{
    if (_down == down) {
        return;
    }
    _down = down;
    stateChanged();
}

// Both flags are cleared before the single call, so a subclass does not see a control that is down
// but not hovered.
void Pressable::_leave()
{
    if (!_hover && !_down) {
        return;
    }
    _hover = false;
    _down = false;
    stateChanged();
}

void Pressable::_updateCursor()
{
    setCursor(active() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

} // namespace hv
