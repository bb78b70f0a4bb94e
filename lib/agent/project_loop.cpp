/*
 * Lets a local model work on a project in turns: each turn sends one prompt, reads a tool call out
 * of the reply, executes it and notes the result in a journal that feeds the next prompt.
 * usesAgent tells beforehand whether a request suits this; run does not ask it again. run builds
 * the system text and the seed once, while LoopRun gathers step lines, changes and pending texts
 * and reports them through the callbacks. A finished answer, files found directly in a reply, too
 * many unreadable replies, a stop and the turn limit all lead to the same closing filter, so
 * changes gathered by then are kept.
 */
#include "agent/project_loop.h"

#include "agent/change_batch_text.h"
#include "agent/fenced_file_reply.h"
#include "agent/file_block_protocol.h"
#include "agent/project_planner.h"
#include "agent/project_read.h"
#include "agent/tool_call_json.h"
#include "core/ecma_regex.h"
#include "core/text.h"
#include "project/project_guard.h"
#include "project/workspace.h"
#include "runtime/local_llm.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The state of one run: the step lines shown to the user, the changes so far and the texts they
// give their files, which the tools read before the disk.
class LoopRun final
{
public:
    LoopRun(const Workspace &workspace,
            ProjectLoop::DialogCallback onDialog,
            ProjectLoop::DraftCallback onDraft)
        : _workspace(workspace)
        , _onDialog(std::move(onDialog))
        , _onDraft(std::move(onDraft))
    {}

    [[nodiscard]] const PendingTexts &pending() const { return _pending; }
    [[nodiscard]] const QList<FileMutation> &mutations() const { return _mutations; }
    // Gives the step lines alone; the text sent to the dialog callback is built from the lines and
    // the changes together.
    [[nodiscard]] QString dialog() const { return trimmed(_lines.join(u'\n')); }

    void line(const QString &text)
    {
        const QString line = trimmed(text);
        if (line.isEmpty()) {
            return;
        }
        _lines.append(line);
        _showDialog();
    }

    // One change per file: a later change of a path replaces the earlier one (folders stay). The
    // replacement keeps the earlier change's kind and previous text, so that the batch still
    // describes what is on disk now rather than an intermediate text the user never saw there.
    void put(FileMutation mutation)
    {
        const bool writesText = mutation.kind == MutationKind::create
                                || mutation.kind == MutationKind::update;
        // The index moves on only past entries that stay, because a removal shifts the next entry
        // into the current place.
        for (qsizetype i = 0; i < _mutations.size();) {
            const FileMutation &earlier = _mutations.at(i);
            if (earlier.path != mutation.path || earlier.kind == MutationKind::mkdir) {
                ++i;
                continue;
            }
            const bool earlierWritesText = earlier.kind == MutationKind::create
                                           || earlier.kind == MutationKind::update;
            // If the disk holds A, a first update gives A to B and a second B to C, the stored
            // change becomes A to C. In the same way a file created in this run and then updated
            // remains a create.
            if (writesText && earlierWritesText && !earlier.sourcePath) {
                mutation.kind = earlier.kind;
                mutation.before = earlier.before;
            }
            // This ends the life of the reference to the earlier change, so its kind and previous
            // text have to be copied before.
            _mutations.removeAt(i);
        }
        // Later tool calls get these texts through pending(). Without this step a read after a
        // patch would show the old file, and the next patch would search in text that is already
        // replaced.
        if (writesText) {
            _pending.set(mutation.path, mutation.after);
        }
        // Both values are copied because the change is moved into the list before the draft
        // callback needs them.
        const QString path = mutation.path;
        const QString after = mutation.after;
        _mutations.append(std::move(mutation));
        if (!after.isEmpty() && _onDraft) {
            _onDraft(path, after);
        }
        _showDialog();
    }

    [[nodiscard]] QList<FileMutation> writable(const QList<FileMutation> &mutations) const
    {
        // Without a write scope nothing counts as writable, so the answer is an empty list rather
        // than the unfiltered one.
        const std::optional<WriteScope> scope = _workspace.writeScope();
        return scope ? scope->filter(mutations) : QList<FileMutation>();
    }

private:
    void _showDialog() const
    {
        if (_onDialog) {
            _onDialog(ChangeBatchText::dialogText(_lines.join(u'\n'), _mutations, false));
        }
    }

