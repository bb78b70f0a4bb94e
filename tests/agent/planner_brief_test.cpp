/*
 * Pins the exact text that a PlannerBrief turns into a system block, together with small queries
 * such as writes() and isSite(). Three tests send a request through ProjectPlanner::plan() and
 * compare the whole block line by line, so the order of the sections counts as much as their
 * wording. Later tests fill a brief by hand through briefWith() to reach the file limit and blank
 * fields directly. The fixture puts a temporary home in place first, because the last line of a
 * block names folders of the current run.
 */
#include "agent/planner_brief.h"

#include "agent/project_planner.h"
#include "base/app_paths.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// Every brief is read under a fresh home, so the data root is <home>/.local/share/Halvetor.
class PlannerBriefTest : public ::testing::Test
{
protected:
    // Members are built before this body runs, so the reset comes when the temporary home is
    // already in place.
    PlannerBriefTest() { AppPaths::resetForTests(); }
    // A destructor body runs before the members are destroyed, so this reset still happens while
    // the temporary home exists.
    ~PlannerBriefTest() override { AppPaths::resetForTests(); }

    // The last line of every plan block, as this run's folders make it.
    [[nodiscard]] QString forbiddenLine() const
    {
        // cleanPath() folds ".." by text alone, without looking at the disk: a program folder
        // /b/tests gives /b/share/halvetor. The result is compared character by character, so both
        // folders are cleaned and the order is fixed: data root, share folder, program folder.
        const QString bin = QDir::cleanPath(QCoreApplication::applicationDirPath());
        return u"Нельзя: приложение HALVETOR (каталог HALVETOR, "_s + home.dataRoot() + u", "_s
               + QDir::cleanPath(bin + u"/../share/halvetor"_s) + u", "_s + bin
               + u"); config.php, config.local.php, .env; пути с .. и обёрточная папка с именем "
                 u"сайта вокруг корня."_s;
    }

    // GoogleTest builds a new fixture object for each test, so no test sees files another one left
    // in its home.
    test::TempHome home;
};

// First line of the three whole blocks. It must stay free of line breaks: the blocks are split at
// them, and a break here would shift all later entries.
const QString planRule = u"План обязателен, это не совет. Выдай каждый файл из списка. Нельзя "
                         u"заменить план одним index.html или чужим шаблоном (HTML5 UP, Bootstrap, "
                         u"Editorial)."_s;
// Starts with a blank because it is glued to a palette sentence, either the coffee palette of the
// new site or ownPalette.
const QString designTail
    = u" Современный студийный вид: крупная типографика, много воздуха, аккуратная сетка, "
      u"sticky-шапка, hero, карточки с радиусом и hover, явная кнопка-CTA. Не фиолетовый градиент, "
      u"не Bootstrap, не стандартный Tailwind-лендинг, не Inter на белом как у всех."_s;
// The general palette. The extension test expects it although its history mentions a coffee shop,
// so the palette follows the current request and not earlier ones.
const QString ownPalette = u"Дизайн: своя палитра из 4–5 HEX под тему запроса (фон, поверхность, "
                           u"акцент, текст, приглушённый текст)."_s;
const QString htmlLayers = u"Слои: разметка страниц, общая вёрстка в css/, поведение в js/. Корень "
                           u"проекта и есть сайт, без папки-бренда."_s;
// An existing site of four files. Its length comes back in the extension block as "(4)", so adding
// a path here means changing that line too.
const QStringList sitePaths{u"index.html"_s, u"about.html"_s, u"css/style.css"_s, u"js/main.js"_s};

