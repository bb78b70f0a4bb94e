#include "register_plugins.h"

#include "workbench/dialog_file_picker.h"
#include "workbench/editor_focus_bridge.h"

#include <QCoreApplication>

#include <unistd.h>

namespace hv {

void prepareWebViewBeforeApplication()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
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
