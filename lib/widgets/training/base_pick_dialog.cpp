/*
 * Builds one row for each base it was opened with and keeps that set fixed; refresh() updates just
 * the details and whether a row offers deletion. A tap closes the sheet and then reports the
 * chosen base.
 */
#include "widgets/training/base_pick_dialog.h"

#include "library/model_library.h"
#include "state/store.h"
#include "widgets/training/disk_pick_row.h"
#include "widgets/training/train_pick_texts.h"
#include "widgets/training/train_pickers.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace hv {

BasePickDialog::BasePickDialog(Store &store, QWidget *over, QList<ModelOffer> bases, Choice chosen)
    : TrainSheet(store, over, maxWidth, maxHeight)
    , _bases(std::move(bases))
    , _chosen(std::move(chosen))
{
    setObjectName(u"BasePickDialog"_s);
    QVBoxLayout *list = addPickerList(u"Основа"_s,
                                      u"Любая MLX-модель из каталога. GGUF дообучить нельзя."_s);
    for (const ModelOffer &base : std::as_const(_bases)) {
        // The detail starts empty and is filled by the refreshNow() call at the end of the
        // constructor.
        auto *row = new DiskPickRow(base.name,
                                    QString(),
                                    [this, base] {
                                        const Choice choice = _chosen;
                                        finish();
                                        if (choice) {
                                            choice(base);
                                        }
                                    },
                                    {});
        // The row count before the append is the insert position, 0 for the first base and 1 for
        // the second, which keeps _rows, _bases and the layout in step.
        list->insertWidget(static_cast<int>(_rows.size()), row);
        _rows.append(row);
    }
    refreshNow();
    placeCard();
}

QList<DiskPickRow *> BasePickDialog::rows() const
{
    return _rows;
}

void BasePickDialog::refresh()
{
    const ModelLibrary &library = store().library();
    for (qsizetype i = 0; i < _rows.size(); ++i) {
        // Rows and bases are matched by index, so neither list may be reordered or shortened
        // alone.
        const ModelOffer &base = _bases.at(i);
        DiskPickRow *row = _rows.at(i);
        row->setDetail(TrainPickTexts::baseDetail(library, base));
        const bool installed = library.isInstalled(base);
        // A row's base never changes, so the delete handler is replaced only when the installed
        // state flips. The lambda captures its own copy of the base, and an empty function takes
        // the delete control away.
        if (installed != row->deletable()) {
            row->setOnDelete(installed ? std::function<void()>([this, base] { _delete(base); })
                                       : std::function<void()>());
        }
    }
}

void BasePickDialog::_delete(const ModelOffer &base)
{
    confirmDeleteBase(this, store(), base);
}

} // namespace hv
