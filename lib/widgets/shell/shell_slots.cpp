#include "widgets/shell/shell_slots.h"

#include "widgets/settings/settings_pane.h"
#include "widgets/shell/shell_placeholders.h"

namespace hv {

ShellSlots ShellSlots::standard()
{
    ShellSlots result;
    result.projectsPane = &ShellPlaceholders::projectsPane;
    result.modelsPane = &ShellPlaceholders::modelsPane;
    result.dialogPane = &ShellPlaceholders::dialogPane;
    result.editorPane = &ShellPlaceholders::editorPane;
    result.trainPane = &ShellPlaceholders::trainPane;
    result.settingsPane = [](Store &store) -> QWidget * { return new SettingsPane(store); };
    // The run button comes with the run console.
    result.runButton = [](Store &) -> QWidget * { return nullptr; };
    return result;
}

} // namespace hv
