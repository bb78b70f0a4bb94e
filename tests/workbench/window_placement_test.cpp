#include "workbench/window_placement.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

constexpr QSize wanted{1440, 860};
constexpr QSize minimum{880, 640};

TEST(WindowPlacement, fitsTheFreeAreaAndCentresTheFramedWindow)
{
    const struct
    {
        QRect available;
        QMargins frame;
        QRect content;
    } cases[] = {
        // Room enough: the content size, centred.
        {{0, 0, 1920, 1080}, {}, {240, 110, 1440, 860}},
        // A 1280 x 1024 screen: both edges stay on the screen.
        {{0, 0, 1280, 1024}, {}, {0, 82, 1280, 860}},
        // A frame of its own: the framed window fits and is centred.
        {{0, 0, 1280, 800}, {2, 30, 2, 2}, {2, 30, 1276, 768}},
        // A free area that does not start at the origin (a panel on the left).
        {{64, 0, 1856, 1080}, {}, {272, 110, 1440, 860}},
        // Smaller than the minimum: the minimum, from the area's corner.
        {{0, 0, 800, 600}, {}, {0, 0, 880, 640}},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(windowPlacement(row.available, row.frame, wanted, minimum), row.content)
            << row.available.width() << "x" << row.available.height();
    }
}

} // namespace
} // namespace hv
