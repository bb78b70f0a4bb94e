// The agent and planned roads, and the architect a planned build may ask first.

#include "agent/change_batch_text.h"
#include "agent/project_architect.h"
#include "agent/project_build.h"
#include "agent/project_loop.h"
#include "agent/reply_road.h"
#include "core/errors.h"
#include "core/text.h"
#include "library/model_library.h"
#include "project/workspace.h"
#include "runtime/local_llm.h"

#include <QDebug>

#include <exception>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// How a run reaches its message: the streamed dialog text, the live drafts of its files and a
// plain notify for a progress text.
struct RunCallbacks
{
    TextCallback onDialog;
    std::function<void(const QString &path, const QString &text)> onDraft;
    TextCallback onStatus;
};

// The lambdas hold plain pointers to the host and the stream, so both must outlive each call.
// Moving the unique_ptr into _runRoad later is fine: the Stream object keeps its address. The text
// given to onStatus is dropped; a progress line merely makes the host notify.
RunCallbacks _callbacks(ReplyHost &host, ReplyHost::Stream &stream)
{
    return {
        .onDialog = [paint = &stream](const QString &text) { paint->paint(text); },
        .onDraft = [drafts = &host](const QString &path,
                                    const QString &text) { drafts->showLiveDraft(path, text); },
        .onStatus = [notified = &host](const QString &) { notified->notify(); },
    };
}

} // namespace

// Has four ends: the brief comes back unchanged when no architect is needed or offered, an empty
// result means the model must be downloaded first, a planned brief replaces the given one, and a
// failed plan throws to the caller.
QCoro::Task<std::optional<PlannerBrief>> ReplyRoad::withArchitect(QString request,
                                                                  PlannerBrief brief,
                                                                  ReplyHost &host,
                                                                  const Workspace &workspace,
                                                                  ModelLibrary &library)
{
    if (!ProjectArchitect::needed(brief)) {
        co_return brief;
    }
    const std::optional<ModelOffer> offer = ProjectArchitect::offerOf(library.offers());
    if (!offer) {
        co_return brief;
    }
    // The offer and the request go to the host before the download message appears. The empty
    // result keeps the caller from building with a brief that the architect has not seen.
    if (!library.isInstalled(*offer)) {
        host.awaitArchitect(*offer, request);
        host.appendMessage(ProjectArchitect::downloadRequest(*offer), false);
        co_return std::nullopt;
    }

    // Reached only with the model installed, so there is no download left to wait for.
    host.clearArchitect();
    // The library outlives the reply; the binding is restored even when the reply was disowned.
    const std::optional<ModelOffer> remembered = library.selected();
    library.bindRuntime(offer);
    host.notify();
    ProjectArchitect::StatusCallback onStatus = [notified = &host](const QString &) {
        notified->notify();
    };
    // The exception is parked so that the single restore below runs after success and failure
    // alike. Returning or rethrowing before it would leave the library bound to the architect's
    // model. The rethrow keeps the exception's type, so a cancellation still arrives as one.
    std::exception_ptr failure;
    PlannerBrief planned;
    try {
        auto planning
            = ProjectArchitect::plan(library.fileUrl(*offer), onStatus, request, brief, workspace);
        planned = co_await std::move(planning);
    } catch (...) {
        failure = std::current_exception();
    }
    library.bindRuntime(remembered);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return planned;
}

// Turns the loop's result into the common form that _runRoad understands. The text stays a
// function because the final batch is known only after the write scope has filtered the changes.
QCoro::Task<ReplyRoad::RoadOutcome> ReplyRoad::_agentOutcome(QCoro::Task<ProjectLoopResult> running)
{
    ProjectLoopResult result = co_await std::move(running);
    RoadOutcome outcome;
    outcome.changes = std::move(result.mutations);
    outcome.stopped = result.stopped;
    // Dialog and comment are captured by value: the closure is called after this coroutine has
    // ended and its result is gone.
    outcome.text = [dialog = result.dialog,
                    comment = result.comment](const QList<FileMutation> &batch,
                                              const QString &project) {
        return ChangeBatchText::dialogText(dialog, batch, true, comment, project);
    };
    co_return outcome;
}

// The planned counterpart of _agentOutcome. When nothing is left in the batch, the build's comment
// alone becomes the message.
QCoro::Task<ReplyRoad::RoadOutcome> ReplyRoad::_plannedOutcome(
    QCoro::Task<ProjectBuildResult> running)
{
    ProjectBuildResult result = co_await std::move(running);
    RoadOutcome outcome;
    outcome.changes = std::move(result.mutations);
    outcome.stopped = result.stopped;
    outcome.text = [comment = result.comment](const QList<FileMutation> &batch,
                                              const QString &project) {
        return batch.isEmpty() ? comment : ChangeBatchText::toDialog(batch, comment, project);
    };
    co_return outcome;
}

