#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace hv {

// Where the window opens: its content size (`wanted`, at least `minimum`) clamped so that the
// content with the desktop's frame around it fits the screen's free area, and the framed window
// centred in that area. Gives the content's rectangle.
[[nodiscard]] QRect windowPlacement(const QRect &available,
                                    const QMargins &frame,
                                    QSize wanted,
                                    QSize minimum);

} // namespace hv
