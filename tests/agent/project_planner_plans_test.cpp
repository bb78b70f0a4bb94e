/*
 * Checks how the planner turns a request, a list of project paths and a project name into ordered
 * write and mkdir steps with their briefs. Many cases go through ProjectPlanner::plan, which
 * settles the mode and the stack and then the steps. The others call single stages through
 * ProjectPlannerTest, so a failure there points at page naming, the search for a free name or the
 * clean-up of steps. Step lists are compared element by element, so their order is part of what is
 * checked.
 */
#include "agent/project_planner_test.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// "mkdir css", "write css/style.css": the kinds and paths of a plan, in order.
QStringList outline(const QList<PlannerStep> &steps)
{
    QStringList lines;
    for (const PlannerStep &step : steps) {
        // The brief is left out, so a test that compares outlines says nothing about briefs and
        // has to check them by index.
        lines.append(step.kind + u' ' + step.path);
    }
    return lines;
}

QList<PlannerStep> writesOf(const QStringList &paths)
{
    QList<PlannerStep> steps;
    for (const QString &path : paths) {
        steps.append({u"write"_s, path, u"b"_s});
    }
    return steps;
}

// Brief of an edit step whose file was matched by name or taken from the stack's key files. The
// fallback to the first code files carries a different text, so comparing briefs tells which route
// the planner took.
const QString fixBrief = u"Исправить по запросу, не переписывать соседние модули."_s;

