#pragma once

#include "platform/file_picker.h"
#include "workbench/editor_focus_bridge.h"

#include <memory>

class QWidget;

namespace hv {

// What the window's code reaches of the desktop through the executable: the file selector and
// the code editor's focus bridge; the web view's set-up has no object of its own.
struct Plugins
{
    std::unique_ptr<FilePicker> picker;
    std::unique_ptr<EditorFocusBridge> focus;
};

// The web view's part that must run before the application object exists: the window without
// OpenGL unless the user chose a scene graph (QT_QUICK_BACKEND), so that the editor's page is
// composed in software, contexts shared between the window and the web view, and, for the
// superuser, the web engine's sandbox off (it refuses to start as root otherwise; the page it
// shows is our own).
void prepareWebViewBeforeApplication();
// Right after the application object: what the window alone needed leaves the environment that
// its child processes inherit.
void settleWebViewEnvironment();

// Registers, in this order, the file selector (Qt's dialogs over `window`), the editor's focus
// bridge, and the web view's set-up.
[[nodiscard]] Plugins registerGeneratedPlugins(QWidget &window);

} // namespace hv
