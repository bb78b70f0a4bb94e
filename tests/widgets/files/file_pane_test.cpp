/*
 * Checks how the editor's panes show, reorder, move and split open tabs, from the drop arithmetic
 * on its own up to whole drags on a live canvas. The fixture opens three files in a store, shows
 * them in an `EditorPanes` and sends Qt mouse and drag events to the widgets. The tests then
 * compare the tab order, focus and split tree in the store with the tabs, marks and geometry on
 * screen. `settle()` has to run between a change and a look at the widgets. The last two tests
 * swap PATH for a folder of their own to control which browsers the bar finds.
 */
#include "widgets/files/file_pane.h"

#include "state/store_fixture.h"
#include "widgets/files/browser_bar.h"
#include "widgets/files/editor_panes.h"
#include "widgets/files/editor_tab.h"
#include "widgets/files/monaco_host.h"
#include "widgets/files/tab_drag.h"
#include "widgets/files/web_surface_loader.h"
#include "workbench/animation_clock.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::TempProject;

TEST(TabDropGeometry, givesCornersToTheSidesAndTheTopBandOnlyUnderTheStrip)
{
    // The cases pin a tab strip 42 high and bands 36 deep along the edges. On this pane the left
    // band ends at x = 36, the right one starts after 600 - 36 = 564, the top one runs from 42 to
    // 42 + 36 = 78, and the bottom one starts after 400 - 36 = 364. A point exactly on one of
    // these limits belongs to the body.
    const QSizeF pane(600, 400);
    struct Case
    {
        QPointF at;
        SplitEdge edge;
    };
    // The sides win over top and bottom: (10, 395) lies in both the left and the bottom band and
    // comes out left, and (590, 60) lies in both the top and the right band and comes out right.
    const QList<Case> cases{
        {{10, 10}, SplitEdge::left},  // a corner over the strip
        {{10, 395}, SplitEdge::left}, // a bottom corner
        {{35.9, 200}, SplitEdge::left},
        {{36, 200}, SplitEdge::body},
        {{564, 200}, SplitEdge::body},
        {{564.1, 200}, SplitEdge::right},
        {{590, 60}, SplitEdge::right},
        {{300, 10}, SplitEdge::body}, // over the strip itself
        {{300, 42}, SplitEdge::body},
        {{300, 42.5}, SplitEdge::top},
        {{300, 77.9}, SplitEdge::top},
        {{300, 78}, SplitEdge::body},
        {{300, 364.5}, SplitEdge::bottom},
        {{300, 364}, SplitEdge::body},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(testing::Message() << test.at.x() << "," << test.at.y());
        EXPECT_EQ(TabDropGeometry::edgeAt(test.at, pane), test.edge);
    }
    EXPECT_EQ(TabDropGeometry::edgeAt({1, 1}, QSizeF(0, 0)), SplitEdge::body) << "no size yet";

    // The preview is 64 deep, more than the 36 that triggers it, so right starts at 600 - 64 = 536
    // and bottom at 400 - 64 = 336.
    EXPECT_EQ(TabDropGeometry::ghostRect(SplitEdge::left, pane), QRectF(0, 0, 64, 400));
    EXPECT_EQ(TabDropGeometry::ghostRect(SplitEdge::right, pane), QRectF(536, 0, 64, 400));
    EXPECT_EQ(TabDropGeometry::ghostRect(SplitEdge::top, pane), QRectF(0, 0, 600, 64));
    EXPECT_EQ(TabDropGeometry::ghostRect(SplitEdge::bottom, pane), QRectF(0, 336, 600, 64));
    EXPECT_TRUE(TabDropGeometry::ghostRect(SplitEdge::body, pane).isNull());

    // The arguments are the index of the tab under the pointer, the pointer's x inside that tab
    // and the tab's width. Past the middle, 80 / 2 = 40, the slot is the next index, so x = 41
    // gives 2 + 1 = 3. A width of 0 keeps the index whatever x is.
    EXPECT_EQ(TabDropGeometry::placeIndex(2, 40, 80), 2) << "the middle itself is before";
    EXPECT_EQ(TabDropGeometry::placeIndex(2, 41, 80), 3);
    EXPECT_EQ(TabDropGeometry::placeIndex(2, 70, 0), 2) << "a tab without a size";
}

