/*
 * Checks the split editor from its arithmetic up to its behaviour on screen. SplitGeometry turns a
 * tree of branches and leaves into rectangles, and its tests use plain numbers without widgets.
 * The SplitView tests show an editor stage over a store with a project and move real gutters with
 * synthetic mouse events. During a drag the new share stays in the view; when the drag ends it
 * goes to the store, which clamps and saves it, and the view takes over what the store changed. A
 * change made through the store needs settle() before widths and positions are read.
 */
#include "base/app_settings.h"
#include "state/store_fixture.h"
#include "widgets/controls/stage_frame.h"
#include "widgets/files/dock_gutter.h"
#include "widgets/files/editor_panes.h"
#include "widgets/files/file_pane.h"
#include "widgets/files/monaco_host.h"
#include "widgets/files/run_console.h"
#include "widgets/files/split_buttons.h"
#include "widgets/files/split_geometry.h"
#include "widgets/files/web_surface_loader.h"
#include "workbench/animation_clock.h"
#include "workbench/palette.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::SignalLog;
using test::spinUntil;
using test::TempProject;

TEST(SplitChipLook, isASquareWithAHairlineAndNoRoundedCorners)
{
    // Starts from a fresh clock and switches it to manual, so the hover fade moves when the test
    // advances it and does not depend on how fast the test runs.
    AnimationClock::resetForTests();
    AnimationClock::setManual(true);
    SplitChip chip(SplitKind::right, u"Разделить справа"_s, [] {});
    ASSERT_EQ(chip.size(), QSize(22, 22));
    // The image is filled with ink first and the chip is drawn without its window background, so a
    // pixel that the chip leaves unpainted stays ink.
    const auto picture = [&chip] {
        QImage image(chip.size(), QImage::Format_ARGB32);
        image.fill(Palette::ink());
        chip.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // The plain look comes first, because the enter event is not taken back afterwards. Advancing
    // by 200 ms gives the hover animation time to run before the picture is taken.
    for (const bool hovered : {false, true}) {
        if (hovered) {
            QEnterEvent enter(QPointF(11, 11), QPointF(11, 11), QPointF(11, 11));
            QApplication::sendEvent(&chip, &enter);
            AnimationClock::advance(std::chrono::milliseconds(200));
        }
        const QImage image = picture();
        // The middle of the top edge gives the hairline's colour as the reference. With a rounded
        // corner the four corner pixels would let the ink through and differ from it.
        const QColor edge = image.pixelColor(11, 0);
        EXPECT_NE(edge.rgb(), Palette::ink().rgb()) << "the hairline " << hovered;
        for (const QPoint corner : {QPoint(0, 0), QPoint(21, 0), QPoint(0, 21), QPoint(21, 21)}) {
            const QColor seen = image.pixelColor(corner);
            // The largest difference of the three channels. Two steps out of 255 allow for
            // rounding when the line is blended.
            const int apart = std::max({std::abs(seen.red() - edge.red()),
                                        std::abs(seen.green() - edge.green()),
                                        std::abs(seen.blue() - edge.blue())});
            EXPECT_LE(apart, 2) << corner.x() << "," << corner.y() << " hovered " << hovered;
        }
    }
    AnimationClock::resetForTests();
}

TEST(SplitGeometry, sharesTheSpaceWithoutTheGuttersAndKeepsEveryChildAtItsMinimum)
{
    struct Case
    {
        const char *name;
        QList<double> fractions;
        double length;
        QList<double> sizes;
    };
    // A gutter takes 6 px, so 806 leaves 800 for two children and 1012 leaves 1000 for three. A
    // share of 0.02 of 800 would be 16 px, so that child gets 128 and the other 672. In the fifth
    // case the first child rises from 100 to 128, and the middle one is cut from 850 to 744 to
    // leave 128 for the last. A length of 200 leaves 194, less than two minimums, so both get 97.
    const QList<Case> cases{
        {"by share", {0.25, 0.75}, 806, {200, 600}},
        {"first held at 128", {0.02, 0.98}, 806, {128, 672}},
        {"last held at 128", {0.98, 0.02}, 806, {672, 128}},
        {"three children", {0.2, 0.3, 0.5}, 1012, {200, 300, 500}},
        {"the middle one leaves room for the last", {0.1, 0.85, 0.05}, 1012, {128, 744, 128}},
        // Narrower than 128 px a child: equal shares, never more than the split has.
        {"too narrow for the minimum", {0.1, 0.9}, 200, {97, 97}},
        {"no length at all", {0.5, 0.5}, 0, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<double> sizes = SplitGeometry::childSizes(c.fractions, c.length);
        EXPECT_EQ(sizes, c.sizes);
        double total = SplitGeometry::gutter * (c.fractions.size() - 1);
        for (const double size : sizes) {
            total += size;
        }
        // Children and gutters together must fit the length. With no length at all the gutter
        // alone is already longer, so its own width is the bound there.
        EXPECT_LE(total, std::max(c.length, SplitGeometry::gutter * (c.fractions.size() - 1)));
    }
}

TEST(SplitGeometry, aGutterDragMovesOneBoundaryWithinTheMinimumOfBothNeighbours)
{
    struct Case
    {
        const char *name;
        QList<double> fractions;
        int index;
        double delta;
        double space;
        QList<double> moved;
    };
    // The delta is in pixels and the fractions are shares of the space: 100 of 800 adds 0.125,
    // which gives 0.625. The minimum of 128 px is 0.16 of 800, where both far drags stop. Boundary
    // 1 of three moves 0.1 from the third child to the second and leaves the first at 0.2. Two
    // children have boundary 0 alone, so index 1 changes nothing, nor does a space of zero or a
    // pair with 200 px for two minimums of 128.
    const QList<Case> cases{
        {"right by 100", {0.5, 0.5}, 0, 100, 800, {0.625, 0.375}},
        {"far right stops 128 px before the end", {0.5, 0.5}, 0, 5000, 800, {0.84, 0.16}},
        {"far left stops at 128 px", {0.5, 0.5}, 0, -5000, 800, {0.16, 0.84}},
        {"only the pair moves", {0.2, 0.3, 0.5}, 1, 100, 1000, {0.2, 0.4, 0.4}},
        {"no such boundary", {0.5, 0.5}, 1, 100, 800, {0.5, 0.5}},
        {"no space", {0.5, 0.5}, 0, 100, 0, {0.5, 0.5}},
        {"a pair too small for two minimums", {0.5, 0.5}, 0, 60, 200, {0.5, 0.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<double> moved = SplitGeometry::nudge(c.fractions, c.index, c.delta, c.space);
        ASSERT_EQ(moved.size(), c.moved.size());
        for (qsizetype i = 0; i < moved.size(); ++i) {
            // The shares come from divisions, so they are compared with a tolerance and not bit by
            // bit.
            EXPECT_NEAR(moved[i], c.moved[i], 1e-9) << i;
        }
    }
    // The difference is taken for each share: 0.00009 still counts as the same and 0.0002 does
    // not. Lists of different length differ, whatever their values.
    EXPECT_TRUE(SplitGeometry::same({0.5, 0.5}, {0.50009, 0.49991}));
    EXPECT_FALSE(SplitGeometry::same({0.5, 0.5}, {0.5002, 0.4998}));
    EXPECT_FALSE(SplitGeometry::same({0.5, 0.5}, {0.5, 0.25, 0.25}));
}

TEST(SplitGeometry, placesNestedLeavesAndTheGuttersBetweenThem)
{
    // A branch with the flag set stacks its two children and one without it puts them side by
    // side. Here b1 has g1 on the left, and on the right b2 with g2 above g3.
    const auto inner = std::make_shared<SplitBranch>(u"b2"_s,
                                                     true,
                                                     0.5,
                                                     std::make_shared<SplitLeaf>(u"g2"_s),
                                                     std::make_shared<SplitLeaf>(u"g3"_s));
    const auto root = std::make_shared<SplitBranch>(u"b1"_s,
                                                    false,
                                                    0.25,
                                                    std::make_shared<SplitLeaf>(u"g1"_s),
                                                    inner);
    // The width of 806 less the gutter is 800, of which a quarter, 200, goes to g1. The right part
    // begins at 206 and is 600 wide. Its height of 406 less the gutter is 400, so g2 and g3 get
    // 200 each, and g3 starts at 206.
    const SplitGeometry::Placement placement = SplitGeometry::place(root, QRectF(0, 0, 806, 406));
    EXPECT_EQ(placement.leaves,
              (QList<SplitGeometry::Leaf>{{u"g1"_s, QRectF(0, 0, 200, 406)},
                                          {u"g2"_s, QRectF(206, 0, 600, 200)},
                                          {u"g3"_s, QRectF(206, 206, 600, 200)}}));
    // The last number is the space that the branch's two children share, 800 and 400. A drag needs
    // it to turn pixels into a share.
    EXPECT_EQ(placement.gutters,
              (QList<SplitGeometry::Gutter>{{u"b1"_s, QRectF(200, 0, 6, 406), false, 800},
                                            {u"b2"_s, QRectF(206, 200, 600, 6), true, 400}}));

    // A branch drawn with a share of its own (a drag under way) instead of its proportion.
    const auto dragged = SplitGeometry::place(root, QRectF(0, 0, 806, 406), [](const auto &b) {
        return b.id == u"b1"_s ? 0.5 : b.proportion;
    });
    // The function is asked for each branch and its answer replaces the stored proportion: 0.5 of
    // 800 is 400. The branch objects themselves are not changed.
    EXPECT_EQ(dragged.leaves[0].rect, QRectF(0, 0, 400, 406));
    EXPECT_TRUE(SplitGeometry::place(nullptr, QRectF(0, 0, 10, 10)).leaves.isEmpty());
}

// Shows an editor stage over a store whose project has three small files, and offers helpers that
// drag a gutter and read the resulting share from the store, the settings or the screen.
class SplitView : public test::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // Keeps autosave out of the tests, which finish long before ten minutes are over.
        autosaveDelay = std::chrono::minutes(10);
        AnimationClock::setManual(true);
        WebSurfaceLoader::setLibraryForTests(nowhere.path() + u"/none.so"_s);
    }
    void TearDown() override
    {
        // The stage refers to the store, so it goes before the base fixture is torn down.
        stage.reset();
        WebSurfaceLoader::setLibraryForTests(std::nullopt);
        AnimationClock::resetForTests();
        StoreFixture::TearDown();
    }

    // The project with three files open, shown on the editor stage whose canvas is as wide as
    // `size` says.
    Store &openThree(QSize size = {1006, 700})
    {
        Store &made = openStore(project);
        // The last path opened becomes the active one, so a split made afterwards starts from
        // index.html.
        for (const QString &path : {u"a.js"_s, u"b.css"_s, u"index.html"_s}) {
            made.openFile(path);
        }
        made.showEditor();
        showStage(made, size);
        return made;
    }
    // The stage sized so that its canvas is `width` wide.
    void showStage(Store &made, QSize size)
    {
        stage = std::make_unique<EditorStage>(made);
        // The frame takes its margin on the left and on the right, so both are added to get the
        // wanted canvas width. The height is not corrected: it is the stage's, and the canvas is
        // lower than that.
        stage->resize(size.width() + 2 * StageFrame::margin, size.height());
        stage->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(stage.get()));
        settle();
    }
    void settle()
    {
        // Several rounds, because a change in the store can queue a layout whose own events are
        // handled in the next round.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
    }
    EditorPanes &canvas() const { return stage->canvas(); }
    // Empty while there is a single group: the root is then a leaf and the cast to a branch gives
    // null.
    static QString rootId(const Store &made)
    {
        const auto branch = std::dynamic_pointer_cast<SplitBranch>(made.splitRoot());
        return branch ? branch->id : QString();
    }
    static double rootShare(const Store &made)
    {
        const auto branch = std::dynamic_pointer_cast<SplitBranch>(made.splitRoot());
        // -1 lies outside the range of a share, so a missing branch cannot pass for a real value.
        return branch ? branch->proportion : -1;
    }
    // Presses the gutter in its middle, moves the pointer by each step in turn (screen
    // coordinates, the gutter moving along) and, with `release`, lets go.
    void dragGutter(DockGutter &gutter, const QList<QPointF> &steps, bool release = true)
    {
        // The pointer is tracked in screen coordinates, and the local position is worked out anew
        // for every event, because the gutter moves along under the pointer. Adding the steps to a
        // local position would count the gutter's own movement as well.
        const QPointF local = QRectF(gutter.rect()).center();
        QPointF global = gutter.mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress,
                          local,
                          global,
                          Qt::LeftButton,
                          Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&gutter, &press);
        for (const QPointF &step : steps) {
            global += step;
            // A move names no button of its own but reports the left one as held. Without the held
            // button the gutter would take the move as the end of the drag.
            QMouseEvent move(QEvent::MouseMove,
                             gutter.mapFromGlobal(global),
                             global,
                             Qt::NoButton,
                             Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(&gutter, &move);
        }
        // Without the release the gutter stays in its drag, which lets a test look at the state in
        // between or end the drag in another way.
        if (release) {
            QMouseEvent up(QEvent::MouseButtonRelease,
                           gutter.mapFromGlobal(global),
                           global,
                           Qt::LeftButton,
                           Qt::NoButton,
                           Qt::NoModifier);
            QCoreApplication::sendEvent(&gutter, &up);
        }
        settle();
    }
    [[nodiscard]] double storedSessionShare() const
    {
        // Reads what has been written to the settings, not what the store holds in memory. The
        // entry is found by the project's root path, and -1 stands for a root without a
        // proportion.
        const Json saved = savedSettings();
        const Json &splits = saved["sessions"][project.root().toStdString()]["splits"];
        return splits["root"].value("proportion", -1.0);
    }
    // The first group is the left one in the tests that use this, so its pane's width in pixels is
    // the boundary's position.
    int leftWidth(const Store &made) const
    {
        return canvas().pane(made.groups().first().id)->width();
    }

    QTemporaryDir nowhere;
    // Belongs to the fixture and not to a store, so the same files and the same root path are
    // still there when a test throws its store away and opens a new one.
    TempProject project{{u"a.js"_s, "let a;\n"},
                        {u"b.css"_s, "b {}\n"},
                        {u"index.html"_s, "<p>hi</p>\n"}};
    std::unique_ptr<EditorStage> stage;
};

TEST_F(SplitView, theChipsSplitMergeAndTurnTheFocusedGroupsSplit)
{
    // Opened without files on purpose, unlike openThree(), to see the empty editor take the place
    // of the canvas and the chips first.
    Store &made = openStore(project);
    showStage(made, {1006, 700});
    EXPECT_TRUE(stage->emptyEditor().isVisible()) << "no file is open";
    EXPECT_FALSE(canvas().isVisible());
    EXPECT_FALSE(stage->splitButtons().isVisible());

    for (const QString &path : {u"a.js"_s, u"b.css"_s}) {
        made.openFile(path);
    }
    made.showEditor();
    settle();
    SplitButtons &chips = stage->splitButtons();
    EXPECT_FALSE(stage->emptyEditor().isVisible());
    ASSERT_TRUE(chips.isVisible());
    EXPECT_TRUE(chips.chip(SplitKind::right).isVisible());
    EXPECT_TRUE(chips.chip(SplitKind::down).isVisible());
    EXPECT_FALSE(chips.chip(SplitKind::merge).isVisible()) << "a single group";
    EXPECT_FALSE(chips.chip(SplitKind::rotate).isVisible());
    EXPECT_EQ(chips.chip(SplitKind::right).toolTip(), u"Разделить справа"_s);
    EXPECT_EQ(chips.chip(SplitKind::down).toolTip(), u"Разделить снизу"_s);
    EXPECT_EQ(chips.chip(SplitKind::merge).toolTip(), u"Собрать окна"_s);
    EXPECT_EQ(chips.chip(SplitKind::rotate).toolTip(), u"Повернуть разделение"_s);

    QTest::mouseClick(&chips.chip(SplitKind::right), Qt::LeftButton);
    settle();
    ASSERT_EQ(made.groups().size(), 2);
    auto branch = std::dynamic_pointer_cast<SplitBranch>(made.splitRoot());
    ASSERT_TRUE(branch);
    EXPECT_FALSE(branch->vertical);
    for (const SplitKind kind : {SplitKind::merge, SplitKind::rotate}) {
        EXPECT_TRUE(chips.chip(kind).isVisible()) << "once split, all four";
    }
    ASSERT_NE(canvas().gutter(branch->id), nullptr);
    // horizontal() is about the direction of the drag, not about the line: between panes side by
    // side the gutter is dragged sideways. It is thus the opposite of the branch's `vertical`.
    EXPECT_TRUE(canvas().gutter(branch->id)->horizontal());

    QTest::mouseClick(&chips.chip(SplitKind::rotate), Qt::LeftButton);
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<SplitBranch>(made.splitRoot())->vertical);
    // The id is asked for again after the turn instead of being taken from the branch fetched
    // before it.
    EXPECT_FALSE(canvas().gutter(rootId(made))->horizontal()) << "the gutter lies across now";
    const QRect top = canvas().pane(made.groups()[0].id)->geometry();
    const QRect bottom = canvas().pane(made.groups()[1].id)->geometry();
    EXPECT_EQ(top.width(), canvas().width());
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the first row
    // below it. The gutter's thickness then leads to the lower pane.
    EXPECT_EQ(top.bottom() + 1 + DockGutter::thickness, bottom.top()) << "stacked";

    QTest::mouseClick(&chips.chip(SplitKind::merge), Qt::LeftButton);
    settle();
    EXPECT_EQ(made.groups().size(), 1);
    EXPECT_FALSE(chips.chip(SplitKind::merge).isVisible());
    // `branch` still holds the node from the first split, so its id can be read although the
    // store's tree no longer contains it.
    EXPECT_EQ(canvas().gutter(branch->id), nullptr) << "the branch's gutter went with it";

    QTest::mouseClick(&chips.chip(SplitKind::down), Qt::LeftButton);
    settle();
    branch = std::dynamic_pointer_cast<SplitBranch>(made.splitRoot());
    ASSERT_TRUE(branch);
    EXPECT_TRUE(branch->vertical);
}

