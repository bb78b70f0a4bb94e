/*
 * Draws the program's glyphs into clear images and judges them by the ink they leave: where it
 * lies, its colour and its width. One helper paints a glyph with a margin round its box and
 * another reads a colour at fractions of that box, so checks hold for different sizes and pixel
 * ratios. Other tests compare glyphs by their look, or count how often a view repaints. The
 * palette is shared state, reset around each test, and some glyph colours follow its tone.
 */
#include "widgets/controls/glyphs.h"

#include "workbench/palette.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

struct GlyphCase
{
    const char *name;
    Glyph glyph;
};

// The list feeds the test that ink stays inside the box; a glyph missing here is not covered by
// it. Builders with flags appear once per shape, since a flag can change what is drawn.
QList<GlyphCase> _everyGlyph()
{
    return {
        {"panel left", panelGlyph(true)},
        {"panel right", panelGlyph(false)},
        {"clip", clipIcon()},
        {"plus 11", plusIcon(11)},
        {"plus 5.88", plusIcon(5.88)},
        {"play 9", playGlyph(9)},
        {"play 10", playGlyph(10)},
        {"stop 8", stopIcon(8)},
        {"stop 12", stopIcon(12)},
        {"caret closed", treeCaret(false)},
        {"caret open", treeCaret(true)},
        {"folder 13 filled", folderGlyph(13, true)},
        {"folder 16 outline", folderGlyph(16, false)},
        {"file", fileGlyph(15, FileKind::file)},
        {"file code", fileGlyph(13, FileKind::code)},
        {"file image", fileGlyph(13, FileKind::image)},
        {"file config", fileGlyph(13, FileKind::config)},
        {"folder plus", folderPlusGlyph()},
        {"dialog", dialogGlyph()},
        {"editor", editorGlyph()},
        {"train", trainGlyph()},
        {"gear 16", gearGlyph(16)},
        {"gear 18", gearGlyph(18)},
        {"sun", sunGlyph()},
        {"moon", moonGlyph()},
        {"redo", redoGlyph()},
        {"plane", planeGlyph()},
        {"trash", trashGlyph()},
        {"check 12", checkGlyph(12, false)},
        {"check twin 10", checkGlyph(10, true)},
        {"star", starGlyph()},
        {"question", questionGlyph()},
        {"external link", externalLinkGlyph()},
        {"nodes", nodesGlyph()},
        {"person", personGlyph()},
        {"dots", dotsGlyph()},
        {"share", shareGlyph()},
        {"circle check", circleCheckGlyph()},
    };
}

// In logical pixels. The clear border gives stray ink a place to land and be counted instead of
// being cut off by the image's edge.
constexpr double glyphMargin = 4;

// The glyph drawn in white (unless it has a tint) with its box `glyphMargin` in from the image's
// corner, over a clear image at the device pixel ratio.
QImage _paint(const Glyph &glyph, double ratio, const QColor &fallback = Qt::white)
{
    const double w = glyph.boxWidth() + 2 * glyphMargin;
    const double h = glyph.size + 2 * glyphMargin;
    // Rounding up keeps a fractional box whole: size 5.88 needs 13.88 px with its margins, so 14
    // rows at ratio 1 and 28 at ratio 2.
    QImage image(static_cast<int>(std::ceil(w * ratio)),
                 static_cast<int>(std::ceil(h * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    glyph.draw(painter, QRectF(glyphMargin, glyphMargin, glyph.boxWidth(), glyph.size), fallback);
    painter.end();
    return image;
}

// The colour at fractions of the glyph's box.
QColor _at(const QImage &image, const Glyph &glyph, double x, double y)
{
    const double ratio = image.devicePixelRatio();
    // pixelColor() takes device pixels, so the logical position is multiplied by the ratio: 0.6
    // down a 16 px glyph at ratio 2 is (4 + 9.6) * 2 = 27.2, row 27.
    return image.pixelColor(static_cast<int>((glyphMargin + x * glyph.boxWidth()) * ratio),
                            static_cast<int>((glyphMargin + y * glyph.size) * ratio));
}

class Glyphs : public ::testing::Test
{
protected:
    void SetUp() override { Palette::resetForTests(); }
    void TearDown() override { Palette::resetForTests(); }
};

TEST_F(Glyphs, everyGlyphDrawsInsideItsBoxAtBothPixelRatios)
{
    for (const GlyphCase &entry : _everyGlyph()) {
        for (const double ratio : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(entry.name) + " at ratio " + std::to_string(ratio));
            const QImage image = _paint(entry.glyph, ratio);
            const QRectF box(glyphMargin * ratio,
                             glyphMargin * ratio,
                             entry.glyph.boxWidth() * ratio,
                             entry.glyph.size * ratio);
            int inside = 0;
            int outside = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (qAlpha(image.pixel(x, y)) == 0) {
                        continue;
                    }
                    // A pixel counts as inside when its square touches the box at all. A box
                    // ending at 9.88 covers part of pixel 9, whose faint edge ink must not be
                    // called stray.
                    if (QRectF(x, y, 1, 1).intersects(box)) {
                        ++inside;
                    } else {
                        ++outside;
                    }
                }
            }
            EXPECT_EQ(outside, 0);
            // The least amount of ink grows with the pixel area: 4 pixels at ratio 1 and 16 at
            // ratio 2.
            EXPECT_GE(inside, static_cast<int>(4 * ratio * ratio)) << "the glyph draws something";
        }
    }
}

