/*
 * Chooses the pages of a site and what each must hold, tells site pages from other files, and
 * supplies menu labels and a design line. The choice starts from the index, adds the pages the
 * request's words ask for, then fills up from the general table to the wanted number. The page
 * tables are linked by stems such as "faq", without folder or extension. Their order settles which
 * pages stay when there is room for only some.
 */
#include "agent/planner_lexicon.h"
#include "agent/project_planner.h"
#include "core/paths.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

struct PageRow
{
    QString stem;
    QString brief;
};

// Every page a site can get, in the order the remaining pages are filled in.
const QList<PageRow> &_pageTable()
{
    // The first four rows are what a request without page words, page count or landing word gets:
    // index, about, services, contacts. Moving a row changes that default.
    static const QList<PageRow> rows{
        {u"index"_s,
         u"Полная главная, не макет: sticky-шапка с логотипом и меню на все страницы, крупный hero "
         u"с оффером и CTA, 4+ услуги или товара с ценами, блок преимуществ, отзыв или кейс, "
         u"выразительный подвал с телефоном, адресом и режимом. Тексты по теме, без lorem. Вёрстка "
         u"современная: воздух, сетка, контраст."_s},
        {u"about"_s,
         u"О компании: история, команда или подход, 4+ преимущества, то же меню и подвал, что на "
         u"главной. Полноценная страница, не абзац-заглушка."_s},
        {u"services"_s,
         u"Каталог: 6+ услуг или товаров с названиями, ценами и коротким описанием по теме, CTA, "
         u"то "
         u"же меню и подвал."_s},
        {u"contacts"_s,
         u"Контакты: телефон, адрес, режим, карта-заглушка или схема проезда, форма связи с полями "
         u"имя/телефон/сообщение, то же меню и подвал."_s},
        {u"reviews"_s, u"Отзывы: 3+ карточки с именами и текстом по теме, то же меню и подвал."_s},
        {u"prices"_s, u"Цены: таблица или карточки тарифов по теме, то же меню и подвал."_s},
        {u"gallery"_s,
         u"Галерея работ: сетка кейсов по теме, то же меню и подвал. Картинки — CSS-заглушки, не "
         u"внешние URL."_s},
        {u"faq"_s, u"Частые вопросы: 6+ пар вопрос-ответ по теме, то же меню и подвал."_s},
        {u"team"_s, u"Команда: 3+ человека, роли, то же меню и подвал."_s},
        {u"blog"_s, u"Блог: 3+ анонса статей по теме, то же меню и подвал."_s},
        {u"cabinet"_s, u"Кабинет: вход и основные разделы клиента, то же меню."_s},
        {u"cart"_s, u"Корзина или заявка: состав, сумма, CTA, то же меню и подвал."_s},
    };
    return rows;
}

// The pages a request asks for by its words, in the order they join the site after the index.
const QList<std::pair<QString, QStringList>> &_wantedPageWords()
{
    // Each stem here needs a row in _pageTable, since _sitePages takes the brief straight from the
    // row it finds. The order matters when pages are cut: with a requested count of 2, a request
    // that hits reviews and blog gets index and reviews.
    static const QList<std::pair<QString, QStringList>> rows{
        {u"cabinet"_s, {u"кабинет"_s, u"админк"_s, u"dashboard"_s, u"личный кабинет"_s}},
        {u"reviews"_s, {u"отзыв"_s, u"review"_s}},
        {u"gallery"_s, {u"галере"_s, u"gallery"_s, u"портфолио"_s}},
        {u"blog"_s, {u"блог"_s, u"blog"_s, u"новост"_s}},
        {u"faq"_s, {u"faq"_s, u"вопрос"_s}},
        {u"cart"_s, {u"корзин"_s, u"магазин"_s, u"shop"_s, u"store"_s}},
        {u"prices"_s, {u"цен"_s, u"прайс"_s, u"price"_s}},
        {u"team"_s, {u"команд"_s, u"team"_s}},
    };
    return rows;
}

