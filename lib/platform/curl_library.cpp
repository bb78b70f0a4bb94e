#include "platform/curl_library.h"

#include <QPromise>
#include <QThreadPool>
#include <QtGlobal>

#include <memory>
#include <optional>

#include <dlfcn.h>

namespace hv {

namespace {

// The soname of libcurl 7.16 and later: the interface the transfers are written against.
constexpr const char *_soname = "libcurl.so.4";

template<typename Function>
bool _resolve(void *handle, const char *name, Function &slot)
{
    // The POSIX way from an object pointer to a function pointer.
    slot = reinterpret_cast<Function>(::dlsym(handle, name));
    if (!slot) {
        qWarning("libcurl lacks %s", name);
        return false;
    }
    return true;
}

std::optional<CurlLibrary> _load()
{
    void *handle = ::dlopen(_soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        qWarning("cannot load %s: %s", _soname, ::dlerror());
        return std::nullopt;
    }
    CurlLibrary curl;
    decltype(&curl_global_init) globalInit = nullptr;
    const bool complete = _resolve(handle, "curl_global_init", globalInit)
                          && _resolve(handle, "curl_easy_init", curl.easyInit)
                          && _resolve(handle, "curl_easy_cleanup", curl.easyCleanup)
                          && _resolve(handle, "curl_easy_setopt", curl.easySetopt)
                          && _resolve(handle, "curl_easy_pause", curl.easyPause)
                          && _resolve(handle, "curl_easy_strerror", curl.easyStrerror)
                          && _resolve(handle, "curl_multi_init", curl.multiInit)
                          && _resolve(handle, "curl_multi_cleanup", curl.multiCleanup)
                          && _resolve(handle, "curl_multi_setopt", curl.multiSetopt)
                          && _resolve(handle, "curl_multi_add_handle", curl.multiAddHandle)
                          && _resolve(handle, "curl_multi_remove_handle", curl.multiRemoveHandle)
                          && _resolve(handle, "curl_multi_socket_action", curl.multiSocketAction)
                          && _resolve(handle, "curl_multi_info_read", curl.multiInfoRead)
                          && _resolve(handle, "curl_slist_append", curl.slistAppend)
                          && _resolve(handle, "curl_slist_free_all", curl.slistFreeAll);
    if (!complete || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        if (complete) {
            qWarning("libcurl could not be initialised");
        }
        ::dlclose(handle);
        return std::nullopt;
    }
    return curl;
}

} // namespace

const CurlLibrary *CurlLibrary::get()
{
    // Initialised once whichever thread comes first; a thread that comes meanwhile blocks until
    // the initialisation ends (a static's guarantee). curl_global_init must not run beside any
    // other libcurl call: every other call goes through the table this returns, which no thread
    // holds before the initialisation has ended.
    static const std::optional<CurlLibrary> library = _load();
    return library ? &*library : nullptr;
}

QFuture<bool> CurlLibrary::preload()
{
    static const QFuture<bool> loaded = [] {
        auto promise = std::make_shared<QPromise<bool>>();
        QFuture<bool> future = promise->future();
        promise->start();
        // The global pool, which the application joins before it ends: a load still running then
        // is waited for rather than cut off inside the dynamic loader. The job only loads and
        // initialises the library, which ends on its own: it runs no loop and waits for nobody.
        QThreadPool::globalInstance()->start([promise] {
            promise->addResult(get() != nullptr);
            promise->finish();
        });
        return future;
    }();
    return loaded;
}

} // namespace hv
