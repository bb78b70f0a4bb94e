#include "workbench/palette.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

class PaletteTone : public ::testing::Test
{
protected:
    void TearDown() override { Palette::resetForTests(); }
};

TEST_F(PaletteTone, darkUntilSetAndEveryGetterFollowsASwitch)
{
    Palette::resetForTests();
    EXPECT_FALSE(Palette::isLight());
    EXPECT_EQ(Palette::ink().rgba(), 0xFF0C1014U);
    EXPECT_EQ(Palette::copper().rgba(), 0xFFC4A06AU);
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
