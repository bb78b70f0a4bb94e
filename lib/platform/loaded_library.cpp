/*
 * Holds one dlopen handle, null after a failed open; a lookup on a null handle gives null instead
 * of reaching dlsym.
 */
#include "platform/loaded_library.h"

#include <QtGlobal>

#include <dlfcn.h>

namespace hv {

LoadedLibrary LoadedLibrary::open(const char *soname)
{
    void *handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        qWarning("cannot load %s: %s", soname, ::dlerror());
    }
    return {soname, handle};
}

void *LoadedLibrary::_symbol(const char *name) const
{
    void *symbol = _handle ? ::dlsym(_handle, name) : nullptr;
    if (!symbol) {
        qWarning("%s lacks %s", _soname, name);
    }
    return symbol;
}

void LoadedLibrary::close()
{
    // Clearing the handle makes a second close() do nothing and opened() answer false.
    if (_handle) {
        ::dlclose(_handle);
        _handle = nullptr;
    }
}

} // namespace hv
