/*
 * Checks the text work around building a project file by file, without asking a model for
 * anything. A reply is reduced to a body, the body is judged plausible or worth another try, and
 * mutationFor turns it into a change of the project or refuses it. The digest tests cover what one
 * file is told about the others, so that palette, menu and titles agree. Most tests are tables
 * whose rows sit on either side of a limit, so a changed limit shows up as one named row. Only the
 * closing text depends on LocalLlm, and that test resets this shared state itself.
 */
#include "agent/open_project.h"
#include "agent/project_build.h"
#include "base/app_settings.h"
#include "core/text.h"
#include "runtime/local_llm.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {

// Gives the tests access to the underscore helpers of ProjectBuild. Like its counterpart for the
// architect it stands outside the unnamed namespace, so that its name can be referred to from
// elsewhere.
struct ProjectBuildTest
{
    static bool needsRetry(const QString &path, const QString &body, bool siteMode)
    {
        return ProjectBuild::_needsRetry(path, body, siteMode);
    }
    static QString compressNav(const QString &element)
    {
        return ProjectBuild::_compressNav(element);
    }
    static QString rootBlock(const QString &css) { return ProjectBuild::_rootBlock(css); }
    static QString comment(const PlannerBrief &brief, bool stopped)
    {
        // Both lists in the middle are passed empty, so the tests look at the opening words and
        // not at what would be said about particular files.
        return ProjectBuild::_comment(brief, {}, {}, stopped);
    }
    static QString tagText(const QString &html, const QString &tag)
    {
        return ProjectBuild::_tagText(html, tag);
    }
};

