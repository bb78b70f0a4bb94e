#include "register_plugins.h"

#include "workbench/dialog_file_picker.h"
#include "workbench/editor_focus_bridge.h"

#include <QCoreApplication>

#include <unistd.h>

namespace hv {

namespace {

// Whether the window's OpenGL was turned off here rather than by the user.
bool &_glOffByUs()
{
    static bool off = false;
    return off;
}

} // namespace

void prepareWebViewBeforeApplication()
{
    // The editor's page is composed in software unless the user picks a scene graph
    // (QT_QUICK_BACKEND): the window paints without OpenGL, and a context shared with it would
    // hold the graphics driver's memory from the start (on a software driver, a whole compiler)
    // for a page of text that gains nothing from it.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")
        && qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        _glOffByUs() = true;
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
}

void settleWebViewEnvironment()
{
    // The window has set up its graphics; the programs it starts choose their own.
    if (_glOffByUs()) {
        qunsetenv("QT_XCB_GL_INTEGRATION");
        _glOffByUs() = false;
    }
}

Plugins registerGeneratedPlugins(QWidget &window)
{
    Plugins plugins;
    plugins.picker = std::make_unique<DialogFilePicker>(&window);
    plugins.focus = std::make_unique<EditorFocusBridge>();
    // The web view library is loaded by the first code editor, after the first frame; what it
    // needed before the application object was done by prepareWebViewBeforeApplication().
    return plugins;
}

} // namespace hv
