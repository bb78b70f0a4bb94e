/*
 * Ties one dialog request to the training studio: referenceFor supplies the block of examples for
 * the request, and completeBatch fills up the batch of a trained agent's reply. Both work from the
 * example list fixed at construction.
 */
#include "training/chat_feed.h"

#include "project/workspace.h"

namespace hv {

// `selected` is copied, not moved, because examplesFor reads it in the same argument list and the
// order of evaluation is unspecified.
ChatFeed::ChatFeed(const TrainStudio &studio, std::optional<ModelOffer> selected)
    : ChatFeed(studio, selected, studio.examplesFor(selected))
{}

ChatFeed::ChatFeed(const TrainStudio &studio,
                   std::optional<ModelOffer> selected,
                   QList<TrainExample> examples)
    : _studio(&studio)
    , _selected(std::move(selected))
    , _examples(std::move(examples))
{}

bool ChatFeed::trained() const
{
    return _selected && _selected->isTrained();
}

bool ChatFeed::webExamples() const
{
    return trained() && TrainStudio::looksLikeWeb(_examples);
}

std::optional<QString> ChatFeed::referenceFor(const QString &request,
                                              const Workspace &workspace) const
{
    // The QPointer turns null once the studio is destroyed; a feed that outlives it gives no
    // block.
    if (!_studio) {
        return std::nullopt;
    }
    return _studio->stylePackFor(request, _selected, _examples, trained(), workspace);
}

QList<FileMutation> ChatFeed::completeBatch(QList<FileMutation> batch,
                                            const Workspace &workspace) const
{
    if (!_studio || !trained()) {
        return batch;
    }
    QList<FileMutation> styled = _studio->ensureEtalonStyles(std::move(batch), workspace, _examples);
    QList<FileMutation> laidOut = _studio->ensureEtalonLayout(std::move(styled),
                                                              workspace,
                                                              _selected);
    // Worked out last, so that the studio sees the style sheet and layout additions when it picks
    // the copies.
    const QList<FileMutation> copies = _studio->assetMutations(_selected, workspace, laidOut);
    laidOut.append(copies);
    return laidOut;
}

} // namespace hv
