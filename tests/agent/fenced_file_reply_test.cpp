#include "agent/fenced_file_reply.h"

#include "agent/open_project.h"
#include "core/text.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {

struct FencedFileReplyTest
{
    static bool looksLikePathListing(const QString &text)
    {
        return FencedFileReply::_looksLikePathListing(text);
    }
};

namespace {

QString htmlPage(const QString &title, const QString &extra = {})
{
    return u"<!DOCTYPE html>\n<html>\n<head><title>"_s + title + u"</title>"_s + extra
           + u"</head>\n<body><h1>"_s + title + u"</h1></body>\n</html>"_s;
}

const QString styleCss = u"body {\n  margin: 0;\n  font-family: sans-serif;\n}\n"_s;
const QString script = u"document.querySelector('h1').addEventListener('click', go);"_s;

QString fence(const QString &header, const QString &body)
{
    return u"```"_s + header + u'\n' + body + u"\n```\n"_s;
}

QStringList ids(const QList<FileMutation> &mutations)
{
    QStringList out;
    for (const FileMutation &m : mutations) {
        out.append(m.id());
    }
    return out;
}

class FencedReply : public ::testing::Test
{
protected:
    FencedReply()
        : open(project)
    {}

    [[nodiscard]] QList<FileMutation> parse(const QString &reply,
                                            bool loose = false,
                                            const std::optional<QString> &hint = std::nullopt)
    {
        return FencedFileReply::parseFences(reply, open.workspace, loose, false, hint);
    }

