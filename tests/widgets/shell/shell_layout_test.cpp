/*
 * Pins the geometry of the window's frame: a bar 52 pixels high across the top and, below it, the
 * projects column, a one-pixel line, the centre, a second one-pixel line and the models column.
 * The centre takes the width the columns and lines leave, down to nothing, and a second test pins
 * how a column's width follows its opening fraction.
 */
#include "widgets/shell/shell_layout.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(ShellLayout, placesTheBarTheColumnsAndTheCentreAtTheWindowsWidths)
{
    struct Case
    {
        QSize window;
        int projects;
        int models;
        QRect centre;
    };
    // At 1440 pixels with columns of 268 and 274, the centre gets 1440 - 268 - 274 - 2 = 896, the
    // 2 being the lines.
    const Case cases[] = {
        {{1440, 860}, 268, 274, {269, 52, 896, 808}},
        {{1440, 860}, 56, 56, {57, 52, 1326, 808}},
        {{1440, 860}, 268, 56, {269, 52, 1114, 808}},
        {{880, 640}, 268, 274, {269, 52, 336, 588}},
        {{880, 640}, 56, 56, {57, 52, 766, 588}},
        // Narrower than both open columns: the centre is empty, nothing overlaps.
        {{500, 400}, 268, 274, {269, 52, 0, 348}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height() << " "
                                        << c.projects << "/" << c.models);
        const ShellLayout layout = ShellLayout::of(c.window, c.projects, c.models);
        EXPECT_EQ(layout.brandBar, QRect(0, 0, c.window.width(), 52));
        EXPECT_EQ(layout.projects, QRect(0, 52, c.projects, c.window.height() - 52));
        EXPECT_EQ(layout.leftLine, QRect(c.projects, 52, 1, c.window.height() - 52));
        EXPECT_EQ(layout.centre, c.centre);
        EXPECT_EQ(layout.rightLine.left(), c.centre.left() + c.centre.width());
        EXPECT_EQ(layout.rightLine.width(), 1);
        EXPECT_EQ(layout.models.left(), layout.rightLine.left() + 1);
        EXPECT_EQ(layout.models.width(), c.models);
        EXPECT_GE(layout.models.left(), layout.centre.left());
    }
}

TEST(ShellLayout, aColumnsWidthRunsFromFoldedToOpen)
{
    EXPECT_EQ(ShellLayout::columnWidth(268, 0), 56);
    EXPECT_EQ(ShellLayout::columnWidth(268, 1), 268);
    // Halfway open is 56 + (274 - 56) * 0.5 = 165; fractions outside 0 to 1 are clamped to the
    // nearer end.
    EXPECT_EQ(ShellLayout::columnWidth(274, 0.5), 165);
    EXPECT_EQ(ShellLayout::columnWidth(274, 1.5), 274) << "an overshoot stays open";
    EXPECT_EQ(ShellLayout::columnWidth(268, -0.2), 56);
}

} // namespace
} // namespace hv
