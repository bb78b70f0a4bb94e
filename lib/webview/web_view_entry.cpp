// The library's two entry points, looked up by name when the application loads it.

#include "webview/local_scheme.h"
#include "webview/web_view_surface.h"

extern "C" {

// Before any surface: makes the local scheme known to the web engine.
Q_DECL_EXPORT void hv_webview_prepare()
{
    hv::LocalScheme::registerScheme();
}

Q_DECL_EXPORT hv::WebSurface *hv_webview_create(QWidget *parent)
{
    return new hv::WebViewSurface(parent);
}
}
