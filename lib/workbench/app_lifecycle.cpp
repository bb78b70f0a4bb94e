/*
 * Passes the application's state changes on to the store and holds a quit open until the store's
 * work has settled. State changes go through phaseOf() to handle(). A quit event caught by the
 * filter goes to quit(), which starts a time limit and a coroutine; whichever ends first reaches
 * _finishQuit(), and the exit hook runs once.
 */
#include "workbench/app_lifecycle.h"

#include "runtime/local_llm.h"
#include "state/store.h"

#include <QDebug>
#include <QEvent>
#include <QGuiApplication>

#include <QCoro/QCoroTask>

namespace hv {

namespace {

// Nobody awaits it: the quit goes on when it ends, also when it fails.
QCoro::Task<void> _awaitSettled(QPointer<Store> store, std::function<void()> done)
{
    try {
        if (store) {
            auto stopping = store->stopForQuit();
            co_await std::move(stopping);
        }
        // Tested again after the wait, since the store may have been destroyed while this was
        // suspended.
        if (store) {
            co_await store->settingsSettled();
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("Quit: the saves did not settle:")
                             << QString::fromUtf8(error.what());
    }
    done();
}

// Nobody awaits it either: the quit goes on when the removal has ended.
QCoro::Task<void> _awaitRemoval(QPointer<Store> store, std::function<void()> done)
{
    try {
        if (store) {
            co_await store->removalEnded();
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("Quit: the removal did not end:")
                             << QString::fromUtf8(error.what());
    }
    done();
}

} // namespace

AppLifecycle::AppLifecycle(Store &store, QObject *parent)
    : AppLifecycle(store, Hooks{}, parent)
{}

AppLifecycle::AppLifecycle(Store &store, Hooks hooks, QObject *parent)
    : QObject(parent)
    , _store(&store)
    , _hooks(std::move(hooks))
{
    // Empty hooks get their defaults here, so later calls need no test; calling an empty
    // std::function throws.
    if (!_hooks.shutdownRuntime) {
        _hooks.shutdownRuntime = [] { LocalLlm::shutdown(); };
    }
    if (!_hooks.exit) {
        _hooks.exit = [] { QCoreApplication::exit(0); };
    }
    _quitTimer.setSingleShot(true);
    connect(&_quitTimer, &QTimer::timeout, this, [this] {
        qWarning("Quit: the saves in flight did not land in time");
        _finishQuit();
    });
    // Without a GUI application object nothing is connected, and handle() and quit() act only when
    // called directly.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app,
                &QGuiApplication::applicationStateChanged,
                this,
                [this](Qt::ApplicationState state) { handle(phaseOf(state)); });
        // Also covers an exit that did not come through quit(). After quit() has handled the end,
        // _detached turns this call into nothing.
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { handle(Phase::detached); });
        app->installEventFilter(this);
    }
}

AppLifecycle::Phase AppLifecycle::phaseOf(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return Phase::resumed;
    case Qt::ApplicationHidden:
        return Phase::hidden;
    case Qt::ApplicationSuspended:
        return Phase::paused;
    case Qt::ApplicationInactive:
        break;
    }
    return Phase::inactive;
}

void AppLifecycle::handle(Phase phase)
{
    // Detached is final: later phases are dropped, so the runtime is shut down at most once from
    // here.
    if (!_store || _store->disposed() || _detached) {
        return;
    }
    if (phase == Phase::resumed) {
        if (_booted) {
            _store->applicationActive();
        }
        return;
    }
    _store->applicationInactive();
    if (phase == Phase::detached) {
        _detached = true;
        _hooks.shutdownRuntime();
    }
}

bool AppLifecycle::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application object sees the events of other objects too, hence the test of
    // the target.
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance()) {
        return false;
    }
    // Lets the event through once the wait is over or when there is nothing to wait for. A
    // disposed store still holds it back while a removal runs.
    if (_quitFinished || !_store || (_store->disposed() && !_store->removing())) {
        return false;
    }
    // Held back: the loop ends once the saves have landed.
    quit();
    return true;
}

void AppLifecycle::quit()
{
    if (_quitting) {
        return;
    }
    _quitting = true;
    if (_store && _store->removing()) {
        // The removal has begun: the program ends as it ends, which it does by itself.
        _quitTimer.start(_hooks.removalBound);
        _awaitRemoval(_store, [self = QPointer<AppLifecycle>(this)] {
            if (self) {
                self->_finishQuit();
            }
        });
        return;
    }
    // Handled before the wait begins, so that saves set off here are among those waited for.
    handle(Phase::detached);
    // Started before the coroutine, which may call back at once if nothing is pending:
    // _finishQuit() must find the timer running to stop it, or it would later report a timeout
    // that never was.
    _quitTimer.start(_hooks.quitBound);
    _awaitSettled(_store, [self = QPointer<AppLifecycle>(this)] {
        if (self) {
            self->_finishQuit();
        }
    });
}

void AppLifecycle::_finishQuit()
{
    if (_quitFinished) {
        return;
    }
    // Set before the exit hook, so the loser of the race between timer and coroutine returns above
    // and a further quit event passes the filter.
    _quitFinished = true;
    _quitTimer.stop();
    _hooks.exit();
}

} // namespace hv
