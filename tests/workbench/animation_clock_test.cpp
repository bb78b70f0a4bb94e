/*
 * Steps animations and the theme cross-fade with a hand-driven clock, so values are checked at
 * exact times without real waiting. A typical test starts a run, moves time with
 * AnimationClock::advance, then reads the value, the running state or a signal count. The clock
 * and the palette are shared by the whole process, so the fixture resets them between tests.
 */
#include "workbench/animation_clock.h"

#include "workbench/palette.h"
#include "workbench/theme_fade.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace hv {
namespace {

class ManualClock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reset first, so that the manual mode set next is the last word on the clock's state.
        AnimationClock::resetForTests();
        AnimationClock::setManual(true);
    }
    void TearDown() override
    {
        AnimationClock::resetForTests();
        // The theme test ends on the light tone, which a later test in the same process would
        // otherwise inherit.
        Palette::resetForTests();
    }
};

TEST_F(ManualClock, aSingleRunStepsToItsEndAndFinishesOnce)
{
    Animation fade(80ms);
    QSignalSpy finished(&fade, &Animation::finished);
    fade.start(0.0, 1.0);
    EXPECT_TRUE(fade.running());
    EXPECT_DOUBLE_EQ(fade.value(), 0.0);
    AnimationClock::advance(40ms);
    EXPECT_DOUBLE_EQ(fade.value(), 0.5);
    AnimationClock::advance(40ms);
    EXPECT_DOUBLE_EQ(fade.value(), 1.0);
    EXPECT_FALSE(fade.running());
    // The run ended at 80 ms; this step to 120 ms must not emit finished again.
    AnimationClock::advance(40ms);
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(ManualClock, loopsAndPingPongsKeepGoing)
{
    Animation wave(1080ms);
    Animation pulse(720ms);
    wave.start(0.0, 1.0, Animation::Repeat::loop);
    pulse.start(0.0, 1.0, Animation::Repeat::pingPong);
    // One step crosses both ends. The wave wraps: 1350 - 1080 = 270 ms, and 270 / 1080 = 0.25. The
    // pulse is 1350 - 720 = 630 ms into its return, so it stands at 0.125.
    AnimationClock::advance(1080ms + 270ms);
    EXPECT_NEAR(wave.value(), 0.25, 1e-9);
    EXPECT_NEAR(pulse.value(), 1.0 - 630.0 / 720.0, 1e-9); // on its way back
    EXPECT_TRUE(wave.running());
    EXPECT_TRUE(pulse.running());
}

TEST_F(ManualClock, reducedMotionEndsSingleRunsAtTheirLastFrameUnlessTheyOptOut)
{
    AnimationClock::setReduceMotion(true);
    Animation fade(180ms, Animation::easeOutCubic());
    QSignalSpy finished(&fade, &Animation::finished);
    // No advance follows, so start itself has to set the end value and emit finished; the spy is
    // therefore attached beforehand.
    fade.start(0.0, 1.0);
    EXPECT_FALSE(fade.running());
    EXPECT_DOUBLE_EQ(fade.value(), 1.0);
    EXPECT_EQ(finished.count(), 1);

    Animation busy(720ms);
    busy.setFollowsMotionPreference(false);
    busy.start(0.0, 1.0);
    EXPECT_TRUE(busy.running());
}

TEST_F(ManualClock, animateToTurnsBackFromWhereItIs)
{
    Animation turn(100ms);
    turn.start(0.0, 1.0);
    AnimationClock::advance(50ms);
    turn.animateTo(0.0);
    // Turning round must not jump: the new run begins at the 0.5 reached halfway.
    EXPECT_DOUBLE_EQ(turn.value(), 0.5);
    AnimationClock::advance(100ms);
    EXPECT_DOUBLE_EQ(turn.value(), 0.0);
    EXPECT_FALSE(turn.running());
}

TEST_F(ManualClock, theNamedCurvesBendAsDesigned)
{
    const QEasingCurve inOut = Animation::easeInOut();
    const QEasingCurve outCubic = Animation::easeOutCubic();
    EXPECT_NEAR(inOut.valueForProgress(0.5), 0.5, 1e-3);
    // A straight line would give 0.2 here, so the two checks tell a slow start from a fast one.
    EXPECT_LT(inOut.valueForProgress(0.2), 0.2);
    EXPECT_GT(outCubic.valueForProgress(0.2), 0.4);
    EXPECT_NEAR(outCubic.valueForProgress(1.0), 1.0, 1e-9);
}

TEST_F(ManualClock, theThemeCrossFadesOnlyOnceLive)
{
    ThemeFade fade;
    QSignalSpy settled(&fade, &ThemeFade::settled);
    fade.toward(true);
    EXPECT_EQ(Palette::tone(), Palette::light) << "before the window is live: at once";
    EXPECT_EQ(settled.count(), 1);

    fade.setLive(true);
    fade.toward(false);
    EXPECT_TRUE(fade.fading());
    AnimationClock::advance(100ms);
    const Palette::Tone middle = Palette::tone();
    // Halfway, isLight already has the target's value while the ink is still between the two
    // tones.
    EXPECT_FALSE(middle.isLight);
    EXPECT_NE(middle.ink, Palette::dark.ink);
    EXPECT_NE(middle.ink, Palette::light.ink);
    EXPECT_EQ(settled.count(), 1);
    AnimationClock::advance(100ms);
    EXPECT_EQ(Palette::tone(), Palette::dark);
    EXPECT_EQ(settled.count(), 2);

    // Twice in a row ends where it started.
    fade.toward(true);
    AnimationClock::advance(50ms);
    fade.toward(false);
    // 200 ms is the length of the whole fade above, so the turned-back fade has ended by now.
    AnimationClock::advance(200ms);
    EXPECT_EQ(Palette::tone(), Palette::dark);

    AnimationClock::setReduceMotion(true);
    fade.toward(true);
    EXPECT_EQ(Palette::tone(), Palette::light);
}

} // namespace
} // namespace hv
