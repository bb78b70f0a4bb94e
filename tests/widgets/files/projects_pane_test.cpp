/*
 * Checks the flat list of rows that treeRows builds from the projects, a file tree, the selection
 * and the expanded folders, and then the pane that shows such rows for a store. The first two
 * tests call treeRows directly and compare its output, without a widget. The fixture tests mostly
 * open a temporary project, act on the pane through mouse and key events, and read the outcome
 * from the rows, the store and the disk. A change made through the store has to be followed by
 * settle() before the rows are read, since that handles the pending events and then refreshes the
 * pane.
 */
#include "widgets/files/projects_pane.h"

#include "state/store_fixture.h"
#include "widgets/controls/busy_mark.h"
#include "widgets/controls/fill_button.h"
#include "widgets/controls/outline_bar_button.h"
#include "widgets/controls/pressable.h"
#include "widgets/files/new_file_dialog.h"
#include "widgets/files/project_tree.h"
#include "widgets/files/web_surface_loader.h"
#include "workbench/animation_clock.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::TempProject;

// The label is the part of the path after its last slash, so "src/app.js" becomes "app.js"; a path
// without a slash is used whole.
FileNode _file(const QString &relPath)
{
    return {relPath.section(u'/', -1), relPath, false, {}};
}

// The children must already carry paths from the project's root, such as "src/lib/x.js", because
// nothing here puts the folder's own path in front of them.
FileNode _folder(const QString &relPath, std::vector<FileNode> children)
{
    return {relPath.section(u'/', -1), relPath, true, std::move(children)};
}

// Turns depth into two leading spaces a level, so that one list comparison checks order, nesting
// and text together: "app.js" at depth 2 reads "    app.js".
QStringList _labels(const QList<TreeRow> &rows)
{
    QStringList labels;
    for (const TreeRow &row : rows) {
        labels.append(QString(row.depth * 2, u' ') + row.label);
    }
    return labels;
}

TEST(TreeRows, showTheOpenProjectsTreeUnderItsRowWithOnlyExpandedFoldersOpened)
{
    // Both flags are set on "site" alone, and the tree is expected under that row, not under
    // "old".
    const QList<ProjectItem> projects{{u"/p/old"_s, u"old"_s, false, false},
                                      {u"/p/site"_s, u"site"_s, true, true}};
    const std::vector<FileNode> tree{
        _folder(u"css"_s, {_file(u"css/style.css"_s)}),
        _folder(u"src"_s,
                {_folder(u"src/lib"_s, {_file(u"src/lib/x.js"_s)}), _file(u"src/app.js"_s)}),
        _file(u"index.html"_s),
    };
    // "src" and "src/lib" open. "css" itself is not in the set, so style.css stays out of the
    // rows, and "css/none" matches no node and must not add a row.
    const QSet<QString> expanded{u"src"_s, u"src/lib"_s, u"css/none"_s};
    const std::optional<QString> selected = u"src/app.js"_s;
    const QList<TreeRow> rows = treeRows({projects, tree, selected, expanded, false});
    EXPECT_EQ(_labels(rows),
              (QStringList{u"old"_s,
                           u"site"_s,
                           u"  css"_s,
                           u"  src"_s,
                           u"    lib"_s,
                           u"      x.js"_s,
                           u"    app.js"_s,
                           u"  index.html"_s}));
    // The indexes follow the list above: 0 is old, 1 site, 2 css, 3 src, 4 lib, 5 x.js, 6 app.js
    // and 7 index.html.
    EXPECT_FALSE(rows[1].selected) << "a selected file takes the highlight from its project";
    EXPECT_TRUE(rows[1].emphasised) << "an expanded project stays emphasised";
    EXPECT_FALSE(rows[2].expanded);
    EXPECT_TRUE(rows[3].expanded && rows[3].folder);
    EXPECT_TRUE(rows[6].selected && rows[6].emphasised);
    EXPECT_EQ(rows[6].path, u"src/app.js"_s);

    // The same input without a selected file: the highlight falls back from row 6 to the project's
    // row 1.
    const std::optional<QString> none;
    const QList<TreeRow> fresh = treeRows({projects, tree, none, expanded, false});
    EXPECT_TRUE(fresh[1].selected) << "no file selected: the project row is highlighted";
    EXPECT_FALSE(fresh[0].selected || fresh[0].emphasised);
}

