/*
 * Checks the colours that Palette and Tint hand out in the dark and the light tone, and the blend
 * between two tones. The current tone is static state shared by the tests here, so each test sets
 * the tone it reads and the fixture resets it afterwards. Blends work on tones passed in, while a
 * Tint looks at the current tone.
 */
#include "workbench/palette.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

class PaletteTone : public ::testing::Test
{
protected:
    // The tone outlives a test, so one that ends in light would otherwise hand light to the next
    // test in the process.
    void TearDown() override { Palette::resetForTests(); }
};

TEST_F(PaletteTone, darkUntilSetAndEveryGetterFollowsASwitch)
{
    Palette::resetForTests();
    EXPECT_FALSE(Palette::isLight());
    EXPECT_EQ(Palette::ink().rgba(), 0xFF0C1014U);
    EXPECT_EQ(Palette::copper().rgba(), 0xFFC4A06AU);
    // The order is 0xAARRGGBB: white at alpha 0x14, or 20 of 255.
    EXPECT_EQ(Palette::line().rgba(), 0x14FFFFFFU);
    EXPECT_EQ(Palette::line().alpha(), 0x14);

    Palette::setLight(true);
    EXPECT_TRUE(Palette::isLight());
    EXPECT_EQ(Palette::tone(), Palette::light);
    EXPECT_EQ(Palette::ink().rgba(), 0xFFF5F2EAU);
    EXPECT_EQ(Palette::selection().rgba(), 0x339A7044U);
    EXPECT_EQ(Palette::onAccent().rgba(), 0xFFF5F2EAU);

    Palette::setTone(Palette::dark);
    EXPECT_EQ(Palette::tone(), Palette::dark);
    EXPECT_EQ(Palette::danger().rgba(), 0xFFC47A72U);
}

TEST_F(PaletteTone, theTonesDifferWhereTheThemeRelyOnIt)
{
    Palette::setLight(false);
    EXPECT_EQ(Palette::wash(), Palette::ink());
    EXPECT_NE(Palette::press(), Palette::line());
    EXPECT_EQ(Palette::folder().rgba(), 0xFFD7B36DU);

    Palette::setLight(true);
    EXPECT_NE(Palette::wash(), Palette::ink());
    EXPECT_EQ(Palette::press(), Palette::line());
    EXPECT_EQ(Palette::folder(), Palette::copper());
    EXPECT_EQ(Palette::folder().rgba(), 0xFF9A7044U);
}

} // namespace
} // namespace hv

namespace hv {
namespace {

TEST_F(PaletteTone, aBlendRunsChannelByChannelAndTakesTheDestinationsFlag)
{
    const Palette::Tone start = Palette::blend(Palette::dark, Palette::light, 0.0);
    const Palette::Tone end = Palette::blend(Palette::dark, Palette::light, 1.0);
    const Palette::Tone half = Palette::blend(Palette::dark, Palette::light, 0.5);
    EXPECT_EQ(end, Palette::light);
    // Only the ink is compared at 0.0: the flag already comes from the destination, so the start
    // is not equal to dark as a whole.
    EXPECT_EQ(start.ink, Palette::dark.ink);
    EXPECT_TRUE(start.isLight);
    EXPECT_TRUE(half.isLight);
    // ink 0C1014 -> F5F2EA; line 14FFFFFF -> 14000000.
    EXPECT_EQ(qRed(half.ink), (0x0C + 0xF5 + 1) / 2);
    // Blue adds up to 20 + 234 = 254, an exact 127. Red above adds up to 257, and its 128.5 rounds
    // up to 129.
    EXPECT_EQ(qBlue(half.ink), (0x14 + 0xEA) / 2);
    EXPECT_EQ(qAlpha(half.line), 0x14);
    EXPECT_EQ(qRed(half.line), 0x80);
    // Progress past 1 stops at the destination and does not extrapolate.
    EXPECT_EQ(Palette::blend(Palette::dark, Palette::light, 7.0), Palette::light);
}

TEST_F(PaletteTone, aTintResolvesAtTheMomentItIsAskedFor)
{
    const Tint accent = Tint::of(Tint::Role::copper);
    const Tint faint = Tint::of(Tint::Role::copper, 0.7);
    const Tint person = Tint::fixedColor(0xFF2A2216);
    Palette::setLight(false);
    EXPECT_EQ(accent.color().rgba(), 0xFFC4A06AU);
    EXPECT_NEAR(faint.color().alphaF(), 0.7, 0.01);
    Palette::setLight(true);
    EXPECT_EQ(accent.color().rgba(), 0xFF9A7044U);
    EXPECT_EQ(person.color().rgba(), 0xFF2A2216U);
    // In light the folder role lands on copper, as Palette::folder() does.
    EXPECT_EQ(Tint::of(Tint::Role::folder).color(), Palette::copper());
    // A colour that is itself translucent keeps its alpha times the tint's opacity.
    EXPECT_NEAR(Tint::of(Tint::Role::lineStrong, 0.5).color().alphaF(), 0x24 / 255.0 / 2, 0.01);
}

} // namespace
} // namespace hv
