/*
 * Checks the decisions the planner takes before it lists any steps: cleaning up the request,
 * counting pages, choosing the stack and the mode, and wording the brief. The early tests call one
 * rule at a time, and the later ones run ProjectPlanner::plan to see the rules work together. The
 * stack comes from three sources in order: a language named in the request, then the project's
 * files, then product words. The mode depends on both the wording and the files that exist.
 */
#include "agent/project_planner_test.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// A no-break space, held in a constant because in a literal it looks like a plain one. Requests
// with it check that the rules treat it as white space.
const QString nbsp = QString(QChar(0x00A0));

TEST(ProjectPlanner, normalizesLanguageSpellings)
{
    // Each spelling is replaced as a whole word, case endings included: «голангу» becomes Go,
    // while pythonic and phytons stay as they are. The ends are trimmed of the no-break space and
    // U+FEFF as well as of plain spaces, and letters outside a match keep their case.
    const std::pair<QString, QString> cases[] = {
        {u"  напиши на питоне бота  "_s, u"напиши на Python бота"_s},
        {u"ПАЙТОНЕ и ПИТОН"_s, u"Python и Python"_s},
        // A Cyrillic letter is not a word character, so the boundary before "phyton" holds.
        {u"наphyton скрипт"_s, u"наPython скрипт"_s},
        {u"PHYTON, pyton"_s, u"Python, Python"_s},
        {u"pythonic phytons"_s, u"pythonic phytons"_s},
        {u"golang и голангу"_s, u"Go и Go"_s},
        // "c++" needs a word character after it; "си++" and "cpp" do not.
        {u"игра на c++"_s, u"игра на c++"_s},
        {u"игра на c++20"_s, u"игра на C++20"_s},
        {u"СИ++ и cpp"_s, u"C++ и C++"_s},
        {u"javascript, джаваскрипте, typescript"_s, u"JavaScript, JavaScript, TypeScript"_s},
        {u"на флаттере или свифте"_s, u"на Flutter или Swift"_s},
        {nbsp + u"сайт\uFEFF"_s, u"сайт"_s},
        // Lower-casing U+0130 gives two code units; the text before the match must stay whole.
        {u"İİİ на питоне"_s, u"İİİ на Python"_s},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(ProjectPlanner::normalizeQuery(text), expected) << text.toStdString();
}

TEST(ProjectPlanner, countsRequestedPages)
{
    // nullopt means that the request gives no usable count. Counts from 1 to 12 are accepted: 12
    // passes, 0 and 13 do not. A rejected number is dropped and not clamped, so «20 страниц» does
    // not become 12, and 123 is not read as its last digits. In the row with «шесть» the 20 is
    // rejected and the word then supplies 6.
    const std::pair<QString, std::optional<int>> cases[] = {
        {u"сделай сайт кофейни на 5 страниц"_s, 5},
        {u"сайт на 5"_s + nbsp + u"страниц"_s, 5},
        {u"сайт, 10 – страниц"_s, 10},
        {u"12-страниц"_s, 12},
        {u"site with 3 pages"_s, 3},
        {u"1 page"_s, 1},
        {u"3 pagesx"_s, std::nullopt},
        {u"4 экрана"_s, 4},
        {u"сайт на восемь страниц"_s, 8},
        {u"семь страниц"_s, 7},
        {u"ДВЕ СТРАНИЦЫ"_s, 2},
        {u"одиннадцать страниц"_s, 11},
        // Out of range: the later patterns are not tried, the number words still count.
        {u"20 страниц"_s, std::nullopt},
        {u"0 страниц"_s, std::nullopt},
        {u"13 страниц"_s, std::nullopt},
        {u"20 страниц и 3 pages"_s, std::nullopt},
        {u"20 страниц, а лучше шесть страниц"_s, 6},
        {u"123 страниц"_s, std::nullopt},
        // The adjective counts too, with or without the hyphen.
        {u"3-страничный сайт"_s, 3},
        {u"3 страничный сайт"_s, 3},
        {u"12–страничный"_s, 12},
        {u"20-страничный сайт"_s, std::nullopt},
        {u"сайт из 3-х страниц"_s, std::nullopt},
        {u"сайт кофейни"_s, std::nullopt},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(ProjectPlanner::requestedPageCount(text), expected) << text.toStdString();
}

TEST(ProjectPlanner, findsTheStackTheRequestNames)
{
    // A short name needs its surroundings checked. The letter c counts after «на» or «язык», and a
    // comma or the end of the text may follow it; a no-break space ends «на си» and go just as
    // well. Where a request names two stacks, the order of the rules decides and not the order of
    // the words: dart comes first in «dart и javascript», yet the answer is node.
    const std::pair<QString, QString> cases[] = {
        {u"сделай js игру"_s, u"node"_s},
        {u"json парсер"_s, u""_s},
        {u"бот на typescript"_s, u"node"_s},
        {u"программа на c"_s, u"c"_s},
        // C# and C++ are not C, wherever the rule looks at the letter.
        {u"программа на c#"_s, u""_s},
        {u"язык c#"_s, u""_s},
        {u"язык c++"_s, u"cpp"_s},
        {u"программа на c, быстро"_s, u"c"_s},
        {u"язык c"_s, u"c"_s},
        {u"язык css"_s, u"html"_s},
        {u"гена c"_s, u""_s},
        {u"лендинг на css"_s, u"html"_s},
        {u"на си"_s + nbsp + u"быстро"_s, u"c"_s},
        {u"на сишарпе"_s, u""_s},
        {u"язык си"_s, u"c"_s},
        {u"игра на c++"_s, u"cpp"_s},
        {u"cplusplus"_s, u"cpp"_s},
        {u"бот на go"_s, u"go"_s},
        {u"бот на go"_s + nbsp + u"срочно"_s, u"go"_s},
        {u"на gopher"_s, u""_s},
        {u"dart"_s, u"flutter"_s},
        {u"dart и javascript"_s, u"node"_s},
        {u"мобилка на флаттер"_s, u"flutter"_s},
        {u"java приложение"_s, u"java"_s},
        {u"ruby скрипт"_s, u"ruby"_s},
        {u"скрипт на руби"_s, u"ruby"_s},
        {u"kotlin"_s, u"kotlin"_s},
        {u"cli на rust"_s, u"rust"_s},
        {u"Сделай Сайт На PHP"_s, u"php"_s},
        {u"свифт"_s, u"swift"_s},
        {u"наphyton"_s, u"python"_s},
        {u"вёрстка лендинга"_s, u"html"_s},
    };
    for (const auto &[query, expected] : cases) {
        const QString normalized = ProjectPlanner::normalizeQuery(query);
        EXPECT_EQ(ProjectPlannerTest::namedStack(normalized), expected) << query.toStdString();
    }
}

TEST(ProjectPlanner, findsTheStackTheProjectFilesShow)
{
    // Letter case, folders and backslashes do not hinder a match: cmd/app/GO.MOD shows Go and
    // Src\Main.CPP shows C++. A marker file can outweigh the sources: CMakeLists.txt beside main.c
    // gives cpp, and package.json makes a script project node, where app.js with index.html is
    // still html.
    const std::pair<QStringList, QString> cases[] = {
        // Earlier rows look at every path first: one Dart file beats many Python files.
        {{u"a.py"_s, u"b.py"_s, u"lib/main.dart"_s}, u"flutter"_s},
        {{u"cmd/app/GO.MOD"_s}, u"go"_s},
        {{u"Src\\Main.CPP"_s}, u"cpp"_s},
        {{u"CMakeLists.txt"_s, u"main.c"_s}, u"cpp"_s},
        {{u"Makefile"_s, u"x.h"_s}, u"c"_s},
        {{u"x.h"_s}, u""_s},
        {{u"notgo.mod"_s}, u""_s},
        {{u"app.js"_s, u"index.html"_s}, u"html"_s},
        {{u"package.json"_s, u"src/app.ts"_s}, u"node"_s},
        {{u"composer.json"_s}, u"php"_s},
        {{u"requirements.txt"_s}, u"python"_s},
        {{u"Cargo.toml"_s}, u"rust"_s},
        {{u"Package.swift"_s}, u"swift"_s},
        {{u"Foo.java"_s}, u"java"_s},
        {{u"a.kt"_s}, u"kotlin"_s},
        {{u"a.rb"_s}, u"ruby"_s},
        {{}, u""_s},
    };
    for (const auto &[paths, expected] : cases)
        EXPECT_EQ(ProjectPlannerTest::stackFromPaths(paths), expected)
            << paths.join(u' ').toStdString();
}

TEST(ProjectPlanner, picksAStackFromTheProductWordsAndByPriority)
{
    // Narrower words win over wider ones: «мобильное приложение» is flutter though «приложение для
    // заметок» leads to swift, and django makes an API python where the row with json gives node.
    // A request without a known product word ends at html, so a vague request still has a stack to
    // plan with.
    const std::pair<QString, QString> products[] = {
        {u"мобильное приложение"_s, u"flutter"_s},
        {u"приложение для заметок"_s, u"swift"_s},
        {u"machine learning"_s, u"swift"_s},
        {u"api заметок с json"_s, u"node"_s},
        {u"rest api на django"_s, u"python"_s},
        {u"бэкенд магазина"_s, u"php"_s},
        {u"сайт кофейни"_s, u"html"_s},
        {u"консольная утилита"_s, u"python"_s},
        {u"что-нибудь"_s, u"html"_s},
    };
    for (const auto &[query, expected] : products)
        EXPECT_EQ(ProjectPlannerTest::stackFromProduct(query), expected) << query.toStdString();

    // The named stack beats the files, the files beat the product words.
    EXPECT_EQ(ProjectPlanner::detectStack(u"сайт на python"_s, {u"go.mod"_s}), u"python"_s);
    EXPECT_EQ(ProjectPlanner::detectStack(u"добавь сайт"_s, {u"go.mod"_s}), u"go"_s);
    EXPECT_EQ(ProjectPlanner::detectStack(u"добавь сайт"_s, {}), u"html"_s);
}

TEST(ProjectPlanner, decidesTheMode)
{
    const QStringList php{u"index.php"_s, u"lib/db.php"_s};
    const QStringList html{u"index.html"_s, u"css/style.css"_s};
    // Files that do not make a code project: text notes, and what lies under .git and
    // node_modules, even the index.js there. A request to add a page to such a folder therefore
    // creates a project and does not extend one.
    const QStringList notesOnly{u"README.md"_s,
                                u"notes.txt"_s,
                                u".git/config"_s,
                                u"node_modules/x/index.js"_s};
    struct Case
    {
        QString query;
        QStringList paths;
        PlannerMode expected;
    };
    // Words and files decide together. «добавь страницу контактов» is create beside notes and
    // extend in the HTML project. A question can stay ask, but «почему не работает меню» becomes
    // an edit, unlike «почему не грузит страница?». «с нуля» gives create even though files exist.
    // The upper-case row with a no-break space has to end in the same mode as its plain form.
    const Case cases[] = {
        {u"почему не грузит страница?"_s, php, PlannerMode::ask},
        {u"сделай сайт кофейни на 5 страниц"_s, {}, PlannerMode::create},
        {u"добавь страницу контактов"_s, notesOnly, PlannerMode::create},
        {u"как дела"_s, notesOnly, PlannerMode::ask},
        {u"переделай сайт с нуля"_s, html, PlannerMode::create},
        {u"добавь страницу контактов"_s, html, PlannerMode::extend},
        {u"ДОБАВЬ"_s + nbsp + u"СТРАНИЦУ О НАС"_s, html, PlannerMode::extend},
        {u"исправь ошибку в меню"_s, html, PlannerMode::edit},
        {u"Доработай дизайн"_s, html, PlannerMode::edit},
        {u"почему не работает меню"_s, html, PlannerMode::edit},
        {u"как дела"_s, php, PlannerMode::ask},
        // A build request in a code project passes the write test first: an edit.
        {u"напиши программу на python"_s, php, PlannerMode::edit},
        {u"привет"_s, {}, PlannerMode::ask},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(plannerModeName(ProjectPlanner::detectMode(c.query, c.paths)),
                  plannerModeName(c.expected))
            << c.query.toStdString();
    }
}

TEST(ProjectPlanner, recognisesARebuild)
{
    // A rebuild needs more than the word «сайт». «добавь новый сайт» counts in spite of «добавь»,
    // since it asks for a whole site, while a page added to a site does not. A page count is
    // enough without a verb, as in «сайт на 5 страниц».
    const std::pair<QString, bool> cases[] = {
        {u"переделай сайт с нуля"_s, true},
        {u"добавь новый сайт"_s, true},
        {u"добавь страницу на сайт"_s, false},
        {u"улучши сайт"_s, false},
        {u"сайт на 5 страниц"_s, true},
        {u"Сделай Сайт кофейни"_s, true},
        {u"как работает сайт"_s, false},
        {u"что нового"_s, false},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(ProjectPlanner::looksLikeRebuild(text), expected) << text.toStdString();
}

TEST(ProjectPlanner, labelsStacks)
{
    EXPECT_EQ(ProjectPlanner::stackLabel(u"html"_s), u"HTML+CSS+JS"_s);
    EXPECT_EQ(ProjectPlanner::stackLabel(u"flutter"_s), u"Flutter/Dart"_s);
    EXPECT_EQ(ProjectPlanner::stackLabel(u"cpp"_s), u"C++"_s);
    // Keys are compared exactly and in lower case, so HTML gets the general label and not
    // HTML+CSS+JS.
    EXPECT_EQ(ProjectPlanner::stackLabel(u"HTML"_s), u"по запросу"_s);
    EXPECT_EQ(ProjectPlanner::stackLabel(u""_s), u"по запросу"_s);
}

TEST(ProjectPlanner, plansAQuestionWithoutArchitectureOrBlock)
{
    const PlannerBrief brief = ProjectPlanner::plan(u"  почему не грузит страница?  "_s,
                                                    {u"index.php"_s},
                                                    u"shop"_s,
                                                    {AssistantMessage(u"user"_s, u"x"_s)});
    EXPECT_EQ(brief.query, u"почему не грузит страница?"_s);
    EXPECT_EQ(plannerModeName(brief.mode), u"PlannerMode.ask"_s);
    // The stack is worked out for a question too, here from index.php, although the brief has no
    // steps to use it.
    EXPECT_EQ(brief.stack, u"php"_s);
    EXPECT_TRUE(brief.architecture.isEmpty());
    EXPECT_TRUE(brief.steps.isEmpty());
    EXPECT_FALSE(brief.writes());
    EXPECT_EQ(brief.toSystemBlock(), u""_s);
    EXPECT_EQ(brief.forbidden, PlannerBrief::forbiddenTexts());
    EXPECT_EQ(brief.forbidden.size(), 3);
}

TEST(ProjectPlanner, plansANewSiteFromMixedScriptRequest)
{
    const PlannerBrief brief = ProjectPlanner::plan(u"СДЕЛАЙ"_s + nbsp
                                                        + u"Сайт кофейни на PHP из 3"_s + nbsp
                                                        + u"Страниц"_s,
                                                    {},
                                                    u"coffee"_s);
    EXPECT_EQ(plannerModeName(brief.mode), u"PlannerMode.create"_s);
    EXPECT_EQ(brief.stack, u"php"_s);
    EXPECT_EQ(brief.requestedPages, 3);
    const QStringList lines = brief.architecture.split(u'\n');
    ASSERT_EQ(lines.size(), 4) << brief.architecture.toStdString();
    EXPECT_EQ(lines[0], u"Продукт «coffee»: сайт по запросу пользователя."_s);
    EXPECT_TRUE(lines[1].startsWith(u"Слои: входные PHP-страницы"_s));
    EXPECT_TRUE(lines[2].startsWith(u"Дизайн: тёплый крем #F6F1E8"_s));
    EXPECT_TRUE(lines[3].startsWith(u"Этот запрос — полный продукт"_s));
    EXPECT_TRUE(lines[3].contains(u"без доработки. Текущие файлы в папке"_s));
    // Three pages are asked for, so the list stops after services.php, where the default also has
    // contacts.php. The stylesheet and the script do not count as pages.
    EXPECT_EQ(brief.writePaths(),
              (QStringList{u"index.php"_s,
                           u"about.php"_s,
                           u"services.php"_s,
                           u"css/style.css"_s,
                           u"js/main.js"_s}));
    EXPECT_TRUE(brief.toSystemBlock().contains(
        u"\nСтраниц в плане: 3 — ровно столько, сколько просили.\n"_s));
}

TEST(ProjectPlanner, choosesTheProductLineEnding)
{
    // A site wins over an API when the request names both, as in the first row.
    const std::pair<QString, QString> cases[] = {
        {u"Сайт и api"_s, u"Продукт «p»: сайт по запросу пользователя."_s},
        {u"REST API"_s, u"Продукт «p»: серверная часть / API."_s},
        {u"приложение"_s, u"Продукт «p»: приложение."_s},
        {u"что-нибудь"_s, u"Продукт «p» по текущему запросу."_s},
    };
    for (const auto &[query, expected] : cases)
        EXPECT_EQ(ProjectPlannerTest::productLine(query, u"p"_s), expected);
}

TEST(ProjectPlanner, extendsWithTheProjectPathsAndRecentRequests)
{
    QList<AssistantMessage> history;
    for (const QString &text :
         {u"первый"_s, u"второй"_s, u"  "_s, u"третий"_s, u"четвёртый"_s, u" пятый "_s}) {
        // Six user messages, each with an answer after it. The plan quotes the last three user
        // texts that are not blank, newest first and trimmed: « пятый » becomes «пятый», then come
        // «четвёртый» and «третий», with the blank message and the answers passed over.
        history.append(AssistantMessage(u"user"_s, text));
        history.append(AssistantMessage(u"assistant"_s, u"ответ"_s));
    }
    // A rejected path is not one of the project's paths.
    const QStringList paths{u"./index.html"_s, u"../outside.html"_s, u"css/style.css"_s};
    const PlannerBrief brief
        = ProjectPlanner::plan(u"добавь страницу контактов"_s, paths, u"site"_s, history);
    ASSERT_EQ(plannerModeName(brief.mode), u"PlannerMode.extend"_s);
    // Three paths go in and the count is 2, because ../outside.html leaves the project.
    EXPECT_TRUE(brief.architecture.contains(u"В проекте уже есть файлы (2). Добавить"_s))
        << brief.architecture.toStdString();
    EXPECT_TRUE(brief.architecture.endsWith(u"\nНедавние запросы: пятый | четвёртый | третий."_s))
        << brief.architecture.toStdString();

    // Outside an extension the dialog is not used.
    const PlannerBrief edit = ProjectPlanner::plan(u"исправь меню"_s, paths, u"site"_s, history);
    ASSERT_EQ(plannerModeName(edit.mode), u"PlannerMode.edit"_s);
    EXPECT_FALSE(edit.architecture.contains(u"Недавние запросы"_s));
    EXPECT_TRUE(edit.architecture.endsWith(
        u"Править существующие файлы по запросу, не собирать проект заново."_s));
}

} // namespace
} // namespace hv
