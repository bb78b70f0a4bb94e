// From a finished reply to the batch that waits for the user's approval.

#include "agent/change_batch_text.h"
#include "agent/fenced_file_reply.h"
#include "agent/file_block_protocol.h"
#include "agent/project_build.h"
#include "agent/reply_road.h"
#include "project/workspace.h"

using namespace Qt::StringLiterals;

namespace hv {

namespace {

const QString _fenceMark = u"```"_s;

} // namespace

ReplyRoad::CheckedReply ReplyRoad::_reviewable(QList<FileMutation> changes,
                                               const ReplyTraining *training,
                                               const Workspace &workspace)
{
    if (training) {
        changes = training->withAdditions(std::move(changes), workspace);
    }
    CheckedReply checked;
    // The one decision for the whole batch; each path is still tested by the scope.
    if (const std::optional<WriteScope> scope = workspace.writeScope()) {
        checked.batch = scope->filter(changes);
        checked.writable = true;
    }
    return checked;
}

ReplyRoad::CheckedReply ReplyRoad::checkReply(const QString &reply,
                                              const PlannerBrief &brief,
                                              const QString &request,
                                              bool writes,
                                              const ReplyTraining *training,
                                              const Workspace &workspace)
{
    // One look at the disk for every reader of the reply: it does not change while they read.
    const Workspace::ScopeHold hold = workspace.holdScope();
    // The only parse of the reply: its text and its changes come from the same reading.
    PatchResult parsed = FileBlockProtocol::parse(reply, workspace, true);
    QList<FileMutation> changes;
    if (!parsed.mutations.isEmpty()) {
        changes = FencedFileReply::completeSite(FencedFileReply::withParentDirs(parsed.mutations,
                                                                                workspace),
                                                reply,
                                                workspace);
    } else {
        // A question that names a file asks about it: an example in the answer, also one the
        // answer's prose talks about, is no new text for that file.
        const bool question = brief.mode == PlannerMode::ask;
        std::optional<QString> hint;
        if (!question) {
            hint = FencedFileReply::pathHint(request);
            if (!hint && brief.writePaths().size() == 1) {
                hint = brief.firstWritePath();
            }
        }
        // The fence readers and the site readers share one reading of the reply.
        const FencedFileReply::FenceReading reading
            = FencedFileReply::readFences(reply, workspace, writes, hint, !question);
        changes = FencedFileReply::completeSite(FencedFileReply::withParentDirs(reading.mutations,
                                                                                workspace),
                                                reading.lenient,
                                                workspace);
    }
    if (brief.writes()) {
        QStringList allowed = brief.writePaths();
        for (const PlannerStep &step : brief.steps) {
            allowed.append(step.path);
        }
        changes = ProjectBuild::constrainToPlan(changes, allowed, workspace);
    }
    CheckedReply checked = _reviewable(std::move(changes), training, workspace);
    checked.text = std::move(parsed.text);
    return checked;
}

QCoro::Task<void> ReplyRoad::finishReply(QString messageId,
                                         QString reply,
                                         PlannerBrief brief,
                                         QString request,
                                         bool writes,
                                         const ReplyTraining *training,
                                         ReplyHost &host,
                                         const Workspace &workspace)
{
    if (!host.alive() || !host.messageText(messageId)) {
        co_return;
    }
    const CheckedReply checked = checkReply(reply, brief, request, writes, training, workspace);
    host.setBatch(checked.batch);
    QString text = checked.batch.isEmpty()
                       ? checked.text
                       : ChangeBatchText::replyDialog(reply, checked.batch, workspace.name());
    if (!checked.writable
        && (reply.contains(_fenceMark) || reply.toUpper().contains(u"%%%HALVETOR"_s))) {
        text += u"\n\nЗапись в HALVETOR запрещена. Откройте другой проект слева."_s;
    }
    co_await host.reveal(std::move(messageId), std::move(text));
}

} // namespace hv