// Menu labels by lower-cased file name without its extension.
const QList<std::pair<QStringList, QString>> &_pageLabels()
{
    // Names beyond _pageTable, such as login or checkout, are covered too, as pageLabel takes any
    // path. Entries must be lower-case, because pageLabel lowers the file name before it looks
    // here.
    static const QList<std::pair<QStringList, QString>> rows{
        {{u"index"_s, u"home"_s}, u"Главная"_s},
        {{u"about"_s}, u"О компании"_s},
        {{u"services"_s, u"catalog"_s, u"catalogue"_s}, u"Услуги"_s},
        {{u"contacts"_s, u"contact"_s}, u"Контакты"_s},
        {{u"reviews"_s}, u"Отзывы"_s},
        {{u"gallery"_s, u"portfolio"_s}, u"Галерея"_s},
        {{u"faq"_s}, u"Вопросы"_s},
        {{u"prices"_s, u"pricing"_s}, u"Цены"_s},
        {{u"blog"_s, u"news"_s}, u"Блог"_s},
        {{u"team"_s}, u"Команда"_s},
        {{u"cabinet"_s, u"admin"_s, u"dashboard"_s}, u"Кабинет"_s},
        {{u"cart"_s, u"shop"_s}, u"Корзина"_s},
        {{u"login"_s}, u"Вход"_s},
        {{u"signup"_s, u"register"_s}, u"Регистрация"_s},
        {{u"checkout"_s}, u"Оплата"_s},
        {{u"legal"_s, u"privacy"_s}, u"Правовая информация"_s},
        {{u"careers"_s, u"jobs"_s}, u"Вакансии"_s},
    };
    return rows;
}

// Subjects and their palettes, tried in this order; the first word that occurs decides.
const QList<std::pair<QStringList, QString>> &_designGroups()
{
    // A request that hits both the first and the second group gets the dark metal palette of the
    // first. Each text replaces the default head in _designLook whole, so it must open the design
    // line by itself.
    static const QList<std::pair<QStringList, QString>> rows{
        {{u"авто"_s, u"мастерск"_s, u"сервис"_s, u"шиномонтаж"_s, u"сто "_s, u"garage"_s},
         u"Дизайн: тёмный металл #121417, янтарь #E8A317, текст #F4F1EA. Индустриально, "
         u"контрастно."_s},
        {{u"кафе"_s, u"ресторан"_s, u"пекар"_s, u"кофейн"_s, u"еды"_s, u"кухн"_s},
         u"Дизайн: тёплый крем #F6F1E8, терракота #C45C26, уголь #1C1917. Уютно, аппетитно."_s},
        {{u"клиник"_s, u"медицин"_s, u"стомат"_s, u"врач"_s, u"здоров"_s},
         u"Дизайн: светлый фон #F4F7FB, доверие #1F4E79, акцент #2A9D8F. Чисто, много воздуха."_s},
        {{u"юрид"_s, u"адвокат"_s, u" нотариус"_s, u"финанс"_s, u"банк"_s, u"консалт"_s},
         u"Дизайн: глубокий navy #0F2744, золото #C4A574, бумага #F7F4EE. Сдержанно, дорого."_s},
        {{u"салон"_s, u"спа"_s, u"красот"_s, u"маникюр"_s, u"космет"_s},
         u"Дизайн: пыльная роза #C98986, песок #F3EDE6, графит #2B2624. Мягко, светло."_s},
        {{u"школ"_s, u"курс"_s, u"обучен"_s, u"детск"_s},
         u"Дизайн: молочный #FFF8F0, синий #2B4C7E, коралл #E36A4A. Ясно, дружелюбно, без "
         u"пестроты."_s},
        {{u"it"_s, u"софт"_s, u"стартап"_s, u"цифр"_s, u"агентств"_s},
         u"Дизайн: почти чёрный #0B0D10, электрический #5B8CFF, холодный серый #C9D1D9. "
         u"Технологично."_s},
    };
    return rows;
}

} // namespace

