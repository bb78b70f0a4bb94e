#include "workbench/app_lifecycle.h"

#include "runtime/local_llm.h"
#include "state/store.h"

#include <QGuiApplication>

namespace hv {

AppLifecycle::AppLifecycle(Store &store, QObject *parent)
    : AppLifecycle(store, Hooks{}, parent)
{}

AppLifecycle::AppLifecycle(Store &store, Hooks hooks, QObject *parent)
    : QObject(parent)
    , _store(&store)
    , _hooks(std::move(hooks))
{
    if (!_hooks.shutdownRuntime) {
        _hooks.shutdownRuntime = [] { LocalLlm::shutdown(); };
    }
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app,
                &QGuiApplication::applicationStateChanged,
                this,
                [this](Qt::ApplicationState state) { handle(phaseOf(state)); });
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { handle(Phase::detached); });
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

} // namespace hv
