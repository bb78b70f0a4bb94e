// The library's two entry points, looked up by name when the application loads it.

#include "webview/local_scheme.h"
#include "webview/web_engine_flags.h"
#include "webview/web_view_surface.h"

extern "C" {

// Before any surface, and so before the web engine starts: its switches, and the local scheme.
Q_DECL_EXPORT void hv_webview_prepare()
{
    hv::WebEngineFlags::apply();
    hv::LocalScheme::registerScheme();
}

Q_DECL_EXPORT hv::WebSurface *hv_webview_create(QWidget *parent)
{
    return new hv::WebViewSurface(parent);
}
}
