/*
 * Shows the studio's current base with its install state, or a prompt to choose one, and opens the
 * base picker on a tap. sync() must run whenever the bases or the studio change, since the row has
 * no subscription of its own.
 */
#include "widgets/training/base_row.h"

#include "library/model_library.h"
#include "state/store.h"
#include "training/train_studio.h"
#include "widgets/training/train_pick_texts.h"
#include "widgets/training/train_pickers.h"

using namespace Qt::StringLiterals;

namespace hv {

BaseRow::BaseRow(Store &store, QWidget *parent)
    : PickerRow(parent)
    , _store(store)
{
    setObjectName(u"BaseRow"_s);
    // _bases is read at the moment of the tap, so the picker gets the list from the latest sync().
    setOnTap([this] { pickBase(this, _store, _bases); });
}

void BaseRow::sync(const QList<ModelOffer> &bases)
{
    _bases = bases;
    const TrainStudio &studio = _store.training().studio();
    const ModelLibrary &library = _store.library();
    if (const std::optional<ModelOffer> base = studio.currentBase(library)) {
        setText(base->name);
        const bool installed = library.isInstalled(*base);
        setNote(TrainPickTexts::installNote(installed),
                Tint::of(installed ? Tint::Role::sage : Tint::Role::mute));
    } else {
        setText(u"Выберите основу"_s, true);
        setNote(QString(), Tint::of(Tint::Role::mute));
    }
    setTapEnabled(!studio.busy());
}

} // namespace hv
