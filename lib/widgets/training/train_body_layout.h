#pragma once

#include <QRect>
#include <QSize>

namespace hv {

// Where the training pane's body puts its two columns: side by side from 680 px of width, the
// setup column 268 px wide; narrower, the setup column on top (42 % of the height, kept within
// 220..340 px) over the studio column.
struct TrainBodyLayout
{
    static constexpr int sideBySideWidth = 680;
    static constexpr int setupWidth = 268;
    static constexpr double stackedShare = 0.42;
    static constexpr int stackedMin = 220;
    static constexpr int stackedMax = 340;

    bool sideBySide = false;
    QRect setup;
    // The 1 px hairline between the columns.
    QRect rule;
    QRect studio;

    [[nodiscard]] static TrainBodyLayout of(QSize body);
};

} // namespace hv