    test::TempProject project{{u"README.md"_s, "# site\n"},
                              {u"css/"_s, {}},
                              {u"js/"_s, {}},
                              {u"img/"_s, {}}};
    test::OpenProject open;
};

TEST_F(FencedReply, findsThePathInTheHeaderTheBodyOrTheProse)
{
    const struct
    {
        const char *name;
        QString reply;
        QString path;
        QString after;
    } cases[] = {
        {"header language and path",
         fence(u"html index.html"_s, htmlPage(u"Дом"_s)),
         u"index.html"_s,
         htmlPage(u"Дом"_s)},
        {"header with colon",
         fence(u"css: css/style.css"_s, styleCss),
         u"css/style.css"_s,
         trimmed(styleCss)},
        {"path alone in backticks",
         fence(u" `/css/theme.css` "_s, styleCss),
         u"css/theme.css"_s,
         trimmed(styleCss)},
        {"first body line",
         fence(u"html"_s, u"about.html\n"_s + htmlPage(u"О нас"_s)),
         u"about.html"_s,
         htmlPage(u"О нас"_s)},
        {"first body line as a heading",
         fence({}, u"## `js/main.js`:\n"_s + script),
         u"js/main.js"_s,
         script},
        {"prose in backticks",
         u"Файл: `css/style.css`\n\n"_s + fence({}, styleCss) + u"Готово."_s,
         u"css/style.css"_s,
         trimmed(styleCss)},
        {"prose heading",
         u"Стили:\n### css/print.css\n"_s + fence({}, styleCss),
         u"css/print.css"_s,
         trimmed(styleCss)},
        {"prose bold name after file: in a long line",
         u"А теперь, чтобы меню открывалось и на телефоне, добавим небольшой скрипт, file: "
         u"**js/app.js**:\n"_s
             + fence({}, script),
         u"js/app.js"_s,
         script},
        {"prose short line",
         u"Скрипт js/menu.js\n"_s + fence(u"js"_s, script),
         u"js/menu.js"_s,
         script},
        {"header words apart by any white space",
         fence(u"html\u00A0\u3000index.html"_s, htmlPage(u"Дом"_s)),
         u"index.html"_s,
         htmlPage(u"Дом"_s)},
    };
    for (const auto &c : cases) {
        const QList<FileMutation> result = parse(c.reply);
        ASSERT_EQ(result.size(), 1) << c.name;
        EXPECT_EQ(result[0].path, c.path) << c.name;
        EXPECT_EQ(result[0].kind, MutationKind::create) << c.name;
        EXPECT_EQ(result[0].after, c.after) << c.name;
    }
}

TEST_F(FencedReply, givesDefaultNamesOnlyWhenLoose)
{
    const QString reply = fence(u"html"_s, htmlPage(u"Один"_s)) + fence({}, htmlPage(u"Два"_s))
                          + fence({}, htmlPage(u"Три"_s)) + fence({}, htmlPage(u"Четыре"_s));
    EXPECT_TRUE(parse(reply).isEmpty());
    EXPECT_EQ(ids(parse(reply, true)),
              (QStringList{u"create:index.html"_s, u"create:about.html"_s, u"create:page.html"_s}));

    EXPECT_EQ(ids(parse(fence(u"css"_s, styleCss), true)), QStringList{u"create:css/style.css"_s});
    const QString withImages = u".hero {\n  background: url(images/hero.jpg);\n}\n"_s;
    EXPECT_EQ(ids(parse(fence({}, withImages), true)), QStringList{u"create:style.css"_s});
    EXPECT_EQ(ids(parse(fence(u"javascript"_s, script), true)), QStringList{u"create:js/main.js"_s});
    EXPECT_TRUE(parse(fence(u"python"_s, u"print('hello, world, from the reply parser')"_s), true)
                    .isEmpty());
}

TEST_F(FencedReply, usesTheHintWhenTheBodyFitsIt)
{
    const QString reply = fence({}, htmlPage(u"Контакты"_s));
    EXPECT_EQ(ids(parse(reply, false, u"contacts.html"_s)), QStringList{u"create:contacts.html"_s});
    EXPECT_TRUE(parse(reply, false, u"app.js"_s).isEmpty());
    // No fence at all: the whole reply is the hinted file.
    EXPECT_EQ(ids(parse(script, false, u"app.js"_s)), QStringList{u"create:app.js"_s});

    // Before a default name, and only once.
    const QString pages = fence({}, htmlPage(u"Один"_s)) + fence({}, styleCss)
                          + fence({}, htmlPage(u"Два"_s));
    EXPECT_EQ(ids(parse(pages, true, u"contacts.html"_s)),
              (QStringList{u"create:contacts.html"_s,
                           u"create:css/style.css"_s,
                           u"create:index.html"_s}));
}

TEST_F(FencedReply, splitsOneFenceIntoSeveralFiles)
{
    const QString linked = htmlPage(u"Дом"_s,
                                    u"<link rel=\"stylesheet\" href=\"./css/site.css\">"_s);
    const QString sections = u"-- index.html\n"_s + htmlPage(u"Дом"_s) + u"\n\n## css/style.css\n"_s
                             + styleCss;
    const struct
    {
        const char *name;
        QString reply;
        QStringList ids;
    } cases[] = {
        {"document then linked stylesheet",
         fence(u"html index.html"_s, linked + u'\n' + styleCss),
         {u"create:index.html"_s, u"create:css/site.css"_s}},
        {"document then stylesheet without link",
         fence(u"html index.html"_s, htmlPage(u"Дом"_s) + styleCss),
         {u"create:index.html"_s, u"create:style.css"_s}},
        {"section lines",
         fence(u"html index.html"_s, sections),
         {u"create:index.html"_s, u"create:css/style.css"_s}},
        {"two documents",
         fence(u"html index.html"_s, htmlPage(u"Дом"_s) + htmlPage(u"Наши услуги"_s)),
         {u"create:index.html"_s, u"create:services.html"_s}},
        // A section line is "-- name" or up to six "#" and the name, from a line start (also
        // after U+2028) through a line end; white space between may break the line.
        {"name on the line after the hashes",
         fence(u"html index.html"_s, htmlPage(u"Дом"_s) + u"\n##\ncss/style.css\n"_s + styleCss),
         {u"create:index.html"_s, u"create:css/style.css"_s}},
        {"dashes straight before the name",
         fence(u"html index.html"_s, htmlPage(u"Дом"_s) + u"\n---css/style.css\n"_s + styleCss),
         {u"create:index.html"_s, u"create:css/style.css"_s}},
        {"section line after a line separator",
         fence(u"html index.html"_s, htmlPage(u"Дом"_s) + u"\u2028 ## css/style.css\n"_s + styleCss),
         {u"create:index.html"_s, u"create:css/style.css"_s}},
        {"seven hashes are no section line",
         fence(u"css css/style.css"_s, styleCss + u"####### css/print.css\n"_s + styleCss),
         {u"create:css/style.css"_s}},
        {"hashes within a line are no section line",
         fence(u"css css/style.css"_s, styleCss + u"p {} ## css/print.css\n"_s + styleCss),
         {u"create:css/style.css"_s}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ids(parse(c.reply)), c.ids) << c.name;
    }
}

TEST_F(FencedReply, dropsWhatIsNoFile)
{
    const QString listing
        = u"index.html\ncss/style.css\njs/main.js\nimg/logo.png\nabout.html\nfonts/a.woff2\n"_s;
    const struct
    {
        const char *name;
        QString reply;
    } cases[] = {
        {"a path listing", fence(u"text files.txt"_s, listing)},
        {"a listing in a loose reply", listing},
        {"39 characters", fence(u"txt notes.txt"_s, QString(39, u'x'))},
        {"script without script words",
         fence(u"js app.js"_s, u"alert(1); alert(2); alert(3); alert(45);"_s)},
        {"secret path",
         fence(u"php config.php"_s, u"<?php return ['db' => 'secret-password-1234'];"_s)},
        {"production secret",
         fence(u"php config.production.php"_s, u"<?php return ['db' => 'x', 'key' => 'y'];"_s)},
        {"step out of the project", fence(u"html ../index.html"_s, htmlPage(u"Вне"_s))},
        {"step out on the first body line",
         fence(u"html"_s, u"..\\site\\index.html\n"_s + htmlPage(u"Вне"_s))},
        {"no closing and no line break", u"```html index.html"_s},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(parse(c.reply, true).isEmpty()) << c.name;
    }
}

TEST_F(FencedReply, theLenientReadersNeverTakeASecretFence)
{
    const QString secret = fence(u"php config.production.php"_s,
                                 u"<?php\ntry {\n    $db = new PDO('mysql:', 'shop', 'pa55');\n"
                                 u"} catch (Exception $e) {}\n"_s);
    const QString hinted = u"Ключи:\n```\n../keys.txt\n"_s + QString(60, u'k') + u"\n```\n"_s;
    // Without the rule the whole reply would have become style.css, or the hinted file.
    EXPECT_TRUE(parse(secret, true).isEmpty());
    EXPECT_TRUE(parse(secret, false, u"index.php"_s).isEmpty());
    EXPECT_TRUE(parse(hinted, false, u"notes.txt"_s).isEmpty());
    const QString site = fence(u"html index.html"_s, htmlPage(u"Дом"_s)) + secret;
    EXPECT_EQ(ids(FencedFileReply::parseFences(site, open.workspace, true)),
              QStringList{u"create:index.html"_s});
}

TEST_F(FencedReply, theFallbacksNeverTakeATextMeantForARefusedPath)
{
    const test::TempProject elsewhere;
    project.symlink(u"shared"_s, elsewhere.root());
    const QString document = htmlPage(u"Дом"_s);
    const QString secretBlock = u"%%%HALVETOR CREATE .env\nTOKEN="_s + QString(60, u't')
                                + u"\n%%%HALVETOR END\n"_s;
    const struct
    {
        const char *name;
        QString reply;
        bool loose;
        std::optional<QString> hint;
    } cases[] = {
        {"a fence through a link out of the project",
         fence(u"html shared/index.html"_s, document),
         true,
         std::nullopt},
        {"a fence into a protected folder",
         fence(u"html HALVETOR.app/index.html"_s, document),
         true,
         std::nullopt},
        {"a file block for a secret path, with a hint", secretBlock, false, u"index.php"_s},
        {"a file block for a secret path, loose",
         u"%%%HALVETOR UPDATE config.php\n"_s + document + u"\n%%%HALVETOR END\n"_s,
         true,
         std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ids(FencedFileReply::parseFences(c.reply, open.workspace, c.loose, true, c.hint)),
                  QStringList())
            << c.name;
        EXPECT_EQ(ids(FencedFileReply::completeSite({}, c.reply, open.workspace)), QStringList())
            << c.name;
    }
    EXPECT_FALSE(elsewhere.exists(u"index.html"_s));
}

TEST_F(FencedReply, readsAnUnclosedLastFence)
{
    const QString reply = fence(u"css css/a.css"_s, styleCss)
                          + u"И страница:\n```html index.html\n"_s + htmlPage(u"Дом"_s);
    EXPECT_EQ(ids(parse(reply)), (QStringList{u"create:css/a.css"_s, u"create:index.html"_s}));
}

TEST_F(FencedReply, readsAtMostFortyEightClosedFences)
{
    QString reply;
    for (int i = 0; i < 50; ++i) {
        reply += fence(u"css css/f"_s + QString::number(i) + u".css"_s, styleCss);
    }
    const QList<FileMutation> result = parse(reply);
    // The 49th fence and everything after it are read as one unclosed fence.
    ASSERT_EQ(result.size(), 49);
    EXPECT_EQ(result[47].path, u"css/f47.css"_s);
    EXPECT_EQ(result[48].path, u"css/f48.css"_s);
    EXPECT_TRUE(result[48].after.contains(u"css/f49.css"_s));
}

TEST_F(FencedReply, comparesWithTheFileOnDisk)
{
    project.write(u"css/style.css"_s, trimmed(styleCss).toUtf8());
    project.write(u"index.html"_s, "<p>old</p>");
    const QString reply = fence(u"css css/style.css"_s, styleCss)
                          + fence(u"html index.html"_s, htmlPage(u"Дом"_s));
    const QList<FileMutation> result = parse(reply);
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(result[0].id(), u"update:index.html"_s);
    EXPECT_EQ(result[0].before, u"<p>old</p>"_s);
}

TEST_F(FencedReply, readsLooseHtmlAndCss)
{
    EXPECT_EQ(ids(parse(u"Вот сайт:\n\n"_s + htmlPage(u"Дом"_s) + u"\n\n"_s + styleCss, true)),
              (QStringList{u"create:index.html"_s, u"create:style.css"_s}));
    EXPECT_EQ(ids(parse(styleCss, true)), QStringList{u"create:style.css"_s});
    EXPECT_TRUE(parse(htmlPage(u"Дом"_s)).isEmpty());
}

TEST_F(FencedReply, completesASiteThatTheFencesMissed)
{
    const QString linked = htmlPage(u"Дом"_s, u"<link href='styles/main.css' rel='stylesheet'>"_s);
    const QString reply = fence(u"js scripts/main.js"_s, script) + linked + u"\n"_s + styleCss;
    EXPECT_EQ(ids(FencedFileReply::parseFences(reply, open.workspace, false)),
              (QStringList{u"mkdir:scripts"_s,
                           u"mkdir:styles"_s,
                           u"create:scripts/main.js"_s,
                           u"create:index.html"_s,
                           u"create:styles/main.css"_s}));
}

TEST_F(FencedReply, aDocumentThatChangesNothingStillTakesItsName)
{
    project.write(u"index.html"_s, htmlPage(u"Дом"_s).toUtf8());
    const QString reply = htmlPage(u"Дом"_s) + u"\n"_s + htmlPage(u"Страница"_s);
    EXPECT_EQ(ids(FencedFileReply::completeSite({}, reply, open.workspace)),
              QStringList{u"create:about.html"_s});
}

TEST_F(FencedReply, putsMissingParentFoldersFirst)
{
    const QList<FileMutation> batch{
        {u"styles/a/b.css"_s, MutationKind::create, {}, styleCss, std::nullopt},
        {u"js/x/y.js"_s, MutationKind::create, {}, script, std::nullopt},
        {u"styles/a/c.css"_s, MutationKind::create, {}, styleCss, std::nullopt},
    };
    EXPECT_EQ(ids(FencedFileReply::withParentDirs(batch, open.workspace)),
              (QStringList{u"mkdir:styles"_s,
                           u"mkdir:styles/a"_s,
                           u"mkdir:js/x"_s,
                           u"create:styles/a/b.css"_s,
                           u"create:js/x/y.js"_s,
                           u"create:styles/a/c.css"_s}));
    const QList<FileMutation> flat{{u"a.css"_s, MutationKind::create, {}, styleCss, std::nullopt}};
    EXPECT_EQ(FencedFileReply::withParentDirs(flat, open.workspace), flat);
    EXPECT_TRUE(FencedFileReply::withParentDirs({}, open.workspace).isEmpty());
}

TEST(FencedFileReply, namesPagesByTitleAndFreeNames)
{
    const QSet<QString> none;
    const QSet<QString> home{u"index.html"_s};
    const QSet<QString> full{u"index.html"_s,
                             u"about.html"_s,
                             u"services.html"_s,
                             u"contacts.html"_s,
                             u"page.html"_s,
                             u"page-2.html"_s};
    EXPECT_EQ(FencedFileReply::htmlPathFor(htmlPage(u"Услуги"_s), none), u"index.html"_s);
    EXPECT_EQ(FencedFileReply::htmlPathFor(htmlPage(u"Наши УСЛУГИ"_s), home), u"services.html"_s);
    EXPECT_EQ(FencedFileReply::htmlPathFor(htmlPage(u"Contact us"_s), home), u"contacts.html"_s);
    // A later word of the list wins over an earlier one.
    EXPECT_EQ(FencedFileReply::htmlPathFor(htmlPage(u"Контакты и о нас"_s), home), u"about.html"_s);
    EXPECT_EQ(FencedFileReply::htmlPathFor(htmlPage(u"Блог"_s), home), u"about.html"_s);
    EXPECT_EQ(FencedFileReply::htmlPathFor(htmlPage(u"О нас"_s), full), u"page-3.html"_s);
}

TEST(FencedFileReply, testsTextsForCssAndLinks)
{
    EXPECT_TRUE(FencedFileReply::looksLikeCss(u"\n  .card-x { color: red }"_s));
    EXPECT_TRUE(FencedFileReply::looksLikeCss(u":root{--a:1}"_s));
    EXPECT_TRUE(FencedFileReply::looksLikeCss(u"@media (x) {\n margin: 0 }"_s));
    EXPECT_FALSE(FencedFileReply::looksLikeCss(u"@media (x) { color: red }"_s));
    EXPECT_FALSE(FencedFileReply::looksLikeCss(u"  <style>body{}</style>"_s));
    EXPECT_FALSE(FencedFileReply::looksLikeCss(u"margin без скобок"_s));
    EXPECT_FALSE(FencedFileReply::looksLikeCss(u"   "_s));
    // A rule after a long run of blank lines still counts.
    EXPECT_TRUE(FencedFileReply::looksLikeCss(u"x\n"_s + QString(5000, u'\n') + u"  p {}"_s));

    EXPECT_EQ(FencedFileReply::cssHref(
                  u"<link rel=icon href=\"a.ico\"><LINK HREF=\"/css/A.CSS\">"_s),
              u"css/A.CSS"_s);
    EXPECT_EQ(FencedFileReply::cssHref(u"<link href=\"https://cdn/x.css\"><link href=\"a.css\">"_s),
              std::nullopt);
    EXPECT_EQ(FencedFileReply::cssHref(u"<link href=\"../x.css\">"_s), std::nullopt);
    EXPECT_EQ(FencedFileReply::cssHref(u"<p>no link</p>"_s), std::nullopt);

    EXPECT_EQ(FencedFileReply::pathHint(u"поправь `./css/Style.CSS` и js/a.js"_s),
              u"css/Style.CSS"_s);
    EXPECT_EQ(FencedFileReply::pathHint(u"сделай сайт"_s), std::nullopt);
}

// A rule starts a line, after white space: "(html|body|:root|[.#]?[a-z][\w-]*)\s*\{" with
// letter case ignored, which makes KELVIN SIGN and LONG S letters of [a-z] but not of \w. A text
// that is no UTF-16 holds none.
TEST(FencedFileReply, aCssRuleIsToldByPlainRules)
{
    const struct
    {
        QString text;
        bool css;
    } cases[] = {
        {u"#id{color:red}"_s, true},
        {u":ROOT { --a: 1 }"_s, true},
        {u"HTML\t{ color: red }"_s, true},
        {u".a-b_c9 { color: red }"_s, true},
        {u"\u212Aey { color: red }"_s, true},
        {u"\u017Fel { color: red }"_s, true},
        {u"\u00A0\u3000p { color: red }"_s, true},
        {u"p\n\u2028{ color: red }"_s, true},
        {u"color: red;\n  td{ color: red }"_s, true},
        {u"a\u212A { color: red }"_s, false},
        {u"1p { color: red }"_s, false},
        {u"-p { color: red }"_s, false},
        {u"\u00E9 { color: red }"_s, false},
        {u"p.x { color: red }"_s, false},
        {u"say p { color: red }"_s, false},
        {QChar(0xD800) + u"\np { color: red }"_s, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FencedFileReply::looksLikeCss(c.text), c.css) << c.text.toStdString();
    }
}

TEST(FencedFileReply, splitsDocumentsAndTheCssAfterThem)
{
    EXPECT_EQ(FencedFileReply::htmlDocuments(u"a <html><body>first document here</body></html> b"_s),
              QStringList{u"<html><body>first document here</body></html>"_s});
    EXPECT_EQ(FencedFileReply::htmlDocuments(u"<!DOCTYPE html><html><p>one document</p></html>\r\n"
                                             u"<!doctype html><html><p>second one, unclosed"_s),
              (QStringList{u"<!DOCTYPE html><html><p>one document</p></html>"_s,
                           u"<!doctype html><html><p>second one, unclosed"_s}));
    EXPECT_TRUE(FencedFileReply::htmlDocuments(u"<html>short</html>"_s).isEmpty());
    // A first document without a doctype before one with it.
    EXPECT_EQ(FencedFileReply::htmlDocuments(u"<html><p>the first, no doctype</p></html>\n"
                                             u"<!DOCTYPE html><html><p>the second one</p></html>"_s),
              (QStringList{u"<html><p>the first, no doctype</p></html>"_s,
                           u"<!DOCTYPE html><html><p>the second one</p></html>"_s}));
    EXPECT_EQ(FencedFileReply::cssAfterHtml(htmlPage(u"x"_s) + u"\n```styleCss\n"_s + styleCss
                                            + u"```"_s),
              trimmed(styleCss));
    EXPECT_EQ(FencedFileReply::cssAfterHtml(htmlPage(u"x"_s)
                                            + u"\nЭто всё, спасибо за внимание!!!"_s),
              std::nullopt);
    EXPECT_EQ(FencedFileReply::splitLoose(u"Только текст."_s), QList<FilePiece>{});
}

TEST(FencedFileReply, stripsReasoningAndWrappingFences)
{
    EXPECT_EQ(FencedFileReply::stripThink(u"<THINK>план</think>\n ответ <think>ещё</think>."_s),
              u"ответ ."_s);
    EXPECT_EQ(FencedFileReply::stripThink(u"a <think>b</think> c <think>unclosed"_s),
              u"a  c <think>unclosed"_s);
    EXPECT_EQ(FencedFileReply::unwrapFence(u"<think>x</think>\n```js\nlet a;\n```\n"_s),
              u"let a;"_s);
    EXPECT_EQ(FencedFileReply::unwrapFence(u"let a;\n```"_s), u"let a;\n```"_s);
    EXPECT_EQ(FencedFileReply::unwrapFence(u"```"_s), u""_s);
}

// A list of paths (six lines or more, seven in ten of them paths) is no file, by the same
// rules the patterns "^[A-Za-z0-9._\-]+(?:/[A-Za-z0-9._\-]+)+/?$" and the site files' names
// with letter case ignored gave, KELVIN SIGN and LONG S included.
TEST(FencedFileReply, aListOfPathsIsToldByPlainRules)
{
    const auto six = [](const QString &line) { return QStringList(6, line).join(u'\n'); };
    const struct
    {
        QString text;
        bool listing;
    } cases[] = {
        {u"src/app.js\nsrc/lib/x.js\ncss/\nindex.html\nimg/logo.png\nREADME.md"_s, true},
        {six(u"a/b/"_s), true},
        {six(u"a.CSS"_s), true},
        {six(u"a..css"_s), true},
        {six(u"fonts/a.woff2"_s), true},
        {six(u"\u212A.css"_s), true},
        {six(u"a.c\u017Fs"_s), true},
        {six(u"src/"_s), false},
        {six(u"a//b"_s), false},
        {six(u"/a/b"_s), false},
        {six(u"a/b c"_s), false},
        {six(u".css"_s), false},
        {six(u"a.cs"_s), false},
        {six(u"a.py"_s), false},
        {six(u"Файл.css"_s), false},
        {u"a/b\na/b\na/b\na/b\na/b"_s, false},
        {u"a/b\na/b\na/b\na/b\nnot a path\nno\nx y"_s, false},
        {u"a/b\na/b\na/b\na/b\na/b\nnot a path\nx/y"_s, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FencedFileReplyTest::looksLikePathListing(c.text), c.listing)
            << c.text.toStdString();
    }
}

// Documents are found by one pass over the '<' of the text: the nearer of a doctype and an
// html tag opens one, letter case ignored, and the next end tag closes it.
TEST(FencedFileReply, htmlDocumentsAreFoundInOnePass)
{
    const QString body = u"<head><title>Т</title></head><body><p>Текст страницы</p></body>"_s;
    const QString first = u"<HTML lang=\"ru\">"_s + body + u"</Html>"_s;
    const QString second = u"<!DocType html>\n<html>"_s + body + u"</HTML>"_s;
    const QString open = u"<!doctype html><html>"_s + body;
    EXPECT_EQ(FencedFileReply::htmlDocuments(u"Вот:\n"_s + first + u"\n\nи\n"_s + second
                                             + u"\n<p>прочее</p>\n"_s + open),
              (QStringList{first, second, open}));
    EXPECT_EQ(FencedFileReply::htmlDocuments(u"<html>x</html> <!doctype>"_s), QStringList());
}

} // namespace
} // namespace hv