TEST_F(PlannerBriefTest, writesTheWholeBlockOfANewSite)
{
    // The empty second argument is a project without files, which makes this a new site. "2
    // страницы" in the request must give exactly two pages, here index.html and about.html.
    const PlannerBrief brief = ProjectPlanner::plan(u"сделай лендинг кофейни на 2 страницы"_s,
                                                    {},
                                                    u"coffee"_s);
    // Kept apart because the same design sentence appears twice in the block: once on its own line
    // and once inside the note of css/style.css.
    const QString cream = u"Дизайн: тёплый крем #F6F1E8, терракота #C45C26, уголь #1C1917. Уютно, "
                          u"аппетитно."_s;
    // The page count, the full-product paragraph, the shared menu and the folder line all appear
    // here, which makes this the longest of the three blocks. The file list follows plan order,
    // pages first, then the stylesheet and the script.
    const QStringList expected{
        planRule,
        u"Стек: HTML+CSS+JS."_s,
        u"Страниц в плане: 2 — ровно столько, сколько просили."_s,
        u"Архитектура:"_s,
        u"Продукт «coffee»: сайт по запросу пользователя."_s,
        htmlLayers,
        cream + designTail,
        u"Этот запрос — полный продукт, не каркас и не лендинг из 20 строк. Сразу рабочие файлы: "
        u"развёрнутая вёрстка, реальные тексты по теме, продукт должен открываться без доработки. "
        u"Текущие файлы в папке, если они есть, не эталон: не копируй их и не продолжай чужой "
        u"шаблон. Пиши продукт заново по этому запросу."_s,
        u"Общее меню на все страницы, href ровно эти файлы:"_s,
        u"- index.html — Главная"_s,
        u"- about.html — О компании"_s,
        u"Папки: css, js."_s,
        u"Файлы этого запроса — только они, пути от корня проекта, без папки-обёртки:"_s,
        u"- index.html: Полная главная, не макет: sticky-шапка с логотипом и меню на все "
        u"страницы, крупный hero с оффером и CTA, 4+ услуги или товара с ценами, блок "
        u"преимуществ, отзыв или кейс, выразительный подвал с телефоном, адресом и режимом. "
        u"Тексты по теме, без lorem. Вёрстка современная: воздух, сетка, контраст."_s,
        u"- about.html: О компании: история, команда или подход, 4+ преимущества, то же меню и "
        u"подвал, что на главной. Полноценная страница, не абзац-заглушка."_s,
        u"- css/style.css: "_s + cream + designTail
            + u" Полный CSS в :root, не reset: шрифты, сетка, sticky-шапка, hero, карточки, "
              u"форма, подвал, адаптив от 360px. Подключение этого файла из HTML."_s,
        u"- js/main.js: Мобильное меню, валидация формы, плавная прокрутка. Рабочий код, не "
        u"пустой файл."_s,
        forbiddenLine(),
    };
    // Comparing lists makes a missing or extra line visible by its position. A trailing line break
    // in the block would add an empty last entry and fail the test.
    EXPECT_EQ(brief.toSystemBlock().split(u'\n'), expected);
}

TEST_F(PlannerBriefTest, writesTheWholeBlockOfAnEdit)
{
    // The request names one file of the project, and that file alone ends up in the plan; the
    // other three paths are known to the planner but are not listed.
    const PlannerBrief brief = ProjectPlanner::plan(u"исправь опечатку в about.html"_s,
                                                    sitePaths,
                                                    u"site"_s);
    // An edit has no page count, menu or folder line: the entries go straight from the edit rule
    // to the single file.
    const QStringList expected{
        planRule,
        u"Стек: HTML+CSS+JS."_s,
        u"Архитектура:"_s,
        u"Продукт «site» по текущему запросу."_s,
        htmlLayers,
        ownPalette + designTail,
        u"Править существующие файлы по запросу, не собирать проект заново."_s,
        u"Файлы этого запроса — только они, пути от корня проекта, без папки-обёртки:"_s,
        u"- about.html: Исправить по запросу, не переписывать соседние модули."_s,
        forbiddenLine(),
    };
    EXPECT_EQ(brief.toSystemBlock().split(u'\n'), expected);
}

