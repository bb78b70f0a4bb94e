#pragma once

#include <thread>

namespace hv {

// Fontconfig reads its configuration and its caches (some sixty files) the first time anything
// looks a font up: 10 ms or more that the window's first line of text would wait for. Made
// before the application object, the warm-up reads them on a thread of its own while the
// application starts; wait() before the first text is measured takes what is left of it.
// Fontconfig keeps one configuration per process, made once whoever asks first.
class FontConfigWarmup final
{
public:
    FontConfigWarmup();
    // Waits for the read if wait() has not: nothing of it outlives the object.
    ~FontConfigWarmup();
    FontConfigWarmup(const FontConfigWarmup &) = delete;
    FontConfigWarmup &operator=(const FontConfigWarmup &) = delete;

    // Returns once fontconfig has its configuration; at once after the first call.
    void wait();

private:
    std::thread _reading;
};

} // namespace hv
