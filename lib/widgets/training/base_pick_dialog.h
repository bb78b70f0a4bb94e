#pragma once

#include "base/model_offer.h"
#include "widgets/training/train_sheet.h"

#include <QList>

#include <functional>

namespace hv {

class DiskPickRow;

// Chooses among the MLX bases it was opened with, and deletes downloaded ones.
class BasePickDialog final : public TrainSheet
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 440;
    static constexpr int maxHeight = 480;
    static constexpr int rowGap = TrainSheet::rowGap;

    using Choice = std::function<void(const ModelOffer &base)>;

    BasePickDialog(Store &store, QWidget *over, QList<ModelOffer> bases, Choice chosen);

    [[nodiscard]] QList<DiskPickRow *> rows() const;

protected:
    void refresh() override;

private:
    void _delete(const ModelOffer &base);

    QList<ModelOffer> _bases;
    Choice _chosen;
    // One per base, in the bases' order, for the sheet's life.
    QList<DiskPickRow *> _rows;
};

} // namespace hv
