/*
 * Drives the small widgets with hand-made pointer events and checks the states they report and the
 * pixels they paint. Time comes from an animation clock that moves when a test advances it, so a
 * fade can be read at its start, half way or after its end. Colours are compared with the
 * palette's current tone, read from images rendered over the window's ink. Clock and palette are
 * shared static state, which the fixture resets on both sides of a test. The later tests compare a
 * faster path with a plain one: a box in pieces with its path, kept text lines with a fresh break.
 */
#include "widgets/controls/busy_mark.h"
#include "widgets/controls/disclosure_mark.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/field_shell.h"
#include "widgets/controls/fill_button.h"
#include "widgets/controls/hairline.h"
#include "widgets/controls/icon_chip.h"
#include "widgets/controls/outline_bar_button.h"
#include "widgets/controls/rounded_box.h"
#include "widgets/controls/stage_frame.h"
#include "widgets/controls/stage_head.h"
#include "widgets/controls/thinking_dots.h"
#include "widgets/controls/wrapped_text.h"
#include "workbench/animation_clock.h"
#include "workbench/palette.h"
#include "workbench/type.h"
#include "workbench/workbench_style.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace hv {
namespace {

class Controls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The resets come before any widget exists, so a test's widgets start from a fresh clock
        // and tone rather than from what the previous test left.
        AnimationClock::resetForTests();
        // With the clock in manual mode a slow machine cannot move a fade along between two
        // readings; advance() alone decides how far it has come.
        AnimationClock::setManual(true);
        Palette::resetForTests();
    }
    void TearDown() override
    {
        // Some tests leave shared state changed, such as reduced motion in the busy mark test, and
        // have no undo of their own. These resets also run after a failed assertion.
        AnimationClock::resetForTests();
        Palette::resetForTests();
    }

    static void enter(QWidget &widget)
    {
        // The event is sent straight to the widget, so hover changes before the call returns,
        // wherever the real pointer is and whether or not the widget is shown.
        QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(&widget, &event);
    }
    static void leave(QWidget &widget)
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&widget, &event);
    }
    // The widget painted over the window's ink, as it is seen in the window.
    static QImage picture(QWidget &widget)
    {
        // The image has the widget's size at device ratio 1, so pixel coordinates in the tests are
        // widget coordinates.
        QImage image(widget.size(), QImage::Format_ARGB32);
        image.fill(Palette::ink());
        // DrawChildren without DrawWindowBackground leaves out the widget's own background fill. A
        // translucent or unpainted place therefore shows the ink laid down above, not a default
        // window colour.
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    // The colour near the top of the widget's middle, once fades are over.
    static QColor centre(QWidget &widget)
    {
        // This is longer than the 80 ms fill fade. It moves the shared clock, so a test that wants
        // a colour in mid-fade must take picture() itself.
        AnimationClock::advance(200ms);
        const QImage image = picture(widget);
        // Row 2 lies above the label or icon in the middle, so the pixel read is the fill and not
        // ink of the content.
        return image.pixelColor(image.width() / 2, 2);
    }
};

