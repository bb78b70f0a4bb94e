#pragma once

#include <QScrollArea>

namespace hv {

class AgentRow;
class BaseRow;
class BoxField;
class ElidedLabel;
class FillButton;
class Store;
class WrappedText;

// The training pane's setup column: the ways to add examples, the agent with its name and the
// base, in a scrolling list.
class SetupPane final : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int inset = 16;
    static constexpr int buttonGap = 8;
    static constexpr int sectionGap = 18;
    static constexpr int itemGap = 8;
    static constexpr double noteSize = 12;
    static constexpr double captionLineHeight = 1.45;

    explicit SetupPane(Store &store, QWidget *parent = nullptr);

    // Brings the column in line with the store; the training pane calls it on its refresh.
    void sync();

    [[nodiscard]] FillButton &folderButton() const { return *_folder; }
    [[nodiscard]] FillButton &fileButton() const { return *_file; }
    [[nodiscard]] FillButton &projectButton() const { return *_project; }
    [[nodiscard]] AgentRow &agentRow() const { return *_agentRow; }
    [[nodiscard]] BaseRow &baseRow() const { return *_baseRow; }
    [[nodiscard]] BoxField &nameField() const { return *_name; }

private:
    Store &_store;
    FillButton *_folder;
    FillButton *_file;
    FillButton *_project;
    AgentRow *_agentRow;
    BoxField *_name;
    WrappedText *_adapterNote;
    BaseRow *_baseRow;
    WrappedText *_baseNote;
};

} // namespace hv