TEST_F(SplitView, aGutterDragStaysLocalUntilReleasedAndStopsAtTheNeighboursMinimum)
{
    Store &made = openThree();
    // The argument is the new branch's `vertical` flag: false puts the new group to the right and
    // true puts it below.
    made.splitCurrent(false);
    settle();
    const QString id = rootId(made);
    DockGutter *gutter = canvas().gutter(id);
    ASSERT_NE(gutter, nullptr);
    ASSERT_EQ(canvas().width(), 1006);
    // The canvas is 1006 wide and the gutter takes 6, so 1000 px are shared. Half of that puts the
    // gutter at 500.
    EXPECT_EQ(gutter->geometry(), QRect(500, 0, 6, canvas().height()));
    EXPECT_EQ(leftWidth(made), 500);

    SignalLog notified(&made, &Store::changed);
    // The steps add up to 100 px sideways, from 500 to 600. Their vertical parts, 3 and -7, must
    // have no effect.
    dragGutter(*gutter, {{40, 3}, {60, -7}}, false);
    EXPECT_EQ(leftWidth(made), 600) << "only the movement along the axis counts";
    EXPECT_EQ(gutter->geometry().left(), 600) << "the gutter follows the boundary";
    EXPECT_EQ(rootShare(made), 0.5) << "nothing reaches the store while the drag moves";
    EXPECT_EQ(notified.count(), 0);
    // Presses again and lets go without a move. That hands over the 600 px drawn by the unfinished
    // drag, 600 of 1000, as 0.6, both to the store and to the saved session.
    dragGutter(*gutter, {}, true);
    EXPECT_DOUBLE_EQ(rootShare(made), 0.6);
    EXPECT_DOUBLE_EQ(storedSessionShare(), 0.6);

    // Far beyond the right neighbour: the boundary stops where it is 128 px wide.
    dragGutter(*gutter, {{5000, 0}});
    // The right pane keeps its 128 px, so the left one gets 872 of 1000, a share of 0.872.
    EXPECT_EQ(leftWidth(made), 1000 - 128);
    EXPECT_DOUBLE_EQ(rootShare(made), 0.872);

    // A press released without movement writes the drawn share back unchanged.
    dragGutter(*gutter, {});
    EXPECT_DOUBLE_EQ(rootShare(made), 0.872);
    EXPECT_FALSE(gutter->dragging());
}