    // Held by reference, so the workspace has to outlive the run, including the times when it is
    // suspended in a model call.
    const Workspace &_workspace;
    ProjectLoop::DialogCallback _onDialog;
    ProjectLoop::DraftCallback _onDraft;
    QStringList _lines;
    QList<FileMutation> _mutations;
    PendingTexts _pending;
};

QString _modeWord(PlannerMode mode)
{
    switch (mode) {
    case PlannerMode::ask:
        return u"вопрос — не меняй файлы"_s;
    case PlannerMode::extend:
        return u"добавить к проекту, старые файлы не переписывай целиком"_s;
    // These modes share the wording after the switch. With no default label, a compiler can warn
    // when a new mode is added and not handled here.
    case PlannerMode::edit:
    case PlannerMode::create:
        break;
    }
    return u"точечная правка"_s;
}

} // namespace

bool ProjectLoop::usesAgent(const PlannerBrief &brief, const Workspace &workspace)
{
    // A rebuild is recognised from the wording of the query, so it is turned away even when the
    // brief's mode is edit or extend.
    if (brief.mode == PlannerMode::create || ProjectPlanner::looksLikeRebuild(brief.query)) {
        return false;
    }
    if (!workspace.root() || !ProjectGuard::allowsProject(workspace.root())) {
        return false;
    }
    if (brief.mode != PlannerMode::ask) {
        return true;
    }
    // A question can only be answered from files that can be read, so it needs at least one text
    // file. The writing modes have returned above and accept an empty project.
    const QList<IndexedFile> &files = workspace.files();
    return std::any_of(files.begin(), files.end(), [](const IndexedFile &file) {
        return file.isText;
    });
}

// Builds the fixed part of the prompt. It is sent again with every turn, so the path list and the
// reference are limited in size; an absent or blank reference leaves its heading out as well.
QString ProjectLoop::_seed(const PlannerBrief &brief,
                           const QString &request,
                           const std::optional<QString> &reference,
                           const Workspace &workspace)
{
    QString text = u"Запрос: "_s + request + u"\nРежим: "_s + _modeWord(brief.mode) + u".\n"_s;
    const QStringList paths = brief.writePaths();
    if (!paths.isEmpty()) {
        // The minimum is a precondition of first(), which must not be asked for more entries than
        // the list has.
        text += u"План путей: "_s + paths.first(std::min(paths.size(), maxPlanPaths)).join(u", "_s)
                + u'.';
    }
    text += u'\n' + ProjectRead::tree(workspace);
    const QString style = trimmed(reference.value_or(QString()));
    if (!style.isEmpty()) {
        text += u"\nЭталон (кратко):\n"_s + AgentTools::clip(style, maxReferenceChars);
    }
    return trimmedEnd(text);
}

// The tool names and argument keys in this text are a contract with the code that parses and
// executes the calls; run itself compares against "write". Changing a name here alone would make
// the model ask for a tool that is not known.
QString ProjectLoop::_system(PlannerMode mode)
{
    QString text = u"Ты агент HALVETOR. Один ход — один JSON.\n"
                   u"{\"tool\":\"tree\"}\n"
                   u"{\"tool\":\"read\",\"path\":\"файл\"}\n"
                   u"{\"tool\":\"search\",\"query\":\"текст\"}\n"
                   u"{\"tool\":\"ask\",\"comment\":\"уточнение\"}\n"_s;
    // A question is offered no changing tool, and run passes the same distinction to the executor,
    // so the rule does not rest on the prompt alone.
    if (mode != PlannerMode::ask) {
        text += u"{\"tool\":\"patch\",\"path\":\"файл\",\"search\":\"кусок из read\","
                u"\"replace\":\"новый кусок\"}\n"
                u"{\"tool\":\"write\",\"path\":\"новый-файл\"}\n"
                u"затем код в заборе ```html файл\n"
                u"{\"tool\":\"mkdir\",\"path\":\"папка\"}\n"
                u"{\"tool\":\"done\",\"comment\":\"что сделано\"}"_s;
    } else {
        text += u"{\"tool\":\"done\",\"comment\":\"ответ пользователю\"}"_s;
    }
    text += u'\n';
    if (mode == PlannerMode::extend) {
        text += u"- Режим добавить: новые файлы через write, меню в старых через patch.\n"_s;
    } else if (mode == PlannerMode::ask) {
        text += u"- Режим вопрос: только чтение, затем done.\n"_s;
    }
    text += u"- Сначала read или search.\n"
            u"- patch: копируй search из прочитанного файла.\n"
            u"- Нельзя HALVETOR, config.php, .env, пути с ..\n"
            u"- На диск пишется только после «Разрешить»."_s;
    return text;
}

