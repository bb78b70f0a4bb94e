/*
 * Opens the sheets for choosing or deleting an agent or a base and turns each answer into a call
 * on the store. The functions return the new sheet at once; the work starts later, in its
 * callback. Each callback holds the store through a QPointer and does nothing if the store is gone
 * by then. Loading, starting and deleting go through runDetached with a label, while setting a
 * base is a plain call.
 */
#include "widgets/training/train_pickers.h"

#include "core/detached.h"
#include "state/store.h"
#include "training/train_studio.h"
#include "widgets/training/agent_pick_dialog.h"
#include "widgets/training/base_pick_dialog.h"
#include "widgets/training/delete_confirm.h"
#include "widgets/training/train_pick_texts.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace hv {

AgentPickDialog *pickAgent(QWidget *over, Store &store)
{
    // Comes before the dialog is created, since the dialog is handed the store and no list of
    // agents.
    store.training().rescanAgents();
    QPointer<Store> owner(&store);
    return new AgentPickDialog(store, over, [owner](const std::optional<TrainAgent> &agent) {
        if (!owner) {
            return;
        }
        // An empty optional stands for the "new agent" choice, not for a cancelled dialog.
        if (agent) {
            runDetached(owner->training().selectAgent(*agent), u"Loading an agent:"_s);
        } else {
            runDetached(owner->training().selectNewAgent(), u"Starting a new agent:"_s);
        }
    });
}

BasePickDialog *pickBase(QWidget *over, Store &store, const QList<ModelOffer> &bases)
{
    QPointer<Store> owner(&store);
    return new BasePickDialog(store, over, bases, [owner](const ModelOffer &base) {
        if (owner) {
            owner->training().setBase(base.id);
        }
    });
}

DeleteConfirm *confirmDeleteAgent(QWidget *over, Store &store, const TrainAgent &agent)
{
    QPointer<Store> owner(&store);
    return new DeleteConfirm(store,
                             over,
                             u"Удалить агента"_s,
                             TrainPickTexts::deleteAgentText(agent.name),
                             [owner, agent](bool confirmed) {
                                 // The agent was captured by copy, so it is still valid here even
                                 // if the caller's object has gone since the sheet opened.
                                 if (!confirmed || !owner) {
                                     return;
                                 }
                                 runDetached(owner->training().deleteAgent(agent),
                                             u"Deleting an agent:"_s);
                             });
}

DeleteConfirm *confirmDeleteBase(QWidget *over, Store &store, const ModelOffer &base)
{
    QPointer<Store> owner(&store);
    return new DeleteConfirm(store,
                             over,
                             u"Удалить основу"_s,
                             TrainPickTexts::deleteBaseText(base.name),
                             [owner, base](bool confirmed) {
                                 if (confirmed && owner) {
                                     runDetached(owner->deleteModel(base), u"Deleting a base:"_s);
                                 }
                             });
}

} // namespace hv