QList<ProjectPlanner::SitePage> ProjectPlanner::_sitePages(const QString &t,
                                                           const QString &extension)
{
    QStringList stems{u"index"_s};
    for (const auto &[stem, words] : _wantedPageWords()) {
        if (PlannerLexicon::hit(t, words)) {
            stems.append(stem);
        }
    }

    static const QStringList onePageWords{u"лендинг"_s, u"визитк"_s, u"landing"_s};
    // Floor for a request without a number: hits for gallery and faq make three stems, so the
    // count becomes 4 and about is added. With six hits there are seven stems and the count is 7.
    constexpr qsizetype fewestPages = 4;
    const std::optional<int> requested = requestedPageCount(t);
    qsizetype count = std::max(stems.size(), fewestPages);
    // A stated number beats both the floor and a landing word. A landing word without a number
    // gives one page, and the pages asked for by word are then cut below.
    if (requested) {
        count = *requested;
    } else if (PlannerLexicon::hit(t, onePageWords)) {
        count = 1;
    }

    // The wanted pages first, then the rest of the table in its order.
    for (const PageRow &row : _pageTable()) {
        // Tested before each append, so when the stems already reach the count nothing is added
        // and mid does the trimming. The index comes first in the list and survives any count from
        // 1 up.
        if (stems.size() >= count) {
            break;
        }
        if (!stems.contains(row.stem)) {
            stems.append(row.stem);
        }
    }
    stems = stems.mid(0, count);

    QList<SitePage> pages;
    for (const QString &stem : std::as_const(stems)) {
        const auto row = std::find_if(_pageTable().begin(),
                                      _pageTable().end(),
                                      [&stem](const PageRow &r) { return r.stem == stem; });
        pages.append({stem + u'.' + extension, row->brief});
    }
    return pages;
}

bool ProjectPlanner::isSitePage(const QString &path)
{
    const QString p = path.toLower().replace(u'\\', u'/');
    if (p.endsWith(u".html") || p.endsWith(u".htm")) {
        return true;
    }
    if (!p.endsWith(u".php")) {
        return false;
    }
    // Must come before the public/ test below: "public/api/send.php" is not a page. The match is
    // anywhere in the path, so "templates/includes/menu.php" is out as well.
    if (p.contains(u"api/") || p.contains(u"src/") || p.contains(u"includes/")) {
        return false;
    }
    // In the root a .php file is a page unless it is config.php. In a folder, only a path that
    // starts with public/ or templates/ counts: "public/about.php" is a page, "admin/about.php" is
    // not.
    if (!p.contains(u'/')) {
        return p != u"config.php";
    }
    return p.startsWith(u"public/") || p.startsWith(u"templates/");
}

QString ProjectPlanner::pageLabel(const QString &path)
{
    const QString file = lastSegment(path);
    // Only the last extension is cut: "public/About.php" becomes "about" and gives О компании,
    // while "about.v2.html" becomes "about.v2", finds no row and is returned as it is.
    const qsizetype dot = file.lastIndexOf(u'.');
    const QString name = (dot >= 0 ? file.left(dot) : file).toLower();
    for (const auto &[names, label] : _pageLabels()) {
        if (names.contains(name)) {
            return label;
        }
    }
    return name;
}

QString ProjectPlanner::_designLook(const QString &request)
{
    const QString t = request.toLower();
    // Stays in force when no subject word hits, and asks for a palette to be made up instead of
    // naming colours. The general style text is added in either case.
    QString head = u"Дизайн: своя палитра из 4–5 HEX под тему запроса (фон, поверхность, акцент, "
                   u"текст, приглушённый текст)."_s;
    for (const auto &[words, groupHead] : _designGroups()) {
        if (PlannerLexicon::hit(t, words)) {
            head = groupHead;
            break;
        }
    }
    return head
           + u" Современный студийный вид: крупная типографика, много воздуха, аккуратная сетка, "
             u"sticky-шапка, hero, карточки с радиусом и hover, явная кнопка-CTA. Не фиолетовый "
             u"градиент, не Bootstrap, не стандартный Tailwind-лендинг, не Inter на белом как у "
             u"всех."_s;
}

} // namespace hv