TEST(TabDrag, travelsAsItsOwnTypeOnly)
{
    const TabDrag drag{u"g2"_s, u"src/главная.html"_s};
    std::unique_ptr<QMimeData> data(drag.toMimeData());
    EXPECT_EQ(TabDrag::from(data.get()), drag);
    EXPECT_FALSE(data->hasText()) << "nothing else can take it as text";

    QMimeData text;
    text.setText(u"src/a.js"_s);
    EXPECT_EQ(TabDrag::from(&text), std::nullopt);
    QMimeData broken;
    // The right type is not enough: here the path is a number and there is no group, so the result
    // has to be nullopt rather than a half-filled drag.
    broken.setData(QString::fromLatin1(TabDrag::mimeType), "{\"path\": 3}");
    EXPECT_EQ(TabDrag::from(&broken), std::nullopt);
    EXPECT_EQ(TabDrag::from(nullptr), std::nullopt);
}

class FilePaneTest : public test::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // Ten minutes is longer than a test should run, so no autosave clears the unsaved mark
        // while a test looks at `dirty()`.
        autosaveDelay = std::chrono::minutes(10);
        AnimationClock::setManual(true);
        // Points the loader at a file that does not exist, so the panes are tested without a web
        // view. The active path a host reports does not depend on one.
        WebSurfaceLoader::setLibraryForTests(nowhere.path() + u"/none.so"_s);
    }
    void TearDown() override
    {
        // The canvas was built on the store, so it goes before the base fixture's own teardown.
        canvas.reset();
        WebSurfaceLoader::setLibraryForTests(std::nullopt);
        AnimationClock::resetForTests();
        StoreFixture::TearDown();
    }

    // The project with three files open in one group, shown in the editor's canvas.
    Store &openThree(const TempProject &files)
    {
        Store &made = openStore(files);
        for (const QString &path : {u"a.js"_s, u"b.css"_s, u"index.html"_s}) {
            made.openFile(path);
        }
        canvas = std::make_unique<EditorPanes>(made);
        canvas->resize(1000, 600);
        canvas->show();
        // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and
        // cannot stand in a function that returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
        settle();
        return made;
    }
    // Brings the widgets in line with the store without waiting for timers. The canvas refreshes
    // before the loop asks it for its panes, so the loop runs over the panes that exist after that
    // refresh. The second round of events lets posted layout work finish before anything is
    // measured.
    void settle()
    {
        QApplication::processEvents();
        canvas->refreshNow();
        for (FilePane *shown : canvas->panes()) {
            shown->refreshNow();
        }
        QApplication::processEvents();
    }
    FilePane &pane(const QString &group) const
    {
        FilePane *shown = canvas->pane(group);
        EXPECT_NE(shown, nullptr) << group.toStdString();
        return *shown;
    }
    static QStringList tabPaths(const Store &made, const QString &group)
    {
        QStringList paths;
        for (const OpenDocument &document : made.tabsFor(group)) {
            paths.append(document.path);
        }
        return paths;
    }
    // Where a tab lies in its pane.
    static QRectF tabRect(FilePane &shown, const QString &path)
    {
        EditorTab *tab = shown.tab(path);
        EXPECT_NE(tab, nullptr) << path.toStdString();
        // These are the pane's coordinates, the ones `dragTo()` takes. The rectangle goes stale
        // once a drop moves tabs.
        return QRectF(QRect(tab->mapTo(&shown, QPoint(0, 0)), tab->size()));
    }
    // A tab drag that enters `target`, moves to `at` (the pane's coordinates) and, with `drop`,
    // is dropped there; whether the pane took it.
    bool dragTo(FilePane &target, QPointF at, const TabDrag &drag, bool drop = true)
    {
        for (FilePane *shown : canvas->panes()) {
            shown->beginTabDrag();
        }
        QWidget &layer = target.dropLayer();
        std::unique_ptr<QMimeData> data(drag.toMimeData());
        // The enter comes first because Qt passes moves and the drop only to a widget that has
        // accepted the enter.
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(&layer, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(&layer, &move);
        // Without a drop the answer is the one to the move, and the drag stays open so that the
        // caller can read the hover marks. Such a caller ends it with `endTabDrag()` or with a
        // later call that drops.
        bool taken = move.isAccepted();
        if (drop) {
            QDropEvent dropped(at, Qt::MoveAction, data.get(), Qt::LeftButton, {});
            QCoreApplication::sendEvent(&layer, &dropped);
            taken = dropped.isAccepted();
            for (FilePane *shown : canvas->panes()) {
                shown->endTabDrag();
            }
            settle();
        }
        return taken;
    }

    QTemporaryDir nowhere;
    TempProject project{{u"a.js"_s, "let a;\n"},
                        {u"b.css"_s, "b {}\n"},
                        {u"index.html"_s, "<p>hi</p>\n"}};
    std::unique_ptr<EditorPanes> canvas;
};

