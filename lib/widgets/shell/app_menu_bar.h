#pragma once

#include <QMenuBar>
#include <QTimer>

namespace hv {

class ShellCommands;
class Store;

// The menu bar: "HALVETOR", "Файл", "Вид" and "Окно", its items the shell's command actions
// (so a chord that the shell's key map also binds acts once) plus the window's own items: quit,
// full screen, minimise and maximise. The "Вид" labels follow the store: they are set again
// after the store's notifications, once per loop turn. On a desktop that shows a global menu the
// bar lives there and takes no room in the window.
class AppMenuBar final : public QMenuBar
{
    Q_OBJECT
public:
    AppMenuBar(Store &store, ShellCommands &commands, QWidget *parent = nullptr);

    // Sets the labels from the store now.
    void relabel();

private:
    void _toggleFullScreen();
    void _toggleMaximised();

    Store &_store;
    ShellCommands &_commands;
    QAction *_fullScreen;
    QTimer _pending;
};

} // namespace hv
