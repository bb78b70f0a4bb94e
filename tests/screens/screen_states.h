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
};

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
