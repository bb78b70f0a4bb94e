/*
 * Drives a real editor page through MonacoHost and compares its two ends: the store and the
 * project's files on one side, what the page answers on the other. Tests of a working page open a
 * temporary project, call showFile and then waitShown before they type or ask. Edits, saves and
 * page loads arrive asynchronously, so their effects are polled with spinUntil, while a fixed
 * spinFor gives an unwanted effect time to show up. The failure tests swap the page's folders or
 * kill its renderer and expect either a reload or the error view.
 */
#include "editor/emmet.h"
#include "monaco_host_fixture.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <signal.h>

namespace hv::test {
namespace {

using namespace Qt::StringLiterals;

using MonacoHostWeb = MonacoHostFixture;

TEST_F(MonacoHostWeb, opensTheActiveFileWithItsLanguageAndTheme)
{
    TempProject project{{u"site/index.html"_s, "<p>hi</p>\n"}};
    Store &opened = openStore(project);
    MonacoHost &shown = showFile(opened, u"site/index.html"_s);
    ASSERT_TRUE(waitShown(shown)) << shown.errorText().toStdString();

    const QJsonArray documents = ask(shown, u"list"_s).toArray();
    ASSERT_EQ(documents.size(), 1) << "the editor's own empty document is closed";
    EXPECT_EQ(documents[0].toObject().value(u"language"_s).toString(), u"html"_s);
    EXPECT_EQ(editorText(shown), u"<p>hi</p>\n"_s);
    EXPECT_TRUE(MonacoHostTest::themesDefined(shown));
    EXPECT_TRUE(MonacoHostTest::saveAction(shown));
    EXPECT_TRUE(MonacoHostTest::completionSource(shown));
    // This is the background of the dark theme, which the editor has from the start; the theme
    // test below expects the same value after switching back from light.
    EXPECT_EQ(ask(shown, u"look"_s).toObject().value(u"background"_s).toString(),
              u"rgb(11, 12, 13)"_s);
}

// Brackets are painted in their token's colour, never in the editor's own pair colours.
TEST_F(MonacoHostWeb, bracketPairsAreNotColoured)
{
    TempProject project{{u"f.js"_s, "f(g([x]), { a: (1) });\n"}};
    Store &opened = openStore(project);
    MonacoHost &shown = showFile(opened, u"f.js"_s);
    ASSERT_TRUE(waitShown(shown));
    // The answer itself is dropped. The call is here to wait, since ask() spins until the page has
    // replied, and only then are the colours read.
    ask(shown, u"painted"_s);

    const QJsonObject look = ask(shown, u"look"_s).toObject();
    EXPECT_FALSE(look.value(u"bracketPairsColoured"_s).toBool());
    // Coloured pairs would paint the three levels of nesting in three colours.
    QSet<QString> colours;
    for (const QJsonValue &colour : look.value(u"bracketColours"_s).toArray()) {
        colours.insert(colour.toString());
    }
    // Exactly one colour, not at most one: an empty set would mean that no bracket was found, and
    // the test would then prove nothing.
    EXPECT_EQ(colours.size(), 1)
        << QStringList(colours.begin(), colours.end()).join(u" "_s).toStdString();
}

// Russian words made of letters that look Latin are the user's language, not a trick; an
// invisible character is marked wherever it stands.
TEST_F(MonacoHostWeb, onlyTheInvisibleCharacterIsMarkedNotTheUsersLanguage)
{
    TempProject project{{u"say.js"_s, "const a = \"сор и роса\";\nconst b = 1;\u200B\n"}};
    Store &opened = openStore(project);
    MonacoHost &shown = showFile(opened, u"say.js"_s);
    ASSERT_TRUE(waitShown(shown));

    const auto marked = [&] {
        return ask(shown, u"look"_s)
            .toObject()
            .value(u"unusualCharacters"_s)
            .toVariant()
            .toStringList();
    };
    // The editor marks a document's characters all at once.
    ASSERT_TRUE(spinUntil([&] { return !marked().isEmpty(); }));
    // The whole list is compared, not just searched for the invisible character: a marked Cyrillic
    // letter would add an entry and fail here.
    EXPECT_EQ(marked(), QStringList{u"\u200B"_s});
}

TEST_F(MonacoHostWeb, typingReachesTheStoreAndCtrlSSavesIt)
{
    TempProject project{{u"app.js"_s, "let a = 1;\n"}};
    Store &opened = openStore(project);
    MonacoHost &shown = showFile(opened, u"app.js"_s);
    ASSERT_TRUE(waitShown(shown));

    type(shown, u"x"_s);
    ASSERT_TRUE(
        spinUntil([&opened] { return opened.activeDocument()->text == u"xlet a = 1;\n"_s; }));
    EXPECT_TRUE(opened.activeDocument()->dirty());
    EXPECT_EQ(project.read(u"app.js"_s), "let a = 1;\n") << "nothing is written before Ctrl+S";

    // The key press returns before the file is written, so the file is polled. The dirty flag is
    // read only after the new bytes are on disk.
    press(shown, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&project] { return project.read(u"app.js"_s) == "xlet a = 1;\n"; }));
    EXPECT_FALSE(opened.activeDocument()->dirty());
    EXPECT_EQ(editorText(shown), u"xlet a = 1;\n"_s) << "the save changes nothing in the editor";
}