TEST_F(SplitView, theDrawnShareFollowsTheStoreOnlyWhenTheStoresShareMoved)
{
    // 2000 px to share: 128 px is less than a tenth, so the store's clamp decides.
    Store &made = openThree({2006, 700});
    made.splitCurrent(false);
    settle();
    const QString id = rootId(made);
    DockGutter &gutter = *canvas().gutter(id);

    // The view itself stops at 2000 - 128 = 1872 px, a share of 0.936. The store accepts at most
    // 0.9, and because that differs from its old 0.5 the view follows it to 1800.
    dragGutter(gutter, {{5000, 0}});
    EXPECT_DOUBLE_EQ(rootShare(made), 0.9) << "the store clamps the released share";
    EXPECT_EQ(leftWidth(made), 1800) << "and the split takes the clamped share over";

    // The store's share was already 0.9: releasing beyond it changes nothing there, and the
    // split goes on drawing where it was dragged.
    dragGutter(gutter, {{5000, 0}});
    EXPECT_DOUBLE_EQ(rootShare(made), 0.9);
    EXPECT_EQ(leftWidth(made), 2000 - 128);

    // The store's share really moves now, from 0.9 to 0.3, so the view drops the 1872 px of the
    // last drag and draws 600.
    made.setSplitProportion(id, 0.3);
    settle();
    EXPECT_EQ(leftWidth(made), 600);
    // A share within 0.0001 of the one last seen is no change; a larger step is.
    made.setSplitProportion(id, 0.30005);
    settle();
    // The store takes even this small step, while the drawn share stays at 0.3. The two may
    // therefore differ by a hair without the panes being laid out again.
    EXPECT_DOUBLE_EQ(rootShare(made), 0.30005);
    EXPECT_DOUBLE_EQ(canvas().fractions(id).value(0), 0.3);
    // Further than 0.0001 from both 0.3 and 0.30005, so the view takes it over whichever of them
    // it compares with.
    made.setSplitProportion(id, 0.3002);
    settle();
    EXPECT_DOUBLE_EQ(canvas().fractions(id).value(0), 0.3002);
}

