#pragma once

// The named states of the screens that the pictures show. Each screen's file registers its
// states with a static Registration; the program runs them in the order of their `order`.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace hv {
class AppSettings;
class Store;
} // namespace hv

namespace hv::screens {

class Scene
{
public:
    virtual ~Scene() = default;

    [[nodiscard]] virtual Store &store() = 0;
    // The application's window, at its opening size.
    [[nodiscard]] virtual QWidget &window() = 0;
    // The small project that is open.
    [[nodiscard]] virtual QString projectRoot() const = 0;
    // Lets the loop run (layouts, timers, replies) for `ms`, with the animation clock
    // stepped as far, so that what was started settles.
    virtual void settle(int ms = 400) = 0;
    // Until every code editor shown in the window has loaded its page, shows its document and
    // has painted it, then settles `extraMs`.
    virtual void editorsReady(int extraMs = 600) = 0;
    // Writes `widget` (the window when null) as <name>.png; a pointer resting on something that
    // answers it is moved to a quiet spot first.
    virtual void shoot(const QString &name, QWidget *widget = nullptr) = 0;
    // Writes `widget` as <name>.png as it stands, without a turn of the event loop first: for a
    // state that the next turn ends.
    virtual void shootAsIs(const QString &name, QWidget &widget) = 0;
    // Writes the window as <name>.png with the pointer left where it rests, for a hover.
    virtual void shootPointed(const QString &name) = 0;
    // Writes what the screen shows where the window is, with the tooltips, menus and boxes
    // that stand over it as windows of their own; the pointer stays where it rests.
    virtual void shootScreen(const QString &name) = 0;
};

// The window as a fresh profile first shows it, before the states: no settings and no project,
// then with a server but still no project. Drawn only when `only` is empty or picks them.
void drawFreshWindow(Scene &scene, const QString &only);

using State = std::function<void(Scene &scene)>;

struct Registration
{
    Registration(int order, QString name, State state);
};

struct Entry
{
    int order;
    QString name;
    State state;
};

[[nodiscard]] QList<Entry> registered();

} // namespace hv::screens
