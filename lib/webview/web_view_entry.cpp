// The library's two entry points, looked up by name when the application loads it.

#include "webview/local_scheme.h"
#include "webview/web_engine_flags.h"
#include "webview/web_view_surface.h"

#include <QOpenGLContext>
#include <QQuickWindow>

extern "C" {

// Before any surface, and so before the web engine starts: the scene graph, the engine's
// switches, and the local scheme.
Q_DECL_EXPORT void hv_webview_prepare()
{
    // A window without OpenGL (the program turns it off unless the user chose a scene graph)
    // composes the page in software.
    const QOpenGLContext *shared = QOpenGLContext::globalShareContext();
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && !(shared && shared->isValid())) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    hv::WebEngineFlags::apply();
    hv::LocalScheme::registerScheme();
}

Q_DECL_EXPORT hv::WebSurface *hv_webview_create(QWidget *parent)
{
    return new hv::WebViewSurface(parent);
}
}