// Hover is tracked with or without an action, while the pressed state and the hand cursor need
// both an action and enabled taps.
TEST_F(Controls, aPressableWithoutActionHoversButNeverGoesDownAndShowsTheArrow)
{
    Pressable inert;
    inert.resize(40, 30);
    enter(inert);
    EXPECT_TRUE(inert.hover());
    QTest::mousePress(&inert, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(inert.down());
    EXPECT_EQ(inert.cursor().shape(), Qt::ArrowCursor);

    int taps = 0;
    inert.setOnTap([&taps] { ++taps; });
    EXPECT_EQ(inert.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(inert.hover()) << "a new action does not reset hover";
    // Disabling taps keeps the action in place but cuts it off: the arrow returns and the click
    // below leaves the count at 0.
    inert.setTapEnabled(false);
    EXPECT_EQ(inert.cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(&inert, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(inert.focusPolicy(), Qt::NoFocus);
}

TEST_F(Controls, pressingDraggingOutAndReleasingDeliversNoTap)
{
    Pressable button;
    button.resize(40, 30);
    int taps = 0;
    button.setOnTap([&taps] { ++taps; });
    enter(button);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(button.down());
    QTest::mouseMove(&button, QPoint(80, 5));
    // This move carries no button of its own but has the left one held, which is how a drag looks
    // to a widget. At x = 80 it lies outside the 40 px wide button, so it must clear both the
    // pressed state and hover.
    QMouseEvent away(QEvent::MouseMove,
                     QPointF(80, 5),
                     QPointF(80, 5),
                     Qt::NoButton,
                     Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&button, &away);
    EXPECT_FALSE(button.down());
    EXPECT_FALSE(button.hover());
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(80, 5));
    EXPECT_EQ(taps, 0);

    // The cancelled press must leave nothing behind: after the pointer comes back, one ordinary
    // click gives exactly one tap.
    enter(button);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(taps, 1);
    leave(button);
    EXPECT_FALSE(button.hover());
}

TEST_F(Controls, aDisabledFillButtonKeepsItsLookUnderThePointerAndCallsNothing)
{
    int calls = 0;
    FillButton save(QStringLiteral("Сохранить"));
    save.setAction([&calls] { ++calls; });
    save.setButtonEnabled(false);
    save.resize(save.sizeHint());
    // The enter event arrives while the button is disabled. The fill stays as it was, but the
    // pointer counts as inside, which the enabled half of the test builds on.
    enter(save);
    EXPECT_EQ(save.fillColor(), Palette::panelLift());
    EXPECT_EQ(centre(save), Palette::panelLift());
    QTest::mouseClick(&save, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(save.cursor().shape(), Qt::ArrowCursor);

    // No second enter event is sent: enabling the button under a resting pointer must show the
    // hovered fill straight away.
    save.setButtonEnabled(true);
    EXPECT_EQ(save.fillColor().rgb(), Palette::copper().rgb());
    // The tolerance leaves room for a rounded alpha: in 255 steps, 92 % becomes 235 / 255 =
    // 0.9216.
    EXPECT_NEAR(save.fillColor().alphaF(), 0.92, 0.01) << "hovered: copper at 92 %";
    // The painted colour is the translucent copper blended with the ink beneath, so it cannot
    // equal plain copper.
    EXPECT_NE(centre(save), Palette::copper());
    QTest::mousePress(&save, Qt::LeftButton, {}, QPoint(5, 5));
    // fillColor() is the colour the state calls for, not the one on screen: it changes with the
    // press, without the clock moving.
    EXPECT_EQ(save.fillColor(), Palette::copperDeep());
    QTest::mouseRelease(&save, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(save.height(), 30);
    EXPECT_GT(save.sizeHint().width(), 20);
}

TEST_F(Controls, aFillChangeTakesEightyMilliseconds)
{
    FillButton button(QStringLiteral("Пуск"));
    button.setAction([] {});
    button.resize(button.sizeHint());
    enter(button);
    // Unlike centre(), this reads the colour without moving the clock, so the fade can be sampled
    // at 0, 40 and 80 ms.
    const auto fill = [&button] {
        const QImage image = picture(button);
        return image.pixelColor(image.width() / 2, 2);
    };
    const QColor start = fill();
    AnimationClock::advance(40ms);
    const QColor middle = fill();
    AnimationClock::advance(40ms);
    const QColor end = fill();
    EXPECT_EQ(start.rgb(), Palette::copper().rgb());
    // Half way must differ from both ends. A fill that jumped at once would make middle equal to
    // end, and one that waited for the last moment would make it equal to start.
    EXPECT_NE(middle, start);
    EXPECT_NE(middle, end);
}

TEST_F(Controls, anIconChipSelectedAndHoveredLooksHoveredAndPressedLooksPressed)
{
    IconChip chip;
    chip.setOnTap([] {});
    chip.resize(30, 30);
    // Each centre() call lets 200 ms pass, so the five colours compared below are settled ones and
    // not stages of a fade.
    const QColor resting = centre(chip);
    chip.setSelected(true);
    const QColor selected = centre(chip);
    enter(chip);
    const QColor both = centre(chip);
    // The pointer is still inside, so dropping the selection leaves hover as the sole reason for
    // the colour.
    chip.setSelected(false);
    const QColor hovered = centre(chip);
    QTest::mousePress(&chip, Qt::LeftButton, {}, QPoint(15, 15));
    const QColor pressed = centre(chip);
    QTest::mouseRelease(&chip, Qt::LeftButton, {}, QPoint(15, 15));
    EXPECT_NE(resting, selected);
    // Selection and hover share one look and do not add up, while a press overrides them both.
    EXPECT_EQ(both, hovered);
    EXPECT_EQ(selected, hovered);
    EXPECT_NE(pressed, hovered);
    EXPECT_EQ(chip.size(), QSize(30, 30));
}

TEST_F(Controls, theOutlineButtonBrightensUnderThePointer)
{
    OutlineBarButton button(QStringLiteral("Новый файл"), Glyph{});
    button.setOnTap([] {});
    button.resize(240, 36);
    const QImage rest = picture(button);
    enter(button);
    AnimationClock::advance(100ms);
    const QImage hovered = picture(button);
    EXPECT_NE(rest, hovered);
    EXPECT_EQ(button.height(), 36);
}

TEST_F(Controls, aStageHeadCutsALongTitleAndGivesTheRestToTheTitleWithoutTrailing)
{
    StageHead head(QStringLiteral("Очень длинный заголовок панели, который не помещается"), Glyph{});
    head.resize(160, StageHead::headHeight);
    head.show();
    // The label's geometry and its shortened text depend on the layout, which runs when the
    // pending events are handled.
    QApplication::processEvents();
    const QString shown = head.titleLabel().shownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // QRect::right() is the last column inside, one less than the edge, hence the + 1. With no
    // trailing widget the title runs up to the right inset.
    EXPECT_EQ(head.titleLabel().geometry().right() + 1, 160 - StageHead::rightInset);

    auto *trailing = new QWidget;
    trailing->setFixedSize(40, 30);
    head.setTrailing(trailing);
    QApplication::processEvents();
    // The strict comparison means that the title's last column lies before the trailing widget's
    // first, so the two never share a pixel.
    EXPECT_LT(head.titleLabel().geometry().right(), trailing->geometry().left());
    EXPECT_EQ(head.height(), 44);
}

TEST_F(Controls, aHairlineIsOnePixelAcrossItsSlot)
{
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    auto *across = new Hairline(false);
    auto *down = new Hairline(true);
    layout->addWidget(across);
    layout->addWidget(down);
    row.resize(300, 40);
    row.show();
    QApplication::processEvents();
    EXPECT_EQ(across->height(), 1);
    // The horizontal line takes the free width of the 300 px row, while its height stays 1
    // although the row is 40 high. The vertical one keeps its width of 1 in the same way.
    EXPECT_GT(across->width(), 100);
    EXPECT_EQ(down->width(), 1);
}

TEST_F(Controls, aStageFrameRoundsItsContentsCorners)
{
    auto *content = new QWidget;
    content->setAutoFillBackground(true);
    QPalette red = content->palette();
    red.setColor(QPalette::Window, Qt::red);
    content->setPalette(red);
    StageFrame frame(content);
    frame.resize(200, 120);
    frame.show();
    QApplication::processEvents();
    // The frame keeps 8 px on each side: 200 - 2 * 8 = 184 wide and 120 - 2 * 8 = 104 high.
    EXPECT_EQ(content->geometry(), QRect(8, 8, 184, 104));
    const QImage picture = frame.grab().toImage();
    // Pixel (9, 9) is inside the content's rectangle, which starts at (8, 8), but outside the
    // rounded curve. Red here would mean that the content paints over the corner.
    EXPECT_EQ(picture.pixelColor(9, 9).rgb(), Palette::ink().rgb()) << "the corner is cut";
    EXPECT_EQ(picture.pixelColor(100, 60), QColor(Qt::red));
}

// A pane's body is a page in a scroll area, and QScrollArea makes its page fill itself from
// the palette's window colour, the window's ink; inside the card it must show the panel.
TEST_F(Controls, aStageFramesBodyIsPanelInBothTonesAndFollowsTheApplicationsPalette)
{
    // The application's palette outlives the test and the fixture does not restore it, so it is
    // kept here and put back at the end. The checks are EXPECTs, which do not return early, so
    // that last step is reached.
    const QPalette before = QApplication::palette();
    for (const bool light : {false, true}) {
        Palette::setLight(light);
        // The application palette is built from the current tone, so setLight() has to come first.
        QApplication::setPalette(WorkbenchStyle::applicationPalette());
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->viewport()->setAutoFillBackground(false);
        auto *page = new QWidget;
        page->setAutoFillBackground(false);
        // QScrollArea::setWidget() switches the page's own background fill on, undoing the
        // switch-off above. The page then paints the window colour of its palette, which has to be
        // the panel by way of the frame.
        scroll->setWidget(page);
        column->addWidget(scroll);
        QWidget pane; // the frame stands in a pane, as in the window
        auto *frame = new StageFrame(content, &pane);
        frame->resize(200, 120);
        pane.resize(200, 120);
        pane.show();
        QApplication::processEvents();
        const QImage picture = frame->grab().toImage();
        EXPECT_EQ(picture.pixelColor(100, 60).rgb(), Palette::panel().rgb()) << "light " << light;
        EXPECT_EQ(picture.pixelColor(2, 2).rgb(), Palette::ink().rgb()) << "light " << light;

        // The frame sets the window colour alone: the text colours still come from the tone.
        Palette::setLight(!light);
        // The tone flips while the frame is alive, and ivory() below gives the colour of the new
        // tone. A frame that had set a whole palette on itself would hold the page to the old text
        // colour.
        QApplication::setPalette(WorkbenchStyle::applicationPalette());
        QApplication::processEvents();
        EXPECT_EQ(page->palette().color(QPalette::WindowText).rgb(), Palette::ivory().rgb())
            << "light " << light;
    }
    QApplication::setPalette(before);
}

TEST_F(Controls, theDisclosureMarkTurnsAQuarterIn180Milliseconds)
{
    DisclosureMark mark;
    EXPECT_DOUBLE_EQ(mark.angle(), 0.0);
    mark.setOpen(true);
    AnimationClock::advance(90ms);
    // A quarter turn is 90 degrees, so a steady turn would stand at exactly 45 after 90 of the 180
    // ms.
    EXPECT_GT(mark.angle(), 45.0) << "ease-out: more than half way at half time";
    EXPECT_LT(mark.angle(), 90.0);
    AnimationClock::advance(90ms);
    EXPECT_DOUBLE_EQ(mark.angle(), 90.0);
    mark.setOpen(false);
    AnimationClock::advance(180ms);
    EXPECT_DOUBLE_EQ(mark.angle(), 0.0);
    EXPECT_EQ(mark.size(), QSize(9, 9));
}

TEST_F(Controls, thinkingDotsRunTheirWaveOrStandStillWhenMotionIsReduced)
{
    const std::array<double, 3> start = ThinkingDots::opacitiesAt(0.0);
    EXPECT_NEAR(start[0], 0.18, 1e-9);
    // The values fit 0.18 + 0.82 * (1 - cos) / 2 with the dots a third of a cycle apart: a third
    // of the way round the cosine is -0.5, the factor 0.75, and 0.18 + 0.615 = 0.795.
    EXPECT_NEAR(start[1], 0.795, 1e-9);
    EXPECT_NEAR(start[2], 0.795, 1e-9);
    EXPECT_NEAR(ThinkingDots::opacitiesAt(0.5)[0], 1.0, 1e-9);

    ThinkingDots dots;
    dots.show();
    EXPECT_TRUE(dots.waving());
    // 540 ms brings the first dot to the peak it has at phase 0.5, which fits a cycle of 1080 ms.
    AnimationClock::advance(540ms);
    EXPECT_NEAR(dots.opacities()[0], 1.0, 1e-9);

    // The switch reaches dots already on screen: the wave stops at 0 and all three dots turn fully
    // opaque, not the 0.18 and 0.795 that phase 0 would give. Switching back restarts the wave
    // without another show().
    AnimationClock::setReduceMotion(true);
    EXPECT_FALSE(dots.waving());
    EXPECT_DOUBLE_EQ(dots.waveValue(), 0.0);
    EXPECT_EQ(dots.opacities(), (std::array<double, 3>{1.0, 1.0, 1.0}));
    AnimationClock::setReduceMotion(false);
    EXPECT_TRUE(dots.waving());
    EXPECT_EQ(dots.size(), QSize(23, 5));
}

TEST_F(Controls, theBusyMarkPulsesEvenWhenMotionIsReducedAndNeverFadesBelowItsFloor)
{
    AnimationClock::setReduceMotion(true);
    BusyMark mark;
    mark.show();
    double lowest = 1.0;
    double highest = 0.0;
    // A hundred steps of 29 ms cover 2.9 s of pulsing. The steps are short, so the samples come
    // close to both turning points: the lowest must fall between 0.28 and 0.3, the highest above
    // 0.98.
    for (int i = 0; i < 100; ++i) {
        AnimationClock::advance(29ms);
        lowest = std::min(lowest, mark.opacity());
        highest = std::max(highest, mark.opacity());
    }
    EXPECT_GE(lowest, 0.28);
    EXPECT_LT(lowest, 0.3);
    EXPECT_GT(highest, 0.98);
}

TEST_F(Controls, aFieldShellFramesItsFieldWithoutInset)
{
    auto *field = new QWidget;
    FieldShell shell(field);
    shell.resize(200, 40);
    shell.show();
    QApplication::processEvents();
    // The field gets the full 200 by 40, so the shell's border takes no room from it.
    EXPECT_EQ(field->geometry(), QRect(0, 0, 200, 40));
}

// The nine pieces must give the pixels the path gives: a piece misplaced, a far corner taken a
// pixel off, a slice from the curve instead of the straight part, or the device ratio applied
// twice shows as a difference along an edge or at a corner.
TEST_F(Controls, aRoundedBoxInPiecesPaintsWhatItsPathPaints)
{
    const QColor panel(30, 33, 38);
    // The line is translucent on purpose: where two pieces overlapped it would be blended twice
    // and come out brighter than the path's.
    const QColor line(255, 255, 255, 40);
    const QColor copper(200, 120, 60, 110);
    const QColor ink(12, 13, 15);
    struct Case
    {
        const char *what;
        RoundedBox box;
        QRect rect;
        int ratio;
    };
    // A box is given as radius, fill, border and the colour laid outside its corners; transparent
    // stands for a part left out. The small 40 by 31 box leaves 31 - 2 * 10 = 11 px of straight
    // side between its corners.
    const std::vector<Case> cases{
        {"a bordered card", {12, panel, line, Qt::transparent}, {3, 5, 300, 900}, 1},
        {"a bordered card at ratio 2", {12, panel, line, Qt::transparent}, {3, 5, 300, 900}, 2},
        {"a fill alone", {10, panel, Qt::transparent, Qt::transparent}, {0, 0, 40, 31}, 1},
        {"a translucent border", {8, panel, copper, Qt::transparent}, {7, 2, 200, 50}, 1},
        {"corners cut in ink", {12, Qt::transparent, line, ink}, {0, 0, 500, 400}, 2},
        {"a fractional radius", {6.5, panel, line, ink}, {1, 1, 60, 60}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // right() is x + width - 1, so the first card gives 3 + 300 - 1 + 10 = 312 columns, nine
        // of them clear beyond its right edge. Paint that strays past the box is then seen too.
        const QSize size = QSize(c.rect.right() + 10, c.rect.bottom() + 10) * c.ratio;
        QImage pieces(size, QImage::Format_ARGB32_Premultiplied);
        // The painter works in logical coordinates while pixel() below takes device pixels, so the
        // loops run over the multiplied size.
        pieces.setDevicePixelRatio(c.ratio);
        pieces.fill(QColor(90, 160, 90));
        QImage path = pieces;
        {
            // The inner scope ends the painter before the image is read.
            QPainter painter(&pieces);
            c.box.paint(painter, c.rect);
        }
        {
            QPainter painter(&path);
            c.box.paintAsPath(painter, c.rect);
        }
        int worst = 0;
        QPoint where;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgb a = pieces.pixel(x, y);
                const QRgb b = path.pixel(x, y);
                const int gap = std::max({std::abs(qRed(a) - qRed(b)),
                                          std::abs(qGreen(a) - qGreen(b)),
                                          std::abs(qBlue(a) - qBlue(b)),
                                          std::abs(qAlpha(a) - qAlpha(b))});
                if (gap > worst) {
                    worst = gap;
                    where = {x, y};
                }
            }
        }
        // A gap of 2 out of 255 allows for rounding in blending; a misplaced edge gives far more.
        EXPECT_LE(worst, 2) << "at device pixel " << where.x() << "," << where.y();
    }
}

// Off the pixel grid the box is drawn as its path, where it is.
TEST_F(Controls, aRoundedBoxOffThePixelGridIsItsPath)
{
    const RoundedBox box{10, QColor(30, 33, 38), QColor(255, 255, 255, 40), Qt::transparent};
    QImage pieces(QSize(120, 120), QImage::Format_ARGB32_Premultiplied);
    pieces.fill(Qt::black);
    QImage path = pieces;
    // The box runs from 3.25 to 83.75 across and from 4.5 to 94.5 down, so none of its edges falls
    // on a pixel boundary.
    const QRectF at(3.25, 4.5, 80.5, 90);
    {
        QPainter painter(&pieces);
        box.paint(painter, at);
    }
    {
        QPainter painter(&path);
        box.paintAsPath(painter, at);
    }
    // Here both calls must take the same route, so the images are compared exactly, with no
    // tolerance.
    EXPECT_EQ(pieces, path);
}

// The lines a wrapped text keeps from its last layout follow every change of the text, the width,
// the font and the line limit, in the height its layout reads and in what it paints.
TEST_F(Controls, aWrappedTextBreaksAgainWhenItsTextWidthFontOrLimitChanges)
{
    const QString words = u"one two three four five six seven eight nine ten"_s;
    TextStyle style = Type::row();
    // The text asks for its style through this callback and holds no copy made by the test.
    // Assigning to style further down changes the font with no call on the widget, which has to
    // notice by itself.
    WrappedText text(words, [&style] { return style; });
    const auto expected = [&](int width, int maxLines = 0) {
        return WrappedText::lines(text.text(), style, width, maxLines);
    };
    const auto height = [&](int width, int maxLines = 0) {
        // The rounding up is done once, on the total: three lines of 18.5 px would give 56, not 3
        // * 19 = 57. A limit of 0 means no limit.
        return static_cast<int>(std::ceil(expected(width, maxLines).size() * style.lineBox()));
    };

    // The 4 px of slack put all ten words on one line, so the step to 90 px is sure to need more
    // lines.
    const int wide = static_cast<int>(std::ceil(style.advance(words))) + 4;
    EXPECT_EQ(text.heightForWidth(wide), height(wide));
    EXPECT_EQ(text.linesAt(wide), expected(wide));
    EXPECT_EQ(text.heightForWidth(90), height(90));
    EXPECT_GT(text.heightForWidth(90), text.heightForWidth(wide));
    EXPECT_EQ(text.linesAt(90), expected(90));

    text.setText(words + u" eleven twelve thirteen"_s);
    EXPECT_EQ(text.linesAt(90), expected(90));
    EXPECT_EQ(text.heightForWidth(90), height(90));

    const qsizetype before = text.linesAt(90).size();
    style = style.withSize(26);
    EXPECT_EQ(text.linesAt(90), expected(90));
    EXPECT_GT(text.linesAt(90).size(), before);

    text.setMaxLines(2);
    EXPECT_EQ(text.linesAt(90), expected(90, 2));
    EXPECT_EQ(text.heightForWidth(90), height(90, 2));
    EXPECT_TRUE(text.linesAt(90).last().endsWith(u'\u2026'));
}

// Whatever order a layout asks the widths in, around the width where the text fits on one line
// and well below it, the wrapped text shows the lines a fresh break gives at that width.
TEST_F(Controls, aWrappedTextShowsAtEveryWidthTheLinesAFreshBreakGives)
{
    const TextStyle style = Type::row();
    for (const QString &content : {u"Модель не отвечает, попробуйте ещё раз"_s,
                                   u"one two\nthree four five six"_s,
                                   u"short"_s}) {
        for (const int maxLines : {0, 1}) {
            WrappedText text(content, [&style] { return style; });
            text.setMaxLines(maxLines);
            const int fit = static_cast<int>(std::ceil(style.advance(content)));
            // The order jumps to both sides of the one-line width and comes back to it after
            // narrower ones. Lines kept from a wider or narrower layout would show up here, most
            // easily between fit and fit - 1.
            const std::vector<int> widths{fit + 40, fit, fit - 1, fit + 1, 60, fit + 2, 45, fit};
            for (const int width : widths) {
                const QStringList fresh = WrappedText::lines(content, style, width, maxLines);
                EXPECT_EQ(text.linesAt(width), fresh)
                    << content.toStdString() << " at " << width << ", limit " << maxLines;
                EXPECT_EQ(text.heightForWidth(width),
                          static_cast<int>(std::ceil(fresh.size() * style.lineBox())));
            }
        }
    }
}

} // namespace
} // namespace hv
