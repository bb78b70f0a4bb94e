#pragma once

#include "base/assistant_message.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace hv {

class Workspace;

// The kind of work a request asks for. Code compares modes by their order: keep it.
enum class PlannerMode { ask, edit, create, extend };

// "PlannerMode." followed by the value's name.
[[nodiscard]] QString plannerModeName(PlannerMode mode);

// One step of a file plan.
struct PlannerStep
{
    QString kind;  // "mkdir" or "write"
    QString path;  // project-relative, "/" separators, no leading "/"
    QString brief; // one line on the file's content for the writer model; empty for "mkdir"

    friend bool operator==(const PlannerStep &, const PlannerStep &) = default;
};

// The planner's verdict on one request. Treated as immutable: whoever needs another verdict
// builds a new brief.
struct PlannerBrief
{
    QString query;
    PlannerMode mode = PlannerMode::ask;
    QString stack;
    QString architecture;
    QList<PlannerStep> steps;
    std::optional<int> requestedPages; // 1 to 12
    QStringList forbidden = forbiddenTexts();

    // The three things no plan may touch, in this order.
    [[nodiscard]] static QStringList forbiddenTexts();

    [[nodiscard]] QStringList writePaths() const;
    [[nodiscard]] bool writes() const;
    [[nodiscard]] QStringList pagePaths() const;
    [[nodiscard]] bool isSite() const;
    [[nodiscard]] std::optional<QString> firstWritePath() const;
    [[nodiscard]] QString stackLabel() const;
    // The shared menu of a multi-page site, or "".
    [[nodiscard]] QString menuBlock() const;
    // The plan block appended to the writer model's system prompt; "" for a question.
    [[nodiscard]] QString toSystemBlock() const;
};

// The rule-based planner: reads a request and the project's file list, never a file or a model.
class ProjectPlanner final
{
public:
    ProjectPlanner() = delete;

    // Plans against the workspace's file index and project name. `history` is the recent dialog.
    [[nodiscard]] static PlannerBrief run(const QString &request,
                                          const Workspace &workspace,
                                          const QList<AssistantMessage> &history);
    [[nodiscard]] static PlannerBrief plan(const QString &query,
                                           const QStringList &paths,
                                           const QString &projectName,
                                           const QList<AssistantMessage> &history = {});

    [[nodiscard]] static QString normalizeQuery(const QString &text);
    [[nodiscard]] static PlannerMode detectMode(const QString &query, const QStringList &paths);
    [[nodiscard]] static QString detectStack(const QString &query, const QStringList &paths);
    [[nodiscard]] static bool looksLikeRebuild(const QString &text);
    [[nodiscard]] static std::optional<int> requestedPageCount(const QString &text);
    [[nodiscard]] static QString stackLabel(const QString &stack);

    [[nodiscard]] static QString _namedStack(const QString &query);
    [[nodiscard]] static QString _stackFromPaths(const QStringList &paths);
    [[nodiscard]] static QString _stackFromProduct(const QString &query);
    [[nodiscard]] static bool _looksLikeExtend(const QString &lowered);
    [[nodiscard]] static QString _architecture(const QString &stack,
                                               PlannerMode mode,
                                               const QString &query,
                                               const QString &projectName,
                                               const QStringList &paths);
    [[nodiscard]] static QString _productLine(const QString &query, const QString &projectName);
    // Not under ".git/" or "node_modules/" and not a ".md" or ".txt" note.
    [[nodiscard]] static bool _isCodePath(const QString &path);

    // File plans and site pages (project_planner_steps.cpp, project_planner_pages.cpp).
    [[nodiscard]] static QList<PlannerStep> _steps(const QString &stack,
                                                   PlannerMode mode,
                                                   const QString &query,
                                                   const QString &projectName,
                                                   const QStringList &paths);
    [[nodiscard]] static QList<PlannerStep> _sanitizeSteps(const QList<PlannerStep> &steps,
                                                           PlannerMode mode);
    [[nodiscard]] static bool isSitePage(const QString &path);
    [[nodiscard]] static QString _designLook(const QString &request);
};

} // namespace hv
