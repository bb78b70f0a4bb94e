#pragma once

#include "agent/planner_brief.h"
#include "base/assistant_message.h"
#include "base/engine_kind.h"
#include "base/model_offer.h"
#include "project/file_mutation.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace hv {

class ModelLibrary;
class Workspace;
struct ProjectBuildResult;
struct ProjectLoopResult;

// What a reply takes from the training studio. One per reply: it holds the examples of the model
// that was selected when the reply was routed.
class ReplyTraining
{
public:
    virtual ~ReplyTraining() = default;

    // Whether the examples are web pages.
    [[nodiscard]] virtual bool webExamples() const = 0;
    // The block of reference examples for the user's prompt, or nothing.
    [[nodiscard]] virtual std::optional<QString> stylePack(const QString &request,
                                                           bool trained,
                                                           const Workspace &workspace) const = 0;
    // What a trained model's batch gets besides its own changes: a reference style sheet for
    // every linked sheet the pages miss, the reference layout's missing folders in front, and
    // copies of the images and fonts that the examples and the batch refer to at the end.
    [[nodiscard]] virtual QList<FileMutation> withAdditions(QList<FileMutation> batch,
                                                            const Workspace &workspace) const = 0;
};

// What a reply needs of the application state: the dialog, the pending batch and the architect a
// request waits for. The store answers. After every wait the road asks `alive` before anything
// else; once it is false the road only unwinds. `training` and `stream` are asked for only while
// the reply is alive.
class ReplyHost
{
public:
    // The repaint of one streaming message.
    class Stream
    {
    public:
        virtual ~Stream() = default;
        // The whole visible text so far.
        virtual void paint(const QString &text) = 0;
        // Forgets a pending repaint.
        virtual void cancel() = 0;
    };

    // Who answers, as the reply sees it now.
    struct Backend
    {
        bool remote = false;
        // A model can answer: the remote server with a usable address, or a selected model.
        bool ready = false;
        std::optional<ModelOffer> selected;
        // What the completion gateway takes as the model.
        QString target;
        // The model's name for the dialog.
        QString label;
    };

    virtual ~ReplyHost() = default;

    // The reply may still land: the state is there and the project it began in is still open.
    [[nodiscard]] virtual bool alive() const = 0;
    virtual void notify() = 0;
    [[nodiscard]] virtual Backend backend() const = 0;
    // The images of the last message when it is the user's.
    [[nodiscard]] virtual QStringList turnImages() const = 0;
    // The messages before the last two, at most 6, oldest first.
    [[nodiscard]] virtual QList<AssistantMessage> history() const = 0;
    // The training studio's part in this reply, for `selected`.
    [[nodiscard]] virtual std::unique_ptr<ReplyTraining> training(
        const std::optional<ModelOffer> &selected) const = 0;
    // Appends an assistant message, writes the dialog and notifies; the message's id.
    virtual QString appendMessage(const QString &text, bool streaming) = 0;
    [[nodiscard]] virtual std::unique_ptr<Stream> stream(const QString &messageId) = 0;
    // A file being written, shown as a preview document.
    virtual void showLiveDraft(const QString &path, const QString &text) = 0;
    // The message's text; nothing once it is gone.
    [[nodiscard]] virtual std::optional<QString> messageText(const QString &messageId) const = 0;
    // The message's streaming ends with `text`.
    virtual void endMessage(const QString &messageId, const QString &text) = 0;
    // Shows the final text in the message (the typewriter for a short one) and ends its streaming.
    virtual QCoro::Task<void> reveal(QString messageId, QString text) = 0;
    [[nodiscard]] virtual QList<FileMutation> batch() const = 0;
    virtual void setBatch(QList<FileMutation> batch) = 0;
    // Writes the dialog; throws FileSystemError.
    virtual void persistDialog() = 0;
    // The request waits until the architect `offer` is installed; the models pane opens.
    virtual void awaitArchitect(const ModelOffer &offer, const QString &request) = 0;
    // Nothing waits for the architect any more.
    virtual void clearArchitect() = 0;
};

// One reply of the dialog, from the user's request to the batch that waits for approval: the
// router (planner, write decision, agent loop, planned build or one completion), the plain
// completion's prompts and budgets, and the one way from a finished reply to its checked batch.
// Nothing is written to the project here.
class ReplyRoad final
{
public:
    ReplyRoad() = delete;

    // A finished reply: its text without file blocks, its batch, and whether the project may be
    // changed at all (the write scope the batch was checked in was granted).
    struct CheckedReply
    {
        QString text;
        QList<FileMutation> batch;
        bool writable = false;
    };

