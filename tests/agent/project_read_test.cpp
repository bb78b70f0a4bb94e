/*
 * Checks which project files ProjectRead packs beside a target, in what order and how much of
 * each, and how it lists a project's tree. Most tests write files into a temporary project, open
 * it as a workspace and compare the pack's headings, so the ranking is checked apart from the
 * texts. Slicing and reference finding are also called directly, on plain strings with no project
 * on disk.
 */
#include "agent/project_read.h"

#include "agent/open_project.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {

// Opens two private steps of ProjectRead to the tests. It must keep this name and namespace to
// have that access.
struct ProjectReadTest
{
    static QString slice(const QString &path, const QString &text)
    {
        return ProjectRead::_slice(path, text);
    }
    static QStringList references(const QString &target, const QString &text)
    {
        return ProjectRead::_references(target, text);
    }
};

namespace {

// The pack's opening line. The tests need its exact text as a prefix and its length when they
// check the size limit.
const QString packHead = u"Открытые для сверки файлы проекта (не весь репозиторий, только "
                         u"связанные):\n"_s;

// The "--- path" headings of a pack, in order.
QStringList pieces(const QString &pack)
{
    // A packed text with a line of its own starting with "--- " would be counted as a heading, so
    // the test files hold none.
    QStringList paths;
    for (const QString &line : pack.split(u'\n')) {
        if (line.startsWith(u"--- ")) {
            paths.append(line.mid(4));
        }
    }
    return paths;
}

TEST(ProjectRead, ranksWhatTheTargetLinksPairsAndPlans)
{
    // The page links app.js with a query and a fragment, which are cut before the file is looked
    // up. The anchor, the data image and the https link name no project file. The links to .env
    // and secret.css do, yet neither may be packed, and ../../up.css climbs above the root from
    // pages/.
    const test::TempProject project{
        {u"pages/a.html"_s,
         "<link href=\"../css/site.css\"><script src=\"app.js?v=2#x\"></script>"
         "<a href=\"#top\"></a><img src=\"data:image/png;base64,AAAA\"><a href=\"https://x.io\">"
         "<link href=\"../.env\"><link href=\"../secret.css\"><link href=\"../../up.css\">"},
        {u"css/site.css"_s, "body { margin: 0 }"},
        {u"pages/app.js"_s, "let a = 1;"},
        {u"pages/b.html"_s, "<p>b</p>"},
        {u"index.html"_s, "<p>home</p>"},
        {u"notes/menu.txt"_s, "menu notes"},
        {u"other/x.txt"_s, "unrelated"},
        {u".env"_s, "KEY=menu"},
        {u"secret.css"_s, "body {}"},
        {u"config.production.php"_s, "<?php // menu"},
    };
    test::OpenProject open(project);

    // The target is written with "./" and stands in the plan too, yet it must not appear in its
    // own pack, so both spellings have to count as one path.
    const QString pack = ProjectRead::pack(u"./pages/a.html"_s,
                                           {u"pages/c.html"_s, u"pages/a.html"_s},
                                           u"Поправь menu на странице"_s,
                                           open.workspace);

    // app.js 12 + 4 + 8, site.css 12 + 8, index.html 3 + 8, the planned c.html 3 + 4 but not
    // on disk, menu.txt 5, b.html 4.
    EXPECT_EQ(pieces(pack),
              (QStringList{u"pages/app.js"_s,
                           u"css/site.css"_s,
                           u"index.html"_s,
                           u"notes/menu.txt"_s,
                           u"pages/b.html"_s}));
    // Fixes the layout: the opening line, then a heading and its text for each piece, with an
    // empty line between pieces.
    EXPECT_TRUE(pack.startsWith(packHead + u"--- pages/app.js\nlet a = 1;\n\n--- css/site.css\n"_s));
    // Both secret files hold the word menu from the request, so a match in the text must not bring
    // them in.
    EXPECT_FALSE(pack.contains(u"KEY="_s));
    EXPECT_FALSE(pack.contains(u"<?php"_s));
}

TEST(ProjectRead, resolvesReferencesAgainstTheTargetsFolder)
{
    // The same text is read from two folders. From index.html, ../x.css would leave the root and
    // is dropped; from pages/a.html it becomes x.css.
    const QString html = u"<link href='./css/style.css'><link href='../x.css'>"
                         u"<script src=\"js/a.js?v=1#top\"></script><a href=\"#a\"></a>"_s;
    EXPECT_EQ(ProjectReadTest::references(u"index.html"_s, html),
              (QStringList{u"css/style.css"_s, u"js/a.js"_s}));
    EXPECT_EQ(ProjectReadTest::references(u"pages/a.html"_s, html),
              (QStringList{u"pages/css/style.css"_s, u"x.css"_s, u"pages/js/a.js"_s}));
    // The import comes first in the text but last in the result: references are grouped by their
    // form, not by position.
    EXPECT_EQ(ProjectReadTest::references(u"src/app.py"_s,
                                          u"from \"./util.js\" import x\nrequire('./db.js')\n"
                                          u"include_once(\"../lib/auth.php\");"_s),
              (QStringList{u"src/db.js"_s, u"lib/auth.php"_s, u"src/util.js"_s}));
    EXPECT_TRUE(ProjectReadTest::references(u"a.html"_s, u"  \n"_s).isEmpty());
    // A root-absolute link starts at the project's root, from any folder.
    const QString rooted = u"<link href=\"/css/site.css\"><script src='/js/../a.js'></script>"_s;
    // Inner dots are resolved as well: /js/../a.js becomes a.js.
    for (const QString &target : {u"index.html"_s, u"pages/a.html"_s, u"pages/deep/b.html"_s}) {
        EXPECT_EQ(ProjectReadTest::references(target, rooted),
                  (QStringList{u"css/site.css"_s, u"a.js"_s}))
            << target.toStdString();
    }
}

TEST(ProjectRead, anEmptyTargetPacksByPlanNamesAndRequest)
{
    const test::TempProject project{{u"index.php"_s, "<?php echo 1;"},
                                    {u"lib/cart.php"_s, "<?php // cart"},
                                    {u"lib/user.php"_s, "<?php // user"}};
    test::OpenProject open(project);
    // With no target there is nothing to link or pair. The word cart in the request lifts
    // lib/cart.php to the top, while being planned does not lift lib/user.php above index.php.
    const QString pack
        = ProjectRead::pack({}, {u"lib/user.php"_s}, u"корзина cart"_s, open.workspace);
    EXPECT_EQ(pieces(pack), (QStringList{u"lib/cart.php"_s, u"index.php"_s, u"lib/user.php"_s}));
}

TEST(ProjectRead, keepsWithinSixPiecesAndTheLengthBudget)
{
    test::TempProject many;
    for (int i = 0; i < 8; ++i) {
        many.write(u"css/s"_s + QString::number(i) + u".css"_s, "p { margin: 0 }");
    }
    test::OpenProject small(many);
    // Eight small sheets suit the html target equally well, so the limit on pieces is what cuts
    // the list here, not the length.
    EXPECT_EQ(pieces(ProjectRead::pack(u"index.html"_s, {}, {}, small.workspace)).size(),
              ProjectRead::maxPieces);

    test::TempProject large;
    for (int i = 0; i < 5; ++i) {
        large.write(u"page"_s + QString::number(i) + u".html"_s, QByteArray(3000, 'x'));
    }
    test::OpenProject big(large);
    // Each piece holds a 1200-character slice: the fourth would pass 4500.
    const QString pack = ProjectRead::pack(u"style.css"_s, {}, {}, big.workspace);
    EXPECT_EQ(pieces(pack), (QStringList{u"page0.html"_s, u"page1.html"_s, u"page2.html"_s}));
    // The opening line is allowed for on top of the budget, which bounds the headings and slices.
    EXPECT_LE(pack.size(), packHead.size() + ProjectRead::maxPackChars);
}

TEST(ProjectRead, slicesByKind)
{
    // The block is 7 + 842 + 1 characters. At this size it is the whole slice: neither the rule
    // before it nor the text after it is added.
    const QString rootBlock = u":root {"_s + QString(842, u'a') + u"}"_s; // 850 characters
    const QString sheet = u"body{}\n"_s + rootBlock + u"\n"_s + QString(5000, u'b');
    EXPECT_EQ(ProjectReadTest::slice(u"a.css"_s, sheet), rootBlock);

    // A small block leaves room for what follows it. It has 15 characters, so 900 - 15 - 2 = 883
    // of the c's come after the line break. The h1 rule before the block is left out.
    const QString smallRoot = u":root{--c:#fff}"_s;
    const QString roomy = u"h1{}\n"_s + smallRoot + u"\n"_s + QString(2000, u'c');
    EXPECT_EQ(ProjectReadTest::slice(u"a.css"_s, roomy),
              smallRoot + u'\n' + QString(900 - smallRoot.size() - 2, u'c'));

    // The limit goes by extension, whatever its case: 800 for scripts, 700 for Markdown, 1200 for
    // the Python file. Shorter text is only trimmed.
    EXPECT_EQ(ProjectReadTest::slice(u"a.JS"_s, QString(2000, u'j')).size(), 800);
    EXPECT_EQ(ProjectReadTest::slice(u"a.md"_s, QString(2000, u'm')).size(), 700);
    EXPECT_EQ(ProjectReadTest::slice(u"a.py"_s, QString(2000, u'p')).size(), 1200);
    EXPECT_EQ(ProjectReadTest::slice(u"a.py"_s, u"  short  "_s), u"short"_s);
}

TEST(ProjectRead, prefersTextsWrittenInThisRun)
{
    const test::TempProject project{{u"css/style.css"_s, "on disk"}, {u"js/main.js"_s, "disk js"}};
    test::OpenProject open(project);
    // The first path has a "./" and must still replace the file on disk. A blank text must not
    // hide the disk's version, and about.html exists only in this list.
    const ProjectRead::Written written{{u"./css/style.css"_s, u"generated css"_s},
                                       {u"js/main.js"_s, u"   "_s},
                                       {u"about.html"_s, u"<p>new page</p>"_s}};
    const QString pack = ProjectRead::pack(u"index.html"_s, {}, {}, open.workspace, written);
    EXPECT_TRUE(pack.contains(u"--- css/style.css\ngenerated css"_s));
    EXPECT_TRUE(pack.contains(u"--- js/main.js\ndisk js"_s));
    EXPECT_FALSE(pack.contains(u"about.html"_s)); // html pairs with nothing for an html target
    EXPECT_TRUE(ProjectRead::pack(u"style.css"_s, {}, {}, open.workspace, written)
                    .contains(u"--- about.html\n<p>new page</p>"_s));
}

TEST(ProjectRead, neverFollowsALinkOutOfTheProject)
{
    const test::TempProject elsewhere;
    elsewhere.write(u"style.css"_s, "body { color: red }");
    const test::TempProject project{
        {u"index.html"_s, "<link href=\"shared/style.css\"><link href=\"linked.css\">"}};
    // One link is a folder and the other a file, and the page refers to both, so each way out of
    // the root is tried.
    project.symlink(u"shared"_s, elsewhere.root());
    project.symlink(u"linked.css"_s, elsewhere.path(u"style.css"_s));
    test::OpenProject open(project);

    // No piece is left, and then the pack is an empty string without even its opening line.
    EXPECT_EQ(ProjectRead::pack(u"index.html"_s, {}, u"style"_s, open.workspace), QString());
}

TEST(ProjectRead, listsTheVisibleTextFiles)
{
    test::TempProject project;
    // One file more than the list shows. The zero padding makes name order equal number order;
    // without it f10 would sort before f2.
    for (int i = 0; i < 81; ++i) {
        project.write(u"f"_s + QString::number(i).rightJustified(2, u'0') + u".txt"_s, "x");
    }
    // None of these four may be listed or counted, or the total of 81 below would change.
    project.write(u".env"_s, "KEY=1");
    project.write(u"secret.txt"_s, "x");
    project.write(u"config.production.php"_s, "<?php");
    project.write(u"logo.png"_s, "png");
    test::OpenProject open(project);

    const QString tree = ProjectRead::tree(open.workspace);
    const QStringList lines = tree.split(u'\n');
    // The heading, 80 names and a last line for the remainder: 1 + 80 + 1. The heading still
    // counts all 81.
    ASSERT_EQ(lines.size(), 82);
    EXPECT_EQ(lines.first(), u"Дерево проекта (81):"_s);
    EXPECT_EQ(lines[1], u"f00.txt"_s);
    EXPECT_EQ(lines[80], u"f79.txt"_s);
    EXPECT_EQ(lines.last(), u"… ещё 1"_s);

    const test::TempProject hidden{{u".env"_s, "x"}, {u"img.png"_s, "x"}};
    test::OpenProject none(hidden);
    EXPECT_EQ(ProjectRead::tree(none.workspace), QString());
}

} // namespace
} // namespace hv
