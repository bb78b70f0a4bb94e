#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace hv {

class AppLifecycle;
class AppMenuBar;
class DesktopMotion;
class ShellCommands;
class Store;
class ThemeFade;

// The root view of the window: it boots the store 200 ms after its first frame (only while it
// is still shown), has the transfer library loaded on a worker once that frame is on screen,
// follows the application's lifecycle for the store, lets the theme fade once it is on screen,
// follows the desktop's motion request, and disposes the store when it goes.
// It carries the menu bar (unless the desktop shows it in a global menu) and, below it, its
// content: the window shell, which shares the commands of the menu bar.
class HalvetorApp final : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        std::chrono::milliseconds bootDelay{200};
    };

    HalvetorApp(Store &store, ThemeFade &fade, QWidget *parent = nullptr);
    HalvetorApp(Store &store, ThemeFade &fade, Options options, QWidget *parent = nullptr);
    ~HalvetorApp() override;

    [[nodiscard]] Store &store() const { return _store; }
    [[nodiscard]] AppLifecycle &lifecycle() const { return *_lifecycle; }
    [[nodiscard]] bool booted() const;
    // The first frame has been painted.
    [[nodiscard]] bool painted() const { return _painted; }
    // Replaces what fills the view (the window shell); the previous content is deleted.
    void setContent(QWidget *content);
    [[nodiscard]] QWidget *content() const { return _content; }
    [[nodiscard]] AppMenuBar &menuBar() const { return *_menuBar; }
    [[nodiscard]] ShellCommands &commands() const { return *_commands; }

Q_SIGNALS:
    // The first frame is on screen.
    void firstFrame();
    // The store was booted.
    void bootedChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _afterFirstFrame();
    void _boot();
    void _place();

    Store &_store;
    ThemeFade &_fade;
    Options _options;
    AppLifecycle *_lifecycle;
    DesktopMotion *_motion = nullptr; // made after the first frame
    ShellCommands *_commands;
    AppMenuBar *_menuBar;
    QTimer _bootTimer;
    QPointer<QWidget> _content;
    bool _painted = false;
};

} // namespace hv
