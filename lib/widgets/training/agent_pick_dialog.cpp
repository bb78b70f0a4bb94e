/*
 * Builds a picker whose first row starts a new agent and whose other rows mirror the store's agent
 * list. Each refresh() reuses the rows of agents still present, deletes the rest and touches the
 * layout only when rows were made or the order changed. A tap closes the sheet before it reports
 * the choice.
 */
#include "widgets/training/agent_pick_dialog.h"

#include "state/store.h"
#include "training/train_studio.h"
#include "widgets/training/disk_pick_row.h"
#include "widgets/training/train_pick_texts.h"
#include "widgets/training/train_pickers.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace hv {

AgentPickDialog::AgentPickDialog(Store &store, QWidget *over, Choice chosen)
    : TrainSheet(store, over, maxWidth, maxHeight)
    , _chosen(std::move(chosen))
{
    setObjectName(u"AgentPickDialog"_s);
    _list = addPickerList(u"Агент"_s,
                          u"Кого дообучать. Новый — с нуля, существующий — продолжит адаптер."_s);
    _fresh = new DiskPickRow(u"Новый агент"_s,
                             u"Имя задаётся полем ниже, каталог ещё пуст"_s,
                             [this] {
                                 // The callback is copied to a local before finish(), so the call
                                 // after it needs neither the dialog nor its members.
                                 const Choice choice = _chosen;
                                 finish();
                                 if (choice) {
                                     choice(std::nullopt);
                                 }
                             },
                             {});
    _list->insertWidget(0, _fresh);
    refreshNow();
    placeCard();
}

QList<DiskPickRow *> AgentPickDialog::rows() const
{
    QList<DiskPickRow *> list{_fresh};
    for (const QString &dir : _order) {
        if (DiskPickRow *row = _rowByDir.value(dir)) {
            list.append(row);
        }
    }
    return list;
}

void AgentPickDialog::refresh()
{
    const QList<TrainAgent> &agents = store().training().agents();
    QHash<QString, QPointer<DiskPickRow>> kept;
    QStringList order;
    bool made = false;
    for (const TrainAgent &agent : agents) {
        // If two agents share a folder, the first one gets the row and later ones are skipped;
        // otherwise one row would be placed twice.
        if (kept.contains(agent.dir)) {
            continue;
        }
        // The agent is captured by value, because the store's list may change before the row is
        // tapped.
        const auto choose = [this, agent] {
            const Choice choice = _chosen;
            finish();
            if (choice) {
                choice(agent);
            }
        };
        const auto remove = [this, agent] { _delete(agent); };
        // Taking the row out of the old map leaves there just the rows whose agents are gone. A
        // null pointer, for a folder not seen before or a row already destroyed, leads to a new
        // row.
        DiskPickRow *row = _rowByDir.take(agent.dir).data();
        if (row) {
            row->setName(agent.name);
            row->setDetail(TrainPickTexts::agentDetail(agent));
            row->setOnTap(choose);
            row->setOnDelete(remove);
        } else {
            row = new DiskPickRow(agent.name, TrainPickTexts::agentDetail(agent), choose, remove);
            made = true;
        }
        kept.insert(agent.dir, row);
        order.append(agent.dir);
    }
    // What was not taken above has no agent any more; deleting a widget also removes it from its
    // layout.
    for (const QPointer<DiskPickRow> &gone : std::as_const(_rowByDir)) {
        delete gone.data();
    }
    _rowByDir = std::move(kept);
    // A removed agent shortens the order, so it does not stop here. With the same folders in the
    // same order only texts and handlers changed, and the layout can stay.
    if (!made && order == _order) {
        return;
    }
    _order = order;
    // All rows are taken out before any is put back, so that the insert positions below count from
    // the new agent's row alone: the first agent goes to index 1, the second to 2.
    for (const QString &dir : std::as_const(_order)) {
        _list->removeWidget(_rowByDir.value(dir));
    }
    // After the new agent's row, before the stretch.
    for (qsizetype i = 0; i < _order.size(); ++i) {
        _list->insertWidget(static_cast<int>(i) + 1, _rowByDir.value(_order.at(i)));
    }
    placeCard();
}

void AgentPickDialog::_delete(const TrainAgent &agent)
{
    confirmDeleteAgent(this, store(), agent);
}

} // namespace hv
