#pragma once

#include <QWidget>

#include <functional>

namespace hv {

class Store;

// The places of the shell that other screens fill: the open side panes, the centre stage's
// panes and the run button of the brand bar. Each is made once, when the shell first needs it,
// and kept; a factory may return null for a place that shows nothing.
struct ShellSlots
{
    using Factory = std::function<QWidget *(Store &store)>;

    Factory projectsPane;
    Factory modelsPane;
    Factory dialogPane;
    Factory editorPane;
    Factory trainPane;
    Factory settingsPane;
    Factory runButton;

    // What the workbench puts in each place.
    [[nodiscard]] static ShellSlots standard();
};

} // namespace hv
