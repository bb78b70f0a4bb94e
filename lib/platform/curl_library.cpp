#include "platform/curl_library.h"

#include "platform/loaded_library.h"

#include <QPromise>
#include <QThreadPool>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace hv {

namespace {

// The soname of libcurl 7.16 and later: the interface the transfers are written against.
constexpr const char *_soname = "libcurl.so.4";

std::optional<CurlLibrary> _load()
{
    LoadedLibrary library = LoadedLibrary::open(_soname);
    if (!library.opened()) {
        return std::nullopt;
    }
    CurlLibrary curl;
    decltype(&curl_global_init) globalInit = nullptr;
    const bool complete = library.resolve("curl_global_init", globalInit)
                          && library.resolve("curl_easy_init", curl.easyInit)
                          && library.resolve("curl_easy_cleanup", curl.easyCleanup)
                          && library.resolve("curl_easy_setopt", curl.easySetopt)
                          && library.resolve("curl_easy_pause", curl.easyPause)
                          && library.resolve("curl_easy_strerror", curl.easyStrerror)
                          && library.resolve("curl_multi_init", curl.multiInit)
                          && library.resolve("curl_multi_cleanup", curl.multiCleanup)
                          && library.resolve("curl_multi_setopt", curl.multiSetopt)
                          && library.resolve("curl_multi_add_handle", curl.multiAddHandle)
                          && library.resolve("curl_multi_remove_handle", curl.multiRemoveHandle)
                          && library.resolve("curl_multi_socket_action", curl.multiSocketAction)
                          && library.resolve("curl_multi_info_read", curl.multiInfoRead)
                          && library.resolve("curl_slist_append", curl.slistAppend)
                          && library.resolve("curl_slist_free_all", curl.slistFreeAll);
    if (!complete || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        if (complete) {
            qWarning("libcurl could not be initialised");
        }
        library.close();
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