// Takes one project through three states: reading with no files known yet, read and found empty,
// and reading again while the earlier files are still known.
TEST(TreeRows, sayWhileReadingAndWhenTheFolderIsEmpty)
{
    const QList<ProjectItem> projects{{u"/p/site"_s, u"site"_s, true, true}};
    const std::vector<FileNode> none;
    const std::optional<QString> selected;
    const QSet<QString> expanded;
    const QList<TreeRow> reading = treeRows({projects, none, selected, expanded, true});
    // The project's row plus one line that stands in for the tree. The size is asserted because
    // the next lines index into the list.
    ASSERT_EQ(reading.size(), 2);
    EXPECT_TRUE(reading[0].busy);
    EXPECT_EQ(reading[1].kind, TreeRow::Kind::reading);
    EXPECT_EQ(reading[1].label, u"Читаю файлы…"_s);

    const QList<TreeRow> empty = treeRows({projects, none, selected, expanded, false});
    ASSERT_EQ(empty.size(), 2);
    EXPECT_FALSE(empty[0].busy);
    EXPECT_EQ(empty[1].label, u"В папке пока нет файлов."_s);

    // The reading line fills in for a missing tree. With a.md already known, the busy flag must
    // neither add that line nor remove the file's row.
    const std::vector<FileNode> old{_file(u"a.md"_s)};
    const QList<TreeRow> rescanning = treeRows({projects, old, selected, expanded, true});
    EXPECT_EQ(_labels(rescanning), (QStringList{u"site"_s, u"  a.md"_s}))
        << "a tree being scanned again keeps its rows";
}

// Gives each test a pane over a store, with animations on a manual clock and with a web surface
// library path that leads to no file.
class ProjectsPaneTest : public test::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        AnimationClock::setManual(true);
        // The directory lives only until SetUp returns, which is enough: what counts is a path at
        // which no library was ever put.
        QTemporaryDir nowhere;
        WebSurfaceLoader::setLibraryForTests(nowhere.path() + u"/none.so"_s);
    }
    void TearDown() override
    {
        // A dialog left open by a test is a window of its own, so it is searched for among the
        // application's top-level widgets and deleted before the pane goes. The list is returned
        // by value, so deleting a dialog does not change the list being walked.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (qobject_cast<NewFileDialog *>(top) != nullptr) {
                delete top;
            }
        }
        // The pane was built on a reference to the store, so it has to go before the base fixture
        // is torn down.
        pane.reset();
        WebSurfaceLoader::setLibraryForTests(std::nullopt);
        AnimationClock::resetForTests();
        StoreFixture::TearDown();
    }

    // Replaces an earlier pane, if there was one. The refresh at the end means that callers can
    // read the rows at once.
    ProjectsPane &show(Store &made)
    {
        pane = std::make_unique<ProjectsPane>(made);
        pane->resize(280, 700);
        pane->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        pane->refreshNow();
        return *pane;
    }
    // The order matters: pending events are handled first, so that the refresh sees what they
    // changed.
    void settle()
    {
        QApplication::processEvents();
        pane->refreshNow();
    }
    // Finds the first row with this label, whatever its depth; the label is given without
    // indentation. A missing label fails the test and yields -1, which a caller must check before
    // using it as an index.
    int row(const QString &label) const
    {
        const QList<TreeRow> &rows = pane->tree().rows();
        for (int index = 0; index < rows.size(); ++index) {
            if (rows[index].label == label) {
                return index;
            }
        }
        ADD_FAILURE() << "no row " << label.toStdString();
        return -1;
    }
    // Clicks the middle of the row and refreshes, so the rows can be compared right after. The
    // assertion on a missing row leaves this helper but not the test that called it.
    void clickRow(const QString &label)
    {
        const int index = row(label);
        ASSERT_GE(index, 0);
        QTest::mouseClick(pane->tree().viewport(),
                          Qt::LeftButton,
                          {},
                          pane->tree().rowRect(index).center());
        settle();
    }
    // Clicks the new file button and returns the dialog that is visible afterwards, or null if the
    // click opened none. The visibility check passes over dialogs that are closed but not yet
    // deleted.
    NewFileDialog *openDialog()
    {
        QTest::mouseClick(&pane->newFileButton(), Qt::LeftButton);
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<NewFileDialog *>(top); dialog && dialog->isVisible()) {
                return dialog;
            }
        }
        return nullptr;
    }

    std::unique_ptr<ProjectsPane> pane;
};

