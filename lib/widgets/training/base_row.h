#pragma once

#include "base/model_offer.h"
#include "widgets/training/picker_row.h"

#include <QList>

namespace hv {

class Store;

// The current base with its install note; opens the base picker with the bases it was given.
class BaseRow final : public PickerRow
{
    Q_OBJECT
public:
    explicit BaseRow(Store &store, QWidget *parent = nullptr);
    void sync(const QList<ModelOffer> &bases);

private:
    Store &_store;
    QList<ModelOffer> _bases;
};

} // namespace hv