// A drag whose release never comes back to the gutter ends where the grab went: the drawn share
// reaches the store, and the split follows the store's shares again afterwards.
TEST_F(SplitView, aDragThatLosesItsMouseGrabEndsLikeARelease)
{
    // Declared ahead of the list because one of its functions captures it by reference. Once shown
    // it stays open in the later rounds, so the loop has to make the stage the active window
    // again.
    QWidget elsewhere;
    // Each function gets a gutter in the middle of a drag and ends the drag without a release
    // event. All of them must lead to the same result as letting go.
    const QList<std::pair<const char *, std::function<void(DockGutter &)>>> losses{
        {"the gutter is hidden", [](DockGutter &gutter) { gutter.hide(); }},
        {"another window becomes active",
         [&elsewhere](DockGutter &) {
             elsewhere.show();
             QApplication::setActiveWindow(&elsewhere);
         }},
        {"the grab is taken away",
         [](DockGutter &gutter) {
             // Sent directly to the gutter, as Qt does when a widget loses the mouse grab.
             QEvent ungrab(QEvent::UngrabMouse);
             QCoreApplication::sendEvent(&gutter, &ungrab);
         }},
        {"a move comes with the button up",
         [](DockGutter &gutter) {
             const QPointF local = QRectF(gutter.rect()).center();
             // Same position as the gutter's middle but with no button held, which tells the
             // gutter that the release happened somewhere else.
             QMouseEvent move(QEvent::MouseMove,
                              local,
                              gutter.mapToGlobal(local),
                              Qt::NoButton,
                              Qt::NoButton,
                              Qt::NoModifier);
             QCoreApplication::sendEvent(&gutter, &move);
         }},
        {"the pointer comes back with the button up",
         [](DockGutter &gutter) {
             const QPointF local = QRectF(gutter.rect()).center();
             // An enter event carries the positions in the gutter, in its window and on the
             // screen. It is the button state that matters here: none is held.
             QEnterEvent enter(local,
                               gutter.mapTo(gutter.window(), local),
                               gutter.mapToGlobal(local));
             QCoreApplication::sendEvent(&gutter, &enter);
         }},
    };
    Store &made = openThree();
    made.splitCurrent(false);
    settle();
    const QString id = rootId(made);
    for (const auto &[name, lose] : losses) {
        SCOPED_TRACE(name);
        // Puts each round back to the same start, with the boundary at 500 px. The gutter is shown
        // again further down because the first case hides it.
        made.setSplitProportion(id, 0.5);
        stage->activateWindow();
        QApplication::setActiveWindow(stage.get());
        settle();
        DockGutter *gutter = canvas().gutter(id);
        ASSERT_NE(gutter, nullptr);
        gutter->show();
        ASSERT_EQ(leftWidth(made), 500);

        // Moves from 500 to 600 px of 1000 and keeps the button down, so 0.6 is drawn but not yet
        // in the store.
        dragGutter(*gutter, {{100, 0}}, false);
        ASSERT_TRUE(gutter->dragging());
        lose(*gutter);
        settle();
        EXPECT_FALSE(gutter->dragging());
        EXPECT_DOUBLE_EQ(rootShare(made), 0.6) << "the dragged share was committed";

        // A gutter that still believed in its drag would keep the 600 px on screen. Following the
        // store to 300 shows that the local share has been let go.
        made.setSplitProportion(id, 0.3);
        settle();
        EXPECT_EQ(leftWidth(made), 300) << "the split follows the store again";
    }
}