TEST_F(ProjectsPaneTest, whileReadingTheProjectRowAndTheReadingLineEachShowABusyMark)
{
    Store &made = makeStore();
    ProjectTree tree(made);
    tree.resize(280, 400);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    const QList<ProjectItem> projects{{u"/p/site"_s, u"site"_s, true, true}};
    const std::vector<FileNode> none;
    const std::optional<QString> selected;
    const QSet<QString> expanded;
    tree.setRows(treeRows({projects, none, selected, expanded, true}));

    QList<QRect> marks;
    // The widget tree does not promise an order from top to bottom, so the visible marks are
    // sorted by their top edge below. That makes marks[0] the project's and marks[1] the reading
    // line's.
    for (BusyMark *mark : tree.viewport()->findChildren<BusyMark *>()) {
        if (mark->isVisible()) {
            marks.append(mark->geometry());
        }
    }
    std::sort(marks.begin(), marks.end(), [](const QRect &a, const QRect &b) {
        return a.top() < b.top();
    });
    ASSERT_EQ(marks.size(), 2);
    const QRect project = tree.rowRect(0);
    EXPECT_TRUE(project.contains(marks[0])) << "after the project's name";
    EXPECT_GT(marks[0].left(), project.left() + ProjectTree::stateIndent);
    const QRect reading = tree.rowRect(1);
    EXPECT_EQ(marks[1], QRect(ProjectTree::stateIndent, reading.top() + 10, 7, 7))
        << "in the 15 px slot before the text, which starts at 51";

    // The same tree widget goes from reading to read. Marks may stay as hidden children, so the
    // loop asks for visibility and not for their absence.
    tree.setRows(treeRows({projects, none, selected, expanded, false}));
    for (BusyMark *mark : tree.viewport()->findChildren<BusyMark *>()) {
        EXPECT_FALSE(mark->isVisible()) << "read: no mark is left";
    }
}

TEST_F(ProjectsPaneTest, withoutProjectsShowsTheCaptionAndNewFileAsksForAFolder)
{
    Store &made = makeStore();
    show(made);
    EXPECT_TRUE(pane->emptyCaption().isVisible());
    EXPECT_FALSE(pane->tree().isVisible());
    EXPECT_EQ(pane->newFileButton().label(), u"Новый файл"_s);
    // The call still clicks the button, and that click is what makes the folder picker open in the
    // next step.
    EXPECT_EQ(openDialog(), nullptr) << "no name dialog without a project";
    EXPECT_TRUE(test::spinUntil([this] { return picker.titles.size() == 1; }));
    EXPECT_EQ(picker.titles, QStringList{u"Открыть"_s});
}

TEST_F(ProjectsPaneTest, theTreeExpandsFoldersAndOpensFilesAndTheProjectRowFoldsIt)
{
    TempProject project{{u"src/app.js"_s, "let a;\n"},
                        {u"src/lib/x.js"_s, "x\n"},
                        {u"old.htm"_s, "<p>old</p>\n"},
                        {u"README.md"_s, "# hi\n"}};
    Store &made = openStore(project);
    show(made);
    const QString name = QFileInfo(project.root()).fileName();
    EXPECT_TRUE(pane->tree().isVisible());
    EXPECT_FALSE(pane->emptyCaption().isVisible());
    // The folder comes before the files, and old.htm before README.md: case does not count, as by
    // character code "R" would sort ahead of "o".
    EXPECT_EQ(_labels(pane->tree().rows()),
              (QStringList{name, u"  src"_s, u"  old.htm"_s, u"  README.md"_s}));
    EXPECT_TRUE(pane->tree().rows()[0].selected);

    clickRow(u"src"_s);
    EXPECT_TRUE(made.workspace().expandedFolders().contains(u"src"_s));
    EXPECT_EQ(_labels(pane->tree().rows()),
              (QStringList{name,
                           u"  src"_s,
                           u"    lib"_s,
                           u"    app.js"_s,
                           u"  old.htm"_s,
                           u"  README.md"_s}));

    clickRow(u"app.js"_s);
    // Asserted, not just expected, because the next line reads through the result.
    ASSERT_TRUE(made.activeDocument());
    EXPECT_EQ(made.activeDocument()->path, u"src/app.js"_s);
    EXPECT_EQ(made.center(), CenterMode::editor);
    EXPECT_TRUE(pane->tree().rows()[row(u"app.js"_s)].selected);
    EXPECT_FALSE(pane->tree().rows()[0].selected) << "the highlight moved to the file";

    clickRow(u"old.htm"_s);
    ASSERT_TRUE(made.activeDocument());
    EXPECT_EQ(made.activeDocument()->path, u"old.htm"_s) << "an .htm page is text";
    EXPECT_EQ(made.notice(), std::nullopt);

    // Folding the project leaves the set of expanded folders alone. The second click therefore
    // brings back six rows: the project, src, lib, app.js, old.htm and README.md.
    clickRow(name);
    EXPECT_EQ(_labels(pane->tree().rows()), QStringList{name}) << "the tree folds away";
    clickRow(name);
    EXPECT_EQ(pane->tree().rows().size(), 6) << "and comes back with its folder still open";
}

