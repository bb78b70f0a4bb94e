#pragma once

#include "agent/planner_brief.h"
#include "base/assistant_message.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace hv {

class Workspace;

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

    // File plans and site pages (project_planner_steps.cpp, project_planner_pages.cpp).
    [[nodiscard]] static bool isSitePage(const QString &path);

private:
    friend struct ProjectPlannerTest;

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

    [[nodiscard]] static QList<PlannerStep> _steps(const QString &stack,
                                                   PlannerMode mode,
                                                   const QString &query,
                                                   const QString &projectName,
                                                   const QStringList &paths);
    [[nodiscard]] static QList<PlannerStep> _sanitizeSteps(const QList<PlannerStep> &steps,
                                                           PlannerMode mode);
    [[nodiscard]] static QString _designLook(const QString &request);
};

} // namespace hv
