// The router and the plain completion.

#include "agent/reply_road.h"

#include "agent/change_batch_text.h"
#include "agent/project_analyst.h"
#include "agent/project_build.h"
#include "agent/project_loop.h"
#include "agent/project_planner.h"
#include "agent/project_read.h"
#include "core/errors.h"
#include "core/text.h"
#include "project/workspace.h"
#include "runtime/engine_traits.h"
#include "runtime/local_llm.h"

#include <QDebug>

#include <QCoro/QCoroTimer>

#include <chrono>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Closes a message whose stream broke after some files were complete, so that the user knows the
// batch can still be approved.
const QString _brokeOff
    = u"\n\nОтвет оборвался. Нажмите «Разрешить», чтобы записать уже готовые файлы."_s;

constexpr double _webReferenceTemperature = 0.35;
constexpr double _designTemperature = 0.6;
constexpr double _codeTemperature = 0.3;
constexpr double _designRepeatPenalty = 1.12;
constexpr double _plainRepeatPenalty = 1.0;

} // namespace

QString ReplyRoad::_noAnswer(const QString &model, const QString &error)
{
    return u"Модель «"_s + model + u"» не ответила.\n"_s + error;
}

void ReplyRoad::_failRoad(const QString &messageId,
                          const QString &error,
                          ReplyHost &host,
                          const Workspace &workspace)
{
    // The message may have disappeared while the road ran; then there is nowhere to show the
    // error.
    const std::optional<QString> current = host.messageText(messageId);
    if (!current) {
        return;
    }
    const QString shown = trimmed(*current);
    // reply empties the batch at its start, so files from an earlier reply are not presented here
    // as this one's. With files pending, the text lists them and keeps both the partial answer and
    // the error.
    const QList<FileMutation> pending = host.batch();
    if (!pending.isEmpty()) {
        host.endMessage(messageId,
                        ChangeBatchText::toDialog(pending, shown, workspace.name()) + _brokeOff
                            + u'\n' + error);
    } else if (!shown.isEmpty()) {
        host.endMessage(messageId, shown + u"\n\n"_s + error);
    } else {
        host.endMessage(messageId, _noAnswer(host.backend().label, error));
    }
}

int ReplyRoad::contextSize(EngineKind engine, bool write)
{
    const EngineTraits &traits = engineTraits(engine);
    return write ? traits.writingContext : traits.answeringContext;
}

bool ReplyRoad::writes(const RouteFacts &facts)
{
    // The order of the tests matters, because a later one can overturn an earlier one.
    bool write = false;
    if (facts.planWrites || facts.asksForFiles) {
        write = true;
    } else if (facts.design) {
        write = !facts.question;
    }
    if (facts.hasImages && !facts.question) {
        write = true;
    }
    // By this point only asksForFiles can have set `write`, since the other sources are excluded
    // by the condition. So a question that also sounds like a request for files stays an answer,
    // while the same question to a design model may still write.
    if (facts.question && !facts.hasImages && !facts.planWrites && !facts.design) {
        write = false;
    }
    return write;
}

ReplyRoad::Route ReplyRoad::route(const RouteFacts &facts)
{
    const bool write = writes(facts);
    // Tested before `write`, so the agent loop also takes replies that may not write. The planned
    // build needs both: a build request phrased as a question ends in the plain completion.
    if (facts.agentLoop) {
        return {Road::agent, write};
    }
    if (write && (facts.pipeline || facts.build)) {
        return {Road::planned, write};
    }
    return {Road::plain, write};
}

double ReplyRoad::plainTemperature(bool design, bool webReference)
{
    // Must come first: reply sets `design` whenever `webReference` is true, so the other order
    // would give 0.6 instead of 0.35.
    if (webReference) {
        return _webReferenceTemperature;
    }
    return design ? _designTemperature : _codeTemperature;
}

double ReplyRoad::plainRepeatPenalty(bool design)
{
    // 1.0 leaves the token probabilities unchanged. Web examples count as design here too, so they
    // combine the low temperature with the raised penalty.
    return design ? _designRepeatPenalty : _plainRepeatPenalty;
}

bool ReplyRoad::looksLikeAsk(const QString &text)
{
    return ProjectAnalyst::looksLikeAsk(text.toLower());
}

