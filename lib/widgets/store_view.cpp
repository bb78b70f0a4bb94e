/*
 * Merges bursts of store notifications into one deferred refresh() through a zero-interval
 * single-shot timer, which fires once control returns to the event loop.
 */
#include "widgets/store_view.h"

#include "state/store.h"

namespace hv {

StoreView::StoreView(Store &store, QWidget *parent)
    : QWidget(parent)
    , _store(store)
{
    _pending.setSingleShot(true);
    _pending.setInterval(0);
    connect(&_pending, &QTimer::timeout, this, [this] { refresh(); });
    connect(&store, &Store::changed, this, &StoreView::scheduleRefresh);
}

void StoreView::scheduleRefresh()
{
    if (!_pending.isActive()) {
        _pending.start();
    }
}

// Stopping the timer first keeps the same request from causing a second refresh.
void StoreView::refreshNow()
{
    _pending.stop();
    refresh();
}

} // namespace hv
