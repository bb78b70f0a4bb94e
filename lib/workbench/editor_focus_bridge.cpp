#include "workbench/editor_focus_bridge.h"

#include <QApplication>

namespace hv {

namespace {

constexpr const char *surfaceProperty = "hvEditorSurface";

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
    if (QWidget *window = surface->window()) {
        window->activateWindow();
    }
    surface->setFocus(Qt::OtherFocusReason);
}

void EditorFocusBridge::returnToWindow()
{
    if (_home && editorHasFocus()) {
        _home->setFocus(Qt::OtherFocusReason);
    }
}

bool EditorFocusBridge::editorHasFocus() const
{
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

} // namespace hv