TEST_F(SplitView, theDraggedProportionsComeBackAfterARestart)
{
    // Lives outside the block because it is compared after the first store and its branches are
    // gone.
    double innerShare = 0;
    {
        Store &made = openThree();
        made.splitCurrent(false);
        // The first split leaves the focus on the new right group, so the second one divides that
        // half. This makes root->second a branch with the vertical flag set.
        made.splitCurrent(true);
        settle();
        const auto root = std::dynamic_pointer_cast<SplitBranch>(made.splitRoot());
        ASSERT_TRUE(root);
        const auto inner = std::dynamic_pointer_cast<SplitBranch>(root->second);
        ASSERT_TRUE(inner) << "the right half is stacked";
        // 500 - 200 = 300 px of 1000, a share of 0.3.
        dragGutter(*canvas().gutter(root->id), {{-200, 0}});
        dragGutter(*canvas().gutter(inner->id), {{0, 100}});
        EXPECT_DOUBLE_EQ(root->proportion, 0.3);
        innerShare = inner->proportion;
        // The canvas height depends on the stage's other parts, so no exact share is expected. It
        // is below 700 px, so 100 px add more than 0.14 to the 0.5 of a fresh split.
        EXPECT_GT(innerShare, 0.6);
        // The store is disposed of and the stage removed first, and only then are the objects
        // released, the store ahead of the workspace and the library.
        made.dispose();
        stage.reset();
    }
    store.reset();
    workspace.reset();
    library.reset();
    // Loaded again from the file, so the shares found below can have come from the disk alone and
    // not from an object left in memory.
    settings = test::runTask(AppSettings::load(credentials, AppPaths::settingsFile()));
    // Takes a raw pointer, so it must be given the newly loaded settings, which have just replaced
    // the previous ones.
    LocalLlm::setSettings(settings.get());
    Store &made = openStore(project);
    made.showEditor();
    showStage(made, {1006, 700});
    const auto root = std::dynamic_pointer_cast<SplitBranch>(made.splitRoot());
    ASSERT_TRUE(root);
    EXPECT_DOUBLE_EQ(root->proportion, 0.3);
    const auto inner = std::dynamic_pointer_cast<SplitBranch>(root->second);
    ASSERT_TRUE(inner);
    EXPECT_DOUBLE_EQ(inner->proportion, innerShare);
    // The view works with one share per child. The branch stores the first, and the second is what
    // is left of 1.
    EXPECT_EQ(canvas().fractions(inner->id), (QList<double>{innerShare, 1 - innerShare}));
    // The first leaf is the left pane: 0.3 of the 1000 px that are shared.
    EXPECT_EQ(canvas().pane(root->leafIds().first())->width(), 300);
    EXPECT_EQ(canvas().panes().size(), 3);
}

