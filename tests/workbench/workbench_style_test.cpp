/*
 * Checks the colours the workbench style produces, both by computing contrast ratios from palettes
 * and by reading pixels from rendered icons and fields. The tests set the tone through Palette
 * first and only then ask WorkbenchStyle for palettes, icons or drawing, because the expected
 * colours depend on the tone in force. That tone is state shared by the whole process, so the
 * fixture resets Palette after each test. The contrast helpers flatten translucent colours onto an
 * opaque ground before measuring them.
 */
#include "workbench/workbench_style.h"

#include "workbench/palette.h"
#include "workbench/text_caret.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// `top` laid over `under` by its alpha.
QColor _over(const QColor &top, const QColor &under)
{
    // The result is opaque and the alpha of `under` is ignored, so `under` has to be opaque
    // already. White at alpha 0.5 over black gives 0.5 in each channel; a fully opaque `top` comes
    // back unchanged.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
                            float(top.greenF() * a + under.greenF() * (1 - a)),
                            float(top.blueF() * a + under.blueF() * (1 - a)));
}

double _luminance(const QColor &color)
{
    // Undoes the sRGB transfer curve, since the weights below apply to linear light. The weights
    // sum to 1, so black gives 0 and white gives 1.
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF())
           + 0.0722 * channel(color.blueF());
}

// The contrast ratio of `text` drawn on `back`, itself drawn on `ground`.
double _contrast(const QColor &text, const QColor &back, const QColor &ground)
{
    // The order matters: `back` is flattened first, so that translucent text is blended with the
    // colour that really lies behind it.
    const QColor under = _over(back, ground);
    const double a = _luminance(_over(text, under));
    const double b = _luminance(under);
    // Larger over smaller makes the ratio at least 1 whichever colour is lighter. Black on white
    // gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

class Style : public ::testing::Test
{
protected:
    // Runs after a failed ASSERT too, so a tone set by one test does not carry over into the next.
    void TearDown() override { Palette::resetForTests(); }
};

TEST_F(Style, everyRoleThePalettesSetReadsOnTheRoleItIsDrawnOnInBothTones)
{
    struct Pair
    {
        QPalette::ColorRole back;
        QPalette::ColorRole text;
        double least;
        // Used for the Disabled group only; `least` covers both Active and Inactive.
        double leastDisabled;
    };
    const QList<Pair> pairs{
        {QPalette::Window, QPalette::WindowText, 7, 2.5},
        {QPalette::Base, QPalette::Text, 7, 2.5},
        {QPalette::AlternateBase, QPalette::Text, 7, 2.5},
        {QPalette::Button, QPalette::ButtonText, 7, 2.5},
        {QPalette::ToolTipBase, QPalette::ToolTipText, 7, 7},
        {QPalette::Highlight, QPalette::HighlightedText, 7, 2.5},
        {QPalette::Base, QPalette::PlaceholderText, 2.5, 2.5},
        {QPalette::Base, QPalette::Link, 3, 3},
    };
    for (const bool light : {false, true}) {
        // Has to come before the palettes are fetched below, as each is a value taken for the
        // current tone.
        Palette::setLight(light);
        const std::pair<const char *, QPalette> palettes[] = {
            {"application", WorkbenchStyle::applicationPalette()},
            {"menus", WorkbenchStyle::menuPalette()},
        };
        for (const auto &[name, palette] : palettes) {
            for (const QPalette::ColorGroup group :
                 {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                for (const Pair &pair : pairs) {
                    SCOPED_TRACE(testing::Message()
                                 << (light ? "light " : "dark ") << name << " group " << group
                                 << " roles " << pair.back << "/" << pair.text);
                    // Base of the same group serves as the ground for every pair. It must be
                    // opaque because the blending ignores its alpha. For pairs whose back is Base,
                    // the colour is laid over itself and stays as it is.
                    const QColor ground = palette.color(group, QPalette::Base);
                    EXPECT_EQ(ground.alpha(), 255);
                    const double ratio = _contrast(palette.color(group, pair.text),
                                                   palette.color(group, pair.back),
                                                   ground);
                    // A window text ratio of 3 would pass when disabled (2.5) but fail when active
                    // or inactive (7).
                    EXPECT_GE(ratio, group == QPalette::Disabled ? pair.leastDisabled : pair.least);
                }
            }
        }
    }
}

TEST_F(Style, applyPutsTheTonesPalettesOnTheApplication)
{
    // The second pass runs on top of the first one's result, so apply() must also replace palettes
    // it has already set.
    for (const bool light : {true, false}) {
        Palette::setLight(light);
        WorkbenchStyle::apply();
        EXPECT_EQ(QApplication::palette().color(QPalette::Button), Palette::panelLift());
        EXPECT_EQ(QApplication::palette().color(QPalette::ButtonText), Palette::ivory());
        // Menus have a palette registered by class name, which the plain QApplication::palette()
        // does not return.
        EXPECT_EQ(QApplication::palette("QMenu").color(QPalette::Window), Palette::panelLift());
    }
}

// The menu bar's overflow button is drawn in the tone it is shown in, for either direction.
TEST_F(Style, theMenuBarOverflowChevronsAreDrawnInTheCurrentTone)
{
    // One style object serves both tones, so icons have to follow the tone at the time of the
    // call, not the one at construction.
    WorkbenchStyle style;
    for (const bool light : {false, true}) {
        Palette::setLight(light);
        for (const QStyle::StandardPixmap which : {QStyle::SP_ToolBarHorizontalExtensionButton,
                                                   QStyle::SP_ToolBarVerticalExtensionButton}) {
            SCOPED_TRACE(testing::Message() << (light ? "light " : "dark ") << which);
            const QImage drawn = style.standardIcon(which).pixmap(32, 32).toImage();
            ASSERT_FALSE(drawn.isNull());
            int inked = 0;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x) {
                    const QColor pixel = drawn.pixelColor(x, y);
                    // Half-transparent edge pixels are skipped; only solid ones can be compared
                    // exactly with the tone's colour.
                    if (pixel.alpha() == 255) {
                        ++inked;
                        EXPECT_EQ(pixel.rgb(), Palette::ivory().rgb()) << x << "," << y;
                    }
                }
            }
            // Without this, a fully transparent pixmap would pass, since the loop would have
            // compared nothing.
            EXPECT_GT(inked, 4);
        }
    }
}

