#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

namespace hv {

class Store;

// Follows the application's lifecycle for the store. Qt's application states stand for the
// desktop's: active is a return to the foreground, inactive a loss of focus, hidden and
// suspended a minimised or parked window; the application quitting is the end. On a return,
// once booted, the project is read again from disk; on every other change every unsaved
// document is written and the editor session stored; at the end the inference server is also
// killed without waiting for its orderly stop.
//
// The application's quit request (the last window closed, the menu's quit, a quit signal) is
// held back until the end has been handled and the saves still in flight have landed, for at
// most Hooks::quitBound; then the event loop ends. Once a removal of the program or the data has
// begun, the quit waits for it instead, for at most Hooks::removalBound: the program ends as the
// removal ends (a removal cut short is told at the next start).
class AppLifecycle final : public QObject
{
    Q_OBJECT
public:
    enum class Phase { resumed, inactive, hidden, paused, detached };

    struct Hooks
    {
        // Kills the running inference server at once (LocalLlm::shutdown by default).
        std::function<void()> shutdownRuntime;
        // Ends the event loop once the quit has waited (QCoreApplication::exit(0) by default).
        std::function<void()> exit = {};
        // How long a quit waits for the saves in flight.
        std::chrono::milliseconds quitBound{3000};
        // How long a quit waits for a removal of the program or the data that has begun.
        std::chrono::milliseconds removalBound{120000};
    };

    // Starts listening to the application object.
    AppLifecycle(Store &store, Hooks hooks, QObject *parent = nullptr);
    AppLifecycle(Store &store, QObject *parent = nullptr);

    // Set once the store has been booted: only then does a return refresh the project.
    void setBooted(bool booted) { _booted = booted; }
    [[nodiscard]] bool booted() const { return _booted; }

    // One lifecycle event.
    void handle(Phase phase);
    [[nodiscard]] static Phase phaseOf(Qt::ApplicationState state);

    // The quit path: handles the end, waits for the saves in flight within the bound, then
    // calls the exit hook. Only the first call counts.
    void quit();
    [[nodiscard]] bool quitting() const { return _quitting; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _finishQuit();

    QPointer<Store> _store;
    Hooks _hooks;
    bool _booted = false;
    bool _detached = false;
    bool _quitting = false;
    bool _quitFinished = false;
    QTimer _quitTimer;
};

} // namespace hv
