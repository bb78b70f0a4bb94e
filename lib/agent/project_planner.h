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

    // Whether a planned or written path is a page of a site (project_planner_pages.cpp).
    [[nodiscard]] static bool isSitePage(const QString &path);
    // The Russian menu label of a page; a name the table does not know is its own label.
    [[nodiscard]] static QString pageLabel(const QString &path);

private:
    friend struct ProjectPlannerTest;

    // One page of a site: its file name and what it must hold.
    struct SitePage
    {
        QString file;
        QString brief;
    };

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

    // Site pages and the design line (project_planner_pages.cpp). `t` is lower-cased.
    [[nodiscard]] static QList<SitePage> _sitePages(const QString &t, const QString &extension);
    [[nodiscard]] static QString _designLook(const QString &request);

    // File plans (project_planner_steps.cpp). `t` is the lower-cased request, `paths` the
    // project's paths; a path exists when it is one of them, letter case included.
    [[nodiscard]] static QList<PlannerStep> _steps(const QString &stack,
                                                   PlannerMode mode,
                                                   const QString &query,
                                                   const QString &projectName,
                                                   const QStringList &paths);
    // Normalised, without secrets or an invented wrapper folder, capped, with a folder step
    // before the first file of each folder.
    [[nodiscard]] static QList<PlannerStep> _sanitizeSteps(const QList<PlannerStep> &steps,
                                                           PlannerMode mode,
                                                           const QStringList &projectPaths);
    [[nodiscard]] static QList<PlannerStep> _withParentDirs(const QList<PlannerStep> &writes);
    [[nodiscard]] static PlannerStep _d(const QString &path);
    [[nodiscard]] static PlannerStep _w(const QString &path, const QString &brief);

    [[nodiscard]] static QList<PlannerStep> _createSteps(const QString &stack,
                                                         const QString &query,
                                                         const QString &projectName);
    [[nodiscard]] static QList<PlannerStep> _htmlCreate(const QString &t);
    [[nodiscard]] static QList<PlannerStep> _phpCreate(const QString &t);
    [[nodiscard]] static QList<PlannerStep> _nodeCreate(const QString &t);
    [[nodiscard]] static QList<PlannerStep> _pythonCreate(const QString &t);
    [[nodiscard]] static QString _cssBrief(const QString &t);
    [[nodiscard]] static QString _goModule(const QString &projectName);

    [[nodiscard]] static QList<PlannerStep> _editSteps(const QString &stack,
                                                       const QString &query,
                                                       const QStringList &paths);
    [[nodiscard]] static QStringList _keyFiles(const QString &stack);
    // Whether `folder` is the first folder of a key file of some stack (Go's internal/ and cmd/,
    // Swift's Sources/): a plan whose files all lie there is not wrapped in an invented folder.
    [[nodiscard]] static bool _isScaffoldFolder(const QString &folder);

    [[nodiscard]] static QList<PlannerStep> _extendSteps(const QString &stack,
                                                         const QString &query,
                                                         const QStringList &paths);
    // `folder` + `name`, or a numbered name beside it when that path exists.
    [[nodiscard]] static QString _uniquePath(const QString &name,
                                             const QStringList &existing,
                                             const QString &folder);
    [[nodiscard]] static QString _newPageName(const QString &t,
                                              const QString &extension,
                                              const QStringList &existing);
};

} // namespace hv