namespace {

// A whole HTML document of exactly `size` characters (at least about 70).
QString htmlOfSize(qsizetype size, bool closed = true)
{
    // The frame of a closed page takes 48 characters, 30 before the filler and 18 after it, so a
    // size of 250 holds 202 times "x". An unclosed page ends after the paragraph and lacks both
    // </body> and </html>.
    const QString head = u"<!DOCTYPE html><html><body><p>"_s;
    const QString tail = closed ? u"</p></body></html>"_s : u"</p>"_s;
    return head + QString(size - head.size() - tail.size(), u'x') + tail;
}

// A stylesheet with `open` "{" and `close` "}".
QString cssWith(int open, int close)
{
    QString css;
    for (int i = 0; i < open; ++i) {
        css += u".rule"_s + QString::number(i) + u" { color: red; "_s;
        // The first rules are the closed ones: cssWith(8, 1) closes rule 0 and leaves the other
        // seven open. A close count above the open count adds nothing.
        if (i < close) {
            css += u"}\n"_s;
        }
    }
    return css;
}

TEST(ProjectBuildChecks, plausibilityByKindOfFile)
{
    struct Case
    {
        const char *name;
        QString path;
        QString text;
        bool strict;
        bool plausible;
    };
    // A comment of 43 characters with no code in it. It is long enough that the row "js without
    // code" fails for the missing code and not for its length.
    const QString longJs = u"// the entry point of the page's behaviour\n"_s;
    // Manifests are judged before the general minimum length: "module x" passes with 8 characters,
    // while the 10 characters of notes.md do not. Strict mode raises the bar for pages and
    // stylesheets. A closed page of 250 then fails and one of 300 passes, an unclosed page needs
    // 400, and 5 CSS rules are too few where 8 are enough. A single closing brace satisfies the
    // stylesheet test, but none at all fails even in loose mode.
    const QList<Case> cases{
        {"short requirements", u"requirements.txt"_s, u"  qt6 "_s, false, true},
        {"empty requirements", u"api/requirements.txt"_s, u" a "_s, false, false},
        {"csproj", u"App.CSPROJ"_s, u"<P/>"_s, false, true},
        {"go.mod", u"go.mod"_s, u"module x"_s, false, true},
        {"go.mod without module", u"go.mod"_s, u"go 1.22"_s, false, false},
        {"too short", u"notes.md"_s, u"short text"_s, false, false},
        {"unknown kind", u"notes.md"_s, QString(40, u'n'), false, true},
        {"stock template", u"notes.md"_s, QString(40, u'n') + u" html5 up"_s, false, false},
        {"page of 250 loose", u"index.html"_s, htmlOfSize(250), false, true},
        {"page of 250 strict", u"index.html"_s, htmlOfSize(250), true, false},
        {"page of 300 strict", u"index.HTM"_s, htmlOfSize(300), true, true},
        {"unclosed page strict", u"index.html"_s, htmlOfSize(399, false), true, false},
        {"unclosed long page", u"index.html"_s, htmlOfSize(400, false), true, true},
        {"page without document", u"index.html"_s, u"<p>"_s + QString(300, u'x'), false, false},
        {"php", u"index.php"_s, u"<?php echo 1; "_s + QString(30, u'x'), false, true},
        {"php as html", u"index.php"_s, htmlOfSize(80), false, true},
        {"php without either", u"index.php"_s, QString(50, u'x'), false, false},
        {"css of 5 loose", u"style.css"_s, cssWith(5, 5), false, true},
        {"css of 5 strict", u"style.css"_s, cssWith(5, 5), true, false},
        {"css of 8 with one }", u"css/style.css"_s, cssWith(8, 1), true, true},
        {"css without }", u"style.css"_s, cssWith(8, 0), false, false},
        {"js", u"js/main.js"_s, longJs + u"const a = 1;"_s, false, true},
        {"js without code", u"js/main.js"_s, longJs, false, false},
        {"json",
         u"package.json"_s,
         u"{ \"name\": \"x\" "_s + QString(30, u' ') + u"}"_s,
         false,
         true},
        {"json prose", u"package.json"_s, u"Here is the file: "_s + QString(30, u'x'), false, false},
        {"python", u"app.py"_s, u"print(\"hello\")\n"_s + QString(30, u'#'), false, true},
        {"rust", u"src/main.rs"_s, QString(40, u'/') + u"\nfn main() {}"_s, false, true},
        {"go", u"main.go"_s, QString(40, u'/') + u"\nfunc main() {}"_s, false, false},
        {"yaml", u"pubspec.yaml"_s, u"name: app"_s + QString(40, u' ') + u"x"_s, false, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ProjectBuild::isPlausible(c.path, c.text, c.strict), c.plausible) << c.name;
    }
}

TEST(ProjectBuildChecks, repeatsCutOffShortAndCopiedAnswers)
{
    struct Case
    {
        const char *name;
        QString path;
        QString body;
        bool siteMode;
        bool repeat;
    };
    // Asking again is stricter than accepting. An unclosed page of 900 characters and a stylesheet
    // of 5 rules are both plausible by the rows above, yet both are worth a second try. Site mode
    // matters for the short page: 250 characters are repeated there and accepted outside it.
    // Traces of a stock template force a repeat however long the text is.
    const QList<Case> cases{
        {"page of 250 in site mode", u"index.html"_s, htmlOfSize(250), true, true},
        {"page of 250 outside", u"index.html"_s, htmlOfSize(250), false, false},
        {"page of 300 in site mode", u"index.html"_s, htmlOfSize(300), true, false},
        {"page cut before </html>", u"index.html"_s, htmlOfSize(900, false), false, true},
        {"8 { and no }", u"css/style.css"_s, cssWith(8, 0), true, true},
        {"8 { and one }", u"css/style.css"_s, cssWith(8, 1), true, false},
        {"5 { and 5 }", u"css/style.css"_s, cssWith(5, 5), false, true},
        {"short script", u"js/main.js"_s, u"const a = 1;"_s, false, true},
        {"script", u"js/main.js"_s, u"const a = 1; // "_s + QString(30, u'x'), false, false},
        {"stock page", u"index.html"_s, htmlOfSize(600) + u"<!-- HTML5 UP -->"_s, false, true},
        {"stock script",
         u"js/main.js"_s,
         u"// html5up.net\nconst a = 1;"_s + QString(30, u' '),
         false,
         true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ProjectBuildTest::needsRetry(c.path, c.body, c.siteMode), c.repeat) << c.name;
    }
}

TEST(ProjectBuildChecks, stockTemplateByNameOrByTwoMarkers)
{
    struct Case
    {
        QString text;
        bool stock;
    };
    // A template's name or its site is enough alone, in any letter case. Layout habits count only
    // in pairs: a sidebar id passes as the user's own work, but together with assets/css/main.css
    // it does not. The last row shows that an ordinary stylesheet path and a plain wrapper class
    // are not such a pair.
    const QList<Case> cases{
        {u"<!-- Design by HTML5 UP -->"_s, true},
        {u"<a href=\"https://HTML5UP.net\">"_s, true},
        {u"<a href=\"https://templated.co\">"_s, true},
        {u"<div id=\"sidebar\">"_s, false},
        {u"<div id=\"sidebar\"><link href=\"assets/css/main.css\">"_s, true},
        {u"Editorial by someone; creativecommons.org/licenses/by/3.0/"_s, true},
        {u"<div class=\"wrapper style1\"><i class=\"fontawesome-all\">"_s, true},
        {u"<link href=\"css/style.css\"><div class=\"wrapper\">"_s, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ProjectBuild::looksLikeStockTemplate(c.text), c.stock) << c.text.toStdString();
    }
}

TEST(ProjectBuildChecks, mutationForJudgesPagesStrictlyAndSkipsUnchangedFiles)
{
    const QString page = htmlOfSize(500);
    // index.html already holds the very text that is offered later, and about.html holds something
    // else, which gives one unchanged file and one real update.
    const test::TempProject project{
        {u"index.html"_s, page.toUtf8()},
        {u"about.html"_s, "<p>old</p>"},
    };
    test::OpenProject open(project);
    const Workspace &workspace = open.workspace;

    // A page of 250 characters passes the run's loose test but not the strict one for pages.
    EXPECT_TRUE(ProjectBuild::isPlausible(u"new.html"_s, htmlOfSize(250), false));
    // Three reasons for no mutation: the page is too short for the strict test, the text equals
    // what is on disk, or the path leads out of the project. The last two use a page of 500
    // characters, so its quality cannot be the cause.
    EXPECT_FALSE(ProjectBuild::mutationFor(u"new.html"_s, htmlOfSize(250), workspace));
    EXPECT_FALSE(ProjectBuild::mutationFor(u"index.html"_s, page, workspace));
    EXPECT_FALSE(ProjectBuild::mutationFor(u"../outside.html"_s, page, workspace));

    const auto created = ProjectBuild::mutationFor(u"pages/new.html"_s,
                                                   u"```html\n"_s + page + u"\n```"_s,
                                                   workspace);
    ASSERT_TRUE(created);
    // The fence is gone from the new text, and the old text is empty because the file did not
    // exist.
    EXPECT_EQ(*created,
              (FileMutation{u"pages/new.html"_s, MutationKind::create, {}, page, std::nullopt}));

    const auto updated = ProjectBuild::mutationFor(u"about.html"_s, page, workspace);
    ASSERT_TRUE(updated);
    // An update carries the previous content next to the new one, so the change can be shown or
    // compared without reading the disk again.
    EXPECT_EQ(*updated,
              (FileMutation{u"about.html"_s,
                            MutationKind::update,
                            u"<p>old</p>"_s,
                            page,
                            std::nullopt}));
}

// The closing text names the architect only where one planned: for a local model.
TEST(ProjectBuildChecks, theClosingTextNamesTheArchitectOnlyForALocalModel)
{
    AppSettings settings;
    LocalLlm::reset();
    // LocalLlm gets the address of a local object, so the reset at the end has to come while
    // settings still exists.
    LocalLlm::setSettings(&settings);
    PlannerBrief brief;
    brief.mode = PlannerMode::create;
    brief.stack = u"html"_s;
    const struct
    {
        QString mode;
        QString opening;
    } cases[] = {
        {u"local"_s, u"Собрал файлы по плану архитектора, каждый отдельно."_s},
        {u"remote"_s, u"Собрал файлы по плану, каждый отдельно."_s},
    };
    settings.remoteUrl = u"http://127.0.0.1:1/v1"_s;
    for (const auto &c : cases) {
        // Changed after setSettings, and the closing text follows, so the mode is read at the time
        // of the call and not copied beforehand.
        settings.inferenceMode = c.mode;
        EXPECT_TRUE(ProjectBuildTest::comment(brief, false).startsWith(c.opening + u' '))
            << c.mode.toStdString();
        // A stopped build opens with the same words in both modes, since the wording about the
        // architect belongs to a finished one.
        EXPECT_TRUE(ProjectBuildTest::comment(brief, true)
                        .startsWith(u"Сборка остановлена. Уже готовые файлы можно записать. "_s))
            << c.mode.toStdString();
    }
    LocalLlm::reset();
}

TEST(ProjectBuildChecks, bodyFromRawTakesTheNamedFileElseStripsTheReply)
{
    const test::TempProject project;
    test::OpenProject open(project);
    const QString css = cssWith(6, 6);

    // The fence of the target wins over another file's fence before it.
    const QString two = u"```css css/other.css\n"_s + cssWith(6, 6).replace(u"red"_s, u"blue"_s)
                        + u"```\n\n```css css/style.css\n"_s + css + u"```\n"_s;
    // The colour was changed to blue in the other file's fence, so taking the wrong block would
    // show. The expected text is trimmed because cssWith ends with a line break and the body is
    // returned without it.
    EXPECT_EQ(ProjectBuild::bodyFromRaw(two, u"css/style.css"_s, open.workspace), trimmed(css));
    // The same file name in another folder still names the target.
    EXPECT_EQ(ProjectBuild::bodyFromRaw(u"```css style.css\n"_s + css + u"```"_s,
                                        u"css/style.css"_s,
                                        open.workspace),
              trimmed(css));
    // A fence that names only another file gives its text as the target's body, never a
    // change of the other file.
    const QString script = u"const a = 1; // the only line of this script"_s;
    EXPECT_EQ(ProjectBuild::bodyFromRaw(u"```js js/other.js\n"_s + script + u"\n```"_s,
                                        u"js/main.js"_s,
                                        open.workspace),
              script);
    // Also with prose around it: the block's body, not the whole reply.
    EXPECT_EQ(ProjectBuild::bodyFromRaw(u"Вот скрипт:\n```js js/other.js\n"_s + script
                                            + u"\n```\nГотово, подключите его в странице."_s,
                                        u"js/main.js"_s,
                                        open.workspace),
              script);

    struct Case
    {
        QString reply;
        QString path;
        QString body;
    };
    // For pages the body starts at the doctype or the html tag, and for PHP at the opening tag, in
    // any letter case; what stands before it is dropped. Think blocks and fences are removed
    // first. A reply with none of these marks is kept whole and only trimmed.
    const QList<Case> cases{
        {u"Sure!\n<html><body>x</body></html>"_s, u"a.htm"_s, u"<html><body>x</body></html>"_s},
        {u"Text <!doctype html><html></html>"_s, u"a.html"_s, u"<!doctype html><html></html>"_s},
        {u"```php\nHere: <?PHP echo 1;\n```"_s, u"a.php"_s, u"<?PHP echo 1;"_s},
        {u"<think>plan</think>\n```\nbody { }\n```"_s, u"a.css"_s, u"body { }"_s},
        {u"  plain text  "_s, u"a.html"_s, u"plain text"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ProjectBuild::stripToBody(c.reply, c.path), c.body) << c.reply.toStdString();
    }
}

TEST(ProjectBuildChecks, digestCarriesPaletteMenuAndTitlesOfOtherFiles)
{
    const test::TempProject project{
        {u"style.css"_s, ":root { --bg: #fff; --ink: #111; }"},
        {u"old/page.html"_s, "<title>Старая</title>"},
        {u"notes.txt"_s, "x"},
    };
    test::OpenProject open(project);
    const QStringList plan{u"css/site.css"_s, u"index.html"_s, u"about.html"_s};
    // These texts exist only in memory and not in the project folder. The digest has to combine
    // them with the files on disk.
    ProjectRead::Written written{
        {u"css/site.css"_s, u"body { }\n:root {\n  --bg: #000;\n  --accent: #f60;\n}\n"_s},
        {u"index.html"_s,
         u"<header>Лого</header><nav class=\"nav\">\n<a href=\"index.html\" class=\"is-on\">"
         u"<b>Главная</b></a>\n<a href='about.html'>О нас</a><a href=\"#\"> </a></nav>"
         u"<h1>Кофейня «Зерно»</h1>"_s},
    };

    const QString forAbout
        = ProjectBuild::syncDigest(plan, u"about.html"_s, open.workspace, written);
    // The freshly written css/site.css supplies the palette line, while the list of colours joins
    // both sheets: --ink is only in style.css and --accent only in the new one. The link to "#"
    // has no text and is left out of the menu, and tags inside a link are removed. The title of a
    // page comes from its h1 or, as in old/page.html, from its title element.
    EXPECT_EQ(forAbout,
              u"Палитра `css/site.css`: :root { --bg: #000; --accent: #f60; }\n"
              u"Меню как в `index.html`: Главная → index.html, О нас → about.html\n"
              u"Страницы: index.html — Кофейня «Зерно»; old/page.html — Старая.\n"
              u"Держи ту же шапку, ссылки меню и цвета --bg --ink --accent. Не собирай другую "
              u"оболочку."_s);

    // The file being written is never its own model: the palette falls back to style.css on
    // disk, the menu and titles to the other pages.
    const QString forIndex
        = ProjectBuild::syncDigest(plan, u"index.html"_s, open.workspace, written);
    EXPECT_TRUE(forIndex.startsWith(u"Палитра `css/site.css`"_s)) << forIndex.toStdString();
    // The only other page, old/page.html, has a title but no links, so there is nothing to offer
    // as a menu.
    EXPECT_FALSE(forIndex.contains(u"Меню как в"_s));
    EXPECT_TRUE(forIndex.contains(u"Страницы: old/page.html — Старая."_s));
    const QString forSheet
        = ProjectBuild::syncDigest(plan, u"css/site.css"_s, open.workspace, written);
    EXPECT_TRUE(forSheet.startsWith(u"Палитра `style.css`: :root { --bg: #fff; --ink: #111; }"_s));

    // Nothing settled yet: no digest at all.
    const test::TempProject empty;
    test::OpenProject none(empty);
    EXPECT_EQ(ProjectBuild::syncDigest(plan, u"index.html"_s, none.workspace, {}), QString());

    // At most 8 pages are listed, and a long digest is cut.
    const auto pagesWithTitles = [](qsizetype titleChars) {
        ProjectRead::Written pages;
        for (int i = 0; i < 12; ++i) {
            pages.insert(u"p"_s + QString::number(i) + u".html"_s,
                         u"<h1>"_s + QString(titleChars, u'т') + u"</h1>"_s);
        }
        return pages;
    };
    const ProjectRead::Written shortTitles = pagesWithTitles(3);
    const QString listed
        = ProjectBuild::syncDigest(shortTitles.keys(), u"x.html"_s, none.workspace, shortTitles);
    // Each listed page has one dash between path and title, so counting dashes counts pages: 8 of
    // the 12.
    EXPECT_EQ(listed.count(u" — "_s), 8);
    const ProjectRead::Written longTitles = pagesWithTitles(400);
    // The size equals the limit exactly, so whatever marks the cut has to fit within it.
    EXPECT_EQ(ProjectBuild::syncDigest(longTitles.keys(), u"x.html"_s, none.workspace, longTitles)
                  .size(),
              ProjectBuild::maxDigestChars);
}

TEST(ProjectBuildChecks, navAndPaletteAreShortened)
{
    // Without links the markup itself is kept and runs of spaces and line breaks shrink to one
    // space.
    EXPECT_EQ(ProjectBuildTest::compressNav(u"<nav>\n  <span>Меню</span>\n  сайта </nav>"_s),
              u"<nav> <span>Меню</span> сайта </nav>"_s);
    const QString longNav = u"<header>"_s + QString(500, u'ш') + u"</header>"_s;
    EXPECT_EQ(ProjectBuildTest::compressNav(longNav).size(), 360);
    QString twelve;
    for (int i = 0; i < 12; ++i) {
        twelve += u"<A HREF=\"p"_s + QString::number(i) + u".html\">P"_s + QString::number(i)
                  + u"</A>"_s;
    }
    // Upper-case tags are recognised too. Of the twelve links the first ten stay, P0 to P9, and
    // nothing follows the last one.
    const QString links = ProjectBuildTest::compressNav(twelve);
    EXPECT_TRUE(links.startsWith(u"P0 → p0.html, P1 → p1.html"_s));
    EXPECT_TRUE(links.endsWith(u"P9 → p9.html"_s)) << links.toStdString();

    // An empty :root block is worth as little as a missing one, and both give an empty string.
    EXPECT_EQ(ProjectBuildTest::rootBlock(u"a{} :root{}"_s), QString());
    EXPECT_EQ(ProjectBuildTest::rootBlock(u"a{}"_s), QString());
    const QString wide = ProjectBuildTest::rootBlock(u":root { --a: "_s + QString(500, u'1')
                                                     + u"; }"_s);
    // 420 characters of the block plus the ellipsis: here the mark is added on top of the limit.
    EXPECT_EQ(wide.size(), 421);
    EXPECT_TRUE(wide.endsWith(u"…"_s));

    EXPECT_EQ(ProjectBuildTest::tagText(u"<H1 class=x>\n Да <b>нет</b>\n</h1>"_s, u"h1"_s),
              u"Да нет"_s);
    // Only the first heading is considered. It holds no text, so the result is empty and the
    // second heading is not tried.
    EXPECT_EQ(ProjectBuildTest::tagText(u"<h1> <img> </h1><h1>Второй</h1>"_s, u"h1"_s), QString());
    // The tag name has to match in full, otherwise h1 would also find h10.
    EXPECT_EQ(ProjectBuildTest::tagText(u"<h10>x</h10>"_s, u"h1"_s), QString());
}

TEST(ProjectBuildChecks, constrainToPlanKeepsPlannedPathsAndTheirFolders)
{
    const test::TempProject project;
    test::OpenProject open(project);
    // Folder changes carry no text, while the others get a one-letter body, as this test is only
    // about paths.
    const auto make = [](const QString &path, MutationKind kind) {
        return FileMutation{path,
                            kind,
                            {},
                            kind == MutationKind::mkdir ? QString() : u"x"_s,
                            std::nullopt};
    };
    const QList<FileMutation> mutations{
        make(u"site"_s, MutationKind::mkdir),
        make(u"site/css"_s, MutationKind::mkdir),
        make(u"other.css"_s, MutationKind::create),
        make(u"site/css/a.css"_s, MutationKind::create),
        make(u"site/css/b.css"_s, MutationKind::create),
        make(u"../a.css"_s, MutationKind::create),
    };
    // The plan is tidied before comparing: "./site/css/a.css" matches the mutation without the
    // dot. "../a.css" is both planned and offered and still dropped, because it leaves the
    // project, and the pattern with a star matches nothing.
    const QList<FileMutation> kept
        = ProjectBuild::constrainToPlan(mutations,
                                        {u"./site/css/a.css"_s, u"../a.css"_s, u"a*b.css"_s},
                                        open.workspace);
    // The two folders stay because the planned file lies beneath them. b.css shares that folder
    // but is not in the plan, so a kept folder does not let its other files in. The original order
    // is preserved.
    EXPECT_EQ(kept, (QList<FileMutation>{mutations[0], mutations[1], mutations[3]}));
}

TEST(ProjectBuildChecks, liveChatOpensAFenceInTheFilesLanguage)
{
    struct Case
    {
        QString path;
        QString lang;
    };
    // Common extensions are mapped to a language name regardless of letter case. An extension
    // without a mapping is used as it stands, as with "rs", and a name without one becomes "txt".
    const QList<Case> cases{
        {u"a.HTM"_s, u"html"_s},
        {u"a.mjs"_s, u"javascript"_s},
        {u"a.jsx"_s, u"javascript"_s},
        {u"a.tsx"_s, u"typescript"_s},
        {u"a.py"_s, u"python"_s},
        {u"README.md"_s, u"markdown"_s},
        {u"Makefile"_s, u"txt"_s},
        {u"css/a.css"_s, u"css"_s},
        {u"a.rs"_s, u"rs"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ProjectBuild::fenceLang(c.path), c.lang) << c.path.toStdString();
    }
    // The note is trimmed and set apart by an empty line, and the fence is left open after the
    // text.
    EXPECT_EQ(ProjectBuild::liveChat(u" План: a.py. \n"_s, u"a.py"_s, u"print(1)"_s),
              u"План: a.py.\n\n```python a.py\nprint(1)"_s);
    // With a blank note and no text yet the result is already an open fence, preceded by a single
    // line break.
    EXPECT_EQ(ProjectBuild::liveChat(u"  "_s, u"a.py"_s, QString()), u"\n```python a.py\n"_s);
}

} // namespace
} // namespace hv