QString ProjectLoop::_turnText(const QString &seed, const QStringList &journal)
{
    QString text = seed;
    if (!journal.isEmpty()) {
        // Only the newest entries are sent, which keeps the prompt from growing with the number of
        // turns. With a window of 6 and 9 entries, the first 3 are left out and the model no
        // longer sees them.
        const qsizetype shown = std::min(journal.size(), journalWindow);
        text += u"\nЖурнал:\n"_s + journal.last(shown).join(u"\n\n"_s) + u'\n';
    }
    return text + u"\nОдин JSON. Без прозы вокруг."_s;
}

std::optional<QString> ProjectLoop::_fencedContent(const QString &reply)
{
    // Fences are taken whole, opening and closing line together, so that the closing line of a
    // JSON fence is never read as the opening of the next one.
    static const QRegularExpression fence = ecmaRegex(u"```([^\\n]*)\\n([\\s\\S]*?)```"_s);
    QRegularExpressionMatchIterator it = fence.globalMatch(reply);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // For a reply with a json fence holding the call and then an html fence holding the code,
        // the first is skipped and the body of the second returned. A fence that was never closed
        // does not match at all.
        if (!match.captured(1).startsWith(u"json", Qt::CaseInsensitive)) {
            return match.captured(2);
        }
    }
    return std::nullopt;
}

QString ProjectLoop::_fallbackComment(bool stopped, bool hasMutations)
{
    if (hasMutations) {
        return stopped
                   ? u"Сборка оборвалась. Нажмите «Разрешить», чтобы записать уже готовые файлы."_s
                   : u"Правки готовы."_s;
    }
    return stopped ? u"Запрос остановлен."_s : u"Не удалось собрать правки."_s;
}

