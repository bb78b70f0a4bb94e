/*
 * Holds the phrases that requests are classified by and the one test that applies them. A caller
 * passes lower-cased text with one list and learns only whether something matched, not which entry
 * or how many. The lists overlap, and nothing here ranks them, so precedence depends on the order
 * in which callers ask. They are built during static initialisation, in the order written here; a
 * static object in another source file must not rely on them while it is being built itself.
 */
#include "agent/planner_lexicon.h"

using namespace Qt::StringLiterals;

namespace hv {

// Stops at the first entry found, so the order of entries never changes the answer. An empty list
// gives false. An empty entry would match every text, so none may be added.
bool PlannerLexicon::hit(QStringView text, const QStringList &words)
{
    for (const QString &word : words) {
        if (text.contains(word)) {
            return true;
        }
    }
    return false;
}

// Entries are kept exactly as the lexicon defines them, blanks at either end included.
// clang-format off
const QStringList PlannerLexicon::improveWords{
    u"доработ"_s, u"доделай"_s, u"доделать"_s, u"заверш"_s, u"улучш"_s, u"передел"_s, u"оформ"_s,
    u"допиши"_s, u"обнови дизайн"_s, u"сделай красивее"_s, u"сделай красиво"_s, u"финиш"_s,
    u"причеш"_s, u"наведи красоту"_s, u"полир"_s, u"improve"_s, u"refine"_s, u"finish the"_s,
    u"polish"_s, u"подчисти"_s, u"вычисти дизайн"_s,
};

// These entries also open featureWords, so one added here widens both lists. The search does not
// equate "ё" with "е", which is why "ещё страниц" and "еще страниц" both appear.
const QStringList PlannerLexicon::extendWords{
    u"добавь"_s, u"добавить"_s, u"добавьте"_s, u"прикрути"_s, u"прикрутить"_s, u"вставь"_s,
    u"вставить"_s, u"дострой"_s, u"достроить"_s, u"продолж"_s, u"продолжи"_s, u"расшир"_s,
    u"нарасти"_s, u"ещё страниц"_s, u"еще страниц"_s, u"еще одну"_s, u"ещё одну"_s,
    u"новую страниц"_s, u"новую страницу"_s, u"сделай страниц"_s, u"сделай раздел"_s,
    u"добавь раздел"_s, u"новый раздел"_s, u"ещё раздел"_s, u"еще раздел"_s, u"новый экран"_s,
    u"ещё экран"_s, u"новую папк"_s, u"проложи"_s, u"add page"_s, u"add section"_s,
    u"another page"_s, u"extra page"_s, u"new page"_s, u"new section"_s,
};

// Overlaps with improveWords: "переделай сайт" is found here and also contains the stem "передел"
// there, so a caller that tells the two apart must choose which to test first.
const QStringList PlannerLexicon::rebuildWords{
    u"с нуля"_s, u"с чистого"_s, u"заново"_s, u"пересобери"_s, u"пересобери весь"_s,
    u"перепиши всё"_s, u"перепиши все"_s, u"переделай весь"_s, u"переделай всё"_s,
    u"переделай сайт"_s, u"переделать сайт"_s, u"новый сайт"_s, u"создай заново"_s,
    u"сделай заново"_s, u"собери заново"_s, u"замени сайт"_s, u"вместо этого сайта"_s,
    u"переверстай"_s, u"rebuild"_s, u"from scratch"_s, u"start over"_s, u"весь проект заново"_s,
};

// "страниц" covers the case endings but not "многостраничный", where the consonant changes to "ч";
// that needs its own stem.
const QStringList PlannerLexicon::siteWords{
    u"сайт"_s, u"сайта"_s, u"вебсайт"_s, u"веб-сайт"_s, u"web-сайт"_s, u"website"_s, u"webpage"_s,
    u"лендинг"_s, u"landing"_s, u"landing page"_s, u"визитк"_s, u"визитка"_s, u"homepage"_s,
    u"интернет-магазин"_s, u"интернет магазин"_s, u"многостранич"_s, u"веб-прилож"_s, u"web app"_s,
    u"веб приложение"_s, u"страниц"_s, u"страницы"_s, u"о компании"_s, u"контакт"_s,
};

// "сервер" already covers "сервера" and "серверн". "бэкенд" and "бекенд" are both needed, as
// neither spelling contains the other.
const QStringList PlannerLexicon::serverWords{
    u"api"_s, u"rest"_s, u"graphql"_s, u"сервер"_s, u"сервера"_s, u"бэкенд"_s, u"бекенд"_s,
    u"backend"_s, u"эндпоинт"_s, u"endpoint"_s, u"серверн"_s,
};

// "ios" and "android" are in mobileWords as well, so a request naming either hits both lists.
const QStringList PlannerLexicon::appWords{
    u"приложение"_s, u"приложения"_s, u"аппку"_s, u"апку"_s, u"программу"_s, u"программа"_s,
    u"mac"_s, u"macos"_s, u"ios"_s, u"android"_s, u"десктоп"_s, u"desktop"_s, u"gui"_s,
};

// The stems "консольн" and "командн" take any ending, while "утилиту" and "утилита" match just
// those two forms.
const QStringList PlannerLexicon::cliWords{
    u"скрипт"_s, u"cli"_s, u"утилиту"_s, u"утилита"_s, u"консольн"_s, u"командн"_s,
    u"command line"_s,
};

const QStringList PlannerLexicon::mobileWords{
    u"мобильн"_s, u"ios"_s, u"android"_s, u"айфон"_s, u"андроид"_s, u"телефон"_s,
};

// Narrower than extendWords on additions: a bare "добавь" is not an entry, so "добавь кнопку" hits
// that list but not this one, while "добавь страницу" hits both.
const QStringList PlannerLexicon::continueWords{
    u"доделай"_s, u"продолж"_s, u"добавь страниц"_s, u"новую страниц"_s, u"ещё страниц"_s,
    u"еще страниц"_s, u"сделай страниц"_s, u"сделай раздел"_s, u"добавь раздел"_s, u"админк"_s,
    u"кабинет"_s, u"корзин"_s, u"отзыв"_s, u"форму"_s, u"навигац"_s, u"новую папк"_s, u"проложи"_s,
    u"скриншот"_s, u"макет"_s, u"по скрину"_s, u"с картинк"_s, u"с фото"_s, u"повторите дизайн"_s,
    u"повтори дизайн"_s, u"по мокапу"_s, u"по референс"_s, u"pixel perfect"_s,
};

// The blank that ends "app " keeps it from matching "apple"; trimming the entries would lose that.
const QStringList PlannerLexicon::productWords{
    u"сайт"_s, u"сайта"_s, u"сайту"_s, u"вебсайт"_s, u"веб-сайт"_s, u"web-сайт"_s, u"website"_s,
    u"webpage"_s, u"лендинг"_s, u"лендинга"_s, u"landing"_s, u"landing page"_s, u"визитк"_s,
    u"визитка"_s, u"интернет-магазин"_s, u"интернет магазин"_s, u"магазин"_s, u"shop"_s, u"store"_s,
    u"многостранич"_s, u"веб-прилож"_s, u"web app"_s, u"веб приложение"_s, u"приложение"_s,
    u"приложения"_s, u"аппку"_s, u"апку"_s, u"app "_s, u"приложение для"_s, u"программу"_s,
    u"программа"_s, u"программу для"_s, u"софт"_s, u"бота"_s, u"бот"_s, u"telegram-бот"_s,
    u"телеграм"_s, u"сервис"_s, u"утилиту"_s, u"утилита"_s, u"игру"_s, u"игра"_s, u"cli"_s,
    u"скрипт"_s, u"скрипта"_s, u"калькулятор"_s, u"todo"_s, u"таскер"_s, u"дашборд"_s,
    u"dashboard"_s, u"админку"_s, u"портфолио"_s, u"каталог"_s, u"витрину"_s,
};

// Includes misspelt verbs such as "сдлай" and "зделай". "оздай" catches a dropped first letter and
// is also contained in the correct "создай".
const QStringList PlannerLexicon::buildVerbs{
    u"создай"_s, u"создать"_s, u"создайте"_s, u"сделай"_s, u"сделать"_s, u"сделайте"_s, u"собери"_s,
    u"собрать"_s, u"напиши"_s, u"написать"_s, u"сверстай"_s, u"сверстать"_s, u"сгенерируй"_s,
    u"сгенерировать"_s, u"реализуй"_s, u"реализовать"_s, u"build"_s, u"create"_s, u"generate"_s,
    u"make a"_s, u"make me"_s, u"оздай"_s, u"сдлай"_s, u"зделай"_s, u"накинь"_s, u"набросай"_s,
    u"нарисуй сайт"_s, u"выполни"_s, u"разработай"_s, u"разработать"_s, u"построй"_s,
    u"построить"_s, u"запусти проект"_s,
};

// The two Go phrases need a blank on one side: " на go" matches at the end of a text, "на go " at
// its start. "java" is also found inside "javascript", so a hit does not tell which language was
// named.
const QStringList PlannerLexicon::languageWords{
    u"swift"_s, u"свифт"_s, u"python"_s, u"phyton"_s, u"pyton"_s, u"питон"_s, u"пайтон"_s, u"php"_s,
    u"пхп"_s, u"rust"_s, u"golang"_s, u"голанг"_s, u"javascript"_s, u"джаваскрипт"_s,
    u"typescript"_s, u"kotlin"_s, u"котлин"_s, u"ruby"_s, u"руби"_s, u"java"_s, u" на go"_s,
    u"на go "_s, u"node"_s, u"нод"_s, u"dart"_s, u"дарт"_s, u"flutter"_s, u"флаттер"_s, u"html"_s,
    u"css"_s, u"хтмл"_s,
};

// Shorter stems make some longer entries redundant: "почему" covers "почему не", and "как устроен"
// covers both of its longer forms.
const QStringList PlannerLexicon::askWords{
    u"проанализ"_s, u"проанализир"_s, u"анализ проекта"_s, u"разбери проект"_s, u"разбор проекта"_s,
    u"почему"_s, u"зачем это"_s, u"зачем нужен"_s, u"расскажи"_s, u"поясни"_s, u"объясни"_s,
    u"разъясни"_s, u"что это"_s, u"что тут"_s, u"что за проект"_s, u"что делает"_s,
    u"как работает"_s, u"как устроен"_s, u"как устроено"_s, u"как устроена"_s, u"нет стил"_s,
    u"не подключ"_s, u"не грузит"_s, u"не открыва"_s, u"в чём дело"_s, u"в чем дело"_s,
    u"что сломал"_s, u"почему не"_s, u"опиши проект"_s, u"опиши репозитор"_s, u"what is this"_s,
    u"how does it work"_s, u"how it works"_s, u"explain the project"_s, u"summarize"_s,
    u"summary of"_s, u"what does this"_s,
};

// "сайт" itself is absent, so "сделай сайт" does not hit, while "сайт автосервиса" does through
// its subject. "витрина" here and "витрину" in productWords are different forms, and neither
// matches the other.
const QStringList PlannerLexicon::siteSubjectWords{
    u"страниц"_s, u"визитк"_s, u"лендинг"_s, u"дизайн"_s, u"на тему"_s, u"мастерск"_s,
    u"автосервис"_s, u"автомойк"_s, u"салон"_s, u"клиник"_s, u"ресторан"_s, u"кафе"_s, u"отел"_s,
    u"гостиниц"_s, u"школ"_s, u"студи"_s, u"магазин"_s, u"портфолио"_s, u"витрина"_s,
};

// Shares "создай", "создать", "создайте" and "реализуй" with buildVerbs, so a hit here does not
// rule out a request to build something new. "сделай" counts only as part of "сделай файл".
const QStringList PlannerLexicon::editWords{
    u"создай"_s, u"создать"_s, u"создайте"_s, u"добавь"_s, u"добавить"_s, u"напиши файл"_s,
    u"папк"_s, u"удали файл"_s, u"удалить файл"_s, u"исправь"_s, u"исправить"_s, u"поправь"_s,
    u"поправить"_s, u"замени"_s, u"заменить"_s, u"реализуй"_s, u"вынеси"_s, u"сделай файл"_s,
    u"внеси"_s, u"запиши"_s, u"пофикси"_s, u"починить"_s, u"баг"_s, u"ошибк"_s, u"mkdir"_s,
    u"create file"_s, u"add file"_s, u"write file"_s, u"delete file"_s, u"implement"_s,
    u"refactor"_s, u"patch"_s, u"fix the"_s, u"поменяй"_s, u"измени"_s, u"правк"_s, u"отредактир"_s,
};

// Copies extendWords while being initialised, so it must stay below that list in this same file;
// moved above it, it would read a list not yet constructed.
const QStringList PlannerLexicon::featureWords = PlannerLexicon::extendWords + QStringList{
    u"кабинет"_s, u"личный кабинет"_s, u"админк"_s, u"админ-панел"_s, u"админ панел"_s,
    u"dashboard"_s, u"корзин"_s, u"cart"_s, u"checkout"_s, u"отзыв"_s, u"review"_s, u"форму"_s,
    u"форма обрат"_s, u"навигац"_s, u"меню"_s, u"шапку"_s, u"подвал"_s, u"футер"_s, u"header"_s,
    u"footer"_s, u"оплату"_s, u"оплата"_s, u"регистрац"_s, u"авторизац"_s, u"логин"_s, u"login"_s,
    u"signup"_s, u"галерею"_s, u"галерея"_s, u"блог"_s, u"новост"_s, u"faq"_s, u"частые вопрос"_s,
    u"портфолио"_s, u"каталог"_s,
};
// clang-format on

} // namespace hv
