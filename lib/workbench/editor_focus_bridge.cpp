/*
 * Moves keyboard focus between an editor surface and the rest of the window, and lets owners take
 * Tab before the focused widget gets it. A surface is a widget marked with a dynamic property, and
 * focus in any widget below it counts as the editor's. Tab goes through one filter on the
 * application object, which asks the registered takers in turn.
 */
#include "workbench/editor_focus_bridge.h"

#include <QApplication>
#include <QKeyEvent>

#include <vector>

namespace hv {

namespace {

constexpr const char *surfaceProperty = "hvEditorSurface";

// The application's one filter for Tab, asking the takers newest first.
class TabFilter final : public QObject
{
public:
    explicit TabFilter(QObject *parent)
        : QObject(parent)
    {}

    void add(QObject *owner, std::function<bool(QKeyEvent *event)> take)
    {
        // Installed only while there are takers, since a filter on the application object is run
        // for the events of all its objects.
        if (_takers.empty()) {
            qApp->installEventFilter(this);
        }
        _takers.push_back({owner, std::move(take)});
        connect(owner, &QObject::destroyed, this, [this, owner] { _remove(owner); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // Shift+Tab usually arrives as Key_Backtab, so both keys are offered and the taker
            // tells them apart.
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                // A taker may go while it is asked: the list is walked on a copy.
                const std::vector<Taker> takers = _takers;
                for (auto taker = takers.rbegin(); taker != takers.rend(); ++taker) {
                    // An owner destroyed by an earlier taker reads as null in the copy and is
                    // skipped. The first taker to return true ends the event: older takers and the
                    // focused widget do not get it.
                    if (taker->owner && taker->take(key)) {
                        return true;
                    }
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    struct Taker
    {
        QPointer<QObject> owner;
        std::function<bool(QKeyEvent *event)> take;
    };

    void _remove(QObject *owner)
    {
        // Weak pointers are already null when destroyed() is sent, so the null test finds the
        // entry. An owner that registered several takers loses them all at once.
        std::erase_if(_takers,
                      [owner](const Taker &taker) { return !taker.owner || taker.owner == owner; });
        if (_takers.empty()) {
            qApp->removeEventFilter(this);
        }
    }

    std::vector<Taker> _takers;
};

} // namespace

EditorFocusBridge::EditorFocusBridge(QObject *parent)
    : QObject(parent)
{}

void EditorFocusBridge::setHome(QWidget *focusPoint)
{
    _home = focusPoint;
}

void EditorFocusBridge::focusEditor(QWidget *surface)
{
    if (!surface) {
        return;
    }
    // Focus set in an inactive window takes effect only when that window becomes active, so
    // activation is asked for first.
    if (QWidget *window = surface->window()) {
        window->activateWindow();
    }
    surface->setFocus(Qt::OtherFocusReason);
}

void EditorFocusBridge::returnToWindow()
{
    // Focus that is already outside the editor stays where it is.
    if (_home && editorHasFocus()) {
        _home->setFocus(Qt::OtherFocusReason);
    }
}

bool EditorFocusBridge::editorHasFocus() const
{
    // Climbs from the focused widget through its parents, as the focus may sit in a child of the
    // surface. The climb also crosses window borders, so a dialog parented inside a surface
    // counts.
    for (const QWidget *widget = QApplication::focusWidget(); widget;
         widget = widget->parentWidget()) {
        if (isSurface(widget)) {
            return true;
        }
    }
    return false;
}

void EditorFocusBridge::markSurface(QWidget *surface)
{
    surface->setProperty(surfaceProperty, true);
}

bool EditorFocusBridge::isSurface(const QWidget *widget)
{
    return widget && widget->property(surfaceProperty).toBool();
}

void EditorFocusBridge::takeTabs(QObject *owner, std::function<bool(QKeyEvent *event)> take)
{
    // Lives with the application object, which outlasts every owner.
    static QPointer<TabFilter> filter;
    // The filter dies with its application object; the pointer is then null, and the next
    // application object gets a new one.
    if (!filter) {
        filter = new TabFilter(qApp);
    }
    filter->add(owner, std::move(take));
}

} // namespace hv
