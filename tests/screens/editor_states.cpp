// The code editor of one editor group showing the project's HTML page: in the dark and the light
// tone, and with the suggestion list open over a typed abbreviation.

#include "editor_access.h"
#include "screen_states.h"
#include "state/store.h"
#include "support/run_task.h"
#include "widgets/files/monaco_bridge.h"
#include "widgets/files/monaco_host.h"

#include <QJsonObject>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace hv {

namespace screens {
namespace {

constexpr int editorWidth = 960;
constexpr int editorHeight = 560;

// Until the editor has painted what it shows now, and a little longer for its widgets.
void _painted(Scene &scene, MonacoHost &host, int extraMs)
{
    bool painted = false;
    MonacoHostTest::bridge(host)->send(u"painted"_s,
                                       {},
                                       [&painted](bool, const QJsonValue &, const QString &) {
                                           painted = true;
                                       });
    test::spinUntil([&painted] { return painted; }, 30000);
    scene.settle(extraMs);
}

void _editorStates(Scene &scene)
{
    Store &store = scene.store();
    store.openFile(u"index.html"_s);
    const QString group = store.focusedGroup().value_or(QString());
    MonacoHost host(store, group);
    host.resize(editorWidth, editorHeight);
    host.setActive(true);
    host.setActivePath(store.activeFor(group));
    host.show();
    if (!test::spinUntil([&host] { return MonacoHostTest::settled(host); }, 120000)) {
        std::fprintf(stderr,
                     "screens: the editor did not come up: %s\n",
                     qPrintable(host.errorText()));
        scene.shoot(u"editor-failed"_s, &host);
        return;
    }
    const bool light = store.isLight();
    store.setLightTheme(false);
    // The first picture also waits for the editor to colour the whole page.
    _painted(scene, host, 2500);
    scene.shoot(u"editor-dark"_s, &host);

    store.setLightTheme(true);
    _painted(scene, host, 800);
    scene.shoot(u"editor-light"_s, &host);

    store.setLightTheme(false);
    MonacoBridge *bridge = MonacoHostTest::bridge(host);
    bridge->send(u"setCursor"_s, {{u"line"_s, 11}, {u"column"_s, 1}});
    bridge->send(u"replaceRange"_s,
                 {{u"number"_s, 1},
                  {u"range"_s,
                   QJsonObject{{u"startLineNumber"_s, 11},
                               {u"startColumn"_s, 1},
                               {u"endLineNumber"_s, 11},
                               {u"endColumn"_s, 1}}},
                  {u"text"_s, u"  ul>li*3\n"_s}});
    bridge->send(u"setCursor"_s, {{u"line"_s, 11}, {u"column"_s, 10}});
    bridge->send(u"focus"_s);
    host.showSuggestions();
    _painted(scene, host, 2000);
    scene.shoot(u"editor-completion"_s, &host);
    store.setLightTheme(light);
}

// The editor mode of the window with no file open.
void _editorEmpty(Scene &scene)
{
    Store &store = scene.store();
    for (const EditorGroup &group : QList<EditorGroup>(store.groups())) {
        for (const QString &path : group.tabs) {
            store.closeTab(path, group.id);
        }
    }
    store.showEditor();
    scene.settle();
    scene.shoot(u"editor-empty"_s);
    store.showDialog();
    scene.settle(200);
}

const Registration editor(400, u"editor"_s, &_editorStates);
const Registration editorEmpty(410, u"editor-empty"_s, &_editorEmpty);

} // namespace
} // namespace screens
} // namespace hv
