/*
 * Takes a reply from its brief to a batch of file changes that waits in _pendingMutations for the
 * user's answer. When a brief needs planning, _withArchitect either returns the planned brief or
 * stores the offer and the request and ends the reply with a download prompt. _replyAgent and
 * _replyPlanned then run a project loop or a build, stream into one assistant message, and finish
 * through _endRoad, which reveals the final text. Both remember the project generation at their
 * start and check it again after each wait, because the store may be gone or the project switched
 * by then.
 */
#include "agent/change_batch_text.h"
#include "agent/project_architect.h"
#include "agent/project_build.h"
#include "agent/project_loop.h"
#include "core/errors.h"
#include "library/model_library.h"
#include "project/project_guard.h"
#include "project/workspace.h"
#include "runtime/local_llm.h"
#include "state/store.h"
#include "training/chat_feed.h"
#include "training/train_studio.h"

#include <QDebug>

#include <exception>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// A size in decimal gigabytes with one decimal, as the download offers read.
QString _gigabytes(qint64 bytes)
{
    // Divides by 1e9, not by 2^30: 4683000000 bytes give "4.7".
    return QString::number(static_cast<double>(bytes) / 1e9, 'f', 1);
}

// Drops each mutation whose path has no writable URL in the workspace and keeps the order of the
// rest. The reply methods run it before they build the dialog text, so the text and the batch
// awaiting approval name the same files.
QList<FileMutation> _writableOnly(const QList<FileMutation> &mutations, const Workspace &workspace)
{
    QList<FileMutation> kept;
    for (const FileMutation &mutation : mutations) {
        if (workspace.writableUrlFor(mutation.path)) {
            kept.append(mutation);
        }
    }
    return kept;
}

} // namespace

bool Store::needsArchitectDownload() const
{
    // The offer stays stored after the download ends, so the installed check is what turns this
    // false.
    return _architectOffer && !_library.isInstalled(*_architectOffer);
}

QString Store::architectDownloadLabel() const
{
    if (!_architectOffer) {
        return u"Скачать архитектора"_s;
    }
    // A short name "X" with 4683000000 bytes reads "Скачать X (~4.7 ГБ)".
    return u"Скачать "_s + _architectOffer->shortName + u" (~"_s
           + _gigabytes(_architectOffer->sizeBytes) + u" ГБ)"_s;
}

QCoro::Task<void> Store::downloadArchitect()
{
    // A second press while this model is busy returns here, so one offer is not downloaded twice
    // at once.
    if (!_architectOffer || _library.isBusy(_architectOffer->id) || _disposed) {
        co_return;
    }
    // The copy lives in the coroutine frame, so resetting _architectOffer during the download does
    // not pull the offer away from it.
    const ModelOffer offer = *_architectOffer;
    ModelLibrary &library = _library;
    _modelsOpen = true;
    _notify();
    auto downloading = library.startDownload(offer);
    co_await std::move(downloading);
}

// Takes the request by value, so the text does not depend on _architectRequest, which
// _withArchitect may reset while the answer runs.
QCoro::Task<void> Store::_resumeArchitect(QString request)
{
    co_await _answer(std::move(request), false);
}

