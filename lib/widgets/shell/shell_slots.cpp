#include "widgets/shell/shell_slots.h"

#include "widgets/dialog/dialog_pane.h"
#include "widgets/files/editor_panes.h"
#include "widgets/files/projects_pane.h"
#include "widgets/settings/settings_pane.h"
#include "widgets/shell/shell_placeholders.h"
#include "widgets/training/train_pane.h"

namespace hv {

ShellSlots ShellSlots::standard()
{
    ShellSlots result;
    result.projectsPane = [](Store &store) -> QWidget * { return new ProjectsPane(store); };
    result.modelsPane = &ShellPlaceholders::modelsPane;
    result.dialogPane = [](Store &store) -> QWidget * { return new DialogPane(store); };
    result.editorPane = [](Store &store) -> QWidget * { return new EditorStage(store); };
    result.trainPane = [](Store &store) -> QWidget * { return new TrainPane(store); };
    result.settingsPane = [](Store &store) -> QWidget * { return new SettingsPane(store); };
    // The run button comes with the run console.
    result.runButton = [](Store &) -> QWidget * { return nullptr; };
    return result;
}

} // namespace hv
