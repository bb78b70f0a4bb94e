/*
 * Shows the current agent as a tappable row that opens the agent picker; sync() pushes in the text
 * and blocks tapping while the studio is busy, so the row itself never watches the store.
 */
#include "widgets/training/agent_row.h"

#include "state/store.h"
#include "training/train_studio.h"
#include "widgets/training/train_pick_texts.h"
#include "widgets/training/train_pickers.h"

using namespace Qt::StringLiterals;

namespace hv {

AgentRow::AgentRow(Store &store, QWidget *parent)
    : PickerRow(parent)
    , _store(store)
{
    setObjectName(u"AgentRow"_s);
    setOnTap([this] { pickAgent(this, _store); });
}

void AgentRow::sync(const std::optional<TrainAgent> &current)
{
    const TrainStudio &studio = _store.training().studio();
    setText(TrainPickTexts::agentRow(studio, current));
    setTapEnabled(!studio.busy());
}

} // namespace hv