TEST_F(SplitView, theTabStripAndTheConsoleStandOnTheLiftedPanelAndTheChipsAreSquare)
{
    Store &made = openThree();
    made.toggleRunPanel();
    settle();
    ASSERT_NE(stage->console(), nullptr);
    // One picture of the whole stage, so that each colour is what is seen on screen with every
    // layer painted. The helper translates a widget's own point into the picture's coordinates.
    const QImage shown = stage->grab().toImage();
    const auto colourAt = [&](const QWidget &widget, QPoint local) {
        return shown.pixelColor(widget.mapTo(stage.get(), local));
    };
    FilePane &pane = *canvas().pane(made.groups().first().id);
    // 20 px from the right edge and 4 px from the top is in the strip but past the last of the
    // three tabs, as the single pane is as wide as the canvas.
    EXPECT_EQ(colourAt(pane, {pane.width() - 20, 4}), Palette::panelLift())
        << "the strip beyond the tabs";
    EXPECT_EQ(colourAt(pane, {pane.width() - 20, pane.height() - 4}), Palette::ink()) << "the body";
    RunConsole &console = *stage->console();
    EXPECT_EQ(colourAt(console, {4, 4}), Palette::panelLift()) << "the console's head";
    EXPECT_EQ(colourAt(console, {console.width() / 2, console.height() - 20}), Palette::panelLift())
        << "the console's output";

    // The corner pixel is the border's, up to the smoothing of the line's ends.
    const QImage chip = stage->splitButtons().chip(SplitKind::right).grab().toImage();
    // Three samples tell a square border from a round one: the corner must match the middle of the
    // top edge and differ from the pixel one step inside.
    const QColor corner = chip.pixelColor(0, 0);
    const QColor edge = chip.pixelColor(SplitChip::side / 2, 0);
    const QColor inside = chip.pixelColor(1, 1);
    EXPECT_LE(std::abs(corner.lightness() - edge.lightness()), 2)
        << "the border runs into the corner: " << corner.name().toStdString() << " "
        << edge.name().toStdString();
    EXPECT_NE(corner, inside) << "and not round it: " << corner.name().toStdString();
}

