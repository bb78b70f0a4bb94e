#include "widgets/shell/shell_slots.h"

#include "widgets/shell/shell_placeholders.h"
#include "widgets/training/train_pane.h"

namespace hv {

ShellSlots ShellSlots::standard()
{
    ShellSlots result;
    result.projectsPane = &ShellPlaceholders::projectsPane;
    result.modelsPane = &ShellPlaceholders::modelsPane;
    result.dialogPane = &ShellPlaceholders::dialogPane;
    result.editorPane = &ShellPlaceholders::editorPane;
    result.trainPane = [](Store &store) -> QWidget * { return new TrainPane(store); };
    result.settingsPane = &ShellPlaceholders::settingsPane;
    // The run button comes with the run console.
    result.runButton = [](Store &) -> QWidget * { return nullptr; };
    return result;
}

} // namespace hv