    // Answers `request`. The user's stop passes out as LlmCancelled; a failure before the model
    // call (index, planner, context packing) passes out as it is, without a message. The host,
    // workspace and library must outlive the reply.
    static QCoro::Task<void> reply(QString request,
                                   ReplyHost &host,
                                   Workspace &workspace,
                                   ModelLibrary &library);
    // The agent loop, into one streaming message.
    static QCoro::Task<void> replyAgent(PlannerBrief brief,
                                        QString request,
                                        QStringList images,
                                        std::optional<QString> reference,
                                        ReplyHost &host,
                                        const Workspace &workspace);
    // The planned build; `training` only for a trained model, else null.
    static QCoro::Task<void> replyPlanned(PlannerBrief brief,
                                          QString request,
                                          QStringList images,
                                          bool siteMode,
                                          std::optional<QString> reference,
                                          const ReplyTraining *training,
                                          ReplyHost &host,
                                          const Workspace &workspace);
    // The brief to build, the architect's when it could be asked; nothing when the request waits
    // until the architect is installed. A failed call restores the runtime's binding to the
    // selected model and passes on.
    static QCoro::Task<std::optional<PlannerBrief>> withArchitect(QString request,
                                                                  PlannerBrief brief,
                                                                  ReplyHost &host,
                                                                  const Workspace &workspace,
                                                                  ModelLibrary &library);
    // The end of the plain completion: the batch becomes pending and the message shows its
    // account.
    static QCoro::Task<void> finishReply(QString messageId,
                                         QString reply,
                                         PlannerBrief brief,
                                         QString request,
                                         bool writes,
                                         const ReplyTraining *training,
                                         ReplyHost &host,
                                         const Workspace &workspace);

    // The reply read once: its file blocks, else its fences (loose with `writes`), the documents
    // the fences missed, only what the plan allows when it writes, the training additions, and
    // only paths the write scope allows. Reads the disk, changes nothing.
    [[nodiscard]] static CheckedReply checkReply(const QString &reply,
                                                 const PlannerBrief &brief,
                                                 const QString &request,
                                                 bool writes,
                                                 const ReplyTraining *training,
                                                 const Workspace &workspace);

    // What the router decides a request's road from, all of it read before the decision.
    struct RouteFacts
    {
        // The plan writes files.
        bool planWrites = false;
        // The request itself asks for files.
        bool asksForFiles = false;
        // The selected model is a design model or a trained agent with web examples.
        bool design = false;
        bool hasImages = false;
        // The request holds one of the question phrases.
        bool question = false;
        // The agent loop serves the plan.
        bool agentLoop = false;
        // The plan is one the planned build serves.
        bool pipeline = false;
        // The request asks to build, or the plan is a site.
        bool build = false;
    };
    enum class Road { agent, planned, plain };
    struct Route
    {
        Road road = Road::plain;
        // The reply may write files.
        bool write = false;
    };

    // Whether the reply may write files: a plan that writes or a request that asks for files
    // does, a design model does unless asked a question, images do unless asked a question; a
    // plain question without images, plan or design model never does.
    [[nodiscard]] static bool writes(const RouteFacts &facts);
    // The agent loop when it serves the plan, else the planned build for a writing reply that
    // builds, else one completion.
    [[nodiscard]] static Route route(const RouteFacts &facts);

    // The plain completion's temperature: a trained agent whose examples are web work keeps
    // close to them; a design model is freer than code.
    [[nodiscard]] static double plainTemperature(bool design, bool webReference);
    // The plain completion's repeat penalty: a design model is kept from repeating its markup.
    [[nodiscard]] static double plainRepeatPenalty(bool design);

    // The plain completion's system prompt.
    [[nodiscard]] static QString systemPrompt(const QString &project,
                                              bool design,
                                              bool webReference,
                                              bool write,
                                              const PlannerBrief &brief,
                                              bool hasImages);
    // The planned build's temperature: a trained agent whose examples are web work keeps close
    // to them; a site is built a little freer than code.
    [[nodiscard]] static double buildTemperature(bool trained, bool webExamples, bool siteMode);
    // The plain completion's context size for the selected model's engine.
    [[nodiscard]] static int contextSize(EngineKind engine, bool write);
    // Whether the request holds one of the question phrases.
    [[nodiscard]] static bool looksLikeAsk(const QString &text);

private:
    // What the agent loop or the planned build came to: its changes, whether the user stopped it,
    // and the message's text for the checked batch in the project of that name.
    struct RoadOutcome
    {
        QList<FileMutation> changes;
        bool stopped = false;
        std::function<QString(const QList<FileMutation> &batch, const QString &project)> text;
    };
    static QCoro::Task<RoadOutcome> _agentOutcome(QCoro::Task<ProjectLoopResult> running);
    static QCoro::Task<RoadOutcome> _plannedOutcome(QCoro::Task<ProjectBuildResult> running);
    // The rest of either road once its run has started with `stream` as its painter: the checked
    // batch (with the training additions only for `training`), its account and the road's end; a
    // failure other than the stop is logged after `failureLog` and becomes the message's text.
    static QCoro::Task<void> _runRoad(QString messageId,
                                      std::unique_ptr<ReplyHost::Stream> stream,
                                      QCoro::Task<RoadOutcome> running,
                                      QString failureLog,
                                      const ReplyTraining *training,
                                      ReplyHost &host,
                                      const Workspace &workspace);
    // The changes a road came to as the batch the user reviews: the training additions, then only
    // what the write scope allows.
    [[nodiscard]] static CheckedReply _reviewable(QList<FileMutation> changes,
                                                  const ReplyTraining *training,
                                                  const Workspace &workspace);
    // The common end of the agent and planned roads: the guard note, the note on a stopped run,
    // the reveal.
    static QCoro::Task<void> _endRoad(
        QString messageId, QString text, bool stopped, bool writable, ReplyHost &host);
    // A failure of either road other than the stop, as the message's text.
    static void _failRoad(const QString &messageId,
                          const QString &error,
                          ReplyHost &host,
                          const Workspace &workspace);
    // The text of a reply that failed before the model said anything.
    [[nodiscard]] static QString _noAnswer(const QString &model, const QString &error);
};

} // namespace hv