// Returns the brief unchanged when no planning is needed or no architect is offered, and the
// planned brief after a successful run. An empty result means the download prompt is already in
// the dialog and the caller must stop. A failed plan leaves as the exception it threw.
QCoro::Task<std::optional<PlannerBrief>> Store::_withArchitect(QString request, PlannerBrief brief)
{
    if (!ProjectArchitect::needed(brief)) {
        co_return brief;
    }
    const std::optional<ModelOffer> offer = ProjectArchitect::offerOf(_library.offers());
    if (!offer) {
        co_return brief;
    }
    if (!_library.isInstalled(*offer)) {
        // Offer and request are stored together: the first feeds the download label, the second is
        // the text to continue with once the model is there.
        _architectOffer = offer;
        _architectRequest = request;
        _modelsOpen = true;
        _appendAssistant(u"Чтобы собрать план файлов, нужна модель-архитектор «"_s + offer->name
                             + u"» (~"_s + _gigabytes(offer->sizeBytes)
                             + u" ГБ). Нажмите «Скачать архитектора» ниже — после загрузки запрос "
                               u"продолжится сам."_s,
                         false);
        co_return std::nullopt;
    }

    // The model is installed, so the earlier prompt is stale; without the reset its request would
    // stay on hold.
    _architectOffer.reset();
    _architectRequest.reset();
    // The library outlives the store; the binding is restored even when the store is gone.
    ModelLibrary &library = _library;
    // May be empty; the same value is bound again after planning, so having no selection is
    // restored too.
    const std::optional<ModelOffer> remembered = library.selected();
    library.bindRuntime(offer);
    _notify();
    const QPointer<Store> self(this);
    ProjectArchitect::StatusCallback onStatus = [self](const QString &) {
        if (self) {
            self->_notify();
        }
    };
    // Holds the exception until the runtime binding is back. Rethrowing it later keeps its type,
    // so a cancellation still reaches the caller as LlmCancelled.
    std::exception_ptr failure;
    PlannerBrief planned;
    try {
        auto planning
            = ProjectArchitect::plan(library.fileUrl(*offer), onStatus, request, brief, _workspace);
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

// Runs the project loop for one brief. The opening line depends on the mode: ask, extend, or
// editing for any other. On success the batch is stored and the text revealed, on an ordinary
// error the message is marked as failed, and on cancellation the exception goes on to the caller.
QCoro::Task<void> Store::_replyAgent(PlannerBrief brief,
                                     QString request,
                                     QStringList images,
                                     std::optional<QString> reference)
{
    const QPointer<Store> self(this);
    const quint64 generation = _projectGeneration;
    const QString opening = brief.mode == PlannerMode::ask ? u"Смотрю проект…"_s
                            : brief.mode == PlannerMode::extend ? u"Добавляю в проект…"_s
                                                                : u"Смотрю файлы для правки…"_s;
    const QString messageId = _appendAssistant(opening, true);
    ReplyStream stream(*this, generation, messageId);
    // Drafts check the generation as well as the store, so a draft of the previous project is not
    // shown after a switch. The status callback only notifies and needs just the store.
    ProjectLoop::DraftCallback onDraft = [self, generation](const QString &path,
                                                            const QString &text) {
        if (_replyAlive(self, generation)) {
            self->showLiveDraft(path, text);
        }
    };
    ProjectLoop::StatusCallback onStatus = [self](const QString &) {
        if (self) {
            self->_notify();
        }
    };

    std::optional<QString> failure;
    try {
        auto running = ProjectLoop::run(brief,
                                        images,
                                        llmTarget(),
                                        stream.painter(),
                                        onDraft,
                                        onStatus,
                                        request,
                                        reference,
                                        _workspace);
        const ProjectLoopResult result = co_await std::move(running);
        // A stale result is dropped before any member is touched, so it cannot replace the batch
        // of the project now open.
        if (!_replyAlive(self, generation)) {
            co_return;
        }
        // Stops the throttled repaints first, so a late partial text does not follow the final
        // one.
        stream.cancel();
        // Set before the dialog text is built from it and before _endRoad, which reads the batch
        // and may clear it.
        _pendingMutations = _writableOnly(result.mutations, _workspace);
        const QString text = ChangeBatchText::dialogText(result.dialog,
                                                         _pendingMutations,
                                                         true,
                                                         result.comment,
                                                         _workspace.name());
        auto ending = _endRoad(generation, messageId, text, result.stopped);
        co_await std::move(ending);
    } catch (const LlmCancelled &) {
        stream.cancel();
        // Caught ahead of std::exception, so a cancelled run is neither logged as a failure nor
        // written into the message.
        throw;
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Agent run failed:"_s << errorText(error);
        failure = errorText(error);
    }
    // Needed again because _endRoad waits during the reveal and the run may have failed after a
    // project switch; the lines below use members of the store.
    if (!_replyAlive(self, generation)) {
        co_return;
    }
    stream.cancel();
    if (failure) {
        _failRoad(generation, messageId, *failure);
    }
    // Reached after success and after failure, but not after a cancellation or for a stale reply.
    persistDialog();
}

// Same course as _replyAgent, but through ProjectBuild, with the planned paths as the opening
// text: a.html and b.css give "План: a.html, b.css." With trained set, the studio's additions join
// the batch.
QCoro::Task<void> Store::_replyPlanned(PlannerBrief brief,
                                       QString request,
                                       QStringList images,
                                       bool siteMode,
                                       std::optional<QString> reference,
                                       bool trained,
                                       QList<TrainExample> examples)
{
    const QPointer<Store> self(this);
    const quint64 generation = _projectGeneration;
    const QString messageId = _appendAssistant(u"План: "_s + brief.writePaths().join(u", "_s) + u'.',
                                               true);
    ReplyStream stream(*this, generation, messageId);
    ProjectBuild::DraftCallback onDraft = [self, generation](const QString &path,
                                                             const QString &text) {
        if (_replyAlive(self, generation)) {
            self->showLiveDraft(path, text);
        }
    };
    TextCallback onStatus = [self](const QString &) {
        if (self) {
            self->_notify();
        }
    };
    constexpr double temperature = 0.3;

    std::optional<QString> failure;
    try {
        auto building = ProjectBuild::run(brief,
                                          images,
                                          llmTarget(),
                                          stream.painter(),
                                          onDraft,
                                          onStatus,
                                          temperature,
                                          request,
                                          siteMode,
                                          reference,
                                          _workspace);
        const ProjectBuildResult result = co_await std::move(building);
        if (!_replyAlive(self, generation)) {
            co_return;
        }
        stream.cancel();
        QList<FileMutation> mutations = result.mutations;
        if (trained) {
            // Additions come before the writable filter below, so they have to pass it too. This
            // branch dereferences _trainStudio, so trained requires the studio to exist.
            mutations = ChatFeed(*_trainStudio, _selected(), examples)
                            .completeBatch(std::move(mutations), _workspace);
        }
        _pendingMutations = _writableOnly(mutations, _workspace);
        // If filtering leaves nothing, the message carries the comment alone instead of an account
        // of changes.
        const QString text = _pendingMutations.isEmpty()
                                 ? result.comment
                                 : ChangeBatchText::toDialog(_pendingMutations,
                                                             result.comment,
                                                             _workspace.name());
        auto ending = _endRoad(generation, messageId, text, result.stopped);
        co_await std::move(ending);
    } catch (const LlmCancelled &) {
        stream.cancel();
        throw;
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Planned build failed:"_s << errorText(error);
        failure = errorText(error);
    }
    if (!_replyAlive(self, generation)) {
        co_return;
    }
    stream.cancel();
    if (failure) {
        _failRoad(generation, messageId, *failure);
    }
    persistDialog();
}

// Shared ending of both reply methods: adds the closing notes to the text and reveals it. It
// expects _pendingMutations to be set already.
QCoro::Task<void> Store::_endRoad(quint64 generation, QString messageId, QString text, bool stopped)
{
    if (!ProjectGuard::allowsProject(_workspace.root())) {
        text += u"\n\nЗапись в HALVETOR запрещена. Откройте другой проект слева."_s;
        // Cleared before the next check, so a stopped run in a forbidden project gets the ban note
        // and no invitation to approve files.
        _pendingMutations.clear();
    }
    // The note offers files that are ready, so a stopped run with an empty batch goes without it.
    if (stopped && !_pendingMutations.isEmpty()) {
        text += u"\n\nСборка оборвалась. Нажмите «Разрешить», чтобы записать уже готовые файлы."_s;
    }
    co_await _reveal(generation, messageId, text);
}

} // namespace hv