TEST_F(ProjectsPaneTest, paintsOnlyTheRowsInViewOfALargeTree)
{
    TempProject project;
    for (int index = 0; index < 40; ++index) {
        // Pads the number to three digits, f000.txt to f039.txt. With the project's own row that
        // makes 41.
        project.write(u"f%1.txt"_s.arg(index, 3, 10, QChar(u'0')), "x");
    }
    Store &made = openStore(project);
    show(made);
    // A lower pane leaves more to scroll. A scroll bar cuts a value above its maximum down to it,
    // so too small a range would put another row at the top than row 30.
    pane->resize(280, 300);
    settle();
    ProjectTree &tree = pane->tree();
    EXPECT_EQ(tree.rows().size(), 41);
    const int pitch = ProjectTree::rowHeight + ProjectTree::rowGap;
    EXPECT_GT(tree.verticalScrollBar()->maximum(), 0) << "it scrolls";
    // Moves the top of row 30 to y = 0 of the view. The row then covers y from 0 to rowHeight - 1,
    // so y = 2 hits it and y = rowHeight is the first pixel of the gap.
    tree.verticalScrollBar()->setValue(pitch * 30);
    EXPECT_EQ(tree.rowAt(QPoint(20, 2)), 30) << "rows move with the scroll bar";
    EXPECT_EQ(tree.rowAt(QPoint(20, ProjectTree::rowHeight)), -1) << "the 1 px gap is no row";
    EXPECT_EQ(tree.rowAt(QPoint(2, 2)), -1) << "the 4 px margin is no row";
}

TEST_F(ProjectsPaneTest, newFileGoesIntoTheSelectedFileFolderAndEscapingNamesAreRefused)
{
    TempProject project{{u"src/app.js"_s, "let a;\n"}, {u"README.md"_s, "# hi\n"}};
    Store &made = openStore(project);
    show(made);
    made.openFile(u"src/app.js"_s);
    settle();

    NewFileDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->focusWidget(), &dialog->field()) << "the field has the focus at once";
    EXPECT_EQ(dialog->field().placeholderText(), u"имя.md"_s);
    QTest::keyClicks(&dialog->field(), u"notes.md"_s);
    QTest::keyClick(&dialog->field(), Qt::Key_Return);
    // The file is created and opened some time after the key press, so the test waits for the
    // document instead of looking at once.
    ASSERT_TRUE(test::spinUntil([&made] {
        return made.activeDocument() && made.activeDocument()->path == u"src/notes.md"_s;
    }));
    EXPECT_TRUE(project.exists(u"src/notes.md"_s));

    // Names typed with folders keep only their last segment; a backslash is refused.
    struct Case
    {
        QString typed;
        std::optional<QString> notice;
    };
    // The cases run in this order on one project. The first three expect no notice, and the last
    // relies on src/notes.md having been created above.
    const QList<Case> cases{
        {u".."_s, std::nullopt},
        {u"   "_s, std::nullopt},
        {u"../../outside.md"_s, std::nullopt},
        {u"..\\..\\evil.md"_s, u"Имя файла без папок — только само имя."_s},
        {u"notes.md"_s, u"«src/notes.md» уже есть."_s},
    };
    const QDir parent = QFileInfo(project.root()).dir();
    for (const Case &test : cases) {
        SCOPED_TRACE(test.typed.toStdString());
        // A name that is accepted makes the new file active, so each round first goes back to
        // src/app.js, which keeps src as the target folder.
        made.openFile(u"src/app.js"_s);
        settle();
        NewFileDialog *next = openDialog();
        ASSERT_NE(next, nullptr);
        next->field().setText(test.typed);
        QTest::mouseClick(&next->createButton(), Qt::LeftButton);
        // Several cases expect that nothing happens, which leaves no condition to wait for, so a
        // fixed time is given to anything that might still come.
        test::spinFor(150);
        EXPECT_EQ(made.notice(), test.notice);
        // From src, two steps up lead to the directory that holds the project, which is `parent`.
        // The last check looks one level higher, where the same two steps lead from the project's
        // root.
        EXPECT_FALSE(parent.exists(u"evil.md"_s));
        EXPECT_FALSE(parent.exists(u"outside.md"_s));
        EXPECT_FALSE(QFileInfo::exists(project.root() + u"/../../evil.md"_s));
    }
    EXPECT_TRUE(project.exists(u"src/outside.md"_s)) << "the typed folders were dropped";

    NewFileDialog *cancelled = openDialog();
    ASSERT_NE(cancelled, nullptr);
    // A valid name, so that the file's absence can be put down to the cancel link and not to a
    // refused name.
    cancelled->field().setText(u"never.md"_s);
    QTest::mouseClick(&cancelled->cancelLink(), Qt::LeftButton);
    test::spinFor(100);
    EXPECT_FALSE(project.exists(u"src/never.md"_s));
}

} // namespace
} // namespace hv