TEST_F(MonacoHostWeb, aChangeOnDiskReachesTheEditorWithoutComingBackAsAnEdit)
{
    TempProject project{{u"notes.md"_s, "old\n"}};
    Store &opened = openStore(project);
    MonacoHost &shown = showFile(opened, u"notes.md"_s);
    ASSERT_TRUE(waitShown(shown));

    // The project's file watch sees the change and the store rereads the file.
    project.write(u"notes.md"_s, "new from disk\n");
    ASSERT_TRUE(spinUntil([&] { return editorText(shown) == u"new from disk\n"_s; }));
    // An echoed edit would arrive after the editor's text has already changed. Without this pause
    // the checks below could run before it and pass wrongly.
    spinFor(200);

    const OpenDocument *document = opened.activeDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->text, u"new from disk\n"_s);
    EXPECT_FALSE(document->dirty()) << "the editor's replacement did not come back as a user edit";
    // The fixture sets the autosave delay to ten minutes, so a save scheduled by an echoed edit
    // would still be pending here instead of being already done and out of sight.
    EXPECT_TRUE(StoreTest::autosavePending(opened).isEmpty());

    type(shown, u"!"_s);
    EXPECT_TRUE(spinUntil([&opened] {
        return opened.activeDocument()->text == u"!new from disk\n"_s;
    })) << "edits after the replacement still reach the store";
}