// What a re-layout must never do: make a group's editor anew or move it to another parent.
TEST_F(SplitView, editorHostsKeepTheirWidgetAndParentThroughEveryRelayout)
{
    Store &made = openThree();
    // Taken before any split, so this is the group that has to survive every step below with the
    // same pane.
    const QString first = made.focusedGroup().value();
    FilePane *pane = canvas().pane(first);
    ASSERT_NE(pane, nullptr);
    MonacoHost *host = &pane->host();
    // The chain runs from the widget up to its window. Comparing all of it also catches a parent
    // that is swapped higher up, not just the direct one.
    const auto ancestry = [](QWidget *widget) {
        QList<QWidget *> chain;
        for (QWidget *at = widget; at != nullptr; at = at->parentWidget()) {
            chain.append(at);
        }
        return chain;
    };
    const QList<QWidget *> before = ancestry(host);
    // A raw pointer could compare equal if a new host were created at the address of a deleted
    // one. The QPointer turns null on deletion and so rules that out.
    const QPointer<MonacoHost> alive(host);

    // The steps build on each other and must run in this order: the drag needs the first split,
    // and the turn and the merge need the groups made before. They are functions so that ids are
    // looked up when a step runs, not when the list is made.
    const QList<std::pair<const char *, std::function<void()>>> relayouts{
        {"split right", [&] { made.splitCurrent(false); }},
        {"drag the gutter",
         [&] {
             dragGutter(*canvas().gutter(rootId(made)), {{-150, 0}});
         }},
        {"split the new group below", [&] { made.splitCurrent(true); }},
        {"turn the split",
         [&] {
             // The split before this moved the focus to the newest group. Going back to the first
             // group makes the store turn the split that this group belongs to.
             made.focusFile(u"index.html"_s, first);
             made.changeSplitOrientation();
         }},
        {"open the console", [&] { made.toggleRunPanel(); }},
        {"resize the stage", [&] { stage->resize(1300, 820); }},
        {"focus another group", [&] { made.focusFile(u"index.html"_s, made.groups().last().id); }},
        {"merge back",
         [&] {
             // The step before focused the last group, so the focus returns to the first one,
             // whose pane is the one being watched, before the groups are merged.
             made.focusFile(u"index.html"_s, first);
             made.unsplitCurrent();
         }},
    };
    for (const auto &[name, relayout] : relayouts) {
        SCOPED_TRACE(name);
        relayout();
        settle();
        ASSERT_EQ(canvas().pane(first), pane);
        EXPECT_EQ(&pane->host(), host);
        EXPECT_EQ(ancestry(host), before);
        EXPECT_TRUE(alive);
        // Counts the hosts below the canvas, so an editor left over from a closed group or built
        // twice for the same one would show up.
        EXPECT_EQ(canvas().findChildren<MonacoHost *>().size(), canvas().panes().size())
            << "one editor per shown group";
    }
    // The console was opened halfway through the list and must still be there after the resize,
    // the change of focus and the merge.
    EXPECT_NE(stage->console(), nullptr);
}

} // namespace
} // namespace hv
