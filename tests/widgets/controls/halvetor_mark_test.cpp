/*
 * Checks the animated mark as a table of cubes, as painted frames and as a widget on the clock.
 * The table's order and timings are tested first, and later tests use the same cubes to work out
 * where ink must be at a given second. Frames are painted straight from a time, where a negative
 * one gives the plain mark, so those tests need no clock. The widget tests step a manual clock
 * through the 4.4 s cycle. The rest covers the avatar round the mark, the window icon and the
 * wordmark.
 */
#include "widgets/controls/halvetor_mark.h"

#include "widgets/controls/model_avatar.h"
#include "workbench/animation_clock.h"
#include "workbench/palette.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {

// Passes the mark's underscored internals on to the tests. It stands outside the unnamed namespace
// below, because a type in there could not be named from another file.
struct HalvetorMarkTest
{
    using Cube = HalvetorMark::AssembleCube;
    static const QList<Cube> &cubes() { return HalvetorMark::_cubesOfMark(); }
    static double ease(double x) { return HalvetorMark::_easeInOutCubic(x); }
};

namespace {

constexpr QRgb ivory = 0xFFECEEEF;
constexpr QRgb copper = 0xFFC4A06A;

// The mark at `t` with its square of `side` centred in a box of `boxSide`, the box `margin` in
// from the corners of a clear image.
QImage _mark(double t, double side, double boxSide, double margin = 0)
{
    // The image covers the box and its margins exactly for whole numbers; a fraction would be cut
    // off.
    const int pixels = static_cast<int>(boxSide + 2 * margin);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    HalvetorMark::paint(painter,
                        QRectF(margin, margin, boxSide, boxSide),
                        side,
                        t,
                        QColor::fromRgba(ivory),
                        QColor::fromRgba(copper));
    painter.end();
    return image;
}

int _inkIn(const QImage &image, const QRect &area)
{
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Even the faintest pixel counts as ink. Comparing the count in an area with the count
            // in the whole image thus shows whether anything lies outside that area.
            if (qAlpha(image.pixel(x, y)) > 0 && area.contains(x, y)) {
                ++ink;
            }
        }
    }
    return ink;
}

class Mark : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AnimationClock::resetForTests();
        // Manual time lets the widget's place in its cycle be compared to within 1e-9 s.
        AnimationClock::setManual(true);
        Palette::resetForTests();
    }
    void TearDown() override
    {
        AnimationClock::resetForTests();
        Palette::resetForTests();
    }
};

