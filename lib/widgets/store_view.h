#pragma once

#include <QTimer>
#include <QWidget>

namespace hv {

class Store;

// The base of every screen: it reads the store in refresh(), which runs after the store's
// notifications, at most once per turn of the event loop however many arrive. A screen holds no
// copy of store state; refresh() changes only what differs from what is shown.
class StoreView : public QWidget
{
    Q_OBJECT
public:
    explicit StoreView(Store &store, QWidget *parent = nullptr);

    [[nodiscard]] Store &store() const { return _store; }
    // Runs a pending refresh now (tests and pictures want the screen current without a loop turn).
    void refreshNow();

protected:
    // Brings the widgets in line with the store. Called once the loop is back from the
    // notifications that asked for it; a subclass calls scheduleRefresh() at the end of its
    // constructor for the first one.
    virtual void refresh() = 0;
    void scheduleRefresh();

private:
    Store &_store;
    QTimer _pending;
};

} // namespace hv
