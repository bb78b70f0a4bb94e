#include "widgets/controls/tone_follower.h"

#include <QEvent>
#include <QWidget>

namespace hv {

ToneFollower::ToneFollower(QWidget *widget)
    : QObject(widget)
{
    widget->installEventFilter(this);
}

void ToneFollower::follow(QWidget *widget, Apply apply)
{
    auto *follower = widget->findChild<ToneFollower *>(QString(), Qt::FindDirectChildrenOnly);
    if (!follower) {
        follower = new ToneFollower(widget);
    }
    follower->_apply = std::move(apply);
    follower->_run();
}

bool ToneFollower::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::PaletteChange) {
        _run();
    }
    return QObject::eventFilter(watched, event);
}

void ToneFollower::_run()
{
    // The palette or style sheet that `apply` sets sends a palette change of its own.
    if (_running || !_apply) {
        return;
    }
    _running = true;
    _apply();
    _running = false;
}

} // namespace hv
