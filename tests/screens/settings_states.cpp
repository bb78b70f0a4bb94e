// The settings page in both modes and tones, a finished connection check, and the question
// before the program is removed.

#include "screen_states.h"
#include "state/store.h"
#include "widgets/settings/settings_pane.h"
#include "widgets/settings/uninstall_dialog.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace hv::screens {
namespace {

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

const Registration settings(900, u"settings"_s, &_settingsStates);

} // namespace
} // namespace hv::screens
