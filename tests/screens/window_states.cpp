#include "screen_states.h"
#include "state/store.h"

using namespace Qt::StringLiterals;

namespace hv::screens {
namespace {

void _windowAtStart(Scene &scene)
{
    Store &store = scene.store();
    if (store.isLight()) {
        store.setLightTheme(false);
    }
    scene.settle();
    scene.shoot(u"window-start-dark"_s);
    store.setLightTheme(true);
    scene.settle();
    scene.shoot(u"window-start-light"_s);
    store.setLightTheme(false);
    scene.settle();
}

const Registration window(100, u"window"_s, &_windowAtStart);

} // namespace
} // namespace hv::screens
