#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;

namespace hv {

// Moves keyboard focus between the window's own widgets and the web view of a code editor. An
// editor takes focus through it, and hands it back to the window's focus point (the shell's,
// which the shortcut map sits on) when it lets go, so the window's keys keep working.
class EditorFocusBridge final : public QObject
{
    Q_OBJECT
public:
    explicit EditorFocusBridge(QObject *parent = nullptr);

    // Where focus goes back to.
    void setHome(QWidget *focusPoint);
    // Gives `surface` (an editor's web view) the keyboard, bringing its window forward.
    void focusEditor(QWidget *surface);
    // Back to the focus point, when an editor had the keyboard.
    void returnToWindow();
    // The widget that has the keyboard lies in an editor's surface.
    [[nodiscard]] bool editorHasFocus() const;

    // Marks a widget as an editor's surface.
    static void markSurface(QWidget *surface);
    [[nodiscard]] static bool isSurface(const QWidget *widget);

    // Offers every Tab and Shift+Tab key press of the application to `take` before its receiver
    // sees it, while `owner` lives; `take` answers whether it took the key. One application
    // filter serves every owner, the one that came last asked first.
    static void takeTabs(QObject *owner, std::function<bool(QKeyEvent *event)> take);

private:
    QPointer<QWidget> _home;
};

} // namespace hv
