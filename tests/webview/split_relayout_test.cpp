/*
 * Runs a real editor stage with two panes through a row of layout changes and checks after each
 * one that no web view was rebuilt, moved or reloaded. It first records, for each pane, the host,
 * the view, the view's chain of parents and the page load count. Each change then acts on the same
 * store and stage, so it starts from the layout the previous one left. The record is taken once
 * and never refreshed, so a single reload would fail that step and the ones after it.
 */
#include "monaco_host_fixture.h"
#include "widgets/files/dock_gutter.h"
#include "widgets/files/editor_panes.h"
#include "widgets/files/file_pane.h"

#include <QMouseEvent>
#include <QPointer>

namespace hv::test {
namespace {

using namespace Qt::StringLiterals;

using SplitRelayoutWeb = MonacoHostFixture;

// The web views of the editors are costly to start and lose their page when moved to another
// parent: a re-layout of the splits must leave each one where it is.
TEST_F(SplitRelayoutWeb, theEditorsWebViewsStayAliveAndInPlaceThroughRelayouts)
{
    TempProject project{{u"a.js"_s, "let a = 1;\n"}, {u"b.css"_s, "b { color: red }\n"}};
    Store &opened = openStore(project);
    opened.openFile(u"a.js"_s);
    opened.openFile(u"b.css"_s);
    opened.splitCurrent(false);
    opened.showEditor();
    EditorStage stage(opened);
    stage.resize(1200, 720);
    stage.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage));
    ASSERT_TRUE(spinUntil([&stage] { return stage.canvas().panes().size() == 2; }));

    // What is remembered of a pane before the first change. The QPointer turns null if the view is
    // destroyed, which a plain pointer could not tell. The ancestry pointers are only compared,
    // never followed, so a deleted parent does no harm there.
    struct Shown
    {
        QString group;
        MonacoHost *host;
        QPointer<QWidget> view;
        QList<QWidget *> ancestry;
        int loads;
    };
    QList<Shown> shown;
    for (FilePane *pane : stage.canvas().panes()) {
        MonacoHost &editor = pane->host();
        // The load count below is a baseline, so it is read only once the editor is up; otherwise
        // the first load could be taken for a reload.
        ASSERT_TRUE(waitShown(editor)) << editor.errorText().toStdString();
        QWidget *view = editor.findChild<QWidget *>(u"MonacoHostView"_s);
        ASSERT_NE(view, nullptr);
        QList<QWidget *> ancestry;
        for (QWidget *at = view; at != nullptr; at = at->parentWidget()) {
            ancestry.append(at);
        }
        shown.append({pane->groupId(), &editor, view, ancestry, MonacoHostTest::pageLoads(editor)});
    }

    // Looks up the root branch and its gutter on each call, because the list below runs this both
    // before and after the split is turned. It returns nothing, as the ASSERT macros require, and
    // a failed one leaves only this lambda.
    const auto dragRootGutter = [&stage, &opened] {
        const auto branch = std::dynamic_pointer_cast<SplitBranch>(opened.splitRoot());
        DockGutter *gutter = stage.canvas().gutter(branch->id);
        ASSERT_NE(gutter, nullptr);
        const QPointF local = QRectF(gutter->rect()).center();
        QPointF global = gutter->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress,
                          local,
                          global,
                          Qt::LeftButton,
                          Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(gutter, &press);
        for (int step = 0; step < 5; ++step) {
            // Five steps of 30 pixels pull the gutter 150 pixels up or left, depending on the
            // direction of the split. The global position is the one that advances; the local one
            // is worked out anew for each event, since the gutter may itself move during the drag.
            global += QPointF(branch->vertical ? 0 : -30, branch->vertical ? -30 : 0);
            QMouseEvent move(QEvent::MouseMove,
                             gutter->mapFromGlobal(global),
                             global,
                             Qt::NoButton,
                             Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(gutter, &move);
            // Lets the layout react between steps, as in a real drag, instead of only once at the
            // end.
            QApplication::processEvents();
        }
        QMouseEvent up(QEvent::MouseButtonRelease,
                       gutter->mapFromGlobal(global),
                       global,
                       Qt::LeftButton,
                       Qt::NoButton,
                       Qt::NoModifier);
        QCoreApplication::sendEvent(gutter, &up);
    };
    // The order matters: the second drag needs the turned split, and the same toggle first opens
    // and later closes the console, so the resize and the extra split happen while it is open.
    const QList<std::pair<const char *, std::function<void()>>> relayouts{
        {"drag the gutter", dragRootGutter},
        {"turn the split", [&opened] { opened.changeSplitOrientation(); }},
        {"drag the turned gutter", dragRootGutter},
        {"open the console", [&opened] { opened.toggleRunPanel(); }},
        {"resize the stage", [&stage] { stage.resize(1400, 800); }},
        {"split once more", [&opened] { opened.splitCurrent(false); }},
        {"close the console", [&opened] { opened.toggleRunPanel(); }},
    };
    for (const auto &[name, relayout] : relayouts) {
        SCOPED_TRACE(name);
        relayout();
        // Gives delayed deletions, layouts and page loads time to happen before the checks.
        spinFor(150);
        for (const Shown &each : shown) {
            // Panes are found by group id, not by position, so the extra split cannot mix them up.
            // Only the groups recorded at the start are checked.
            FilePane *pane = stage.canvas().pane(each.group);
            ASSERT_NE(pane, nullptr);
            ASSERT_EQ(&pane->host(), each.host);
            ASSERT_TRUE(each.view) << "the web view was destroyed";
            EXPECT_EQ(each.host->findChild<QWidget *>(u"MonacoHostView"_s), each.view.data());
            QList<QWidget *> ancestry;
            for (QWidget *at = each.view; at != nullptr; at = at->parentWidget()) {
                ancestry.append(at);
            }
            // Comparing the whole chain up to the window also catches a container swapped higher
            // up, which leaves the view's direct parent unchanged.
            EXPECT_EQ(ancestry, each.ancestry);
            EXPECT_EQ(MonacoHostTest::pageLoads(*each.host), each.loads) << "the page reloaded";
        }
    }
    // The pages still answer, each showing its group's active document.
    for (const Shown &each : shown) {
        ASSERT_TRUE(each.host->activePath());
        // Nothing in the test edits a file, so the text in the page must still equal the one on
        // disk.
        EXPECT_EQ(editorText(*each.host), QString::fromUtf8(project.read(*each.host->activePath())));
    }
}

} // namespace
} // namespace hv::test
