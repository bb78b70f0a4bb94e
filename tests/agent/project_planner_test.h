/*
 * Forwards calls from the tests to private static functions of ProjectPlanner, so one rule can be
 * checked without making a whole plan. The struct keeps no state and adds no logic, except that
 * the pages of a site are cut down to their file names. It reaches private members, so its name
 * and namespace must stay the ones ProjectPlanner grants access to.
 */
#pragma once

#include "agent/project_planner.h"

namespace hv {

// The planner's private rules, for the tests.
struct ProjectPlannerTest
{
    static QString namedStack(const QString &query) { return ProjectPlanner::_namedStack(query); }
    static QString stackFromPaths(const QStringList &paths)
    {
        return ProjectPlanner::_stackFromPaths(paths);
    }
    static QString stackFromProduct(const QString &query)
    {
        return ProjectPlanner::_stackFromProduct(query);
    }
    static QString productLine(const QString &query, const QString &projectName)
    {
        return ProjectPlanner::_productLine(query, projectName);
    }
    // File names of the site's pages, in order.
    static QStringList sitePages(const QString &t, const QString &extension)
    {
        QStringList files;
        // Only the file name is kept, in the order returned, so a test through here can't notice a
        // change in a page's other fields.
        for (const ProjectPlanner::SitePage &page : ProjectPlanner::_sitePages(t, extension)) {
            files.append(page.file);
        }
        return files;
    }
    static QString designLook(const QString &request)
    {
        return ProjectPlanner::_designLook(request);
    }
    // Leaving out projectPaths passes an empty list, as for a project with no known files.
    static QList<PlannerStep> sanitizeSteps(const QList<PlannerStep> &steps,
                                            PlannerMode mode,
                                            const QStringList &projectPaths = {})
    {
        return ProjectPlanner::_sanitizeSteps(steps, mode, projectPaths);
    }
    static QString uniquePath(const QString &name,
                              const QStringList &existing,
                              const QString &folder = {})
    {
        return ProjectPlanner::_uniquePath(name, existing, folder);
    }
    static QString newPageName(const QString &t,
                               const QString &extension,
                               const QStringList &existing = {})
    {
        return ProjectPlanner::_newPageName(t, extension, existing);
    }
    static QString goModule(const QString &projectName)
    {
        return ProjectPlanner::_goModule(projectName);
    }
};

} // namespace hv