// Steps depend on each other: the message gives the id, the id gives the stream, and the stream
// feeds the callbacks that the loop needs. The host and the workspace are held by reference across
// suspensions, so the caller must keep them until the task ends.
QCoro::Task<void> ReplyRoad::replyAgent(PlannerBrief brief,
                                        QString request,
                                        QStringList images,
                                        std::optional<QString> reference,
                                        ReplyHost &host,
                                        const Workspace &workspace)
{
    // Two modes have their own opening line; any other mode gets the one about editing files.
    const QString opening = brief.mode == PlannerMode::ask ? u"Смотрю проект…"_s
                            : brief.mode == PlannerMode::extend ? u"Добавляю в проект…"_s
                                                                : u"Смотрю файлы для правки…"_s;
    const QString messageId = host.appendMessage(opening, true);
    std::unique_ptr<ReplyHost::Stream> stream = host.stream(messageId);
    const RunCallbacks callbacks = _callbacks(host, *stream);
    // A QCoro task starts running when it is called, so callbacks may fire before _runRoad awaits
    // it; the stream must exist by now. An exception thrown inside waits in the task until that
    // await, where _runRoad's handlers can catch it.
    auto running = _agentOutcome(ProjectLoop::run(brief,
                                                  images,
                                                  host.backend().target,
                                                  callbacks.onDialog,
                                                  callbacks.onDraft,
                                                  callbacks.onStatus,
                                                  request,
                                                  reference,
                                                  workspace));
    // The agent road adds none of the training studio's additions.
    auto ending = _runRoad(messageId,
                           std::move(stream),
                           std::move(running),
                           u"Agent run failed:"_s,
                           nullptr,
                           host,
                           workspace);
    co_await std::move(ending);
}

// Training with web examples is tested first and wins over site mode: (true, true, true) gives
// 0.35, while (true, false, true) gives 0.5 and (true, false, false) gives 0.3.
double ReplyRoad::buildTemperature(bool trained, bool webExamples, bool siteMode)
{
    if (trained && webExamples) {
        return 0.35;
    }
    return siteMode ? 0.5 : 0.3;
}

// Follows the same steps as replyAgent, but hands the training on, so that its additions join the
// batch before the scope filters it. A null training is allowed and adds nothing.
QCoro::Task<void> ReplyRoad::replyPlanned(PlannerBrief brief,
                                          QString request,
                                          QStringList images,
                                          bool siteMode,
                                          std::optional<QString> reference,
                                          const ReplyTraining *training,
                                          ReplyHost &host,
                                          const Workspace &workspace)
{
    // The opening message lists the files to be written: for a.html and b.css it reads «План:
    // a.html, b.css.»
    const QString messageId
        = host.appendMessage(u"План: "_s + brief.writePaths().join(u", "_s) + u'.', true);
    std::unique_ptr<ReplyHost::Stream> stream = host.stream(messageId);
    const RunCallbacks callbacks = _callbacks(host, *stream);
    // The build uses it only outside site mode, which sets a temperature per file.
    const double temperature = buildTemperature(training != nullptr,
                                                training && training->webExamples(),
                                                siteMode);
    auto running = _plannedOutcome(ProjectBuild::run(brief,
                                                     images,
                                                     host.backend().target,
                                                     callbacks.onDialog,
                                                     callbacks.onDraft,
                                                     callbacks.onStatus,
                                                     temperature,
                                                     request,
                                                     siteMode,
                                                     reference,
                                                     workspace));
    auto ending = _runRoad(messageId,
                           std::move(stream),
                           std::move(running),
                           u"Planned build failed:"_s,
                           training,
                           host,
                           workspace);
    co_await std::move(ending);
}

// The shared ending of both roads. It owns the stream for as long as the run may paint into it,
// then sets the batch, reveals the text and saves the dialog. An ordinary error ends in _failRoad,
// while a cancellation leaves through the exception.
QCoro::Task<void> ReplyRoad::_runRoad(QString messageId,
                                      std::unique_ptr<ReplyHost::Stream> stream,
                                      QCoro::Task<RoadOutcome> running,
                                      QString failureLog,
                                      const ReplyTraining *training,
                                      ReplyHost &host,
                                      const Workspace &workspace)
{
    // The handler only notes the error, so that the failure path passes the same alive check below
    // before it touches the host.
    std::optional<QString> failure;
    try {
        const RoadOutcome outcome = co_await std::move(running);
        // The host may have gone while the run was suspended; after that neither the batch nor the
        // text may be set.
        if (!host.alive()) {
            co_return;
        }
        stream->cancel();
        // Filtering comes before the text is built, so the message describes the files the user
        // can really approve and not everything the run produced.
        const CheckedReply checked = _reviewable(outcome.changes, training, workspace);
        host.setBatch(checked.batch);
        const QString text = outcome.text(checked.batch, workspace.name());
        auto ending = _endRoad(messageId, text, outcome.stopped, checked.writable, host);
        co_await std::move(ending);
    } catch (const LlmCancelled &) {
        // A cancellation is no failure: it goes on to the caller, and neither _failRoad nor
        // persistDialog runs for it.
        stream->cancel();
        throw;
    } catch (const std::exception &error) {
        qWarning().noquote() << failureLog << errorText(error);
        failure = errorText(error);
    }
    // Asked again because revealing the text also suspends, and because a failed run arrives here
    // without the first check.
    if (!host.alive()) {
        co_return;
    }
    // After a success this is the second cancel, after an error usually the first, so cancel must
    // bear being repeated.
    stream->cancel();
    if (failure) {
        _failRoad(messageId, *failure, host, workspace);
    }
    // Saved last, so that the stored dialog holds the final text or the failure.
    host.persistDialog();
}

// Order matters here: without write permission the batch is emptied first, so a stopped run does
// not also invite the user to approve files. With permission, a run that stopped after two
// finished files keeps both and gets the hint.
QCoro::Task<void> ReplyRoad::_endRoad(
    QString messageId, QString text, bool stopped, bool writable, ReplyHost &host)
{
    if (!writable) {
        text += u"\n\nЗапись в HALVETOR запрещена. Откройте другой проект слева."_s;
        host.setBatch({});
    }
    if (stopped && !host.batch().isEmpty()) {
        text += u"\n\nСборка оборвалась. Нажмите «Разрешить», чтобы записать уже готовые файлы."_s;
    }
    co_await host.reveal(std::move(messageId), std::move(text));
}

} // namespace hv
