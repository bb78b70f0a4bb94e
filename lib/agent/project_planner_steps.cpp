#include "agent/project_planner.h"

namespace hv {

// Seam for the per-stack file plans: until they are written, every plan is empty and the final
// pass keeps a plan as it is.

QList<PlannerStep> ProjectPlanner::_steps(const QString &stack,
                                          PlannerMode mode,
                                          const QString &query,
                                          const QString &projectName,
                                          const QStringList &paths)
{
    Q_UNUSED(stack)
    Q_UNUSED(mode)
    Q_UNUSED(query)
    Q_UNUSED(projectName)
    Q_UNUSED(paths)
    return {};
}

QList<PlannerStep> ProjectPlanner::_sanitizeSteps(const QList<PlannerStep> &steps, PlannerMode mode)
{
    Q_UNUSED(mode)
    return steps;
}

} // namespace hv