// A view skips repainting when the new glyph looks the same as the old one, so two glyphs that
// draw differently must not compare equal. Flags, file kind and tint all have to count.
TEST_F(Glyphs, keysTellFlagsApartAndTheSameGlyphKeepsItsKey)
{
    EXPECT_TRUE(panelGlyph(true).sameLook(panelGlyph(true)));
    EXPECT_FALSE(panelGlyph(true).sameLook(panelGlyph(false)));
    EXPECT_FALSE(treeCaret(true).sameLook(treeCaret(false)));
    EXPECT_FALSE(folderGlyph(16, true).sameLook(folderGlyph(16, false)));
    EXPECT_FALSE(fileGlyph(13, FileKind::code).sameLook(fileGlyph(13, FileKind::image)));
    EXPECT_FALSE(checkGlyph(10, true).sameLook(checkGlyph(10, false)));
    EXPECT_FALSE(
        dialogGlyph(Tint::of(Tint::Role::mist)).sameLook(dialogGlyph(Tint::of(Tint::Role::ivory))));
}

TEST_F(Glyphs, theFolderDefaultsToGoldInTheDarkToneAndToCopperInTheLight)
{
    // One glyph object is drawn in both tones, so its default colour must be looked up when it is
    // drawn and not when it is built. The red fallback would show if the folder took the colour of
    // its place.
    const Glyph folder = folderGlyph(16, true);
    EXPECT_EQ(_at(_paint(folder, 2, Qt::red), folder, 0.5, 0.6).rgba(), 0xFFD7B36Du);
    Palette::setLight(true);
    EXPECT_EQ(_at(_paint(folder, 2, Qt::red), folder, 0.5, 0.6), Palette::copper());
}

TEST_F(Glyphs, thePlusTakesTheSurroundingColourElseMist)
{
    const Glyph plus = plusIcon(11);
    EXPECT_EQ(_at(_paint(plus, 2, Qt::red), plus, 0.5, 0.5), QColor(Qt::red));
    // A view drawn on its own has no surrounding colour to hand on, so the plus falls back to
    // mist. The middle pixel is where its two strokes cross.
    GlyphView view(plus);
    QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    view.render(&image);
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), Palette::mist());
}

TEST_F(Glyphs, glyphsThatNameTheirColourKeepItWhateverThePlace)
{
    const QList<std::pair<Glyph, QColor>> fixed{
        {gearGlyph(16), Palette::mist()},
        {questionGlyph(), Palette::mist()},
        {nodesGlyph(), Palette::mist()},
        {folderPlusGlyph(), Palette::mist()},
        {stopIcon(12), Palette::onAccent()},
        {planeGlyph(), Palette::onAccent()},
        {personGlyph(), QColor::fromRgba(0xFF2A2216)},
    };
    for (const auto &[glyph, colour] : fixed) {
        SCOPED_TRACE(glyph.key.toStdString());
        // An ASSERT, because the next line dereferences the optional tint.
        ASSERT_TRUE(glyph.tint.has_value());
        EXPECT_EQ(glyph.tint->color(), colour);
    }
    EXPECT_FALSE(dialogGlyph().tint.has_value()) << "a one-colour glyph takes the place's colour";
}

