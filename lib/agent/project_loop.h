#pragma once

#include "agent/agent_tools.h"
#include "agent/planner_brief.h"
#include "project/file_mutation.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace hv {

class Workspace;

// What one run of the agent loop comes to.
struct ProjectLoopResult
{
    // The changes of the run whose paths are writable, missing parent folders in front.
    QList<FileMutation> mutations;
    // The closing comment for the user: trimmed, never empty.
    QString comment;
    // The step lines of the run (each beginning with "·"), trimmed.
    QString dialog;
    // The user stopped the run.
    bool stopped = false;
};

// The tool-calling agent: for questions about a project and for edits and extensions of it, the
// model works turn by turn through one tool call a turn (look at the tree, read, search, patch,
// write, create a folder, ask, finish). Nothing touches the disk: every change becomes a
// mutation for the user's approval.
class ProjectLoop final
{
public:
    ProjectLoop() = delete;

    using DialogCallback = std::function<void(const QString &text)>;
    using DraftCallback = std::function<void(const QString &path, const QString &text)>;
    using StatusCallback = std::function<void(const QString &text)>;

    static constexpr int maxTurns = 28;
    // The journal entries the model sees each turn: the latest ones.
    static constexpr qsizetype journalWindow = 6;
    static constexpr qsizetype maxJournalText = 1800;
    static constexpr qsizetype maxReferenceChars = 600;
    static constexpr qsizetype maxPlanPaths = 8;
    // The fourth reply in a row without a tool call ends the run.
    static constexpr int maxUnparsedInRow = 4;
    static constexpr int contextSize = 8192;
    static constexpr int writingReplyTokens = 4096;
    static constexpr int askingReplyTokens = 2048;
    static constexpr double temperature = 0.1;

    // Whether a request takes the agent road: not for a new product or a rebuild, only in an
    // open project that may be changed, and for a question only when the project has a text file.
    [[nodiscard]] static bool usesAgent(const PlannerBrief &brief, const Workspace &workspace);

    // Runs the loop against `model` (what LocalLlm::complete takes). `images` go with the first
    // model call only; `reference` is a trained agent's style text. `onDialog` gets the whole
    // dialog text of the run after every step, `onDraft` a file's new text for a live preview,
    // `onStatus` a short progress text. The user's stop ends the run as stopped; any other
    // failure of a model call passes out unchanged. The workspace must outlive the run.
    static QCoro::Task<ProjectLoopResult> run(PlannerBrief brief,
                                              QStringList images,
                                              QString model,
                                              DialogCallback onDialog,
                                              DraftCallback onDraft,
                                              StatusCallback onStatus,
                                              QString request,
                                              std::optional<QString> reference,
                                              const Workspace &workspace);

private:
    friend struct ProjectLoopTest;

    // The first user text of every turn: request, mode, planned paths, tree and reference.
    [[nodiscard]] static QString _seed(const PlannerBrief &brief,
                                       const QString &request,
                                       const std::optional<QString> &reference,
                                       const Workspace &workspace);
    // The system prompt, the same for every turn of a run.
    [[nodiscard]] static QString _system(PlannerMode mode);
    // The user text of one turn: the seed, then the latest journal entries.
    [[nodiscard]] static QString _turnText(const QString &seed, const QStringList &journal);
    // The body of the first fence of `reply` that is not marked JSON, for a write call that
    // carries no content.
    [[nodiscard]] static std::optional<QString> _fencedContent(const QString &reply);
    // The closing comment when the run ended without one.
    [[nodiscard]] static QString _fallbackComment(bool stopped, bool hasMutations);
};

} // namespace hv
