#pragma once

#include <QRect>
#include <QSize>

namespace hv {

// Where the window shell puts its parts: the brand bar across the top and, under it, the
// projects column, a 1 px line, the centre stage taking what is left, a 1 px line and the models
// column. A window too narrow for both columns leaves the centre empty rather than overlapping.
struct ShellLayout
{
    static constexpr int brandBarHeight = 52;
    static constexpr int projectsOpen = 268;
    static constexpr int modelsOpen = 274;
    static constexpr int folded = 56;
    static constexpr int line = 1;

    QRect brandBar;
    QRect projects;
    QRect leftLine;
    QRect centre;
    QRect rightLine;
    QRect models;

    [[nodiscard]] static ShellLayout of(QSize window, int projectsWidth, int modelsWidth);
    // A column's width `openness` of the way from folded (0) to open (1), in whole pixels.
    [[nodiscard]] static int columnWidth(int openWidth, double openness);
};

} // namespace hv
