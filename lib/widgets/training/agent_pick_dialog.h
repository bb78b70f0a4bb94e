#pragma once

#include "widgets/training/train_sheet.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

namespace hv {

class DiskPickRow;
struct TrainAgent;

// Chooses between a new agent and the agents the store found on disk, and deletes agents. An
// agent's row is kept by its folder across refreshes.
class AgentPickDialog final : public TrainSheet
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 400;
    static constexpr int maxHeight = 440;
    static constexpr int rowGap = TrainSheet::rowGap;

    using Choice = std::function<void(const std::optional<TrainAgent> &agent)>;

    // `chosen` gets nothing for the new agent; a dismissed picker calls nothing.
    AgentPickDialog(Store &store, QWidget *over, Choice chosen);

    // The new agent's row, then the agents' rows in the store's order.
    [[nodiscard]] QList<DiskPickRow *> rows() const;

protected:
    void refresh() override;

private:
    void _delete(const TrainAgent &agent);

    Choice _chosen;
    QVBoxLayout *_list = nullptr;
    DiskPickRow *_fresh = nullptr;
    // By the agent's folder.
    QHash<QString, QPointer<DiskPickRow>> _rowByDir;
    QStringList _order;
};

} // namespace hv
