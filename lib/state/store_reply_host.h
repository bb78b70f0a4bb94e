#pragma once

#include "agent/reply_road.h"
#include "training/chat_feed.h"
#include "training/train_studio.h"

#include <QList>
#include <QPointer>
#include <QString>

namespace hv {

class Store;

// The store as the reply road sees it: one per reply, for the project generation the reply began
// in. Lives in the frame of the store's coroutine that awaits the road, so it may outlive the
// store; every call then does nothing (or gives nothing), and `alive` is false.
class StoreReplyHost final : public ReplyHost
{
public:
    StoreReplyHost(Store &store, quint64 generation);

    [[nodiscard]] bool alive() const override;
    void notify() override;
    [[nodiscard]] Backend backend() const override;
    [[nodiscard]] QStringList turnImages() const override;
    [[nodiscard]] QList<AssistantMessage> history() const override;
    [[nodiscard]] std::unique_ptr<ReplyTraining> training(
        const std::optional<ModelOffer> &selected) const override;
    QString appendMessage(const QString &text, bool streaming) override;
    [[nodiscard]] std::unique_ptr<Stream> stream(const QString &messageId) override;
    void showLiveDraft(const QString &path, const QString &text) override;
    [[nodiscard]] std::optional<QString> messageText(const QString &messageId) const override;
    void endMessage(const QString &messageId, const QString &text) override;
    QCoro::Task<void> reveal(QString messageId, QString text) override;
    [[nodiscard]] QList<FileMutation> batch() const override;
    void setBatch(QList<FileMutation> batch) override;
    void persistDialog() override;
    void awaitArchitect(const ModelOffer &offer, const QString &request) override;
    void clearArchitect() override;

private:
    class MessageStream;

    QPointer<Store> _store;
    quint64 _generation;
};

// The training studio's part in one reply: the examples of the model selected as the reply was
// routed, and the selection of the moment for the batch's additions.
class StudioReplyTraining final : public ReplyTraining
{
public:
    StudioReplyTraining(TrainStudio &studio,
                        const ModelLibrary &library,
                        std::optional<ModelOffer> selected,
                        QList<TrainExample> examples);

    [[nodiscard]] bool webExamples() const override;
    [[nodiscard]] std::optional<QString> stylePack(const QString &request,
                                                   bool trained,
                                                   const Workspace &workspace) const override;
    [[nodiscard]] QList<FileMutation> withAdditions(QList<FileMutation> batch,
                                                    const Workspace &workspace) const override;

private:
    QPointer<TrainStudio> _studio;
    const ModelLibrary &_library;
    // The feed of the model the reply was routed to.
    ChatFeed _feed;
};

} // namespace hv
