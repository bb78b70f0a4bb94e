#pragma once

#include "widgets/shell/shell_layout.h"
#include "widgets/shell/shell_slots.h"
#include "widgets/store_view.h"

#include <QPointer>

#include <map>

namespace hv {

class BrandBar;
class Hairline;
class HelpDialog;
class NoticeLine;
class ShellCommands;
class SideColumn;

// The whole content of the window: the brand bar across the top and, under it, the projects
// column, the centre stage and the models column, with 1 px lines between, all on ink. The side
// columns fold to rails; the centre shows the settings while they are open, else the dialog,
// the editor or the training pane by the store's centre mode. The shell puts the commands of
// its key map on itself (they work wherever the focus is in the window, unless the focused
// widget takes the key itself) and takes the focus when first shown, so that the keys reach it
// before anything is clicked. It owns the help dialog.
class AppShell final : public StoreView
{
    Q_OBJECT
public:
    // What the centre stage can show.
    enum class Stage { dialog, editor, train, settings };

    AppShell(Store &store, ShellCommands &commands, QWidget *parent = nullptr);
    AppShell(Store &store, ShellCommands &commands, ShellSlots parts, QWidget *parent = nullptr);

    [[nodiscard]] BrandBar &brandBar() const { return *_brandBar; }
    [[nodiscard]] SideColumn &projectsColumn() const { return *_projects; }
    [[nodiscard]] SideColumn &modelsColumn() const { return *_models; }
    [[nodiscard]] QWidget &centerStage() const;
    // The stage shown now, and which one it is.
    [[nodiscard]] QWidget *stageWidget() const;
    [[nodiscard]] Stage stage() const { return _shown; }
    [[nodiscard]] HelpDialog *helpDialog() const;
    // The notice line under the stage's pane, shown while the stage does not show the notice
    // itself (the dialog's thread does).
    [[nodiscard]] NoticeLine &noticeLine() const;
    // Where the parts are at this moment.
    [[nodiscard]] ShellLayout layoutNow() const;

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend struct AppShellTest;
    class CenterStage;

    // Opens the help dialog over the shell (one at a time).
    void _showHelp();
    void _place();
    void _showStage(Stage stage);

    ShellSlots _slots;
    BrandBar *_brandBar;
    SideColumn *_projects;
    Hairline *_leftLine;
    CenterStage *_centre;
    Hairline *_rightLine;
    SideColumn *_models;
    std::map<Stage, QPointer<QWidget>> _stages;
    Stage _shown = Stage::dialog;
    QPointer<HelpDialog> _help;
    bool _focusTaken = false;
};

} // namespace hv