TEST(EditorTab, labelsATabWithTheLastSegmentSplitAtEitherSlash)
{
    struct Case
    {
        QString path;
        QString label;
    };
    // Both slashes count, and the later one in the path decides. A path that ends in a slash has
    // an empty last segment and so an empty label.
    const QList<Case> cases{
        {u"index.html"_s, u"index.html"_s},
        {u"src/app/main.js"_s, u"main.js"_s},
        {u"src\\app\\main.js"_s, u"main.js"_s},
        {u"src\\app/main.js"_s, u"main.js"_s},
        {u"src/app\\main.js"_s, u"main.js"_s},
        {u"стили/главная.css"_s, u"главная.css"_s},
        {u".gitignore"_s, u".gitignore"_s},
        {u"docs/read me.md"_s, u"read me.md"_s},
        {u"src/"_s, u""_s},
        {u""_s, u""_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(EditorTab::labelFor(c.path), c.label) << c.path.toStdString();
    }
}

TEST_F(FilePaneTest, showsTheGroupsTabsAndActivatesAndClosesThem)
{
    Store &made = openThree(project);
    const QString group = made.focusedGroup().value();
    FilePane &shown = pane(group);
    QStringList labels;
    for (EditorTab *tab : shown.tabs()) {
        labels.append(tab->label());
    }
    EXPECT_EQ(labels, (QStringList{u"a.js"_s, u"b.css"_s, u"index.html"_s}));
    EXPECT_TRUE(shown.tab(u"index.html"_s)->activeTab());
    EXPECT_TRUE(shown.browserBar().isVisible()) << "over an HTML page";
    EXPECT_EQ(shown.host().activePath(), u"index.html"_s);
    EXPECT_EQ(shown.host().objectName(), u"MonacoHost"_s);

    QTest::mouseClick(shown.tab(u"b.css"_s), Qt::LeftButton);
    settle();
    EXPECT_EQ(made.activeFor(group), u"b.css"_s);
    EXPECT_TRUE(shown.tab(u"b.css"_s)->activeTab());
    EXPECT_FALSE(shown.tab(u"index.html"_s)->activeTab());
    EXPECT_FALSE(shown.browserBar().isVisible());
    EXPECT_EQ(shown.host().activePath(), u"b.css"_s) << "the host follows the active tab";

    made.updateDocumentText(u"b { color: red }\n"_s, u"b.css"_s);
    settle();
    EXPECT_TRUE(shown.tab(u"b.css"_s)->dirty());

    // The close control sits inside a tab that itself reacts to clicks. Closing the inactive a.js
    // must not count as a click on the tab too, or a.js would become active on its way out.
    QTest::mouseClick(&shown.tab(u"a.js"_s)->closeControl(), Qt::LeftButton);
    settle();
    EXPECT_EQ(tabPaths(made, group), (QStringList{u"b.css"_s, u"index.html"_s}));
    EXPECT_EQ(made.activeFor(group), u"b.css"_s) << "closing did not select the closed tab";
    EXPECT_EQ(shown.tab(u"a.js"_s), nullptr);
    EXPECT_EQ(EditorTab::tooltipText(),
              u"Перетащите, чтобы поменять порядок или вынести в другое окно"_s);
}

TEST_F(FilePaneTest, aDroppedTabIsPlacedBeforeOrAfterTheTabUnderThePointerOrLast)
{
    Store &made = openThree(project);
    const QString group = made.focusedGroup().value();
    FilePane &shown = pane(group);
    const TabDrag first{group, u"a.js"_s};

    // Hovering shows the mark on the side of the tab the pointer is over.
    const QRectF css = tabRect(shown, u"b.css"_s);
    EXPECT_TRUE(dragTo(shown, QPointF(css.right() - 3, css.center().y()), first, false));
    EXPECT_TRUE(shown.tab(u"b.css"_s)->dropHover());
    EXPECT_TRUE(shown.tab(u"b.css"_s)->dropAfter());
    EXPECT_EQ(shown.hoverEdge(), std::nullopt) << "a tab takes the drag, not the pane";
    const QRectF own = tabRect(shown, u"a.js"_s);
    // The point is over the strip, which counts as body for the pane's edges. Once the tab
    // declines the mark, `hoverEdge()` therefore reports body and not a side to split.
    dragTo(shown, QPointF(own.center().x(), own.center().y()), first, false);
    EXPECT_FALSE(shown.tab(u"a.js"_s)->dropHover()) << "the dragged tab never marks itself";
    EXPECT_FALSE(shown.tab(u"b.css"_s)->dropHover()) << "the mark went with the pointer";
    EXPECT_EQ(shown.hoverEdge(), SplitEdge::body);
    // Both drags above stopped at the hover, so they are ended by hand before the real drops
    // begin.
    for (FilePane *each : canvas->panes()) {
        each->endTabDrag();
    }

    // Its own right half, the left half of the next tab: the order stays.
    EXPECT_TRUE(dragTo(shown, QPointF(own.right() - 3, own.center().y()), first));
    EXPECT_EQ(tabPaths(made, group), (QStringList{u"a.js"_s, u"b.css"_s, u"index.html"_s}));
    // This point names the same slot as the one before: a.js is at 0, so its right half gives 0 +
    // 1 = 1, and the left half of b.css gives 1. That slot is directly behind a.js itself, so
    // nothing moves.
    const QRectF next = tabRect(shown, u"b.css"_s);
    EXPECT_TRUE(dragTo(shown, QPointF(next.left() + 3, next.center().y()), first));
    EXPECT_EQ(tabPaths(made, group), (QStringList{u"a.js"_s, u"b.css"_s, u"index.html"_s}));

    const QRectF page = tabRect(shown, u"index.html"_s);
    // The right half of index.html gives slot 2 + 1 = 3, counted while a.js is still in the row.
    // Taking a.js out from the front shifts the others down, so it lands at 3 - 1 = 2, the end.
    EXPECT_TRUE(dragTo(shown, QPointF(page.right() - 3, page.center().y()), first));
    EXPECT_EQ(tabPaths(made, group), (QStringList{u"b.css"_s, u"index.html"_s, u"a.js"_s}));

    // Measured again, since the last drop moved b.css to the front. Its left half now gives slot
    // 0.
    const QRectF start = tabRect(shown, u"b.css"_s);
    EXPECT_TRUE(dragTo(shown, QPointF(start.left() + 3, start.center().y()), first));
    EXPECT_EQ(tabPaths(made, group), (QStringList{u"a.js"_s, u"b.css"_s, u"index.html"_s}));

    const QRectF tail(QRect(shown.tail().mapTo(&shown, QPoint(0, 0)), shown.tail().size()));
    EXPECT_TRUE(dragTo(shown, tail.center(), TabDrag{group, u"b.css"_s}));
    EXPECT_EQ(tabPaths(made, group), (QStringList{u"a.js"_s, u"index.html"_s, u"b.css"_s}));
    EXPECT_TRUE(made.groups().size() == 1
                && !std::dynamic_pointer_cast<SplitBranch>(made.splitRoot()))
        << "no split from drops onto the strip";

    // On its own pane's body nothing happens; a stale tab is refused everywhere.
    EXPECT_TRUE(dragTo(shown, QPointF(500, 300), first));
    EXPECT_EQ(tabPaths(made, group), (QStringList{u"a.js"_s, u"index.html"_s, u"b.css"_s}));
    // gone.js is not open in the group. Two ways in are tried, the left edge that would otherwise
    // split the pane and a tab that would otherwise take the drop, and neither may change the
    // split tree.
    EXPECT_FALSE(dragTo(shown, QPointF(10, 300), TabDrag{group, u"gone.js"_s}));
    EXPECT_FALSE(dragTo(shown, tabRect(shown, u"a.js"_s).center(), TabDrag{group, u"gone.js"_s}));
    EXPECT_FALSE(std::dynamic_pointer_cast<SplitBranch>(made.splitRoot()));
}

TEST_F(FilePaneTest, eachEdgeOfAPaneSplitsItAndPutsTheTabInTheNewHalf)
{
    struct Case
    {
        const char *name;
        QPointF at; // in a 1000 x 600 pane
        SplitEdge edge;
        // True when the halves lie one above the other.
        bool vertical;
        // True when the new group becomes the branch's first half, the left or upper one.
        bool newFirst;
    };
    // Each point lies in one band 36 deep: 10 < 36, 990 > 1000 - 36 = 964 and 590 > 600 - 36 =
    // 564. The top point is at y = 60 because the strip fills the first 42 and the band follows
    // it.
    const QList<Case> cases{
        {"left", {10, 300}, SplitEdge::left, false, true},
        {"right", {990, 300}, SplitEdge::right, false, false},
        {"top", {500, 60}, SplitEdge::top, true, true},
        {"bottom", {500, 590}, SplitEdge::bottom, true, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const TempProject fresh{{u"a.js"_s, "let a;\n"},
                                {u"b.css"_s, "b {}\n"},
                                {u"index.html"_s, "<p>hi</p>\n"}};
        Store &made = openThree(fresh);
        const QString group = made.focusedGroup().value();
        FilePane &shown = pane(group);
        // Hovers first to see the preview, then repeats the drag with the drop, which also ends
        // it.
        dragTo(shown, test.at, TabDrag{group, u"b.css"_s}, false);
        EXPECT_EQ(shown.hoverEdge(), test.edge);
        EXPECT_TRUE(shown.dropLayer().isVisible()) << "the preview lies over the pane";
        EXPECT_TRUE(dragTo(shown, test.at, TabDrag{group, u"b.css"_s}));

        const auto root = std::dynamic_pointer_cast<SplitBranch>(made.splitRoot());
        ASSERT_TRUE(root);
        EXPECT_EQ(root->vertical, test.vertical);
        EXPECT_DOUBLE_EQ(root->proportion, 0.5);
        const auto firstLeaf = std::dynamic_pointer_cast<SplitLeaf>(root->first);
        const auto secondLeaf = std::dynamic_pointer_cast<SplitLeaf>(root->second);
        ASSERT_TRUE(firstLeaf && secondLeaf);
        const QString added = test.newFirst ? firstLeaf->groupId : secondLeaf->groupId;
        EXPECT_EQ(test.newFirst ? secondLeaf->groupId : firstLeaf->groupId, group);
        EXPECT_EQ(tabPaths(made, added), QStringList{u"b.css"_s});
        EXPECT_EQ(tabPaths(made, group), (QStringList{u"a.js"_s, u"index.html"_s}));
        EXPECT_EQ(made.focusedGroup(), added);
        ASSERT_NE(canvas->pane(added), nullptr) << "the new group has its pane";
        // The tree says which half is first; the geometry confirms that the canvas lays that half
        // out on the left or on top.
        const QRect newPlace = canvas->pane(added)->geometry();
        const QRect oldPlace = canvas->pane(group)->geometry();
        if (test.vertical) {
            EXPECT_EQ(newPlace.top() < oldPlace.top(), test.newFirst);
        } else {
            EXPECT_EQ(newPlace.left() < oldPlace.left(), test.newFirst);
        }
        // Each case needs a store and canvas of its own, because a split changes them. The canvas
        // goes before the store it was built on, and both before `fresh` leaves its scope.
        canvas.reset();
        store.reset();
    }
}

TEST_F(FilePaneTest, aTabMovesToAnotherPaneByItsBodyOrItsStripAndItsOnlyTabCanSplitItsOwnPane)
{
    Store &made = openThree(project);
    const QString left = made.focusedGroup().value();
    // Sets up the second pane through the store rather than by a drag: index.html goes to a new
    // group on the right, which takes the focus, and a.js and b.css stay on the left.
    made.splitByDrop(u"index.html"_s, left, true, left, false);
    settle();
    const QString right = made.focusedGroup().value();
    ASSERT_NE(right, left);
    ASSERT_EQ(canvas->panes().size(), 2);
    FilePane &target = pane(right);
    EXPECT_GT(target.geometry().left(), pane(left).geometry().right()) << "side by side";

    EXPECT_TRUE(dragTo(target,
                       QPointF(target.width() / 2.0, target.height() / 2.0),
                       TabDrag{left, u"a.js"_s}));
    EXPECT_EQ(tabPaths(made, right), (QStringList{u"index.html"_s, u"a.js"_s}));
    EXPECT_EQ(tabPaths(made, left), QStringList{u"b.css"_s});
    EXPECT_EQ(made.focusedGroup(), right) << "the receiving group takes the focus";

    // Onto another pane's strip, before its tab.
    FilePane &source = pane(left);
    const QRectF before = tabRect(source, u"b.css"_s);
    EXPECT_TRUE(dragTo(source,
                       QPointF(before.left() + 2, before.center().y()),
                       TabDrag{right, u"index.html"_s}));
    EXPECT_EQ(tabPaths(made, left), (QStringList{u"index.html"_s, u"b.css"_s}));
    EXPECT_EQ(tabPaths(made, right), QStringList{u"a.js"_s});

    // The only tab of a group dropped on an edge of its own pane: both halves show it.
    FilePane &lone = pane(right);
    // Moving the tab would leave its old group empty, so it is opened in the new half and kept in
    // the old one. The x comes from the pane's width, as the pane no longer spans the whole
    // canvas.
    EXPECT_TRUE(dragTo(lone, QPointF(lone.width() - 5.0, 300), TabDrag{right, u"a.js"_s}));
    EXPECT_EQ(tabPaths(made, right), QStringList{u"a.js"_s});
    EXPECT_EQ(made.groups().size(), 3);
    EXPECT_EQ(tabPaths(made, made.focusedGroup().value()), QStringList{u"a.js"_s});
    EXPECT_EQ(canvas->panes().size(), 3);
}

TEST_F(FilePaneTest, theBrowserBarDimsMissingBrowsersAndOpensThePageInAnInstalledOne)
{
    QTemporaryDir bin;
    const QString record = bin.path() + u"/opened.txt"_s;
    test::writeArgumentRecorder(bin.path() + u"/firefox"_s, record);
    const QByteArray path = qgetenv("PATH");
    // Only this folder is on PATH, so firefox is the one browser that can be found. It has to be
    // set before `openThree()`, because the bar looks when it is built.
    qputenv("PATH", bin.path().toUtf8());

    Store &made = openThree(project);
    FilePane &shown = pane(made.focusedGroup().value());
    BrowserBar &bar = shown.browserBar();
    ASSERT_TRUE(bar.isVisible());
    ASSERT_EQ(bar.marks().size(), 4);
    QStringList ids;
    for (BrowserMark *mark : bar.marks()) {
        ids.append(mark->kind().id);
        EXPECT_EQ(mark->installed(), mark->kind().id == u"firefox"_s);
    }
    EXPECT_EQ(ids, (QStringList{u"chrome"_s, u"yandex"_s, u"edge"_s, u"firefox"_s}));
    EXPECT_EQ(bar.marks()[0]->toolTip(), u"Google Chrome не установлен"_s);
    EXPECT_EQ(bar.marks()[3]->toolTip(), u"Mozilla Firefox"_s);
    const QPoint corner = bar.mapTo(&shown, QPoint(bar.width(), 0));
    EXPECT_EQ(shown.width() - corner.x(), FilePane::barInset);

    // A dimmed mark still takes clicks and answers with a notice.
    QTest::mouseClick(bar.marks()[0], Qt::LeftButton);
    EXPECT_EQ(made.notice(), u"Google Chrome не установлен."_s);
    QTest::mouseClick(bar.marks()[3], Qt::LeftButton);
    // The browser is a separate process, so its record has to be waited for. The content is the
    // page's full path as the sole argument, closed by a newline.
    EXPECT_EQ(test::awaitFile(record), project.path(u"index.html"_s).toUtf8() + '\n');
    qputenv("PATH", path);
}

TEST_F(FilePaneTest, theBrowserBarLooksOnPathOnlyWhenBuiltAndWhenTheApplicationReturns)
{
    QTemporaryDir bin;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8());
    // A scope guard, since a failed ASSERT leaves the test early and PATH belongs to the whole
    // process.
    const auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });
    const auto firefoxShown = [](const BrowserBar &bar) {
        for (BrowserMark *mark : bar.marks()) {
            if (mark->kind().id == u"firefox"_s) {
                return mark->installed();
            }
        }
        return false;
    };

    Store &made = openThree(project);
    BrowserBar &bar = pane(made.focusedGroup().value()).browserBar();
    ASSERT_TRUE(bar.isVisible());
    EXPECT_FALSE(firefoxShown(bar));

    QFile script(bin.path() + u"/firefox"_s);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 0\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Refreshes, as a streaming reply or typing makes them, leave PATH alone.
    for (int edit = 0; edit < 3; ++edit) {
        // The text differs in each round, so every refresh has a real change to show.
        made.updateDocumentText(u"<p>"_s + QString::number(edit) + u"</p>\n"_s, u"index.html"_s);
        settle();
    }
    ASSERT_TRUE(bar.isVisible());
    EXPECT_FALSE(firefoxShown(bar)) << "a refresh looked on PATH again";

    // The user comes back to the window after installing it.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(firefoxShown(bar)) << "only a return looks again";
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(firefoxShown(bar));
    EXPECT_EQ(bar.marks()[3]->toolTip(), u"Mozilla Firefox"_s);

    ASSERT_TRUE(QFile::remove(script.fileName()));
    // No inactive state comes in between this time: the signal for the active state alone is
    // enough to look again.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(firefoxShown(bar)) << "an uninstalled browser is dimmed again";
}

} // namespace
} // namespace hv
