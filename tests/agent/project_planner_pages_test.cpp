/*
 * Checks the planner's rules on short tables of requests and paths: which pages a site gets, which
 * files count as pages, how they are named in the menu and which palette fits the subject. Page
 * choice and design line are reached through ProjectPlannerTest, the rest through calls on
 * ProjectPlanner and PlannerBrief. Nothing is shared between the tests but one constant, so they
 * can run in any order.
 */
#include "agent/project_planner_test.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// Ends the design line for each subject in the table below. It begins with a space because it is
// joined straight to the palette sentence.
const QString designTail
    = u" Современный студийный вид: крупная типографика, много воздуха, аккуратная сетка, "
      u"sticky-шапка, hero, карточки с радиусом и hover, явная кнопка-CTA. Не фиолетовый градиент, "
      u"не Bootstrap, не стандартный Tailwind-лендинг, не Inter на белом как у всех."_s;

TEST(ProjectPlannerPages, choosesThePagesOfASite)
{
    // Pages named in the request come right after index, and standard ones fill up the rest.
    // Reviews and gallery make three with index, so "about" is added to reach four. Four is not an
    // upper limit: eight named pages give nine files. A request for 20 pages still gets only the
    // four standard ones.
    const std::pair<QString, QStringList> cases[] = {
        {u"лендинг для автосервиса"_s, {u"index"_s}},
        {u"сайт кафе с отзывами и галереей"_s, {u"index"_s, u"reviews"_s, u"gallery"_s, u"about"_s}},
        {u"интернет-магазин на 6 страниц"_s,
         {u"index"_s, u"cart"_s, u"about"_s, u"services"_s, u"contacts"_s, u"reviews"_s}},
        // A page count overrides the one-page rule.
        {u"лендинг на 3 страницы"_s, {u"index"_s, u"about"_s, u"services"_s}},
        {u"сайт на 20 страниц"_s, {u"index"_s, u"about"_s, u"services"_s, u"contacts"_s}},
        {u"сайт: кабинет, отзывы, галерея, блог, faq, корзина, цены, команда"_s,
         {u"index"_s,
          u"cabinet"_s,
          u"reviews"_s,
          u"gallery"_s,
          u"blog"_s,
          u"faq"_s,
          u"cart"_s,
          u"prices"_s,
          u"team"_s}},
        // More wanted pages than asked for: the later ones are left out.
        {u"сайт на 2 страницы с блогом и командой"_s, {u"index"_s, u"blog"_s}},
        {u"сайт на одну страницу с блогом"_s, {u"index"_s}},
        // "цен" is a plain substring: a licence page asks for prices.
        {u"сайт про лицензии"_s, {u"index"_s, u"prices"_s, u"about"_s, u"services"_s}},
    };
    for (const auto &[t, stems] : cases) {
        QStringList files;
        for (const QString &stem : stems) {
            files.append(stem + u".php"_s);
        }
        EXPECT_EQ(ProjectPlannerTest::sitePages(t, u"php"_s), files) << t.toStdString();
    }
}

TEST(ProjectPlannerPages, tellsPagesFromOtherFiles)
{
    // For .php the folder decides: `src` rules a file out even below `public`, and so do `api` and
    // `admin`. An .html file is a page even in `api`. Letter case and backslashes make no
    // difference.
    const std::pair<QString, bool> cases[] = {
        {u"about.html"_s, true},
        {u"Docs/Intro.HTM"_s, true},
        {u"contact.php"_s, true},
        {u"public/shop.php"_s, true},
        {u"templates/home.php"_s, true},
        {u"public\\Shop.PHP"_s, true},
        {u"api/index.html"_s, true},
        {u"config.php"_s, false},
        {u"api/list.php"_s, false},
        {u"src/App.php"_s, false},
        {u"public/src/x.php"_s, false},
        {u"admin/panel.php"_s, false},
        {u"style.css"_s, false},
    };
    for (const auto &[path, page] : cases) {
        EXPECT_EQ(ProjectPlanner::isSitePage(path), page) << path.toStdString();
    }
}

