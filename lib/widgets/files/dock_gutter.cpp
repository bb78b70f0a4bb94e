#include "widgets/files/dock_gutter.h"

#include "workbench/palette.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

namespace hv {

DockGutter::DockGutter(bool horizontal,
                       std::function<void(double delta)> onDelta,
                       std::function<void()> onEnd,
                       QWidget *parent)
    : QWidget(parent)
    , _horizontal(!horizontal)
    , _onDelta(std::move(onDelta))
    , _onEnd(std::move(onEnd))
    , _fade(this)
{
    setObjectName(QStringLiteral("DockGutter"));
    _fade.setState(0);
    setHorizontal(horizontal);
}

void DockGutter::setHorizontal(bool horizontal)
{
    if (_horizontal == horizontal) {
        return;
    }
    _horizontal = horizontal;
    setCursor(horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
    update();
}

void DockGutter::detach()
{
    _onDelta = nullptr;
    _onEnd = nullptr;
}

QColor DockGutter::lineColor() const
{
    return _fade.blend([](int lit) { return lit != 0 ? Palette::copper() : Palette::lineStrong(); });
}

void DockGutter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (_horizontal) {
        painter.fillRect(QRectF(width() / 2.0 - 0.5, 0, 1, height()), lineColor());
    } else {
        painter.fillRect(QRectF(0, height() / 2.0 - 0.5, width(), 1), lineColor());
    }
}

void DockGutter::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    _setHover(true);
}

void DockGutter::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    _setHover(false);
}

void DockGutter::_setHover(bool hover)
{
    if (_hover == hover) {
        return;
    }
    _hover = hover;
    _fade.setState(hover ? 1 : 0);
    update();
}

void DockGutter::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A press while a drag is still under way: its release went elsewhere.
    _endDrag();
    _pressed = true;
    // Moves with the button up reach the gutter only while it tracks the mouse: one of them
    // means the release went elsewhere.
    setMouseTracking(true);
    _last = event->globalPosition();
    event->accept();
}

void DockGutter::mouseMoveEvent(QMouseEvent *event)
{
    if (!_pressed) {
        return;
    }
    if (!event->buttons().testFlag(Qt::LeftButton)) {
        _endDrag();
        return;
    }
    const QPointF now = event->globalPosition();
    const double delta = _horizontal ? now.x() - _last.x() : now.y() - _last.y();
    _last = now;
    if (delta != 0 && _onDelta) {
        _onDelta(delta);
    }
}

void DockGutter::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    _endDrag();
}

bool DockGutter::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::UngrabMouse:
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
        // The mouse went elsewhere and its release will not come here.
        _endDrag();
        break;
    case QEvent::Enter:
    case QEvent::Leave:
        // While the button is held the pointer's crossings wait for the release; one that comes
        // with the button up means the release was delivered to someone else.
        if (!QGuiApplication::mouseButtons().testFlag(Qt::LeftButton)) {
            _endDrag();
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void DockGutter::_endDrag()
{
    if (!_pressed) {
        return;
    }
    _pressed = false;
    setMouseTracking(false);
    if (_onEnd) {
        _onEnd();
    }
}

} // namespace hv