QCoro::Task<void> ReplyRoad::reply(QString request,
                                   ReplyHost &host,
                                   Workspace &workspace,
                                   ModelLibrary &library)
{
    // An index that already has files is used as it is; only an empty one is filled here.
    if (workspace.files().isEmpty()) {
        co_await workspace.index();
        if (!host.alive()) {
            co_return;
        }
    }
    // Dropped before the early returns below, so even a reply that is refused leaves no older
    // batch waiting.
    host.setBatch({});

    // A snapshot that lives as long as the coroutine, which keeps `selected`, a reference into it,
    // valid across the waits. Later code asks the host again where it needs the current backend.
    const ReplyHost::Backend backend = host.backend();
    if (!backend.ready) {
        host.appendMessage(backend.remote
                               ? u"В настройках укажите адрес сервера с llama-server."_s
                               : u"Справа не выбрана установленная модель. Скачайте её и нажмите, "
                                 u"чтобы выбрать."_s,
                           false);
        co_return;
    }
    host.notify();

    const QStringList images = host.turnImages();
    const std::optional<ModelOffer> &selected = backend.selected;
    // Checked only for a local backend. The mlx engine is refused whatever the model's vision flag
    // says, and the reply ends before any planning.
    if (!images.isEmpty() && !backend.remote
        && (!selected || selected->engine() == EngineKind::mlx || !selected->vision())) {
        host.appendMessage(u"Эта модель не видит картинки. Скачайте и выберите «Qwen 2.5 VL» в "
                           u"разделе «Для веба». VURUVA и обычный чат смотрят только текст."_s,
                           false);
        co_return;
    }

    const bool trained = selected && selected->isTrained();
    // The host must return an object even when no model is selected, because stylePack is called
    // on it for untrained models as well.
    const std::unique_ptr<ReplyTraining> training = host.training(selected);
    // Borrowed from `training`, which stays in this coroutine's frame until the roads below have
    // finished; null tells them to add nothing.
    const ReplyTraining *additions = trained ? training.get() : nullptr;
    const bool webReference = trained && training->webExamples();
    const bool design = (selected && selected->purposeId() == u"design"_s) || webReference;
    const EngineKind engine = selected ? selected->engine() : EngineKind::llama;
    const bool question = looksLikeAsk(request);

    const QString project = workspace.name();
    PlannerBrief brief = ProjectPlanner::run(request, workspace, host.history());
    if (ProjectPlanner::looksLikeRebuild(request)) {
        brief = ProjectPlanner::plan(brief.query, {}, project);
    }
    const bool build = ProjectAnalyst::looksLikeBuild(request) || brief.isSite();
    // A build request whose brief writes nothing is planned again here, before route reads
    // brief.writes().
    if (build && !brief.writes()) {
        brief = ProjectPlanner::plan(brief.query, {}, project);
    }
    if (brief.writes()) {
        // The dialog repaints before the long work.
        host.notify();
        // A zero sleep hands control back to the event loop, so the repaint asked for above can
        // happen before this thread is busy again.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!host.alive()) {
            co_return;
        }
    }

    const Route taken = route({.planWrites = brief.writes(),
                               .asksForFiles = ProjectAnalyst::shouldWriteFiles(request),
                               .design = design,
                               .hasImages = !images.isEmpty(),
                               .question = question,
                               .agentLoop = ProjectLoop::usesAgent(brief, workspace),
                               .pipeline = ProjectBuild::usesPipeline(brief),
                               .build = build});
    const bool write = taken.write;
    const std::optional<QString> reference = training->stylePack(request, trained, workspace);
    // Settled before the planned road may replace the brief, so a brief from the architect does
    // not change the site mode.
    const bool site = brief.isSite() || ProjectAnalyst::looksLikeSite(brief.query);

    if (taken.road == Road::agent) {
        co_await replyAgent(brief, request, images, reference, host, workspace);
        co_return;
    }
    if (taken.road == Road::planned) {
        // A build can come here through `build` alone, with a brief the pipeline does not serve;
        // it is planned anew first.
        if (!ProjectBuild::usesPipeline(brief)) {
            brief = ProjectPlanner::plan(brief.query, {}, project);
        }
        // Only a local backend goes through the architect. An empty result means the request now
        // waits for its installation, so the reply ends without a build.
        if (!host.backend().remote) {
            auto asking = withArchitect(request, brief, host, workspace, library);
            const std::optional<PlannerBrief> chosen = co_await std::move(asking);
            if (!host.alive() || !chosen) {
                co_return;
            }
            brief = *chosen;
        }
        const bool siteMode = site || design || webReference;
        co_await replyPlanned(brief, request, images, siteMode, reference, additions, host, workspace);
        co_return;
    }

    host.notify();
    const QStringList writePaths = brief.writePaths();
    QString user = ProjectAnalyst::promptPack(brief.query, workspace, writePaths);
    // Falls back from the first planned file to the file selected in the workspace, then to an
    // empty path, for which the pack relies on the plan, the request and entry file names.
    const QString focus = brief.firstWritePath().value_or(
        workspace.selectedPath().value_or(QString()));
    if (const QString related = ProjectRead::pack(focus, writePaths, brief.query, workspace);
        !related.isEmpty()) {
        user += u"\n\n"_s + related;
    }
    const QString system
        = systemPrompt(project, design, webReference, write, brief, !images.isEmpty());
    const QString messageId = host.appendMessage(QString(), true);
    // The request is repeated after the examples, so the prompt ends with the task and not with
    // reference text.
    if (reference) {
        user += u"\n\n"_s + *reference + u"\n\nСделай по эталонам выше. Запрос:\n"_s + brief.query;
    }
    // Taken after the new message: it leaves out the user's turn and the empty answer.
    const QList<AssistantMessage> history = trained && reference
                                                    && ProjectAnalyst::looksLikeBuild(request)
                                                ? QList<AssistantMessage>()
                                                : host.history();

    const int context = contextSize(engine, write);
    // Half of the context is kept for the answer; a context of 8192 would allow 4096 tokens, with
    // the system prompt, history and user text sharing the rest.
    const int maxTokens = context / 2;
    const double temperature = plainTemperature(design, webReference);
    const std::unique_ptr<ReplyHost::Stream> stream = host.stream(messageId);
    CompleteOptions options;
    options.images = images;
    // Holds a bare pointer, so `stream` must outlive the completion; it does, as a local of this
    // coroutine.
    options.onDelta = [paint = stream.get()](const QString &text) { paint->paint(text); };
    options.onStatus = [notified = &host](const QString &) { notified->notify(); };
    options.repeatPenalty = plainRepeatPenalty(design);
    const QString target = host.backend().target;

    std::optional<QString> failure;
    // finishReply is inside the try as well, so an error while the finished answer is being
    // checked or shown takes the same path as a broken stream.
    try {
        auto completing = LocalLlm::complete(context,
                                             history,
                                             target,
                                             maxTokens,
                                             system,
                                             user,
                                             temperature,
                                             options);
        const QString text = co_await std::move(completing);
        if (!host.alive()) {
            co_return;
        }
        // A repaint still pending could otherwise put the partial text over the final one.
        stream->cancel();
        auto finishing
            = finishReply(messageId, text, brief, request, write, additions, host, workspace);
        co_await std::move(finishing);
    } catch (const LlmCancelled &) {
        stream->cancel();
        throw;
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Completion failed:"_s << errorText(error);
        failure = errorText(error);
    }
    if (!host.alive()) {
        co_return;
    }
    stream->cancel();
    if (failure) {
        if (const std::optional<QString> partial = host.messageText(messageId)) {
            if (isBlank(*partial)) {
                host.endMessage(messageId, _noAnswer(host.backend().label, *failure));
            } else {
                // What arrived before the break is a batch of its own.
                const CheckedReply checked
                    = checkReply(*partial, brief, request, write, additions, workspace);
                if (checked.batch.isEmpty()) {
                    host.endMessage(messageId, trimmed(*partial) + u"\n\n"_s + *failure);
                } else {
                    // With files saved from the break, the message ends with the note on approving
                    // them; the error itself goes only to the log.
                    host.setBatch(checked.batch);
                    host.endMessage(messageId,
                                    ChangeBatchText::replyDialog(*partial, checked.batch, project)
                                        + _brokeOff);
                }
            }
        }
    }
    // Reached after success and after a reported failure, even if the message has gone meanwhile.
    // A write error from here passes to the caller.
    host.persistDialog();
}

} // namespace hv
