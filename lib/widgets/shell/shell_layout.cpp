#include "widgets/shell/shell_layout.h"

#include <algorithm>
#include <cmath>

namespace hv {

ShellLayout ShellLayout::of(QSize window, int projectsWidth, int modelsWidth)
{
    ShellLayout layout;
    const int width = std::max(window.width(), 0);
    const int bar = std::min(brandBarHeight, std::max(window.height(), 0));
    const int below = std::max(window.height() - bar, 0);
    layout.brandBar = QRect(0, 0, width, bar);
    layout.projects = QRect(0, bar, projectsWidth, below);
    layout.leftLine = QRect(layout.projects.right() + 1, bar, line, below);
    const int centreLeft = layout.leftLine.right() + 1;
    const int centreWidth = std::max(width - centreLeft - line - modelsWidth, 0);
    layout.centre = QRect(centreLeft, bar, centreWidth, below);
    layout.rightLine = QRect(centreLeft + centreWidth, bar, line, below);
    layout.models = QRect(layout.rightLine.right() + 1, bar, modelsWidth, below);
    return layout;
}

int ShellLayout::columnWidth(int openWidth, double openness)
{
    return static_cast<int>(
        std::lround(folded + (openWidth - folded) * std::clamp(openness, 0.0, 1.0)));
}

} // namespace hv
