#pragma once

#include "widgets/training/picker_row.h"

#include <optional>

namespace hv {

class Store;
struct TrainAgent;

// The current agent; opens the agent picker.
class AgentRow final : public PickerRow
{
    Q_OBJECT
public:
    explicit AgentRow(Store &store, QWidget *parent = nullptr);
    // `current` is the studio's current agent, as the setup pane found it for this refresh.
    void sync(const std::optional<TrainAgent> &current);

private:
    Store &_store;
};

} // namespace hv
