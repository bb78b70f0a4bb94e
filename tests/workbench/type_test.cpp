/*
 * Checks the text styles of Type: their measures, font families and colours, the copies made from
 * them, and the text widths they report. A style takes its colour from the current Palette tone
 * when it is read, so the table holds the functions that make styles, and the parameterised test
 * calls each one before and after a switch to light. Widths are compared with what QFontMetricsF
 * gives for the same font.
 */
#include "workbench/type.h"

#include "workbench/palette.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace hv {
namespace {

struct StyleRow
{
    const char *name;
    // A function, not a finished style: the table is built before the test body runs, and the
    // colour has to be read there, once for each tone.
    std::function<TextStyle()> get;
    double size;
    int weight; // 0: inherited, the regular weight
    double letterSpacing;
    double lineHeight;
    // The colour in the dark tone. For light the test only asks that it differs.
    QRgb darkColor;
    bool mono;
};

class TypeStyles : public ::testing::TestWithParam<StyleRow>
{
protected:
    void TearDown() override { Palette::resetForTests(); }
};

TEST_P(TypeStyles, carryTheirMeasuresAndTheColourOfTheToneAtTheRead)
{
    const StyleRow &row = GetParam();
    Palette::resetForTests();
    const TextStyle style = row.get();
    EXPECT_DOUBLE_EQ(style.size, row.size) << row.name;
    EXPECT_DOUBLE_EQ(style.lineHeight, row.lineHeight) << row.name;
    // Sizes are in pixels and the font is set in points, 72 to 96: 12 px is 9 pt and 13.5 px is
    // 10.125 pt.
    EXPECT_DOUBLE_EQ(style.font.pointSizeF(), row.size * 0.75) << row.name;
    // QFont::Normal is 400, so a row with 0 and one with 400 expect the same weight.
    EXPECT_EQ(style.font.weight(), row.weight == 0 ? QFont::Normal : row.weight) << row.name;
    // Qt keeps the spacing in 1/64 px.
    EXPECT_NEAR(style.font.letterSpacing(), row.letterSpacing, 1.0 / 64) << row.name;
    EXPECT_EQ(style.color.rgba(), row.darkColor) << row.name;
    EXPECT_EQ(style.font.families(), row.mono ? Type::monoFamilies() : Type::systemFamilies());

    // A style read before a switch keeps its colour; one read after has the new tone's.
    Palette::setLight(true);
    const TextStyle after = row.get();
    EXPECT_EQ(style.color.rgba(), row.darkColor);
    EXPECT_NE(after.color.rgba(), row.darkColor) << row.name;
    EXPECT_EQ(after.size, style.size);
}

INSTANTIATE_TEST_SUITE_P(
    All,
    TypeStyles,
    ::testing::Values(StyleRow{"meta", &Type::meta, 12, 0, 0, 1.2, 0xFF7E8286, false},
                      StyleRow{"caption", &Type::caption, 12, 0, 0, 1.4, 0xFF7E8286, false},
                      StyleRow{"title", &Type::title, 14, 600, 0, 1.2, 0xFFECEEEF, false},
                      StyleRow{"overline", &Type::overline, 10, 500, 1.6, 1.0, 0xFF7E8286, false},
                      StyleRow{"wordmark", &Type::wordmark, 13.5, 600, 5.2, 1.0, 0xFFECEEEF, false},
                      StyleRow{"row", &Type::row, 13, 0, 0, 1.2, 0xFFB4B8BC, false},
                      StyleRow{"reading", &Type::reading, 14, 400, 0, 1.45, 0xFFECEEEF, false},
                      StyleRow{"mono", &Type::mono, 12.5, 0, 0, 1.45, 0xFFECEEEF, true}),
    [](const ::testing::TestParamInfo<StyleRow> &row) { return std::string(row.param.name); });

TEST(TypeFamilies, theSystemListReachesRobotoAndTheMonoListMonospace)
{
    EXPECT_EQ(Type::systemFamilies().last(), QStringLiteral("Roboto"));
    EXPECT_EQ(Type::monoFamilies().first(), QStringLiteral("Menlo"));
    EXPECT_EQ(Type::monoFamilies().last(), QStringLiteral("monospace"));
}

TEST(TypeCopies, areAdjustedWithoutTouchingTheOriginal)
{
    const TextStyle base = Type::caption();
    // Each with-call returns a changed copy, so calls can be chained and base keeps its 1.4 and
    // its colour.
    const TextStyle taller = base.withLineHeight(1.7).withColor(Palette::mist());
    EXPECT_DOUBLE_EQ(base.lineHeight, 1.4);
    EXPECT_DOUBLE_EQ(taller.lineHeight, 1.7);
    EXPECT_DOUBLE_EQ(taller.lineBox(), 12 * 1.7);
    EXPECT_EQ(base.color, Palette::mute());
    EXPECT_EQ(taller.color, Palette::mist());
}

// A width measured once is given again for the same text in the same font only: every other size,
// weight, spacing or family measures anew, whatever order the measures come in.
TEST(TypeAdvances, areTheFontsOwnWidthForEachFontAndText)
{
    const TextStyle row = Type::row();
    TextStyle spaced = row;
    spaced.font.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    // The three variants of row each change one property, size, weight or spacing, so a width
    // remembered without regard to that property would come back for the wrong style.
    const std::vector<TextStyle> styles{row,
                                        row.withSize(26),
                                        row.withWeight(700),
                                        spaced,
                                        Type::mono(),
                                        Type::wordmark()};
    const QStringList texts{QStringLiteral("Диалог"), QStringLiteral("Halvetor"), QString()};
    // The first pass meets each pair of font and text anew; the second asks again after all the
    // others have been measured in between.
    for (int pass = 0; pass < 2; ++pass) {
        for (const TextStyle &style : styles) {
            for (const QString &text : texts) {
                EXPECT_DOUBLE_EQ(style.advance(text),
                                 QFontMetricsF(style.font).horizontalAdvance(text))
                    << style.font.toString().toStdString() << " " << text.toStdString();
            }
        }
    }
    // Shows that these widths really differ, so the comparisons above can tell one style's width
    // from another's.
    EXPECT_GT(row.withSize(26).advance(texts[0]), row.advance(texts[0]));
    EXPECT_GT(spaced.advance(texts[1]), row.advance(texts[1]));
}

} // namespace
} // namespace hv