TEST_F(PlannerBriefTest, writesTheWholeBlockOfAnExtension)
{
    // Shows which history entries count as recent requests: the assistant's answer and the blank
    // user message are dropped, and the rest is joined newest first, giving "поправь меню | сделай
    // сайт кофейни". The current request is not repeated there.
    const QList<AssistantMessage> history{
        AssistantMessage(u"user"_s, u"сделай сайт кофейни"_s),
        AssistantMessage(u"assistant"_s, u"Готово."_s),
        AssistantMessage(u"user"_s, u"  "_s),
        AssistantMessage(u"user"_s, u"поправь меню"_s),
    };
    const PlannerBrief brief
        = ProjectPlanner::plan(u"добавь страницу с отзывами"_s, sitePaths, u"site"_s, history);
    // The word for reviews in the request becomes the new page reviews.html. The menu lists that
    // page and index.html, the two pages this plan writes, and leaves out the existing about.html.
    // The three existing files in the plan get notes that limit the change to the new section.
    const QStringList expected{
        planRule,
        u"Стек: HTML+CSS+JS."_s,
        u"Архитектура:"_s,
        u"Продукт «site»: сайт по запросу пользователя."_s,
        htmlLayers,
        ownPalette + designTail,
        u"В проекте уже есть файлы (4). Добавить только то, что просили сейчас, стек не менять. "
        u"Дизайн существующих страниц не ломать: те же цвета, шрифты, шапка и подвал."_s,
        u"Недавние запросы: поправь меню | сделай сайт кофейни."_s,
        u"Общее меню на все страницы, href ровно эти файлы:"_s,
        u"- reviews.html — Отзывы"_s,
        u"- index.html — Главная"_s,
        u"Папки: css, js."_s,
        u"Файлы этого запроса — только они, пути от корня проекта, без папки-обёртки:"_s,
        u"- reviews.html: Новый раздел по запросу, то же меню что на существующих страницах."_s,
        u"- index.html: Пункт меню на новый раздел."_s,
        u"- css/style.css: Стили нового раздела, не переписывать весь файл без нужды."_s,
        u"- js/main.js: Поведение нового раздела если нужно."_s,
        forbiddenLine(),
    };
    EXPECT_EQ(brief.toSystemBlock().split(u'\n'), expected);
}

TEST_F(PlannerBriefTest, writesNoBlockForAQuestion)
{
    // The project has files, yet the wording alone makes this a question, so no plan is written
    // out.
    const PlannerBrief brief = ProjectPlanner::plan(u"почему не грузит страница?"_s,
                                                    sitePaths,
                                                    u"site"_s);
    EXPECT_EQ(plannerModeName(brief.mode), u"PlannerMode.ask"_s);
    EXPECT_EQ(brief.toSystemBlock(), u""_s);
    // An empty block does not mean an empty brief: the forbidden texts are filled in for a
    // question as well.
    EXPECT_EQ(brief.forbidden.size(), 3);
}

TEST_F(PlannerBriefTest, forbidsTheDataRootThisMachineUses)
{
    const QString xdg = home.path() + u"/xdg"_s;
    // The environment belongs to the whole process and has to be changed before forbiddenTexts()
    // works out the data root.
    qputenv("XDG_DATA_HOME", xdg.toUtf8());
    const QString first = PlannerBrief::forbiddenTexts().first();
    // The separators on both sides are part of the check, so the path must be a complete item of
    // the list and not the start of a longer one.
    EXPECT_TRUE(first.contains(u", "_s + xdg + u"/Halvetor, "_s)) << first.toStdString();
    EXPECT_FALSE(first.contains(u"Application Support"_s));
    EXPECT_FALSE(first.contains(u".app"_s));
}

// Builds a brief without the planner, so a test decides each step itself. The mode is create,
// because a block is written for that mode and not for a question; a test that needs another mode
// or stack changes the field afterwards.
PlannerBrief briefWith(QList<PlannerStep> steps, QString architecture = u"Слой"_s)
{
    PlannerBrief brief;
    brief.query = u"q"_s;
    brief.mode = PlannerMode::create;
    brief.stack = u"go"_s;
    brief.architecture = std::move(architecture);
    brief.steps = std::move(steps);
    return brief;
}

