/*
 * Splits a body size into setup, rule and studio rectangles without keeping any state, so the same
 * size gives the same split.
 */
#include "widgets/training/train_body_layout.h"

#include <algorithm>
#include <cmath>

namespace hv {

TrainBodyLayout TrainBodyLayout::of(QSize body)
{
    TrainBodyLayout layout;
    const int width = std::max(0, body.width());
    const int height = std::max(0, body.height());
    if (width >= sideBySideWidth) {
        layout.sideBySide = true;
        layout.setup = QRect(0, 0, setupWidth, height);
        layout.rule = QRect(setupWidth, 0, 1, height);
        layout.studio = QRect(setupWidth + 1, 0, width - setupWidth - 1, height);
        return layout;
    }
    const int share = static_cast<int>(std::floor(height * stackedShare));
    // A height of 610 gives 256; at 400 the share of 168 is raised to 220; a body only 100 tall
    // cuts that back to 100, leaving rule and studio no height.
    const int setupHeight = std::min(std::clamp(share, stackedMin, stackedMax), height);
    layout.setup = QRect(0, 0, width, setupHeight);
    const int ruleTop = std::min(setupHeight, height);
    layout.rule = QRect(0, ruleTop, width, height > setupHeight ? 1 : 0);
    const int studioTop = std::min(height, setupHeight + 1);
    layout.studio = QRect(0, studioTop, width, height - studioTop);
    return layout;
}

} // namespace hv
