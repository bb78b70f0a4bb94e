/*
 * Lets the reply road work on a Store through the ReplyHost interface, for one reply and one
 * project generation. Calls that show a draft or read or end a message require the generation to
 * be current, while the plain forwards look only at whether the store still exists. Changes to a
 * message, the batch or the architect request are not announced by themselves, so the road calls
 * notify when listeners should see them. StudioReplyTraining adds the training examples, fixed
 * when it is built, and the batch additions, which follow the current model selection.
 */
#include "state/store_reply_host.h"

#include "library/model_library.h"
#include "state/store.h"

namespace hv {

// A streaming message's repaint through the store's own throttle.
class StoreReplyHost::MessageStream final : public ReplyHost::Stream
{
public:
    MessageStream(Store &store, quint64 generation, QString messageId)
        : _stream(store, generation, std::move(messageId))
    {}

    void paint(const QString &text) override { _stream.paint(text); }
    void cancel() override { _stream.cancel(); }

private:
    // Bound to the message and generation at construction, so paint needs only the text.
    Store::ReplyStream _stream;
};

StoreReplyHost::StoreReplyHost(Store &store, quint64 generation)
    : _store(&store)
    , _generation(generation)
{}

bool StoreReplyHost::alive() const
{
    // A static check that takes the pointer itself, so it can also be asked once the store is
    // gone.
    return Store::_replyAlive(_store, _generation);
}

void StoreReplyHost::notify()
{
    if (_store) {
        _store->_notify();
    }
}

ReplyHost::Backend StoreReplyHost::backend() const
{
    if (!_store) {
        return {};
    }
    // A snapshot: a model chosen after this call shows up only in the next one.
    return {
        .remote = _store->remoteMode(),
        .ready = _store->hasBackend(),
        .selected = _store->_selected(),
        .target = _store->llmTarget(),
        .label = _store->backendLabel(),
    };
}

QStringList StoreReplyHost::turnImages() const
{
    // Looks only at the last message, so the images must be read before the reply appends its own;
    // after that the last message is not the user's and the list is empty.
    if (!_store || _store->_messages.isEmpty() || !_store->_messages.last().isUser()) {
        return {};
    }
    return _store->_messages.last().images;
}

QList<AssistantMessage> StoreReplyHost::history() const
{
    return _store ? _store->_dialogHistory() : QList<AssistantMessage>();
}

std::unique_ptr<ReplyTraining> StoreReplyHost::training(
    const std::optional<ModelOffer> &selected) const
{
    TrainStudio &studio = _store->_studio();
    // Examples are looked up once here, for the model passed in, and stay with this reply.
    return std::make_unique<StudioReplyTraining>(studio,
                                                 _store->_library,
                                                 selected,
                                                 studio.examplesFor(selected));
}

QString StoreReplyHost::appendMessage(const QString &text, bool streaming)
{
    // An empty id means the store was gone and no message was added.
    return _store ? _store->_appendAssistant(text, streaming) : QString();
}

std::unique_ptr<ReplyHost::Stream> StoreReplyHost::stream(const QString &messageId)
{
    return std::make_unique<MessageStream>(*_store, _generation, messageId);
}

void StoreReplyHost::showLiveDraft(const QString &path, const QString &text)
{
    if (alive()) {
        _store->showLiveDraft(path, text);
    }
}

std::optional<QString> StoreReplyHost::messageText(const QString &messageId) const
{
    if (!alive()) {
        return std::nullopt;
    }
    // Empty for a stale reply as well as for a message no longer in the dialog; an existing
    // message without text gives an empty string instead.
    const AssistantMessage *message = _store->_replyMessage(_generation, messageId);
    return message ? std::optional(message->text) : std::nullopt;
}

void StoreReplyHost::endMessage(const QString &messageId, const QString &text)
{
    if (!alive()) {
        return;
    }
    // Looked up by id on each call, since the dialog may have changed since the message was
    // appended.
    if (AssistantMessage *message = _store->_replyMessage(_generation, messageId)) {
        message->streaming = false;
        message->text = text;
    }
}

QCoro::Task<void> StoreReplyHost::reveal(QString messageId, QString text)
{
    if (_store) {
        // Checks the store alone, because _reveal looks the message up by generation itself.
        auto revealing = _store->_reveal(_generation, std::move(messageId), std::move(text));
        co_await std::move(revealing);
    }
}

QList<FileMutation> StoreReplyHost::batch() const
{
    return _store ? _store->_pendingMutations : QList<FileMutation>();
}

void StoreReplyHost::setBatch(QList<FileMutation> batch)
{
    if (_store) {
        // Replaces the whole batch as given; the writable filter is not applied here.
        _store->_pendingMutations = std::move(batch);
    }
}

void StoreReplyHost::persistDialog()
{
    if (_store) {
        _store->persistDialog();
    }
}

void StoreReplyHost::awaitArchitect(const ModelOffer &offer, const QString &request)
{
    if (_store) {
        // Sets the same three fields as Store::_withArchitect, so the download button and its
        // label work alike for both routes.
        _store->_architectOffer = offer;
        _store->_architectRequest = request;
        _store->_modelsOpen = true;
    }
}

void StoreReplyHost::clearArchitect()
{
    if (_store) {
        // Both go together, so no request stays on hold without its offer; _modelsOpen keeps its
        // value.
        _store->_architectOffer.reset();
        _store->_architectRequest.reset();
    }
}

// Holds the library by reference, so the library must outlive this object. The studio is held by a
// QPointer and may go earlier.
StudioReplyTraining::StudioReplyTraining(TrainStudio &studio,
                                         const ModelLibrary &library,
                                         std::optional<ModelOffer> selected,
                                         QList<TrainExample> examples)
    : _studio(&studio)
    , _library(library)
    , _feed(studio, std::move(selected), std::move(examples))
{}

bool StudioReplyTraining::webExamples() const
{
    return _feed.webExamples();
}

std::optional<QString> StudioReplyTraining::stylePack(const QString &request,
                                                      bool /*trained*/,
                                                      const Workspace &workspace) const
{
    return _feed.referenceFor(request, workspace);
}

// Builds a fresh ChatFeed from the library's current selection and the examples kept since
// routing, so switching models during the reply changes the first but not the second.
QList<FileMutation> StudioReplyTraining::withAdditions(QList<FileMutation> batch,
                                                       const Workspace &workspace) const
{
    // With the studio gone the batch passes through unchanged.
    if (!_studio) {
        return batch;
    }
    // The selection of this moment, as the layout and the assets are found by it.
    return ChatFeed(*_studio, _library.selected(), _feed.examples())
        .completeBatch(std::move(batch), workspace);
}

} // namespace hv