TEST_F(PlannerBriefTest, listsFoldersAndTheFirstTwentyFourFiles)
{
    // Two folders come before thirty files, so the test also shows that folder steps do not use up
    // places in the file list. The second file gets a blank note and the others get notes with
    // blanks around them.
    QList<PlannerStep> steps{{u"mkdir"_s, u"cmd"_s, {}}, {u"mkdir"_s, u"internal"_s, {}}};
    for (int i = 1; i <= 30; ++i)
        steps.append({u"write"_s, u"f%1.go"_s.arg(i), i == 2 ? u"  "_s : u"  код %1 "_s.arg(i)});
    const PlannerBrief brief = briefWith(steps);
    const QStringList lines = brief.toSystemBlock().split(u'\n');

    ASSERT_GE(lines.size(), 6);
    EXPECT_TRUE(lines[0].startsWith(u"План обязателен, это не совет."_s));
    // The stack is stored as "go" and shown by its label "Go".
    EXPECT_EQ(lines[1], u"Стек: Go."_s);
    EXPECT_EQ(lines[2], u"Архитектура:"_s);
    EXPECT_EQ(lines[3], u"Слой"_s);
    EXPECT_EQ(lines[4], u"Папки: cmd, internal."_s);
    EXPECT_EQ(lines[5],
              u"Файлы этого запроса — только они, пути от корня проекта, без папки-обёртки:"_s);
    // Notes are trimmed, and a blank note also drops the colon, as the line for f2.go shows.
    EXPECT_EQ(lines[6], u"- f1.go: код 1"_s);
    EXPECT_EQ(lines[7], u"- f2.go"_s);
    // Six lines come before the files, so file number n stands at index n + 5: f24.go is at 29,
    // and the forbidden line follows at 30.
    EXPECT_EQ(lines[29], u"- f24.go: код 24"_s);
    EXPECT_EQ(lines[30], forbiddenLine());
    EXPECT_EQ(lines.size(), 31);

    EXPECT_TRUE(brief.writes());
    // The limit of 24 applies to the text only. The brief still reports all thirty files to its
    // callers.
    EXPECT_EQ(brief.writePaths().size(), 30);
    EXPECT_EQ(brief.firstWritePath(), u"f1.go"_s);
}

TEST_F(PlannerBriefTest, leavesOutEmptyPartsOfTheBlock)
{
    // The architecture holds only blanks and a line break, which counts as empty, so its heading
    // goes too.
    const PlannerBrief folders = briefWith({{u"mkdir"_s, u"css"_s, {}}, {u"mkdir"_s, u"js"_s, {}}},
                                           u" \n "_s);
    // Folder steps are not writes, so a plan made of them has no first path and returns an empty
    // optional.
    EXPECT_FALSE(folders.writes());
    EXPECT_EQ(folders.firstWritePath(), std::nullopt);
    const QString block = folders.toSystemBlock();
    EXPECT_FALSE(block.contains(u"Архитектура:"_s));
    EXPECT_FALSE(block.contains(u"Файлы этого запроса"_s));
    // Checks the neighbours as well: nothing, not even an empty line, stands between the folders
    // and the forbidden line.
    EXPECT_TRUE(block.contains(u"\nПапки: css, js.\nНельзя: "_s));

    // The same kind of step that counts as a write under create no longer does once the mode is
    // ask: the mode overrides the steps.
    PlannerBrief question = briefWith({{u"write"_s, u"a.go"_s, u"x"_s}});
    question.mode = PlannerMode::ask;
    EXPECT_FALSE(question.writes());
    EXPECT_EQ(question.toSystemBlock(), u""_s);

    // An unknown stack falls back to a general label instead of failing or showing the raw name.
    // isSite() follows the stack field, so changing it to "html" is enough, with no steps in the
    // plan.
    PlannerBrief unknown = briefWith({});
    unknown.stack = u"elixir"_s;
    EXPECT_EQ(unknown.stackLabel(), u"по запросу"_s);
    EXPECT_TRUE(unknown.toSystemBlock().contains(u"\nСтек: по запросу.\n"_s));
    EXPECT_FALSE(unknown.isSite());
    unknown.stack = u"html"_s;
    EXPECT_TRUE(unknown.isSite());
}

} // namespace
} // namespace hv