TEST_F(Mark, theCubesFollowTheTidyRulesAndAreBuiltOnce)
{
    const QList<HalvetorMarkTest::Cube> &cubes = HalvetorMarkTest::cubes();
    // Equal addresses show that both calls return one list, so the cubes are not built anew for
    // each frame.
    EXPECT_EQ(&cubes, &HalvetorMarkTest::cubes());
    ASSERT_FALSE(cubes.isEmpty());

    // Drawing order: row by row, left to right.
    for (qsizetype i = 1; i < cubes.size(); ++i) {
        const auto &a = cubes[i - 1];
        const auto &b = cubes[i];
        EXPECT_TRUE(a.row < b.row || (a.row == b.row && a.col < b.col));
    }
    // The first figure: one apex cell, then each side at most a column further out per row.
    std::optional<std::pair<int, int>> last;
    bool apexSeen = false;
    for (int row = 0; row < HalvetorMark::cells; ++row) {
        std::optional<std::pair<int, int>> ends;
        int count = 0;
        for (const auto &cube : cubes) {
            if (cube.firstFigure && cube.row == row) {
                // Within a row the cubes come left to right, as checked above, so the first one
                // met is the left end and the latest one the right end.
                ends = ends ? std::pair{ends->first, cube.col} : std::pair{cube.col, cube.col};
                ++count;
            }
        }
        // A row without cubes is skipped and last keeps the row before it, so the next row is
        // measured against the nearest one that has cells.
        if (!ends) {
            continue;
        }
        if (!apexSeen) {
            EXPECT_EQ(count, 1) << "the apex row";
            apexSeen = true;
        } else {
            // The limit is on stepping outwards: a side may move in by any amount, but out by no
            // more than one column. last is set by now, as the apex row fills it.
            EXPECT_GE(ends->first, last->first - 1) << "row " << row;
            EXPECT_LE(ends->second, last->second + 1) << "row " << row;
        }
        last = ends;
    }
    EXPECT_TRUE(apexSeen);
    // The second figure's foot steps out by at most a column a row.
    std::optional<int> lastRight;
    for (int row = 10; row < HalvetorMark::cells; ++row) {
        std::optional<int> right;
        for (const auto &cube : cubes) {
            if (!cube.firstFigure && cube.row == row) {
                // The row's last cube overwrites the earlier ones, which leaves the rightmost
                // column.
                right = cube.col;
            }
        }
        if (right && lastRight) {
            EXPECT_LE(*right, *lastRight + 1);
        }
        if (right) {
            lastRight = right;
        }
    }
    EXPECT_TRUE(lastRight.has_value()) << "the second figure reaches the bottom";
    // Timings of one cube of each figure.
    for (const auto &cube : cubes) {
        // The first figure starts from the right, the second from the left and 0.1 s sooner. At
        // column 5, row 8 the first waits 7 * 0.016 + 0.1 + 0.04 = 0.252 s, the second 0.08 + 0.04
        // = 0.12 s.
        const double delay = cube.firstFigure ? (12 - cube.col) * 0.016 + 0.1 + cube.row * 0.005
                                              : cube.col * 0.016 + cube.row * 0.005;
        EXPECT_DOUBLE_EQ(cube.delay, delay);
        // Lower rows let go first: row 12 waits at most 4 * 0.006 = 0.024 s, row 0 at least 12 *
        // 0.018 = 0.216 s.
        EXPECT_DOUBLE_EQ(cube.fallDelay, (cube.col % 5) * 0.006 + (12 - cube.row) * 0.018);
        // The remainder runs from 0 to 12, so the drift runs from -6 to 6. Row 8, column 5 gives
        // 88 + 85 = 173, remainder 4, drift -2.
        EXPECT_EQ(cube.drift, (cube.row * 11 + cube.col * 17) % 13 - 6);
        EXPECT_GE(cube.drift, -6);
        EXPECT_LE(cube.drift, 6);
    }
}

TEST_F(Mark, theEaseIsCubicOnBothHalvesAndClamped)
{
    const std::pair<double, double> table[]
        = {{-1, 0}, {0, 0}, {0.25, 0.0625}, {0.5, 0.5}, {0.75, 0.9375}, {1, 1}, {2, 1}};
    for (const auto &[x, y] : table) {
        EXPECT_DOUBLE_EQ(HalvetorMarkTest::ease(x), y) << x;
    }
}

TEST_F(Mark, theCycleAssemblesHoldsAndFallsOutOfTheBox)
{
    const QImage plain = _mark(-1, 26, 26);
    EXPECT_EQ(_mark(2.0, 26, 26), plain) << "between 1.86 and 2.35 s the mark is plain";
    EXPECT_NE(_mark(0.5, 26, 26), plain) << "cubes in flight";
    EXPECT_NE(_mark(1.3, 26, 26), plain) << "cubes landed, gaps closing";
    EXPECT_EQ(_inkIn(_mark(3.6, 26, 26), QRect(0, 0, 26, 26)), 0) << "every cube has fallen out";
    EXPECT_EQ(_inkIn(_mark(4.3, 26, 26), QRect(0, 0, 26, 26)), 0);

    // The fall begins at full opacity although the fade-in before it reached about 95 %.
    const QImage fading = _mark(2.5199, 26, 26);
    const QImage falling = _mark(2.52, 26, 26);
    int fadingAlpha = 0;
    int fallingAlpha = 0;
    for (int y = 0; y < 26; ++y) {
        for (int x = 0; x < 26; ++x) {
            // The strongest pixel of each frame is compared, which needs no knowledge of where the
            // cubes are.
            fadingAlpha = std::max(fadingAlpha, qAlpha(fading.pixel(x, y)));
            fallingAlpha = std::max(fallingAlpha, qAlpha(falling.pixel(x, y)));
        }
    }
    EXPECT_EQ(fallingAlpha, 255);
    EXPECT_LT(fadingAlpha, 250) << "cubes at about 95 % with the figures fading under them";
    // A cell in the middle of the copper figure is opaque copper at 2.52 s.
    const QList<HalvetorMarkTest::Cube> &cubes = HalvetorMarkTest::cubes();
    const auto inner = std::find_if(cubes.begin(), cubes.end(), [](const auto &cube) {
        return cube.firstFigure && cube.row == 8;
    });
    ASSERT_NE(inner, cubes.end());
    // A cell is 26 / 13 = 2 px wide, so the middle of row 8 is pixel row 17. At 2.52 s no cube has
    // moved yet and each one still fills its cell.
    const double g = 26.0 / 13;
    EXPECT_EQ(falling.pixel(static_cast<int>((inner->col + 0.5) * g),
                            static_cast<int>((inner->row + 0.5) * g)),
              copper);
}