// The copper caret of every kind of field, also under a style sheet of its own.
TEST_F(Style, theTextCursorOfEveryFieldIsCopper)
{
    Palette::setLight(false);
    WorkbenchStyle style;
    // Compares the summed channel differences, leaving room for blended edges: differences of 20,
    // 20 and 19 add up to 59 and match, while 20 in each make 60 and do not.
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b))
                   + std::abs(qBlue(a) - qBlue(b))
               < 60;
    };
    struct Case
    {
        const char *name;
        // A factory, so that each field is created inside its own pass of the loop; the window
        // then owns it through setParent and deletes it at the end of that pass.
        std::function<QWidget *()> make;
    };
    const QList<Case> cases{
        {"line", [] { return new QLineEdit; }},
        {"line with a style sheet",
         [] {
             auto *line = new QLineEdit;
             line->setStyleSheet(u"QLineEdit { background: transparent; border: none; }"_s);
             return line;
         }},
        {"text", [] { return new QTextEdit; }},
        {"plain text", [] { return new QPlainTextEdit; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.setPalette(WorkbenchStyle::applicationPalette());
        window.resize(240, 80);
        QWidget *field = c.make();
        // Done before the window is shown, because a child present by then is shown along with it,
        // while setParent on its own leaves a widget hidden.
        field->setParent(&window);
        // setStyle does not take ownership; `style` is declared before the window and so outlives
        // it.
        field->setStyle(&style);
        field->setGeometry(10, 10, 200, 40);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // A widget has keyboard focus only while its window is active, so activation is awaited
        // before setFocus.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        ASSERT_TRUE(field->hasFocus());

        const QRectF caret = TextCaret::caretRect(field);
        ASSERT_FALSE(caret.isEmpty());
        const QImage picture = field->grab().toImage();
        // Half the caret's height in matching pixels is enough: a caret 17 high needs 8, which a
        // column one pixel wide already supplies.
        int copper = 0;
        int ivory = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb pixel = picture.pixel(x, y);
                copper += near(pixel, Palette::copper().rgb()) ? 1 : 0;
                ivory += near(pixel, Palette::ivory().rgb()) ? 1 : 0;
            }
        }
        // An empty field: the only thing drawn in a text colour would be Qt's caret.
        EXPECT_GE(copper, int(caret.height()) / 2);
        EXPECT_EQ(ivory, 0);

        field->clearFocus();
        EXPECT_TRUE(TextCaret::caretRect(field).isEmpty()) << "no caret without the focus";
        field->setStyle(nullptr);
    }
}

} // namespace
} // namespace hv
