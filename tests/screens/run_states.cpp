// The run console under the editor with a finished run's output, and three editor groups in a
// split above the console.

#include "screen_states.h"
#include "state/store.h"
#include "support/run_task.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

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
    scene.editorsReady();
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
    scene.editorsReady();
    scene.shoot(u"run-three-groups-console"_s);
    _closeEverything(scene);
}

// The console opened before anything ran, then a run that keeps going.
void _consoleOpenStates(Scene &scene)
{
    Store &store = scene.store();
    // The earlier runs' output goes first.
    test::runTask(store.stopRun(true));
    store.openFile(u"app.py"_s);
    store.showEditor();
    if (!store.runPanelOpen()) {
        store.toggleRunPanel();
    }
    scene.editorsReady();
    scene.shoot(u"run-console-empty"_s);

    // A server-like script that prints and waits; the next state gets the file's bytes back.
    QFile script(QDir(scene.projectRoot()).filePath(u"app.py"_s));
    if (script.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        script.write("import time\n\nprint(\"Сервер запущен на http://127.0.0.1:8000\", "
                     "flush=True)\ntime.sleep(60)\n");
        script.close();
    }
    store.runProject();
    QElapsedTimer waited;
    waited.start();
    while (store.running() && !store.runOutput().contains(u"8000"_s) && waited.elapsed() < 20000) {
        scene.settle(100);
    }
    scene.editorsReady(300);
    scene.shoot(u"run-console-running"_s);
    test::runTask(store.stopRun(true));
    scene.settle(200);
    _closeEverything(scene);
}

const Registration console(600, u"run-console"_s, &_consoleStates);
const Registration split(610, u"run-split"_s, &_splitStates);
const Registration consoleOpen(620, u"run-console-open"_s, &_consoleOpenStates);

} // namespace
} // namespace hv::screens