TEST_F(Mark, cubesThatOverlapWhileTheyFallStaySolid)
{
    // Seconds after the fall begins at 2.52 s. By then the lower cubes have moved while the upper
    // ones still wait, so they run into each other.
    constexpr double fall = 0.18;
    constexpr double side = 130;
    const QImage frame = _mark(2.52 + fall, side, side);
    const double g = side / 13;
    const QList<HalvetorMarkTest::Cube> &cubes = HalvetorMarkTest::cubes();
    QList<QRectF> squares;
    for (const HalvetorMarkTest::Cube &cube : cubes) {
        // The time this cube has been falling itself; one whose delay is not over stays at 0, in
        // its cell.
        const double phi = std::max(fall - cube.fallDelay, 0.0);
        // The expected path repeats the mark's motion. A cube with no delay has phi = 0.18 and
        // drops 130 * (1.73 * 0.0324 + 0.13 * 0.18) = 10.3 px, about one 10 px cell.
        squares.append(QRectF(cube.col * g + cube.drift * 0.127 * side * phi,
                              cube.row * g + side * (1.73 * phi * phi + 0.13 * phi),
                              g,
                              g));
    }
    int overlaps = 0;
    for (qsizetype i = 0; i < cubes.size(); ++i) {
        for (qsizetype j = i + 1; j < cubes.size(); ++j) {
            const QRectF both = squares.at(i).intersected(squares.at(j));
            // Pairs of different figures are left out, as are overlaps under 3 px, whose middle
            // could touch a soft edge, and those centred outside the square.
            if (cubes.at(i).firstFigure != cubes.at(j).firstFigure || both.width() < 3
                || both.height() < 3 || !QRectF(0, 0, side, side).contains(both.center())) {
                continue;
            }
            ++overlaps;
            // Overlapping squares must cover, not cancel: filling them as one path by the odd-even
            // rule would leave a hole here.
            EXPECT_EQ(qAlpha(frame.pixel(both.center().toPoint())), 255)
                << "where cubes " << i << " and " << j << " overlap";
        }
    }
    // Without this the test would pass when no pair overlapped at all.
    EXPECT_GT(overlaps, 0) << "drifting cubes run over each other";
}

TEST_F(Mark, aBoxLargerThanTheSquareKeepsItCentredAndNothingOutside)
{
    const QImage plain = _mark(-1, 20, 40, 10);
    // The static square is centred: ink only in the middle 20 px of the 40 px box.
    EXPECT_EQ(_inkIn(plain, QRect(20, 20, 20, 20)), _inkIn(plain, QRect(0, 0, 60, 60)));
    // In flight the cubes may leave the square but not the box. The steps of 0.05 s go through the
    // whole cycle, and the 10 px margin catches what escapes.
    for (double t = 0; t < 4.4; t += 0.05) {
        const QImage frame = _mark(t, 20, 40, 10);
        EXPECT_EQ(_inkIn(frame, QRect(10, 10, 40, 40)), _inkIn(frame, QRect(0, 0, 60, 60))) << t;
    }
}

TEST_F(Mark, theLoopRunsOnTheClockAndStandsStillWhenMotionIsReduced)
{
    HalvetorMark mark(22, true);
    mark.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mark));
    EXPECT_DOUBLE_EQ(mark.cycleTime(), 0.0);
    AnimationClock::advance(1100ms);
    EXPECT_NEAR(mark.cycleTime(), 1.1, 1e-9);
    AnimationClock::advance(3400ms);
    // 1.1 + 3.4 = 4.5 s in all, which is 0.1 s into the second round of 4.4 s.
    EXPECT_NEAR(mark.cycleTime(), 0.1, 1e-9) << "it loops";

    AnimationClock::setReduceMotion(true);
    EXPECT_DOUBLE_EQ(mark.cycleTime(), -1.0) << "the plain figures";
    AnimationClock::advance(500ms);
    EXPECT_DOUBLE_EQ(mark.cycleTime(), -1.0);
    AnimationClock::setReduceMotion(false);
    // The cycle starts again from the moment motion is allowed, not from where it stopped nor from
    // the clock's total.
    EXPECT_DOUBLE_EQ(mark.cycleTime(), 0.0) << "the cycle starts over";

    AnimationClock::advance(700ms);
    mark.setAnimate(false);
    EXPECT_DOUBLE_EQ(mark.cycleTime(), -1.0) << "snaps to the plain figures";
    mark.setAnimate(true);
    EXPECT_DOUBLE_EQ(mark.cycleTime(), 0.0);

    HalvetorMark still(18, false);
    still.show();
    AnimationClock::advance(300ms);
    EXPECT_DOUBLE_EQ(still.cycleTime(), -1.0);
}

