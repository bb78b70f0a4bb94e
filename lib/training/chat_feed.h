#pragma once

#include "base/model_offer.h"
#include "project/file_mutation.h"
#include "training/train_studio.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

namespace hv {

class Workspace;

// What the training studio gives one request of the dialog and the batch of its reply: the
// examples of the model the request went to (a trained agent's own training data, else the
// studio's), the block of reference examples for the request, and for a trained agent the
// additions to the batch its reply was parsed into. Made when the request starts and kept with
// it, so that the reply is completed from the examples the request was fed.
class ChatFeed final
{
public:
    // The feed of a request to `selected`, whose examples are read now.
    ChatFeed(const TrainStudio &studio, std::optional<ModelOffer> selected);
    // The same with the examples that were read for the request.
    ChatFeed(const TrainStudio &studio,
             std::optional<ModelOffer> selected,
             QList<TrainExample> examples);

    // The request goes to a trained agent.
    [[nodiscard]] bool trained() const;
    [[nodiscard]] const QList<TrainExample> &examples() const { return _examples; }
    // A trained agent whose examples are web work: the request is answered as a site.
    [[nodiscard]] bool webExamples() const;
    // The reference block of the request; nothing when there are no examples, or when the model
    // is not a trained agent and the request does not name the studio's cue.
    [[nodiscard]] std::optional<QString> referenceFor(const QString &request,
                                                      const Workspace &workspace) const;
    // A trained agent's batch with the style sheet its pages link but it left out appended, the
    // reference layout's missing folders ahead of it, and the copies of the pictures and fonts
    // after it; any other model's batch unchanged.
    [[nodiscard]] QList<FileMutation> completeBatch(QList<FileMutation> batch,
                                                    const Workspace &workspace) const;

private:
    QPointer<const TrainStudio> _studio;
    std::optional<ModelOffer> _selected;
    QList<TrainExample> _examples;
};

} // namespace hv