TEST_F(MonacoHostWeb, aFileWhoseNameTheEditorReencodesStillEditsAndSaves)
{
    // Brackets, "&" and "!" can be percent-encoded in a URI. If the editor's form of the name were
    // compared with the project's path as plain text, the two would differ and edits or saves
    // would miss the file.
    const QString name = u"src/a[1]&b!.js"_s;
    TempProject project{{name, "var v;\n"}};
    Store &opened = openStore(project);
    MonacoHost &shown = showFile(opened, name);
    ASSERT_TRUE(waitShown(shown));
    const QJsonArray documents = ask(shown, u"list"_s).toArray();
    ASSERT_EQ(documents.size(), 1);
    EXPECT_EQ(documents[0].toObject().value(u"language"_s).toString(), u"javascript"_s);

    type(shown, u"z"_s);
    ASSERT_TRUE(spinUntil([&opened] { return opened.activeDocument()->text == u"zvar v;\n"_s; }));
    press(shown, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(spinUntil([&] { return project.read(name) == "zvar v;\n"; }));
}

TEST_F(MonacoHostWeb, switchingTheActiveFileClosesTheOldDocumentAndShowsTheNew)
{
    TempProject project{{u"a.py"_s, "a = 1\n"}, {u"b.css"_s, "b {}\n"}};
    Store &opened = openStore(project);
    MonacoHost &shown = showFile(opened, u"a.py"_s);
    ASSERT_TRUE(waitShown(shown));

    opened.openFile(u"b.css"_s);
    // The test hands the store's new active path to the host, as showFile does for the first file.
    // waitShown compares the shown path with this one, so the old a.py cannot satisfy it.
    shown.setActivePath(opened.activeFor(groupId));
    ASSERT_EQ(shown.activePath(), u"b.css"_s);
    ASSERT_TRUE(waitShown(shown));

    const QJsonArray documents = ask(shown, u"list"_s).toArray();
    ASSERT_EQ(documents.size(), 1);
    EXPECT_EQ(documents[0].toObject().value(u"language"_s).toString(), u"css"_s);
    EXPECT_EQ(editorText(shown), u"b {}\n"_s);
    // The page's list and the host's own record of documents are kept on two sides, so both must
    // have let go of a.py.
    EXPECT_EQ(MonacoHostTest::docPaths(shown), QStringList{u"b.css"_s});

    // Ctrl+S after the switch saves the file shown now.
    type(shown, u"x"_s);
    ASSERT_TRUE(spinUntil([&opened] { return opened.activeDocument()->text == u"xb {}\n"_s; }));
    press(shown, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(spinUntil([&project] { return project.read(u"b.css"_s) == "xb {}\n"; }));
    // A Save action still bound to the first document would write here, or leave b.css unsaved.
    EXPECT_EQ(project.read(u"a.py"_s), "a = 1\n");
}

// The editor's workers (its own for every language, the CSS checks) start in the first page the
// engine shows and in every later one: the CSS worker's marks show it, and no worker failed.
TEST_F(MonacoHostWeb, theLanguageWorkersStartInEveryPage)
{
    TempProject project{{u"index.html"_s, "<p>hi</p>\n"},
                        {u"app.py"_s, "x = 1\n"},
                        {u"broken.css"_s, "a { color: ; }\n"}};
    Store &opened = openStore(project);
    // Created before the first host, so that it also catches warnings from the very first page
    // load, and kept through all three.
    const MessageLog log;
    for (const QString &file : {u"index.html"_s, u"app.py"_s, u"broken.css"_s}) {
        SCOPED_TRACE(file.toStdString());
        // showFile builds the new host before it assigns the pointer, so without this reset the
        // old page would still be alive while the new one starts.
        host.reset();
        MonacoHost &shown = showFile(opened, file);
        ASSERT_TRUE(waitShown(shown));
        // The first two files give no marks to wait for, so a fixed pause leaves their workers
        // time to start, or to log that they could not.
        spinFor(500);
    }
    // After the loop the host shows broken.css, whose "color" has no value. Marks come only from a
    // running CSS worker, so a count above zero proves that it started in the third page.
    EXPECT_TRUE(spinUntil([&] {
        return ask(*host, u"look"_s).toObject().value(u"markers"_s).toInt() > 0;
    })) << "the CSS worker marked nothing";
    EXPECT_EQ(log.matching(u"worker"_s), QStringList()) << "no worker failed to start";
}

// The pages of several editor groups run their workers in one shared hub, each page's apart
// from the others': both pages get their own document's checks, and the hub ends a page's
// workers once the page is gone while the other page's go on.
TEST_F(MonacoHostWeb, thePagesOfSeveralGroupsShareTheirWorkersAndEachKeepsItsOwn)
{
    TempProject project{{u"a.css"_s, "a { color: ; }\n"}, {u"b.css"_s, "b { color: ; }\n"}};
    Store &opened = openStore(project);
    const MessageLog log;
    MonacoHost &first = showFile(opened, u"a.css"_s);
    // The split moves the focus to the new group, as the next assertion confirms, so the following
    // openFile puts b.css there and a.css stays in the first.
    opened.splitCurrent(false);
    const QString secondGroup = opened.focusedGroup().value_or(QString());
    ASSERT_NE(secondGroup, groupId);
    opened.openFile(u"b.css"_s);
    // Built by hand because showFile would replace the fixture's host and group id, and this test
    // needs both pages alive at once.
    auto second = std::make_unique<MonacoHost>(opened, secondGroup, patientOptions());
    second->resize(900, 560);
    second->setActive(true);
    second->setActivePath(opened.activeFor(secondGroup));
    second->show();
    ASSERT_TRUE(waitShown(first)) << first.errorText().toStdString();
    ASSERT_TRUE(waitShown(*second)) << second->errorText().toStdString();
    ASSERT_EQ(second->activePath(), std::optional<QString>(u"b.css"_s));

    const auto markers = [this](MonacoHost &asked) {
        return ask(asked, u"look"_s).toObject().value(u"markers"_s).toInt();
    };
    // Both pages must have marks before the hub is asked, otherwise a worker might not have been
    // counted yet.
    ASSERT_TRUE(spinUntil([&] { return markers(first) > 0 && markers(*second) > 0; }))
        << "each page's CSS checks ran";
    // The page answers with a number when it uses the shared hub and with null when it runs its
    // own workers, as the fallback test below shows.
    const QJsonValue both = ask(first, u"workers"_s);
    ASSERT_TRUE(both.isDouble()) << "the first page runs its workers in the hub";
    // A lower bound only, since the editor's own workers may count too. The exact number is kept
    // to compare with after the first page has gone.
    EXPECT_GE(both.toInt(), 2) << "a CSS worker for each page";
    EXPECT_EQ(ask(*second, u"workers"_s), both) << "both pages reach the same hub";

    // The second page's document is fixed on disk: only its own marks go.
    project.write(u"b.css"_s, "b { color: red; }\n");
    EXPECT_TRUE(spinUntil([&] { return markers(*second) == 0; }));
    // a.css is still broken on disk, so its marks must outlast the fix to the other document.
    EXPECT_GT(markers(first), 0);

    // Destroys the host that the reference first points to; from here on only the second may be
    // used.
    host.reset();
    EXPECT_TRUE(spinUntil([&] { return ask(*second, u"workers"_s).toInt() < both.toInt(); }))
        << "the hub ended the workers of the page that is gone";
    // The marks had gone to zero, so a count above zero can only come from a new check, made after
    // the first page ended.
    project.write(u"b.css"_s, "b { color: ; }\n");
    EXPECT_TRUE(spinUntil([&] { return markers(*second) > 0; }))
        << "the other page's workers go on";
    // Closed before the log is read, so that a warning raised while the page goes away is counted
    // too.
    second.reset();
    EXPECT_EQ(log.matching(u"worker"_s), QStringList()) << "no worker failed to start";
}

// Without the shared worker's script the page still gets its checks, from workers of its own,
// and says why.
TEST_F(MonacoHostWeb, aPageWhoseSharedWorkerCannotStartRunsWorkersOfItsOwn)
{
    TempProject project{{u"broken.css"_s, "a { color: ; }\n"}};
    const Result<EditorPageFolders> found = EditorPageFolders::find();
    ASSERT_TRUE(found.ok()) << found.error().toStdString();
    QTemporaryDir page;
    // These three files are enough for the page to come up, as waitShown requires below. The
    // shared worker's script is left out on purpose, while the Monaco folder stays the real one.
    for (const QString &file : {u"editor.html"_s, u"editor.js"_s, u"read_text.js"_s}) {
        ASSERT_TRUE(QFile::copy(found.value().page + u'/' + file, page.filePath(file)));
    }
    Store &opened = openStore(project);
    const MessageLog log;
    MonacoHost::Options options = patientOptions();
    options.folders = EditorPageFolders{page.path(), found.value().monaco};
    MonacoHost &shown = showFile(opened, u"broken.css"_s, options);
    ASSERT_TRUE(waitShown(shown)) << shown.errorText().toStdString();

    EXPECT_TRUE(spinUntil([&] {
        return ask(shown, u"look"_s).toObject().value(u"markers"_s).toInt() > 0;
    })) << "the CSS worker of the page marked nothing";
    EXPECT_TRUE(ask(shown, u"workers"_s).isNull()) << "the page runs its own workers";
    // The fallback works without the user noticing, so the logged warning is what tells a
    // maintainer that the hub was not used.
    EXPECT_FALSE(log.matching(u"editor workers run in this page"_s).isEmpty());
}

TEST_F(MonacoHostWeb, switchingTheSettingsThemeRecoloursTheEditor)
{
    TempProject project{{u"index.html"_s, "<p></p>\n"}};
    Store &opened = openStore(project);
    MonacoHost &shown = showFile(opened, u"index.html"_s);
    ASSERT_TRUE(waitShown(shown));

    opened.setLightTheme(true);
    EXPECT_TRUE(spinUntil([&] {
        return ask(shown, u"look"_s).toObject().value(u"background"_s).toString()
               == u"rgb(245, 242, 234)"_s;
    }));
    // Going back on the same page shows that the switch works in both directions, not just away
    // from the starting theme.
    opened.setLightTheme(false);
    EXPECT_TRUE(spinUntil([&] {
        return ask(shown, u"look"_s).toObject().value(u"background"_s).toString()
               == u"rgb(11, 12, 13)"_s;
    }));
}

// Tab: the typed word's snippet, else its abbreviation, else indentation.
TEST_F(MonacoHostWeb, tabExpandsSnippetsAndAbbreviationsBeforeTheCursor)
{
    struct Case
    {
        QString file;
        QString typed;
        QString expected;
        EditorPosition cursor;
    };
    const QList<Case> cases{
        {u"list.html"_s,
         u"ul>li*3"_s,
         u"<ul>\n    <li></li>\n    <li></li>\n    <li></li>\n</ul>"_s,
         {2, 9}},
        {u"box.html"_s, u"div"_s, u"<div>\n    \n</div>"_s, {2, 5}},
        {u"log.js"_s, u"log"_s, u"console.log()"_s, {1, 13}},
        {u"plain.js"_s, u"total"_s, u"total   "_s, {1, 9}},
    };
    TempProject project{{u"list.html"_s, ""},
                        {u"box.html"_s, ""},
                        {u"log.js"_s, ""},
                        {u"plain.js"_s, ""}};
    Store &opened = openStore(project);
    for (const Case &test : cases) {
        SCOPED_TRACE(test.file.toStdString());
        host.reset();
        MonacoHost &shown = showFile(opened, test.file);
        ASSERT_TRUE(waitShown(shown));
        type(shown, test.typed);
        // The files start empty, so the typed text is the whole document. Waiting for it here
        // keeps late key strokes from mixing with what Tab does.
        ASSERT_TRUE(spinUntil([&] { return opened.activeDocument()->text == test.typed; }));
        // The suggestion list that the typed characters may have opened goes first.
        press(shown, Qt::Key_Escape);
        press(shown, Qt::Key_Tab);
        EXPECT_TRUE(spinUntil([&] { return opened.activeDocument()->text == test.expected; }))
            << opened.activeDocument()->text.toStdString();
        const QJsonObject selection = ask(shown, u"getSelection"_s).toObject();
        EXPECT_EQ(selection.value(u"startLineNumber"_s).toInt(), test.cursor.lineNumber);
        EXPECT_EQ(selection.value(u"startColumn"_s).toInt(), test.cursor.column);
    }
}

TEST_F(MonacoHostWeb, shiftTabOutdentsAndASelectionIsIndentedNotExpanded)
{
    TempProject project{{u"page.html"_s, "<ul>\n    <li>\n        div\n"}};
    Store &opened = openStore(project);
    MonacoHost &shown = showFile(opened, u"page.html"_s);
    ASSERT_TRUE(waitShown(shown));
    ask(shown, u"setCursor"_s, {{u"line"_s, 3}, {u"column"_s, 12}});

    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so the test sends that pair.
    // One step removes four of the eight spaces.
    press(shown, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(spinUntil([&] {
        return opened.activeDocument()->text == u"<ul>\n    <li>\n    div\n"_s;
    })) << opened.activeDocument()->text.toStdString();

    // Two lines selected, the abbreviation "div" at the end: the editor indents, nothing expands.
    ask(shown, u"setCursor"_s, {{u"line"_s, 2}, {u"column"_s, 1}});
    press(shown, Qt::Key_Down, Qt::ShiftModifier);
    press(shown, Qt::Key_End, Qt::ShiftModifier);
    press(shown, Qt::Key_Tab);
    EXPECT_TRUE(spinUntil([&] {
        return opened.activeDocument()->text == u"<ul>\n        <li>\n        div\n"_s;
    })) << opened.activeDocument()->text.toStdString();
}

// The host's Tab rule holds whatever the editor shows: an open suggestion list does not take
// Tab, nor do the placeholders of a snippet inserted from it take Shift+Tab.
TEST_F(MonacoHostWeb, tabKeepsItsRuleWhileSuggestionsOrSnippetPlaceholdersAreOpen)
{
    TempProject project{{u"box.html"_s, ""}, {u"loop.php"_s, ""}};
    Store &opened = openStore(project);
    {
        SCOPED_TRACE("suggestions open");
        MonacoHost &shown = showFile(opened, u"box.html"_s);
        ASSERT_TRUE(waitShown(shown));
        type(shown, u"div"_s);
        ASSERT_TRUE(spinUntil([&] { return opened.activeDocument()->text == u"div"_s; }));
        shown.showSuggestions();
        // Tab must not be pressed until the list is really visible; otherwise this would only
        // repeat the plain expansion test.
        ASSERT_TRUE(
            spinUntil([&] { return ask(shown, u"context"_s)[u"suggestVisible"_s].toBool(); }));
        press(shown, Qt::Key_Tab);
        EXPECT_TRUE(spinUntil([&] {
            return opened.activeDocument()->text == u"<div>\n    \n</div>"_s;
        })) << "the snippet, not the list's abbreviation: "
            << opened.activeDocument()->text.toStdString();
        const QJsonObject selection = ask(shown, u"getSelection"_s).toObject();
        EXPECT_EQ(selection.value(u"startLineNumber"_s).toInt(), 2);
        EXPECT_EQ(selection.value(u"startColumn"_s).toInt(), 5);
    }
    {
        SCOPED_TRACE("snippet placeholders");
        host.reset();
        MonacoHost &shown = showFile(opened, u"loop.php"_s);
        ASSERT_TRUE(waitShown(shown));
        // The four leading spaces give Shift+Tab something to remove later; at column 1 an outdent
        // would change nothing and could not be told from a jump between placeholders.
        type(shown, u"    fori"_s);
        ASSERT_TRUE(spinUntil([&] { return opened.activeDocument()->text == u"    fori"_s; }));
        shown.showSuggestions();
        ASSERT_TRUE(
            spinUntil([&] { return ask(shown, u"context"_s)[u"suggestVisible"_s].toBool(); }));
        // The list holds the abbreviation first (PHP takes any tag-like word), then the snippet.
        press(shown, Qt::Key_Down);
        press(shown, Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] {
            return opened.activeDocument()->text.startsWith(u"    for ($i = 0; $i < limit;"_s);
        })) << opened.activeDocument()->text.toStdString();
        // Confirms that the snippet's placeholders are live. Only then could the editor take
        // Shift+Tab for itself and jump to another placeholder instead of outdenting.
        ASSERT_TRUE(ask(shown, u"context"_s)[u"inSnippet"_s].toBool());

        press(shown, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(spinUntil([&] {
            return opened.activeDocument()->text.startsWith(u"for ($i = 0; $i < limit;"_s);
        })) << "the placeholder's line is outdented: "
            << opened.activeDocument()->text.toStdString();
    }
}

TEST_F(MonacoHostWeb, tabIsLeftAloneInATextFieldAndByAnInactiveHost)
{
    TempProject project{{u"index.html"_s, "ul>li\n"}};
    Store &opened = openStore(project);
    MonacoHost &shown = showFile(opened, u"index.html"_s);
    ASSERT_TRUE(waitShown(shown));
    // Column 6 is the end of "ul>li", where Tab in an active, focused editor would expand the
    // abbreviation. A Tab that slipped through would therefore change the text.
    ask(shown, u"setCursor"_s, {{u"line"_s, 1}, {u"column"_s, 6}});

    QLineEdit field;
    field.show();
    QApplication::setActiveWindow(&field);
    field.setFocus();
    ASSERT_TRUE(spinUntil([&field] { return field.hasFocus(); }));
    QTest::keyClick(&field, Qt::Key_Tab);
    // The expected result is that nothing happens, so there is no event to wait for; the pause
    // gives a wrong expansion time to reach the store.
    spinFor(300);
    EXPECT_EQ(opened.activeDocument()->text, u"ul>li\n"_s);

    shown.setActive(false);
    QApplication::setActiveWindow(&shown);
    QWidget *view = shown.findChild<QWidget *>(u"MonacoHostView"_s);
    // The key goes to the view directly, not through press(), which would first ask the page to
    // take the focus.
    QTest::keyClick(view, Qt::Key_Tab);
    spinFor(300);
    EXPECT_EQ(opened.activeDocument()->text, u"ul>li\n"_s);
}

// The process id of the renderer drawing the host's page, once it runs.
qint64 rendererOf(MonacoHost &shown)
{
    auto *view = shown.findChild<QWebEngineView *>();
    // Zero means either that there is no view or that its renderer is not running yet, so callers
    // must check for a value above zero before they pass it to kill.
    return view ? view->page()->renderProcessPid() : 0;
}

// The engine's renderer dies under a live editor: the host says so and loads the page again,
// with the store's documents and the text not yet saved, and the new page edits and saves.
TEST_F(MonacoHostWeb, aRendererThatEndsIsReplacedWithTheStoresDocumentsAndUnsavedText)
{
    TempProject project{{u"app.js"_s, "let a = 1;\n"}};
    Store &opened = openStore(project);
    MonacoHost &shown = showFile(opened, u"app.js"_s);
    ASSERT_TRUE(waitShown(shown));
    type(shown, u"x"_s);
    ASSERT_TRUE(
        spinUntil([&opened] { return opened.activeDocument()->text == u"xlet a = 1;\n"_s; }));
    const int loads = MonacoHostTest::pageLoads(shown);
    const qint64 renderer = rendererOf(shown);
    ASSERT_GT(renderer, 0);

    // SIGKILL cannot be caught, so the renderer ends at once, as in a crash, and the page gets no
    // chance to report or save anything.
    ASSERT_EQ(::kill(static_cast<pid_t>(renderer), SIGKILL), 0);
    // Waits for the load counter first: right after the kill the host may still look ready with
    // the old page, and waitShown alone could pass too early.
    ASSERT_TRUE(spinUntil([&] { return MonacoHostTest::pageLoads(shown) > loads; }, 30000));
    EXPECT_EQ(opened.notice(), MonacoHost::rendererEndedNotice());
    ASSERT_TRUE(waitShown(shown)) << shown.errorText().toStdString();
    EXPECT_NE(rendererOf(shown), renderer);
    // The file on disk still holds the old text, so the "x" can only have come from the store.
    EXPECT_EQ(editorText(shown), u"xlet a = 1;\n"_s);
    EXPECT_TRUE(opened.activeDocument()->dirty());
    EXPECT_TRUE(MonacoHostTest::themesDefined(shown));
    EXPECT_EQ(ask(shown, u"list"_s).toArray().size(), 1);

    // The new page's edits reach the store, and its Save action saves.
    ask(shown,
        u"replaceRange"_s,
        {{u"number"_s, ask(shown, u"look"_s).toObject().value(u"number"_s).toInt()},
         {u"range"_s,
          QJsonObject{{u"startLineNumber"_s, 1},
                      {u"startColumn"_s, 1},
                      {u"endLineNumber"_s, 1},
                      {u"endColumn"_s, 1}}},
         {u"text"_s, u"y"_s}});
    // The range from column 1 to column 1 is empty, so the call inserts "y" in front of the
    // unsaved "x" and replaces nothing.
    ASSERT_TRUE(
        spinUntil([&opened] { return opened.activeDocument()->text == u"yxlet a = 1;\n"_s; }));
    ask(shown, u"runAction"_s, {{u"id"_s, QLatin1StringView(MonacoHost::saveActionId)}});
    EXPECT_TRUE(spinUntil([&project] { return project.read(u"app.js"_s) == "yxlet a = 1;\n"; }));
}

// A page whose renderer ends before the page is up is not loaded again and again.
TEST_F(MonacoHostWeb, aRendererThatEndsBeforeThePageIsUpEndsInTheErrorView)
{
    TempProject project{{u"index.html"_s, "<p></p>\n"}};
    QTemporaryDir page;
    QFile file(page.path() + u"/editor.html"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<!DOCTYPE html><html><body>silent</body></html>");
    file.close();
    Store &opened = openStore(project);
    MonacoHost::Options options = patientOptions();
    // The stub page never reports ready, and the Monaco folder is the same one, so the host stays
    // in its loading phase until the kill.
    options.folders = EditorPageFolders{page.path(), page.path()};
    MonacoHost &shown = showFile(opened, u"index.html"_s, options);
    qint64 renderer = 0;
    // Patient options matter here: with a short ready time the host could give up before the
    // renderer is killed, and the error text would name the time-out instead.
    ASSERT_TRUE(spinUntil([&] { return (renderer = rendererOf(shown)) > 0; }, 150000));

    ASSERT_EQ(::kill(static_cast<pid_t>(renderer), SIGKILL), 0);
    ASSERT_TRUE(spinUntil([&shown] { return shown.phase() == MonacoHost::Phase::failed; }, 30000));
    EXPECT_EQ(shown.errorText(),
              u"Редактор не загрузился.\nСтраница редактора закрылась из-за сбоя."_s);
    // One load in all, unlike the live editor above, where the counter goes up after the kill.
    EXPECT_EQ(MonacoHostTest::pageLoads(shown), 1);
    // The reason stands in the error view, so the store gets no notice as it does when a live page
    // is reloaded.
    EXPECT_FALSE(opened.notice());
}

TEST_F(MonacoHostWeb, theErrorViewSaysWhyWhenThePageCannotLoad)
{
    TempProject project{{u"index.html"_s, "<p></p>\n"}};
    QTemporaryDir empty;
    Store &opened = openStore(project);
    MonacoHost::Options options = patientOptions();
    // The folder has no editor.html at all, so the load itself fails, unlike the stub pages that
    // load and stay silent.
    options.folders = EditorPageFolders{empty.path(), empty.path()};
    MonacoHost &shown = showFile(opened, u"index.html"_s, options);
    ASSERT_TRUE(spinUntil([&shown] { return shown.phase() == MonacoHost::Phase::failed; }, 150000));

    const auto *error = shown.findChild<QLabel *>(u"MonacoHostError"_s);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    // Only the first line is fixed here. The reason after it comes from the failed load, so the
    // test asks just that the label and errorText() agree.
    EXPECT_TRUE(error->text().startsWith(u"Редактор не загрузился.\n"_s))
        << error->text().toStdString();
    EXPECT_EQ(error->text(), shown.errorText());
    // The page's view goes once control is back in the loop.
    EXPECT_TRUE(
        spinUntil([&shown] { return shown.findChild<QWidget *>(u"MonacoHostView"_s) == nullptr; }));
}

TEST_F(MonacoHostWeb, aPageThatNeverAnswersEndsInTheErrorViewAfterTheTimeOut)
{
    TempProject project{{u"index.html"_s, "<p></p>\n"}};
    QTemporaryDir page;
    // A page that loads and never reports ready.
    QFile file(page.path() + u"/editor.html"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<!DOCTYPE html><html><body>silent</body></html>");
    file.close();
    Store &opened = openStore(project);
    MonacoHost::Options options;
    options.folders = EditorPageFolders{page.path(), page.path()};
    // Short, so that the test need not sit through a patient wait. The message gives it in
    // seconds, 1500 ms as 1.5, while the 150000 ms below only limits how long a busy machine may
    // take.
    options.readyTimeout = std::chrono::milliseconds(1500);
    MonacoHost &shown = showFile(opened, u"index.html"_s, options);
    ASSERT_TRUE(spinUntil([&shown] { return shown.phase() == MonacoHost::Phase::failed; }, 150000));
    EXPECT_EQ(shown.errorText(), u"Редактор не загрузился.\nРедактор не ответил за 1.5 с."_s);
}

} // namespace
} // namespace hv::test