TEST_F(Mark, theAvatarRingsInCopperAndAnimatesOnlyWhileLive)
{
    const auto ring = [](ModelAvatar &avatar) {
        QImage image(avatar.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        avatar.render(&image);
        // The topmost pixel in the middle lies on the ring, clear of the mark inside.
        return image.pixelColor(ModelAvatar::diameter / 2, 0);
    };
    ModelAvatar avatar(false);
    avatar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&avatar));
    EXPECT_EQ(avatar.size(), QSize(28, 28));
    EXPECT_FALSE(avatar.mark().animate());
    const QColor quiet = ring(avatar);
    avatar.setLive(true);
    EXPECT_TRUE(avatar.mark().animate());
    // Time has to pass before the live ring is read and before the mark's cycle time can be above
    // 0.
    AnimationClock::advance(200ms);
    EXPECT_GT(avatar.mark().cycleTime(), 0.0);
    const QColor live = ring(avatar);
    EXPECT_NE(live, quiet);
    EXPECT_GT(live.red(), live.blue()) << "copper";
    EXPECT_DOUBLE_EQ(avatar.mark().side(), 16);
}

TEST_F(Mark, theIconIsTheMarkOnAnInkSquareAtEverySize)
{
    for (const int pixels : HalvetorMark::iconSizes) {
        const QImage icon = HalvetorMark::iconImage(pixels);
        EXPECT_EQ(icon.size(), QSize(pixels, pixels));
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "rounded corners";
        // A twelfth of the way down, row 4 of 48, is below the edge and above the figures, so the
        // background shows there.
        EXPECT_EQ(icon.pixel(pixels / 2, pixels / 12), Palette::dark.ink) << pixels;
        EXPECT_GT(_inkIn(icon, QRect(0, 0, pixels, pixels)), pixels * pixels / 2);
    }
    const QIcon icon = HalvetorMark::windowIcon();
    for (const int pixels : HalvetorMark::iconSizes) {
        EXPECT_TRUE(icon.availableSizes().contains(QSize(pixels, pixels))) << pixels;
    }
    // What the desktop is given at a size is the icon drawn at that size.
    for (const int pixels : {16, 48, 256}) {
        const QImage given = icon.pixmap(QSize(pixels, pixels), 1.0)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(given, HalvetorMark::iconImage(pixels)) << pixels;
    }
    // A wide request gets the square icon in its middle.
    const QImage wide = icon.pixmap(QSize(64, 32), 1.0).toImage();
    // In 64 by 32 the square icon takes columns 16 to 47: column 2 is clear and column 32 is its
    // middle. A stretched icon would have ink at column 2.
    EXPECT_EQ(qAlpha(wide.pixel(2, 16)), 0);
    EXPECT_EQ(wide.pixel(32, 32 / 12), Palette::dark.ink);
}

TEST_F(Mark, theWordmarkIsTheNameInTheBrandStyle)
{
    const TextStyle style = HalvetorWordmark::style();
    EXPECT_EQ(HalvetorWordmark::text(), u"HALVETOR"_s);
    // Qt keeps the spacing in 64ths of a pixel.
    EXPECT_NEAR(style.font.letterSpacing(), 1.4, 1.0 / 64);
    EXPECT_EQ(style.font.weight(), QFont::DemiBold);
    EXPECT_DOUBLE_EQ(style.size, 13.5);
    EXPECT_EQ(style.color, Palette::ivory());
    HalvetorWordmark word;
    // The width is rounded up to whole pixels, so the last letter is not cut.
    EXPECT_EQ(word.width(), static_cast<int>(std::ceil(style.advance(u"HALVETOR"_s))));
}

} // namespace
} // namespace hv
