/*
 * Maps each place of the shell to a callable that builds its widget from the store, so nothing is
 * constructed until a slot is called.
 */
#include "widgets/shell/shell_slots.h"

#include "widgets/dialog/dialog_pane.h"
#include "widgets/files/editor_panes.h"
#include "widgets/files/projects_pane.h"
#include "widgets/files/run_button.h"
#include "widgets/models/models_pane.h"
#include "widgets/settings/settings_pane.h"
#include "widgets/training/train_pane.h"

namespace hv {

// The widgets are created without a parent, so whoever calls a factory must take ownership, as
// SideColumn does by reparenting the pane it is given.
ShellSlots ShellSlots::standard()
{
    ShellSlots result;
    result.projectsPane = [](Store &store) -> QWidget * { return new ProjectsPane(store); };
    result.modelsPane = [](Store &store) -> QWidget * { return new ModelsPane(store); };
    result.dialogPane = [](Store &store) -> QWidget * { return new DialogPane(store); };
    result.editorPane = [](Store &store) -> QWidget * { return new EditorStage(store); };
    result.trainPane = [](Store &store) -> QWidget * { return new TrainPane(store); };
    result.settingsPane = [](Store &store) -> QWidget * { return new SettingsPane(store); };
    result.runButton = [](Store &store) -> QWidget * { return new RunButton(store); };
    return result;
}

} // namespace hv
