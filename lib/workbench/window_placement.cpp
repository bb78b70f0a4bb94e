/*
 * Fits the wanted content into the free area less the frame, then centres the framed window,
 * treating width and height alike.
 */
#include "workbench/window_placement.h"

#include <algorithm>

namespace hv {

QRect windowPlacement(const QRect &available, const QMargins &frame, QSize wanted, QSize minimum)
{
    const int roomWidth = available.width() - frame.left() - frame.right();
    const int roomHeight = available.height() - frame.top() - frame.bottom();
    // The minimum is applied last and beats the room, so a tiny screen gets an overflowing window.
    const int width = std::max(minimum.width(), std::min(wanted.width(), roomWidth));
    const int height = std::max(minimum.height(), std::min(wanted.height(), roomHeight));
    const int outerWidth = width + frame.left() + frame.right();
    const int outerHeight = height + frame.top() + frame.bottom();
    // Zero here keeps an oversized window's top left corner on the screen.
    const int x = available.left() + std::max(0, (available.width() - outerWidth) / 2);
    const int y = available.top() + std::max(0, (available.height() - outerHeight) / 2);
    return {x + frame.left(), y + frame.top(), width, height};
}

} // namespace hv
