#include "agent/project_planner.h"

namespace hv {

// Seam for the site pages, the shared menu and the design line: until they are written, no path
// is a page, a brief has no menu and a request has no design line.

bool ProjectPlanner::isSitePage(const QString &path)
{
    Q_UNUSED(path)
    return false;
}

QString ProjectPlanner::_designLook(const QString &request)
{
    Q_UNUSED(request)
    return {};
}

QString PlannerBrief::menuBlock() const
{
    return {};
}

} // namespace hv