TEST(ProjectPlannerPages, labelsPagesForTheMenu)
{
    // The folder is ignored and known names get a Russian label. Other names are shown in lower
    // case without their last extension, so archive.tar.gz keeps its "tar".
    const std::pair<QString, QString> cases[] = {
        {u"pages/pricing.html"_s, u"Цены"_s},
        {u"promo.html"_s, u"promo"_s},
        {u"Index.PHP"_s, u"Главная"_s},
        {u"catalogue.html"_s, u"Услуги"_s},
        {u"jobs.htm"_s, u"Вакансии"_s},
        {u"privacy.html"_s, u"Правовая информация"_s},
        {u"archive.tar.gz"_s, u"archive.tar"_s},
        {u"Readme"_s, u"readme"_s},
    };
    for (const auto &[path, label] : cases) {
        EXPECT_EQ(ProjectPlanner::pageLabel(path), label) << path.toStdString();
    }
}

TEST(ProjectPlannerPages, buildsTheSharedMenuOfMultiPageSites)
{
    PlannerBrief brief;
    brief.mode = PlannerMode::extend;
    brief.stack = u"html"_s;
    // One page and a stylesheet: a menu needs at least two pages, so the block stays empty until
    // index.html is added.
    brief.steps = {{u"write"_s, u"reviews.html"_s, u"r"_s},
                   {u"write"_s, u"css/style.css"_s, u"c"_s}};
    EXPECT_EQ(brief.menuBlock(), u""_s);

    brief.steps.append({u"write"_s, u"index.html"_s, u"i"_s});
    // The entries follow the order of the steps, so index.html is not moved to the top. The
    // stylesheet is left out.
    EXPECT_EQ(brief.menuBlock(),
              u"Общее меню на все страницы, href ровно эти файлы:\n"
              u"- reviews.html — Отзывы\n"
              u"- index.html — Главная"_s);
    EXPECT_TRUE(brief.toSystemBlock().contains(u"\n"_s + brief.menuBlock() + u"\n"_s));
}

TEST(ProjectPlannerPages, picksTheDesignLineBySubject)
{
    // Subjects are found by pieces of words in any letter case and not by meaning. A mere "спасибо
    // за сайт" therefore gets a palette of its own, and an English request for a bakery gets the
    // technical one and not the café's. A subject that no group knows asks the model to choose the
    // colours.
    const std::pair<QString, QString> cases[] = {
        {u"лендинг для автосервиса"_s,
         u"Дизайн: тёмный металл #121417, янтарь #E8A317, текст #F4F1EA. Индустриально, "
         u"контрастно."_s},
        // The first group wins: "сервис" comes before "еды".
        {u"сервис доставки еды"_s,
         u"Дизайн: тёмный металл #121417, янтарь #E8A317, текст #F4F1EA. Индустриально, "
         u"контрастно."_s},
        {u"Сайт КАФЕ"_s,
         u"Дизайн: тёплый крем #F6F1E8, терракота #C45C26, уголь #1C1917. Уютно, аппетитно."_s},
        {u"стоматология"_s,
         u"Дизайн: светлый фон #F4F7FB, доверие #1F4E79, акцент #2A9D8F. Чисто, много воздуха."_s},
        {u"сайт для нотариус"_s,
         u"Дизайн: глубокий navy #0F2744, золото #C4A574, бумага #F7F4EE. Сдержанно, дорого."_s},
        {u"спасибо за сайт"_s,
         u"Дизайн: пыльная роза #C98986, песок #F3EDE6, графит #2B2624. Мягко, светло."_s},
        {u"детский сад"_s,
         u"Дизайн: молочный #FFF8F0, синий #2B4C7E, коралл #E36A4A. Ясно, дружелюбно, без "
         u"пестроты."_s},
        {u"website for a bakery"_s,
         u"Дизайн: почти чёрный #0B0D10, электрический #5B8CFF, холодный серый #C9D1D9. "
         u"Технологично."_s},
        {u"сайт цветов"_s,
         u"Дизайн: своя палитра из 4–5 HEX под тему запроса (фон, поверхность, акцент, текст, "
         u"приглушённый текст)."_s},
    };
    for (const auto &[request, head] : cases) {
        // Compares the whole line, so a changed colour code or a missing space before the tail
        // fails the case.
        EXPECT_EQ(ProjectPlannerTest::designLook(request), head + designTail)
            << request.toStdString();
    }
}

} // namespace
} // namespace hv
