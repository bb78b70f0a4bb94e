// The settings page in both modes and tones, a finished connection check, and the question
// before the program is removed.

#include "base/app_settings.h"
#include "screen_states.h"
#include "state/store.h"
#include "support/scripted_http_server.h"
#include "support/test_support.h"
#include "widgets/settings/settings_pane.h"
#include "widgets/settings/uninstall_dialog.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace Qt::StringLiterals;

namespace hv::screens {
namespace {

// The states drive the settings page through the Store and take pictures through the Scene as the
// page changes. The first shows both modes, using the server address already in the store, and
// ends in local mode. The second puts its own scripted server in place, where a shared flag turns
// the slow answer into an error, and then restores the address and remote mode. Both open the page
// only if it is closed, so the toggle at their end closes it.
void _settingsStates(Scene &scene)
{
    Store &store = scene.store();
    if (store.isLight()) {
        store.setLightTheme(false);
    }
    store.setInferenceRemote(false);
    if (!store.settingsOpen()) {
        store.toggleSettings();
    }
    scene.settle();
    scene.shoot(u"settings-local"_s);

    store.setInferenceRemote(true);
    scene.settle();
    // The returned task is kept in a local while the loop runs; settle() gives the check a fixed
    // 1200 ms to finish.
    auto checking = store.pingRemote();
    scene.settle(1200);
    scene.shoot(u"settings-remote-checked"_s);

    store.setLightTheme(true);
    scene.settle();
    scene.shoot(u"settings-remote-light"_s);
    store.setLightTheme(false);
    store.setInferenceRemote(false);
    scene.settle();

    auto *pane = scene.window().findChild<SettingsPane *>();
    if (pane) {
        // The code goes on while the question is open, which lets it be found as a child of the
        // window, pictured and dismissed with Escape.
        uninstallApp(pane, store);
        scene.settle();
        scene.shoot(u"settings-uninstall"_s);
        if (auto *dialog = scene.window().findChild<UninstallDialog *>()) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
    }
    store.toggleSettings();
    scene.settle();
}

// The remote settings against a server that answers slowly and one that fails, and the page
// scrolled to its lower sections.
void _checkStates(Scene &scene)
{
    Store &store = scene.store();
    // Copied, because setRemoteUrl below replaces the stored address, and it has to be put back at
    // the end.
    const QString url = store.settings().remoteUrl;
    test::ScriptedHttpServer server;
    // The handler holds the flag by reference, so changing it switches the reply of the same
    // running server.
    bool slow = true;
    server.setHandler([&slow](const test::HttpRequest &) {
        if (!slow) {
            return test::HttpReply::text(500, "internal error");
        }
        test::HttpReply reply = test::HttpReply::json(R"({"data":[{"id":"qwen-coder"}]})");
        reply.chunks = {{R"({"data":[{"id":"qwen-coder"}]})", 2500}};
        return reply;
    });
    store.setInferenceRemote(true);
    if (!store.settingsOpen()) {
        store.toggleSettings();
    }
    store.setRemoteUrl(server.baseUrl());
    scene.settle();
    auto running = store.pingRemote();
    // Short on purpose: the picture must be taken while the slow reply is still on its way.
    scene.settle(400);
    scene.shoot(u"settings-check-running"_s);
    test::spinUntil([&store] { return !store.pinging(); }, 15000);

    // Changed only after the wait for the first check, so that check still gets the good reply.
    slow = false;
    auto failing = store.pingRemote();
    test::spinUntil([&store] { return !store.pinging(); }, 15000);
    scene.settle();
    scene.shoot(u"settings-check-failed"_s);

    if (auto *pane = scene.window().findChild<SettingsPane *>()) {
        if (auto *scroll = pane->findChild<QScrollArea *>()) {
            for (const bool remote : {true, false}) {
                store.setInferenceRemote(remote);
                scene.settle();
                // The maximum is read after settling, because the page's height can differ between
                // the two modes.
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                scene.settle(200);
                scene.shoot(remote ? u"settings-lower-remote"_s : u"settings-lower-local"_s);
            }
            scroll->verticalScrollBar()->setValue(0);
        }
    }
    // The scripted server ends with this function, so its address must not stay in the store.
    store.setRemoteUrl(url);
    store.setInferenceRemote(true);
    store.toggleSettings();
    scene.settle();
}

const Registration settings(900, u"settings"_s, &_settingsStates);
const Registration checks(910, u"settings-check"_s, &_checkStates);

} // namespace
} // namespace hv::screens
