#include "platform/font_config_warmup.h"

#include <QtDebug>

#include <system_error>

#include <fontconfig/fontconfig.h>

namespace hv {

FontConfigWarmup::FontConfigWarmup()
{
    try {
        _reading = std::thread([] {
            if (!FcInit()) {
                qWarning("Fontconfig could not read its configuration ahead of the window");
            }
        });
    } catch (const std::system_error &error) {
        // Without a thread the first text reads the configuration itself, as it always could.
        qWarning("No thread to read the font configuration ahead: %s", error.what());
    }
}

FontConfigWarmup::~FontConfigWarmup()
{
    wait();
}

void FontConfigWarmup::wait()
{
    if (_reading.joinable()) {
        _reading.join();
    }
}

} // namespace hv