// Arguments are taken by value because the coroutine outlives the calling expression; the
// workspace is the exception and stays a reference. Only a cancelled call is caught inside, so any
// other exception reaches the awaiting caller instead of a result.
QCoro::Task<ProjectLoopResult> ProjectLoop::run(PlannerBrief brief,
                                                QStringList images,
                                                QString model,
                                                DialogCallback onDialog,
                                                DraftCallback onDraft,
                                                StatusCallback onStatus,
                                                QString request,
                                                std::optional<QString> reference,
                                                const Workspace &workspace)
{
    const bool writing = brief.mode != PlannerMode::ask;
    const QString system = _system(brief.mode);
    const QString seed = _seed(brief, request, reference, workspace);
    LoopRun state(workspace, std::move(onDialog), std::move(onDraft));
    QStringList journal;
    bool firstCall = true;
    int unparsed = 0;
    bool stopped = false;
    QString comment;
    const auto status = [&onStatus](const QString &text) {
        if (onStatus) {
            onStatus(text);
        }
    };

    for (int turn = 1; turn <= maxTurns; ++turn) {
        // Catches a stop made between two model calls, for example while a tool was running,
        // before another call is started.
        if (LocalLlm::cancelled()) {
            stopped = true;
            break;
        }
        status(turn == 1 ? u"Смотрит проект…"_s : u"Шаг "_s + QString::number(turn) + u"…"_s);
        CompleteOptions options;
        // The images go with the first call only; later turns work from the text of the seed and
        // the journal.
        if (firstCall) {
            options.images = images;
            firstCall = false;
        }
        options.onStatus = onStatus;
        QString reply;
        try {
            reply = co_await LocalLlm::complete(contextSize,
                                                {},
                                                model,
                                                writing ? writingReplyTokens : askingReplyTokens,
                                                system,
                                                _turnText(seed, journal),
                                                temperature,
                                                std::move(options));
        } catch (const LlmCancelled &) {
            // The flag takes the stop out of the handler, and the loop then ends through the
            // normal path that builds the result.
            stopped = true;
        }
        if (stopped) {
            break;
        }

        std::optional<AgentCall> call = ToolCallJson::parseCall(reply);
        // Some replies hold the files themselves instead of a call. File blocks are tried first
        // and plain fences only when those give nothing. A question never gets here, so code in
        // its answer is not taken for a change.
        if (!call && writing) {
            QList<FileMutation> found = FileBlockProtocol::parse(reply, workspace, false).mutations;
            if (found.isEmpty()) {
                found = FencedFileReply::parseFences(reply, workspace, false, false);
            }
            found = state.writable(found);
            // If the write scope removed every change, the reply is treated as unreadable below
            // and counts towards that limit.
            if (!found.isEmpty()) {
                for (FileMutation &mutation : found) {
                    // The line has to come first, as the next statement moves the change away
                    // together with its path.
                    state.line(u"· Правка "_s + mutation.path);
                    state.put(std::move(mutation));
                }
                comment = ChangeBatchText::commentOf(reply);
                break;
            }
        }
        if (!call) {
            // The added one stands for the present reply. With a limit of 2, the first unreadable
            // reply earns a reminder in the journal and a second one right after it ends the run.
            if (unparsed + 1 >= maxUnparsedInRow) {
                QString words = trimmed(FencedFileReply::stripThink(reply));
                // A brace suggests a broken call, which is not shown to the user; the comment then
                // stays empty and the fallback text fills it. Words without a brace are taken as
                // the model's answer.
                if (words.contains(u'{')) {
                    words.clear();
                }
                state.line(words.isEmpty() ? u"· Модель не вернула инструмент."_s : words);
                comment = words;
                break;
            }
            journal.append(u"Ход "_s + QString::number(turn)
                           + u": не разобрал ответ. Верни {\"tool\":\"read\",\"path\":\"файл\"} "
                             u"или {\"tool\":\"done\",\"comment\":\"...\"}."_s);
            ++unparsed;
            continue;
        }

        // The prompt asks for the code of a new file in a fence after the JSON, so the two are
        // joined here before execution. Content given inside the call itself has priority.
        if (call->tool == u"write" && call->content().isEmpty()) {
            if (std::optional<QString> content = _fencedContent(reply)) {
                call->setArg("content", *content);
            }
        }
        ToolResult result = AgentTools::exec(writing, *call, state.pending(), workspace);
        if (!result.status.isEmpty()) {
            state.line(result.status.startsWith(u"·") ? result.status : u"· "_s + result.status);
            status(result.status);
        }
        // Stored before the check for the end, so that a result carrying both a change and the end
        // of the run loses neither.
        if (result.mutation) {
            state.put(*std::move(result.mutation));
        }
        if (result.done) {
            comment = result.text;
            break;
        }
        QString entry = u"Ход "_s + QString::number(turn) + u": "_s + call->tool;
        if (const QString path = call->path(); !path.isEmpty()) {
            entry += u' ' + path;
        }
        // The next prompt sees this as, for example, "Ход 3: read index.html" followed by the
        // tool's text. Clipping keeps one large file from crowding out the other entries.
        journal.append(entry + u'\n' + AgentTools::clip(result.text, maxJournalText));
        // Only unreadable replies in a row count, so an executed call starts the count again.
        unparsed = 0;
    }

    ProjectLoopResult result;
    // Filtering comes before the parent folders are added; the other way round, folders could be
    // left over for files that were dropped.
    result.mutations = FencedFileReply::withParentDirs(state.writable(state.mutations()), workspace);
    result.comment = trimmed(comment);
    // Also reached when the turn limit ends the loop without a comment. The fallback looks at the
    // filtered changes, so it does not announce edits when none of them remained.
    if (result.comment.isEmpty()) {
        result.comment = _fallbackComment(stopped, !result.mutations.isEmpty());
    }
    result.dialog = state.dialog();
    result.stopped = stopped;
    co_return result;
}

} // namespace hv