TEST_F(Glyphs, eachFileKindAddsOneInnerMarkToTheSamePage)
{
    // The plain page is the baseline: each marked page is compared with it pixel by pixel, so the
    // differences are the mark alone.
    const QImage page = _paint(fileGlyph(13, FileKind::file), 2);
    for (const FileKind kind : {FileKind::code, FileKind::image, FileKind::config}) {
        SCOPED_TRACE(fileKindText(kind).toStdString());
        const QImage marked = _paint(fileGlyph(13, kind), 2);
        int added = 0;
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x) {
                const int before = qAlpha(page.pixel(x, y));
                const int after = qAlpha(marked.pixel(x, y));
                EXPECT_GE(after, before) << "the page itself stays";
                if (after > before) {
                    // From device pixels back to the glyph's own coordinates: at ratio 2, x = 20
                    // gives 20 / 2 - 4 = 6. The limits below are in that 13 px box.
                    const double lx = x / 2.0 - glyphMargin;
                    const double ly = y / 2.0 - glyphMargin;
                    EXPECT_TRUE(lx > 2.6 && lx < 10.5 && ly > 4.5 && ly < 11.5)
                        << "ink only inside the page, at " << lx << ", " << ly;
                    ++added;
                }
            }
        }
        EXPECT_GT(added, 6);
    }
}

TEST_F(Glyphs, theTwinTickIsWiderAndRepeatsTheTickFurtherRight)
{
    const Glyph twin = checkGlyph(10, true);
    // The twin's box is 1.35 times as wide as its size, 13.5 for 10, while its height stays 10.
    EXPECT_DOUBLE_EQ(twin.boxWidth(), 13.5);
    EXPECT_DOUBLE_EQ(twin.size, 10);
    const Glyph single = checkGlyph(10, false);
    EXPECT_DOUBLE_EQ(single.boxWidth(), 10);
    // The second tick's rightmost ink lies 0.22 of 13.5 = 2.97 px right of the first's.
    const auto rightmost = [](const QImage &image) {
        // Columns are scanned from the right, so the first hit is the outermost ink. Alpha above
        // 128 skips the faint fringe of antialiasing, and -1 means that no ink was found.
        for (int x = image.width() - 1; x >= 0; --x) {
            for (int y = 0; y < image.height(); ++y) {
                if (qAlpha(image.pixel(x, y)) > 128) {
                    // The images are painted at ratio 8, so positions come back in steps of an
                    // eighth of a logical pixel.
                    return x / 8.0;
                }
            }
        }
        return -1.0;
    };
    EXPECT_NEAR(rightmost(_paint(twin, 8)) - rightmost(_paint(single, 8)), 2.97, 0.3);
}

TEST_F(Glyphs, gridStrokesScaleWithTheBox)
{
    // The divider of the panel glyph, across one row of pixels, holds the stroke's width in ink.
    const auto inkAcross = [](double side) {
        Glyph panel = panelGlyph(true);
        panel.size = side;
        const QImage image = _paint(panel, 1);
        const int y = static_cast<int>(glyphMargin + side / 2);
        // The divider stands at 9 on a 24-unit grid: a side of 16 puts it at 9 * 16 / 24 = 6, plus
        // the margin 10.
        const double divider = glyphMargin + 9 * side / 24;
        double ink = 0;
        for (int x = static_cast<int>(divider - 3); x <= static_cast<int>(divider + 3); ++x) {
            // Adding up coverage gives the stroke's width even when its edges fall between pixels:
            // a 2 px stroke spread over 0.5 + 1 + 0.5 still sums to 2.
            ink += qAlpha(image.pixel(x, y)) / 255.0;
        }
        return ink;
    };
    EXPECT_NEAR(inkAcross(24), 2.0, 0.1);
    // The stroke is 2 units of 24, so at side 16 it is 2 * 16 / 24 = 4/3 px.
    EXPECT_NEAR(inkAcross(16), 4.0 / 3.0, 0.1);
}

TEST_F(Glyphs, aViewRepaintsOnlyWhenItsGlyphChanges)
{
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint) {
                ++paints;
            }
            // Returning false lets the paint go on to the view; the filter just counts it. The
            // counter is declared before the window, so it outlives the view it is installed on.
            return false;
        }
    } counter;
    QWidget window;
    window.resize(40, 40);
    auto *view = new GlyphView(treeCaret(false, Tint::of(Tint::Role::mute)), &window);
    view->installEventFilter(&counter);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    // Showing the window paints the view an unspecified number of times, so counting starts once
    // it is exposed and its events are handled.
    counter.paints = 0;

    view->setGlyph(treeCaret(false, Tint::of(Tint::Role::mute)));
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0) << "an equal glyph";

    view->setGlyph(treeCaret(true, Tint::of(Tint::Role::mute)));
    QApplication::processEvents();
    // An update is carried out when events are processed, so each change must add exactly one
    // paint before the next is made.
    EXPECT_EQ(counter.paints, 1) << "the caret opened";

    view->setGlyph(treeCaret(true, Tint::of(Tint::Role::ivory)));
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 2) << "another colour";
}

} // namespace
} // namespace hv
