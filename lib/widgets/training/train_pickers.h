#pragma once

#include <QList>

class QWidget;

namespace hv {

class AgentPickDialog;
class BasePickDialog;
class DeleteConfirm;
struct ModelOffer;
class Store;
struct TrainAgent;

// The picker functions: each shows its sheet over `over`'s window and acts on the choice.
// The agent picker: the store scans the agents on disk first; "new" starts a new agent, an
// agent is loaded into the studio.
AgentPickDialog *pickAgent(QWidget *over, Store &store);
// The base picker: a base becomes the studio's.
BasePickDialog *pickBase(QWidget *over, Store &store, const QList<ModelOffer> &bases);
// The confirmations: "Удалить" starts the deletion; the store notifies when it has ended.
DeleteConfirm *confirmDeleteAgent(QWidget *over, Store &store, const TrainAgent &agent);
DeleteConfirm *confirmDeleteBase(QWidget *over, Store &store, const ModelOffer &base);

} // namespace hv