TEST(ProjectPlannerPlans, planFromRequestToSteps)
{
    struct Case
    {
        QString request;
        QStringList paths;
        QString mode;
        QString stack;
        QStringList outline;
    };
    const QStringList site{u"index.html"_s,
                           u"about.html"_s,
                           u"css/style.css"_s,
                           u"js/main.js"_s,
                           u"README.md"_s};
    // The site row shows the default of four pages, since the request gives no number. In the
    // extend row css/style.css and js/main.js already exist, yet mkdir css and mkdir js are
    // planned: folder steps follow from the file paths and not from what the project holds. The
    // new page comes first, then the files that link to it, style it or give it behaviour.
    const Case cases[] = {
        {u"сделай сайт кофейни"_s,
         {},
         u"PlannerMode.create"_s,
         u"html"_s,
         {u"write index.html"_s,
          u"write about.html"_s,
          u"write services.html"_s,
          u"write contacts.html"_s,
          u"mkdir css"_s,
          u"write css/style.css"_s,
          u"mkdir js"_s,
          u"write js/main.js"_s}},
        {u"сделай сервис на go"_s,
         {},
         u"PlannerMode.create"_s,
         u"go"_s,
         {u"write go.mod"_s,
          u"mkdir cmd"_s,
          u"mkdir cmd/app"_s,
          u"write cmd/app/main.go"_s,
          u"mkdir internal"_s,
          u"mkdir internal/app"_s,
          u"write internal/app/app.go"_s}},
        {u"напиши скрипт на питоне"_s,
         {},
         u"PlannerMode.create"_s,
         u"python"_s,
         {u"write requirements.txt"_s, u"write main.py"_s, u"write app.py"_s}},
        {u"исправь опечатку в about.html"_s,
         site,
         u"PlannerMode.edit"_s,
         u"html"_s,
         {u"write about.html"_s}},
        {u"добавь страницу с отзывами"_s,
         site,
         u"PlannerMode.extend"_s,
         u"html"_s,
         {u"write reviews.html"_s,
          u"write index.html"_s,
          u"mkdir css"_s,
          u"write css/style.css"_s,
          u"mkdir js"_s,
          u"write js/main.js"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request.toStdString());
        const PlannerBrief brief = ProjectPlanner::plan(c.request, c.paths, u"Мой Проект 2"_s);
        EXPECT_EQ(plannerModeName(brief.mode), c.mode);
        EXPECT_EQ(brief.stack, c.stack);
        // Comparing whole lists also fixes the order: cmd has to come before cmd/app, and both
        // before cmd/app/main.go, so that a folder exists when the file in it is written.
        EXPECT_EQ(outline(brief.steps), c.outline);
    }
}

TEST(ProjectPlannerPlans, scaffoldsCarryTheirBriefs)
{
    const PlannerBrief site = ProjectPlanner::plan(u"сделай сайт кофейни"_s, {}, u"coffee"_s);
    // ASSERT ends the test if the size is off, because the indexes below reach up to 7. The four
    // pages stand at 0 to 3, mkdir css at 4, style.css at 5, mkdir js at 6 and main.js at 7.
    ASSERT_EQ(site.steps.size(), 8);
    EXPECT_TRUE(site.steps[0].brief.startsWith(u"Полная главная, не макет: sticky-шапка"_s));
    EXPECT_TRUE(site.steps[5].brief.startsWith(u"Дизайн: тёплый крем #F6F1E8"_s));
    EXPECT_TRUE(site.steps[5].brief.endsWith(
        u"как у всех. Полный CSS в :root, не reset: шрифты, сетка, sticky-шапка, hero, карточки, "
        u"форма, подвал, адаптив от 360px. Подключение этого файла из HTML."_s));
    EXPECT_EQ(site.steps[7].brief,
              u"Мобильное меню, валидация формы, плавная прокрутка. Рабочий код, не пустой файл."_s);
    EXPECT_TRUE(site.steps[4].brief.isEmpty());

    const PlannerBrief go = ProjectPlanner::plan(u"сделай сервис на go"_s, {}, u"Мой Проект 2"_s);
    ASSERT_FALSE(go.steps.isEmpty());
    EXPECT_EQ(go.steps[0].brief, u"module 2, go 1.22."_s);

    // A PHP site: every page brief forbids the config file.
    const PlannerBrief php = ProjectPlanner::plan(u"сделай сайт на php"_s, {}, u"p"_s);
    EXPECT_EQ(php.writePaths(),
              (QStringList{u"index.php"_s,
                           u"about.php"_s,
                           u"services.php"_s,
                           u"contacts.php"_s,
                           u"css/style.css"_s,
                           u"js/main.js"_s}));
    EXPECT_TRUE(php.steps[1].brief.endsWith(u"не абзац-заглушка. Без config.php."_s));
    EXPECT_TRUE(php.isSite());

    const PlannerBrief api = ProjectPlanner::plan(u"напиши программу api на php"_s, {}, u"p"_s);
    EXPECT_EQ(outline(api.steps),
              (QStringList{u"write index.php"_s,
                           u"mkdir api"_s,
                           u"write api/index.php"_s,
                           u"mkdir src"_s,
                           u"write src/App.php"_s}));

    const PlannerBrief swift = ProjectPlanner::plan(u"сделай приложение на swift"_s,
                                                    {},
                                                    u"Заметки"_s);
    EXPECT_EQ(outline(swift.steps),
              (QStringList{u"write Package.swift"_s,
                           u"mkdir Sources"_s,
                           u"mkdir Sources/App"_s,
                           u"write Sources/App/main.swift"_s}));
    // Index 3 is main.swift, after Package.swift and two folders. The project name goes into the
    // brief unchanged, Cyrillic included, whereas the Go module name keeps only a part of it.
    EXPECT_EQ(swift.steps[3].brief, u"@main, программа «Заметки» по запросу."_s);
}

TEST(ProjectPlannerPlans, namesTheGoModuleAfterTheProject)
{
    // Cyrillic letters, spaces, hyphens and underscores fall away and Latin letters are
    // lower-cased: My-Site_1 becomes mysite1. When nothing is left, as with «проект не выбран»,
    // the name falls back to app, because go.mod needs some module name.
    const std::pair<QString, QString> cases[] = {
        {u"Мой Проект 2"_s, u"2"_s},
        {u"проект не выбран"_s, u"app"_s},
        {u"My-Site_1"_s, u"mysite1"_s},
    };
    for (const auto &[name, module] : cases) {
        EXPECT_EQ(ProjectPlannerTest::goModule(name), module) << name.toStdString();
    }
}

TEST(ProjectPlannerPlans, extendsAProjectWithANewFileAndItsNeighbours)
{
    struct Case
    {
        QString request;
        QStringList paths;
        QStringList writes;
    };
    const QStringList phpSite{u"index.php"_s, u"css/style.css"_s, u"js/main.js"_s};
    // The new name depends on what is there. In the Python row feature.py and feature2.py are
    // taken, so the next is feature3.py, and page.html leads to page2.html. The account page is
    // different: with cabinet.html present it becomes admin.html, a second name and not a number.
    // New code goes where the stack keeps it, internal/app for Go and src for C or Node. The Rust
    // row gets a plain feature.txt and no neighbours, although src/main.rs exists.
    const Case cases[] = {
        {u"добавь страницу отзывов"_s,
         phpSite,
         {u"reviews.php"_s, u"index.php"_s, u"css/style.css"_s, u"js/main.js"_s}},
        // No index.php: the HTML index gets the menu entry; a root stylesheet the styles.
        {u"добавь страницу отзывов"_s,
         {u"composer.json"_s, u"index.html"_s, u"style.css"_s, u"lib/x.php"_s},
         {u"reviews.php"_s, u"index.html"_s, u"style.css"_s}},
        {u"добавь форму входа"_s, {u"index.html"_s}, {u"login.html"_s, u"index.html"_s}},
        {u"добавь форму обратной связи"_s, {u"index.html"_s}, {u"contacts.html"_s, u"index.html"_s}},
        {u"добавь личный кабинет"_s,
         {u"index.html"_s, u"cabinet.html"_s},
         {u"admin.html"_s, u"index.html"_s}},
        {u"добавь ещё одну страницу"_s,
         {u"index.html"_s, u"page.html"_s},
         {u"page2.html"_s, u"index.html"_s}},
        {u"добавь экспорт"_s,
         {u"main.py"_s, u"feature.py"_s, u"feature2.py"_s},
         {u"feature3.py"_s, u"main.py"_s}},
        {u"добавь команду"_s,
         {u"go.mod"_s, u"cmd/app/main.go"_s, u"internal/app/app.go"_s},
         {u"internal/app/feature.go"_s, u"cmd/app/main.go"_s}},
        // The header and the build file are planned whether they exist or not.
        {u"добавь модуль"_s, {u"src/main.c"_s}, {u"src/feature.c"_s, u"src/app.h"_s, u"Makefile"_s}},
        {u"добавь маршрут"_s,
         {u"package.json"_s, u"src/index.js"_s},
         {u"src/feature.js"_s, u"src/index.js"_s}},
        {u"добавь экран"_s,
         {u"pubspec.yaml"_s, u"lib/main.dart"_s, u"lib/app.dart"_s},
         {u"lib/feature.dart"_s, u"lib/app.dart"_s, u"lib/main.dart"_s}},
        {u"добавь модуль"_s, {u"Cargo.toml"_s, u"src/main.rs"_s}, {u"feature.txt"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request.toStdString() + " in " + c.paths.join(u' ').toStdString());
        const PlannerBrief brief = ProjectPlanner::plan(c.request, c.paths, u"p"_s);
        ASSERT_EQ(plannerModeName(brief.mode), u"PlannerMode.extend"_s);
        EXPECT_EQ(brief.writePaths(), c.writes);
    }

    const PlannerBrief reviews = ProjectPlanner::plan(u"добавь страницу отзывов"_s, phpSite, u"p"_s);
    // Six steps for four files: reviews.php at 0, index.php at 1, mkdir css at 2, css/style.css at
    // 3, mkdir js at 4, js/main.js at 5. The checks below skip the folder steps, 2 and 4.
    ASSERT_EQ(reviews.steps.size(), 6);
    EXPECT_EQ(reviews.steps[0].brief,
              u"Новый раздел по запросу, то же меню что на существующих страницах."_s);
    EXPECT_EQ(reviews.steps[1].brief, u"Пункт меню на новый раздел."_s);
    EXPECT_EQ(reviews.steps[3].brief,
              u"Стили нового раздела, не переписывать весь файл без нужды."_s);
    EXPECT_EQ(reviews.steps[5].brief, u"Поведение нового раздела если нужно."_s);
}

TEST(ProjectPlannerPlans, namesTheNewPageByWhatItHolds)
{
    // The rows pin which topic wins when words overlap. Reviews win over the cart, so a request
    // for both gives reviews.php. The word checkout leads to cart.php, while checkout.php is the
    // page for «оплату». A request that names no topic ends at page.php.
    const std::pair<QString, QString> cases[] = {
        {u"добавь dashboard"_s, u"cabinet.php"_s},
        {u"добавь отзывы и корзину"_s, u"reviews.php"_s},
        {u"добавь checkout"_s, u"cart.php"_s},
        {u"добавь прайс"_s, u"services.php"_s},
        {u"добавь заявку"_s, u"contacts.php"_s},
        // "форму" counts where it is not the start of "форму входа".
        {u"добавь форму входа и форму заказа"_s, u"contacts.php"_s},
        {u"добавь новости"_s, u"blog.php"_s},
        {u"добавь портфолио"_s, u"gallery.php"_s},
        {u"добавь вопросы"_s, u"faq.php"_s},
        {u"добавь оплату"_s, u"checkout.php"_s},
        {u"добавь регистрацию"_s, u"signup.php"_s},
        {u"добавь авторизацию"_s, u"login.php"_s},
        {u"добавь о нас"_s, u"about.php"_s},
        {u"добавь страницу"_s, u"page.php"_s},
    };
    for (const auto &[t, name] : cases) {
        EXPECT_EQ(ProjectPlannerTest::newPageName(t, u"php"_s), name) << t.toStdString();
    }
}

TEST(ProjectPlannerPlans, findsAFreeNameBesideExistingFiles)
{
    QStringList taken{u"feature.py"_s};
    EXPECT_EQ(ProjectPlannerTest::uniquePath(u"feature.py"_s, {}), u"feature.py"_s);
    EXPECT_EQ(ProjectPlannerTest::uniquePath(u"feature.py"_s, taken), u"feature2.py"_s);
    taken.append(u"feature2.py"_s);
    EXPECT_EQ(ProjectPlannerTest::uniquePath(u"feature.py"_s, taken), u"feature3.py"_s);
    // Fills 3 to 19, so that together with feature.py and feature2.py the numbered names run out.
    // The result is then feature-new.py and not feature20.py, which keeps the search bounded.
    for (int k = 3; k <= 19; ++k) {
        taken.append(u"feature%1.py"_s.arg(k));
    }
    EXPECT_EQ(ProjectPlannerTest::uniquePath(u"feature.py"_s, taken), u"feature-new.py"_s);
    // The third argument is the folder the name goes into: the clash is found as src/Makefile, and
    // the folder is part of the result. Without an extension the number lands at the end.
    EXPECT_EQ(ProjectPlannerTest::uniquePath(u"Makefile"_s, {u"src/Makefile"_s}, u"src/"_s),
              u"src/Makefile2"_s);
    // The existing files are compared exactly, letter case included.
    EXPECT_EQ(ProjectPlannerTest::uniquePath(u"page.html"_s, {u"Page.html"_s}), u"page.html"_s);
}

TEST(ProjectPlannerPlans, editsTheFilesTheRequestNames)
{
    struct Case
    {
        QString request;
        QStringList paths;
        QStringList outline;
        QString brief;
    };
    // In the first row index.html also finds admin/index.html, but not index.html.md, which merely
    // begins with the same text. In the second the named file is secret, so the plan falls back to
    // index.php, a key file. The third row lists index.php last and gets it first: key files come
    // in the stack's order, not the project's, and lib/db.php is not one of them. The last row
    // passes over notes.txt and stops before d.rb.
    const Case cases[] = {
        // Every path holding a token, nested ones too; a secret file never.
        {u"поправь шапку в index.html"_s,
         {u"index.html"_s, u"admin/index.html"_s, u"css/style.css"_s, u"index.html.md"_s},
         {u"write index.html"_s, u"mkdir admin"_s, u"write admin/index.html"_s},
         fixBrief},
        {u"исправь config.php"_s,
         {u"config.php"_s, u"index.php"_s},
         {u"write index.php"_s},
         fixBrief},
        // No path holds a token: the stack's key files that exist.
        {u"исправь ошибку"_s,
         {u"lib/db.php"_s, u"src/App.php"_s, u"api/index.php"_s, u"index.php"_s},
         {u"write index.php"_s,
          u"mkdir api"_s,
          u"write api/index.php"_s,
          u"mkdir src"_s,
          u"write src/App.php"_s},
         fixBrief},
        // Neither: the first three code paths.
        {u"исправь ошибку"_s,
         {u"notes.txt"_s, u"a.rb"_s, u"b.rb"_s, u"c.rb"_s, u"d.rb"_s},
         {u"write a.rb"_s, u"write b.rb"_s, u"write c.rb"_s},
         u"Правка по запросу."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request.toStdString() + " in " + c.paths.join(u' ').toStdString());
        const PlannerBrief brief = ProjectPlanner::plan(c.request, c.paths, u"p"_s);
        ASSERT_EQ(plannerModeName(brief.mode), u"PlannerMode.edit"_s);
        EXPECT_EQ(outline(brief.steps), c.outline);
        EXPECT_EQ(brief.steps.last().brief, c.brief);
    }

    // At most eight files match.
    QStringList many;
    for (int i = 0; i < 12; ++i) {
        many.append(u"menu%1.js"_s.arg(i));
    }
    const PlannerBrief capped = ProjectPlanner::plan(u"исправь menu"_s, many, u"p"_s);
    EXPECT_EQ(capped.writePaths(), many.mid(0, 8));
}

TEST(ProjectPlannerPlans, keepsPlansSafeAndBounded)
{
    // Rejected, climbing and secret paths never reach the plan; the rest are normalised.
    const QList<PlannerStep> unsafe = ProjectPlannerTest::sanitizeSteps(writesOf(
                                                                            {u"../x.php"_s,
                                                                             u"a/../../x.php"_s,
                                                                             u"config.php"_s,
                                                                             u".env"_s,
                                                                             u"app/.ENV"_s,
                                                                             u"keys/server.pem"_s,
                                                                             u"  ./ok.html "_s,
                                                                             u"a*b.html"_s,
                                                                             u""_s}),
                                                                        PlannerMode::create);
    EXPECT_EQ(outline(unsafe), QStringList{u"write ok.html"_s});

    // A later write of the same path is dropped; folder steps come from the files alone.
    const QList<PlannerStep> steps
        = ProjectPlannerTest::sanitizeSteps({{u"mkdir"_s, u"empty"_s, {}},
                                             {u"write"_s, u"a/b/c.txt"_s, u"first"_s},
                                             {u"write"_s, u"a/d.txt"_s, u"d"_s},
                                             {u"write"_s, u"a/b/c.txt"_s, u"second"_s},
                                             {u"write"_s, u"e.txt"_s, u"e"_s}},
                                            PlannerMode::create);
    // mkdir empty disappears because no file lies in it. a/b/c.txt brings in a and a/b, and
    // a/d.txt adds no second mkdir a, since a folder is planned once, before its first file.
    EXPECT_EQ(outline(steps),
              (QStringList{u"mkdir a"_s,
                           u"mkdir a/b"_s,
                           u"write a/b/c.txt"_s,
                           u"write a/d.txt"_s,
                           u"write e.txt"_s}));
    EXPECT_EQ(steps[2].brief, u"first"_s);

    QStringList thirty;
    // Thirty files without folders, so each step in the result is a write and the size below is
    // the number of files that passed the cap.
    for (int i = 0; i < 30; ++i) {
        thirty.append(u"f%1.txt"_s.arg(i));
    }
    // A new project may hold 24 files, an edit or an extension 16. Thirty exceeds both, and the
    // list is cut to the cap, not rejected.
    for (const auto &[mode, most] : {std::pair{PlannerMode::create, 24},
                                     std::pair{PlannerMode::edit, 16},
                                     std::pair{PlannerMode::extend, 16}}) {
        const QList<PlannerStep> capped = ProjectPlannerTest::sanitizeSteps(writesOf(thirty), mode);
        EXPECT_EQ(outline(capped).size(), most) << plannerModeName(mode).toStdString();
    }

    // Twelve pages and their stylesheet and script: fourteen files, all within the cap.
    const PlannerBrief twelve = ProjectPlanner::plan(u"сайт на 12 страниц"_s, {}, u"p"_s);
    EXPECT_EQ(twelve.writePaths().size(), 14);
    EXPECT_EQ(twelve.pagePaths().size(), 12);
}

TEST(ProjectPlannerPlans, dropsOnlyAWrapperFolderThePlanInvented)
{
    // Each path begins with mysite, as if that folder were wrapped round the whole project. The
    // .env file checks that dropping the folder does not let a secret file through: it is missing
    // from both expected results below.
    const QList<PlannerStep> wrapped{{u"mkdir"_s, u"mysite"_s, {}},
                                     {u"write"_s, u"mysite/index.html"_s, u"i"_s},
                                     {u"write"_s, u"mysite/css/style.css"_s, u"c"_s},
                                     {u"write"_s, u"mysite/.env"_s, u"e"_s}};
    const QStringList flattened{u"write index.html"_s, u"mkdir css"_s, u"write css/style.css"_s};
    EXPECT_EQ(outline(ProjectPlannerTest::sanitizeSteps(wrapped, PlannerMode::create)), flattened);
    // An extension that invents the folder in a project without it loses the folder too.
    EXPECT_EQ(outline(ProjectPlannerTest::sanitizeSteps(wrapped,
                                                        PlannerMode::extend,
                                                        {u"index.html"_s, u"other/a.html"_s})),
              flattened);
    // A folder the project holds is real: its files are edited where they are.
    EXPECT_EQ(outline(ProjectPlannerTest::sanitizeSteps(wrapped,
                                                        PlannerMode::edit,
                                                        {u"mysite/index.html"_s})),
              (QStringList{u"mkdir mysite"_s,
                           u"write mysite/index.html"_s,
                           u"mkdir mysite/css"_s,
                           u"write mysite/css/style.css"_s}));

    // A folder the stack's own files use is no invented wrapper, even in a project without it.
    for (const QString &path : {u"internal/app/feature.go"_s, u"Sources/App/Feature.swift"_s}) {
        // Without this rule a single step under internal/ would look just like a wrapper, and the
        // file would land in app/feature.go, outside the stack's layout. Section 0 to 0 of the
        // path is internal and 0 to 1 is internal/app, which gives the two folder steps expected
        // before the write.
        EXPECT_EQ(outline(ProjectPlannerTest::sanitizeSteps({{u"write"_s, path, u"f"_s}},
                                                            PlannerMode::extend,
                                                            {u"go.mod"_s, u"README.md"_s})),
                  (QStringList{u"mkdir "_s + path.section(u'/', 0, 0),
                               u"mkdir "_s + path.section(u'/', 0, 1),
                               u"write "_s + path}))
            << path.toStdString();
    }

    // From the request on: an edit inside the project's only folder stays in that folder.
    const QStringList project{u"mysite/index.html"_s, u"mysite/about.html"_s};
    // No path holds «меню», and both pages come back with mysite/ still in front. Stripping it
    // would point the edit at new files in the root and leave the real ones untouched.
    const PlannerBrief edit = ProjectPlanner::plan(u"исправь меню"_s, project, u"p"_s);
    ASSERT_EQ(plannerModeName(edit.mode), u"PlannerMode.edit"_s);
    EXPECT_EQ(edit.writePaths(), project);
    const PlannerBrief named = ProjectPlanner::plan(u"поправь about.html"_s, project, u"p"_s);
    EXPECT_EQ(named.writePaths(), QStringList{u"mysite/about.html"_s});
}

} // namespace
} // namespace hv
