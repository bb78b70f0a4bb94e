// The run console under the editor with a finished run's output, and three editor groups in a
// split above the console.

#include "screen_states.h"
#include "state/store.h"

#include <QElapsedTimer>

using namespace Qt::StringLiterals;

namespace hv::screens {
namespace {

// Runs the open project's plan and lets it finish (the login shell may take a few seconds).
void _runToEnd(Scene &scene)
{
    Store &store = scene.store();
    store.runProject();
    QElapsedTimer waited;
    waited.start();
    while (store.running() && waited.elapsed() < 20000) {
        scene.settle(100);
    }
    scene.settle(300);
}

void _closeEverything(Scene &scene)
{
    Store &store = scene.store();
    for (const EditorGroup &group : QList<EditorGroup>(store.groups())) {
        for (const QString &path : group.tabs) {
            store.closeTab(path, group.id);
        }
    }
    if (store.runPanelOpen()) {
        store.toggleRunPanel();
    }
    store.showDialog();
    scene.settle(300);
}

void _consoleStates(Scene &scene)
{
    Store &store = scene.store();
    store.openFile(u"app.py"_s);
    store.showEditor();
    scene.settle(3000);
    _runToEnd(scene);
    // The code editor loads its page and then its document; a busy machine takes a while.
    scene.settle(8000);
    scene.shoot(u"run-console-output"_s);
    _closeEverything(scene);
}

void _splitStates(Scene &scene)
{
    Store &store = scene.store();
    for (const QString &path : {u"index.html"_s, u"css/style.css"_s, u"app.py"_s}) {
        store.openFile(path);
    }
    const QString first = store.focusedGroup().value_or(QString());
    store.splitByDrop(u"css/style.css"_s, first, true, first, false);
    const QString second = store.focusedGroup().value_or(QString());
    store.splitByDrop(u"app.py"_s, second, true, first, true);
    store.focusFile(u"index.html"_s, first);
    store.showEditor();
    scene.settle(3000);
    store.focusFile(u"app.py"_s, store.groups().last().id);
    _runToEnd(scene);
    store.focusFile(u"index.html"_s, first);
    // The code editors load their page once shown.
    scene.settle(12000);
    scene.shoot(u"run-three-groups-console"_s);
    _closeEverything(scene);
}

const Registration console(600, u"run-console"_s, &_consoleStates);
const Registration split(610, u"run-split"_s, &_splitStates);

} // namespace
} // namespace hv::screens
