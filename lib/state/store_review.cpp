// The review of a reply's file changes: the batch a reply comes to, its account in the dialog
// with the typewriter reveal, and the user's answers (approve, decline, undo).

#include "agent/change_batch_text.h"
#include "agent/fenced_file_reply.h"
#include "agent/file_block_protocol.h"
#include "agent/planner_brief.h"
#include "agent/project_build.h"
#include "core/errors.h"
#include "core/text.h"
#include "project/project_guard.h"
#include "project/workspace.h"
#include "runtime/local_llm.h"
#include "state/store.h"
#include "training/chat_feed.h"
#include "training/train_studio.h"

#include <QDebug>
#include <QPointer>
#include <QSet>

#include <QCoro/QCoroTimer>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {

namespace {

// The typewriter: texts up to this long are typed out, one frame per reveal tick, over about
// this long in all.
constexpr qsizetype revealMaxChars = 1200;
constexpr qint64 revealTotalMs = 1400;

// Serves as the sign of code in a text: _reveal shows such a text at once, and _finishReply counts
// it as an attempt to change files.
const QString fence = u"```"_s;

// How many characters the next frame of `frameMs` adds.
qsizetype _revealStep(qsizetype remaining, qint64 remainingMs, qint64 frameMs)
{
    // Time is up, so everything left appears in one frame.
    if (remainingMs <= 0) {
        return remaining;
    }
    // Shares the remaining characters over the remaining time, rounding up: 700 characters, 1400
    // ms left and a 33 ms frame give (23100 + 1399) / 1400 = 17. A zero frame counts as 1 ms.
    const qint64 step = (qint64(remaining) * std::max<qint64>(frameMs, 1) + remainingMs - 1)
                        / remainingMs;
    // At least one character per frame, so the typing always moves on. This needs remaining to be
    // 1 or more, which the loop in _reveal ensures.
    return std::clamp<qsizetype>(qsizetype(step), 1, remaining);
}

// Root coroutine: nobody awaits it, so a failure ends here.
QCoro::Task<void> _reindex(QPointer<Workspace> workspace)
{
    try {
        if (workspace) {
            co_await workspace->index();
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Project not indexed after its files changed:"_s
                             << errorText(error);
    }
}

} // namespace

QString Store::mutationLabel() const
{
    const auto folders = std::count_if(_pendingMutations.begin(),
                                       _pendingMutations.end(),
                                       [](const FileMutation &mutation) {
                                           return mutation.kind == MutationKind::mkdir;
                                       });
    // Every kind other than mkdir counts as a file, deletions included if the batch has them.
    const auto files = _pendingMutations.size() - folders;
    // Three files and one folder read "3 файл., 1 пап."; an empty batch falls to the next branch
    // and reads "0 файл."
    if (files > 0 && folders > 0) {
        return QString::number(files) + u" файл., "_s + QString::number(folders) + u" пап."_s;
    }
    if (folders < 1) {
        return QString::number(files) + u" файл."_s;
    }
    return QString::number(folders) + u" пап."_s;
}

QString Store::permissionLabel() const
{
    return u"Модель просит изменить "_s + mutationLabel() + u" в «"_s + _workspace.name()
           + u"». Запись только после разрешения."_s;
}

bool Store::canUndo() const
{
    return _workspace.hasLastApplied();
}

// Turns a raw reply into a batch without touching _pendingMutations. The steps narrow first and
// add last: parse, drop what is not writable, complete the site, hold to the plan, then let the
// studio add its files.
QList<FileMutation> Store::_mutationsFromReply(const QString &reply,
                                               const PlannerBrief &brief,
                                               const QString &request,
                                               bool trained,
                                               const QList<TrainExample> &examples,
                                               const Workspace &workspace,
                                               bool writes) const
{
    // Protocol blocks take precedence; fenced code is read only when they yield no mutation at
    // all.
    QList<FileMutation> batch = FileBlockProtocol::parse(reply, workspace, true).mutations;
    if (!batch.isEmpty()) {
        batch = FencedFileReply::withParentDirs(batch, workspace);
    } else {
        // A path named in the request wins. Otherwise the plan helps only if it writes exactly one
        // file; with two or more, a fence could belong to any of them, so no hint is given.
        std::optional<QString> hint = FencedFileReply::pathHint(request);
        if (!hint && brief.writePaths().size() == 1) {
            hint = brief.firstWritePath();
        }
        batch = FencedFileReply::parseFences(reply, workspace, writes, false, hint);
    }
    batch.removeIf([&workspace](const FileMutation &mutation) {
        return !workspace.writableUrlFor(mutation.path);
    });
    batch = FencedFileReply::completeSite(batch, reply, workspace);
    if (brief.writes()) {
        // Paths of all steps are allowed along with the write paths, so a file mentioned by a step
        // is not cut. A path in both lists simply appears twice.
        QStringList allowed = brief.writePaths();
        for (const PlannerStep &step : brief.steps) {
            allowed.append(step.path);
        }
        batch = ProjectBuild::constrainToPlan(batch, allowed, workspace);
    }
    if (!trained) {
        return batch;
    }
    // Runs after the plan filter, so the files added here are not removed for being outside the
    // plan.
    return ChatFeed(*_trainStudio, _selected(), examples).completeBatch(std::move(batch), workspace);
}

QCoro::Task<void> Store::_finishReply(quint64 generation,
                                      QString messageId,
                                      QString reply,
                                      PlannerBrief brief,
                                      QString request,
                                      bool trained,
                                      QList<TrainExample> examples,
                                      bool writes)
{
    // A reply whose message is gone must not replace the current batch.
    if (_disposed || !_replyMessage(generation, messageId)) {
        co_return;
    }
    // The same parse also yields the text outside the blocks, which becomes the message when no
    // mutation survives.
    const QString parsedText = FileBlockProtocol::parse(reply, _workspace, true).text;
    _pendingMutations
        = _mutationsFromReply(reply, brief, request, trained, examples, _workspace, writes);
    QString text = _pendingMutations.isEmpty()
                       ? parsedText
                       : ChangeBatchText::toDialog(_pendingMutations,
                                                   ChangeBatchText::commentOf(reply),
                                                   _workspace.name());
    // In a forbidden project the note is added only if the reply tried to change files, by a fence
    // or by the marker in any letter case; a plain answer stays as it is.
    if (!ProjectGuard::allowsProject(_workspace.root())
        && (reply.contains(fence) || reply.toUpper().contains(u"%%%HALVETOR"_s))) {
        text += u"\n\nЗапись в HALVETOR запрещена. Откройте другой проект слева."_s;
    }
    co_await _reveal(generation, std::move(messageId), std::move(text));
}

// Types the text out or sets it at once, and ends with the full text and streaming off unless the
// message disappears on the way.
QCoro::Task<void> Store::_reveal(quint64 generation, QString messageId, QString text)
{
    // The store may go, or the project switch, at every wait; a listener may change the dialog
    // at every notification. The message is looked up again after each.
    const QPointer<Store> self(this);
    AssistantMessage *message = _disposed ? nullptr : _replyMessage(generation, messageId);
    if (!message) {
        co_return;
    }
    // Typing starts at the length already streamed, not at zero: with 300 of 900 characters on
    // screen only the last 600 are typed.
    qsizetype shown = message->text.size();
    const qsizetype total = text.size();
    if (shown < total && total <= revealMaxChars && !text.contains(fence)) {
        message->streaming = true;
        const std::chrono::milliseconds start = readClock(_options.revealClock);
        const std::chrono::milliseconds tick = _options.revealTick;
        // Cancelling ends the typing, not the message: the lines after the loop still set the
        // whole text.
        while (shown < total && !LocalLlm::cancelled()) {
            // Measured from the start, not counted in frames, so after a late frame less time
            // remains and the next step grows to catch up.
            const qint64 elapsed = (readClock(_options.revealClock) - start).count();
            shown
                = std::min(total,
                           shown
                               + _revealStep(total - shown, revealTotalMs - elapsed, tick.count()));
            message->text = cutUtf16(text, shown);
            _notify();
            // Leaves before the sleep, so the finished text does not wait one more tick.
            if (shown >= total) {
                break;
            }
            co_await QCoro::sleepFor(tick);
            // The pointer is tested first, because _disposed is itself a member of the store.
            if (!self || _disposed) {
                co_return;
            }
            message = _replyMessage(generation, messageId);
            if (!message) {
                co_return;
            }
        }
        // The loop can end right after a notification, when the pointer from before it may no
        // longer be valid.
        message = _replyMessage(generation, messageId);
        if (!message) {
            co_return;
        }
    }
    message->text = text;
    message->streaming = false;
    _notify();
}

// Writes the approved batch. If the workspace stops part way, the unwritten rest stays pending and
// can be approved again.
void Store::applyMutations()
{
    if (!ProjectGuard::allowsProject(_workspace.root())) {
        _notice = u"Нельзя менять файлы HALVETOR. Выберите другой проект слева."_s;
        _pendingMutations.clear();
        _notify();
        return;
    }
    // Open edits reach the disk first, so the batch is applied on top of them and the reload below
    // does not lose them.
    saveAll();
    // A copy, because _pendingMutations is replaced below while the batch is still read.
    const QList<FileMutation> batch = _pendingMutations;
    const qsizetype written = _workspace.apply(batch);
    if (const std::optional<QString> error = _workspace.lastError()) {
        // The count is of leading mutations: with 5 in the batch and 2 written, the last 3 stay
        // pending and only previews of the first 2 become ordinary documents.
        _notice = error;
        // What reached the disk is the workspace's undo batch now; approving again writes the
        // rest.
        _pendingMutations = batch.mid(written);
        QSet<QString> writtenPaths;
        for (const FileMutation &mutation : batch.first(written)) {
            writtenPaths.insert(mutation.path);
        }
        _promotePreviews(writtenPaths);
    } else {
        _notice = u"Записано: "_s + QString::number(batch.size());
        _pendingMutations.clear();
        // No path set means every preview is promoted.
        _promotePreviews(std::nullopt);
    }
    // Also holds after a partial failure, since the files already written have changed on disk.
    if (written > 0) {
        _reloadOpenFiles();
        // Not awaited, so the interface does not wait for the index; _reindex logs its own errors.
        _reindex(QPointer<Workspace>(&_workspace));
    }
    _notify();
}

// Nothing was written yet, so declining only drops the batch and its previews.
void Store::declineMutations()
{
    _pendingMutations.clear();
    _notice = u"Запись отклонена"_s;
    _discardPreviews();
    _notify();
}

void Store::undoMutations()
{
    if (!canUndo()) {
        return;
    }
    _workspace.undoLast();
    // An undo that could not put everything back says so instead of claiming success.
    const std::optional<QString> error = _workspace.lastError();
    _notice = error ? *error : u"Последний пакет отменён"_s;
    // Runs after a failed undo too, as part of the files may have been put back.
    _reloadOpenFiles();
    _reindex(QPointer<Workspace>(&_workspace));
    _notify();
}

void Store::_promotePreviews(const std::optional<QSet<QString>> &paths)
{
    for (OpenDocument &document : _documents) {
        // Ordinary documents are skipped, so the user's own open files keep their text here.
        if (!document.preview || (paths && !paths->contains(document.path))) {
            continue;
        }
        // The disk holds what was really written, so it wins over the draft; an unreadable file
        // keeps the draft text.
        const QString text = _workspace.readText(document.path).value_or(document.text);
        document.text = text;
        // Equal to text, so the promoted document starts with no unsaved difference.
        document.savedText = text;
        document.preview = false;
    }
}

} // namespace hv
