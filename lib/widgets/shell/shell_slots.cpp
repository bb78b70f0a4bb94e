#include "widgets/shell/shell_slots.h"

#include "widgets/files/editor_panes.h"
#include "widgets/files/projects_pane.h"
#include "widgets/shell/shell_placeholders.h"

namespace hv {

ShellSlots ShellSlots::standard()
{
    ShellSlots result;
    result.projectsPane = [](Store &store) -> QWidget * { return new ProjectsPane(store); };
    result.modelsPane = &ShellPlaceholders::modelsPane;
    result.dialogPane = &ShellPlaceholders::dialogPane;
    result.editorPane = [](Store &store) -> QWidget * { return new EditorStage(store); };
    result.trainPane = &ShellPlaceholders::trainPane;
    result.settingsPane = &ShellPlaceholders::settingsPane;
    // The run button comes with the run console.
    result.runButton = [](Store &) -> QWidget * { return nullptr; };
    return result;
}

} // namespace hv
