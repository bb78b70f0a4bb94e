#pragma once

#include <QFuture>

#include <curl/curl.h>

namespace hv {

// The entry points of the system libcurl that the transfers use, loaded when the first transfer
// starts rather than with the program: libcurl brings a long chain of libraries (LDAP, SSH,
// Kerberos, RTMP, ...) that every start of the window would otherwise load and relocate.
struct CurlLibrary final
{
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_pause) easyPause = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_multi_init) multiInit = nullptr;
    decltype(&curl_multi_cleanup) multiCleanup = nullptr;
    decltype(&curl_multi_setopt) multiSetopt = nullptr;
    decltype(&curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&curl_multi_socket_action) multiSocketAction = nullptr;
    decltype(&curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;

    // The library, loaded and initialised on the first call; null (and a warning logged once)
    // when it cannot be loaded. The library stays loaded until the program ends. Safe from any
    // thread: a call made while another thread loads it waits for that load and shares its
    // outcome, so the library is opened and initialised once, before any other call into it.
    [[nodiscard]] static const CurlLibrary *get();
    // Loads the library on a worker thread (get() there), so that the first transfer does not
    // pay for opening it; the window calls it at the user's first key or click after its first
    // frame. Only the first call starts the work; every call returns its future, which finishes
    // when the load is done, true when the library is usable. An application may end at any
    // moment of it: the load ends on its own, so the pool's join at exit is bounded.
    static QFuture<bool> preload();
};

} // namespace hv
