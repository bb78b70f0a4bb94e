/*
 * Turns a request, its stack and the project's paths into an ordered list of folder and file
 * steps. `_steps` picks a builder by mode: a scaffold for a new project, a choice of existing
 * files for an edit, or a new file plus the files that must refer to it for an extension. The
 * builders return raw lists. `_sanitizeSteps` filters the paths, strips an invented outer folder,
 * caps the files and lets `_withParentDirs` derive the folder steps from what is left. `_keyFiles`
 * ties the parts together: it serves edits and also tells which folders belong to a scaffold.
 */
#include "agent/planner_lexicon.h"
#include "agent/project_agent.h"
#include "agent/project_analyst.h"
#include "agent/project_planner.h"
#include "core/ecma_regex.h"
#include "core/secret_files.h"
#include "project/file_patch.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The most files one plan asks for: an edit or an extension stays small.
constexpr qsizetype _mostChangedFiles = 16;
constexpr qsizetype _mostCreatedFiles = 24;

const QString _fixBrief = u"Исправить по запросу, не переписывать соседние модули."_s;

// Whether some path of the project lies inside `folder`.
bool _isProjectFolder(const QString &folder, const QStringList &paths)
{
    // The slash keeps a longer name from matching: "src" covers "src/a.c" but not "src2/a.c".
    const QString start = folder + u'/';
    return std::any_of(paths.begin(), paths.end(), [&start](const QString &path) {
        return path.startsWith(start);
    });
}

} // namespace

// A folder step carries an empty brief, since there is no content to write.
PlannerStep ProjectPlanner::_d(const QString &path)
{
    return {u"mkdir"_s, path, {}};
}

PlannerStep ProjectPlanner::_w(const QString &path, const QString &brief)
{
    return {u"write"_s, path, brief};
}

// Only the two modes that work on an existing project receive `paths`; only the scaffold receives
// the project name.
QList<PlannerStep> ProjectPlanner::_steps(const QString &stack,
                                          PlannerMode mode,
                                          const QString &query,
                                          const QString &projectName,
                                          const QStringList &paths)
{
    switch (mode) {
    case PlannerMode::extend:
        return _extendSteps(stack, query, paths);
    case PlannerMode::edit:
        return _editSteps(stack, query, paths);
    // `ask` shares the scaffold with `create`. With no default label, a compiler that checks enum
    // switches can point out a mode added later.
    case PlannerMode::create:
    case PlannerMode::ask:
        break;
    }
    return _createSteps(stack, query, projectName);
}

// --- Scaffolds of a new project ---

QString ProjectPlanner::_cssBrief(const QString &t)
{
    // The look drawn from the request comes first, followed by demands that are the same for every
    // stylesheet the scaffolds ask for. `t` is the lower-cased request.
    return _designLook(t)
           + u" Полный CSS в :root, не reset: шрифты, сетка, sticky-шапка, hero, карточки, форма, "
             u"подвал, адаптив от 360px. Подключение этого файла из HTML."_s;
}

// Reduces the project name to lower-case Latin letters and digits for use as a Go module name: "My
// App" becomes "myapp".
QString ProjectPlanner::_goModule(const QString &projectName)
{
    static const QRegularExpression other = ecmaRegex(u"[^a-z0-9]+"_s);
    const QString module = ecmaReplace(projectName.toLower(), other, QString());
    // A name written wholly in Cyrillic loses all its characters, so "app" stands in to keep the
    // module line from being left without a name.
    return module.isEmpty() ? u"app"_s : module;
}

// Also the default scaffold of `_createSteps`. The number of pages follows from the request
// through `_sitePages`; the stylesheet and script are fixed and come after them.
QList<PlannerStep> ProjectPlanner::_htmlCreate(const QString &t)
{
    QList<PlannerStep> steps{_d(u"css"_s), _d(u"js"_s)};
    for (const SitePage &page : _sitePages(t, u"html"_s)) {
        steps.append(_w(page.file, page.brief));
    }
    steps.append(_w(u"css/style.css"_s, _cssBrief(t)));
    steps.append(_w(u"js/main.js"_s,
                    u"Мобильное меню, валидация формы, плавная прокрутка. Рабочий код, не пустой "
                    u"файл."_s));
    return steps;
}

QList<PlannerStep> ProjectPlanner::_phpCreate(const QString &t)
{
    // Without a site word the request is treated as a back end, which gets an API and a logic
    // class but no pages, styles or scripts.
    if (!PlannerLexicon::hit(t, PlannerLexicon::siteWords)) {
        return {
            _d(u"src"_s),
            _d(u"api"_s),
            _w(u"index.php"_s, u"Точка входа, маршрутизация к api/ без config.php."_s),
            _w(u"api/index.php"_s, u"JSON API: список эндпоинтов по запросу."_s),
            _w(u"src/App.php"_s, u"Прикладная логика, без секретов в коде."_s),
        };
    }
    QList<PlannerStep> steps{_d(u"css"_s), _d(u"js"_s)};
    // The pages come from the same `_sitePages` as the html scaffold, with "php" passed in place
    // of "html".
    for (const SitePage &page : _sitePages(t, u"php"_s)) {
        steps.append(_w(page.file, page.brief + u" Без config.php."_s));
    }
    steps.append(_w(u"css/style.css"_s, _cssBrief(t)));
    steps.append(_w(u"js/main.js"_s, u"Меню и форма, рабочий код."_s));
    return steps;
}

QList<PlannerStep> ProjectPlanner::_nodeCreate(const QString &t)
{
    // A site word moves the weight to static pages under public/; otherwise the plan is a plain
    // HTTP server with its routes in a separate file.
    if (PlannerLexicon::hit(t, PlannerLexicon::siteWords)) {
        return {
            _w(u"package.json"_s, u"Скрипт start, зависимости по минимуму."_s),
            _d(u"public"_s),
            _w(u"public/index.html"_s,
               u"Полная главная: шапка, герой, 4+ блока по теме, подвал. Не макет."_s),
            _w(u"public/styles.css"_s, _cssBrief(t)),
            _w(u"src/index.js"_s, u"Статика или небольшой сервер."_s),
        };
    }
    return {
        _w(u"package.json"_s, u"name, scripts.start: node src/index.js."_s),
        _d(u"src"_s),
        _w(u"src/index.js"_s, u"HTTP-сервер и маршруты по запросу."_s),
        _w(u"src/routes.js"_s, u"Обработчики API."_s),
    };
}

QList<PlannerStep> ProjectPlanner::_pythonCreate(const QString &t)
{
    static const QStringList webFrameworks{u"flask"_s, u"django"_s, u"fastapi"_s};
    // Naming a web framework is enough for the web layout, even when the request has no site word.
    if (PlannerLexicon::hit(t, PlannerLexicon::siteWords) || PlannerLexicon::hit(t, webFrameworks)) {
        return {
            _w(u"requirements.txt"_s, u"Зависимости веб-стека, без секретов."_s),
            _w(u"app.py"_s, u"Точка входа, маршруты страниц."_s),
            _d(u"templates"_s),
            _d(u"static"_s),
            _w(u"templates/index.html"_s,
               u"Полная главная: шапка, герой, 4+ блока по теме, подвал."_s),
            _w(u"static/style.css"_s, _cssBrief(t)),
        };
    }
    // The roles shift between the two layouts: here main.py is the entry point and app.py holds
    // the logic, while in the web layout app.py is the entry point. That is why `_keyFiles` lists
    // both for python.
    return {
        _w(u"requirements.txt"_s,
           u"Зависимости по задаче, можно пустые комментарии если стандартная библиотека."_s),
        _w(u"main.py"_s, u"Точка входа CLI или сервиса по запросу."_s),
        _w(u"app.py"_s, u"Основная логика, отделена от входа."_s),
    };
}

QList<PlannerStep> ProjectPlanner::_createSteps(const QString &stack,
                                                const QString &query,
                                                const QString &projectName)
{
    // The scaffold helpers look for lower-case words, so the request is lowered once here and
    // passed on as `t`.
    const QString t = query.toLower();
    const QString &n = projectName;
    if (stack == u"php") {
        return _phpCreate(t);
    }
    if (stack == u"node") {
        return _nodeCreate(t);
    }
    if (stack == u"python") {
        return _pythonCreate(t);
    }
    if (stack == u"c") {
        return {
            _d(u"src"_s),
            _w(u"Makefile"_s, u"Цель all: cc src/main.c -o app."_s),
            _w(u"src/main.c"_s, u"int main, программа по запросу."_s),
            _w(u"src/app.h"_s, u"Объявления функций."_s),
        };
    }
    if (stack == u"cpp") {
        return {
            _d(u"src"_s),
            _w(u"Makefile"_s, u"Цель all: c++ -std=c++17 src/main.cpp -o app."_s),
            _w(u"src/main.cpp"_s, u"Точка входа, программа по запросу."_s),
            _w(u"src/app.hpp"_s, u"Классы и объявления."_s),
        };
    }
    // The name goes through `_goModule` here because it becomes an identifier; the Swift and
    // Flutter briefs quote it unchanged.
    if (stack == u"go") {
        return {
            _d(u"cmd/app"_s),
            _d(u"internal/app"_s),
            _w(u"go.mod"_s, u"module "_s + _goModule(n) + u", go 1.22."_s),
            _w(u"cmd/app/main.go"_s, u"package main, запуск приложения."_s),
            _w(u"internal/app/app.go"_s, u"Пакет логики по запросу."_s),
        };
    }
    if (stack == u"swift") {
        return {
            _w(u"Package.swift"_s, u"swift-tools-version, executable target App."_s),
            _d(u"Sources/App"_s),
            _w(u"Sources/App/main.swift"_s, u"@main, программа «"_s + n + u"» по запросу."_s),
        };
    }
    if (stack == u"flutter") {
        return {
            _w(u"pubspec.yaml"_s, u"name, sdk, flutter для приложения «"_s + n + u"»."_s),
            _d(u"lib"_s),
            _w(u"lib/main.dart"_s, u"void main, runApp."_s),
            _w(u"lib/app.dart"_s, u"Корневой виджет и первый экран."_s),
        };
    }
    // This stack and the three after it have no row in `_keyFiles`, so a later edit that matches
    // no path by word goes straight to the last fallback of `_editSteps`.
    if (stack == u"rust") {
        return {
            _w(u"Cargo.toml"_s, u"Пакет и зависимости."_s),
            _w(u"src/main.rs"_s, u"Точка входа, программа по запросу."_s),
        };
    }
    if (stack == u"java") {
        return {_w(u"src/Main.java"_s, u"Класс Main с точкой входа."_s)};
    }
    if (stack == u"kotlin") {
        return {_w(u"src/Main.kt"_s, u"Точка входа Kotlin."_s)};
    }
    if (stack == u"ruby") {
        return {_w(u"main.rb"_s, u"Скрипт-точка входа."_s)};
    }
    // An html stack and any id not tested above both end here, so a scaffold is returned for every
    // input.
    return _htmlCreate(t);
}

// --- Edits of existing files ---

QStringList ProjectPlanner::_keyFiles(const QString &stack)
{
    // The order is the priority in `_editSteps`, which takes the files that exist from the front.
    // The first folder of each path also counts as a scaffold folder in `_isScaffoldFolder`, so
    // adding a path here changes which outer folders `_sanitizeSteps` leaves in place.
    static const QList<std::pair<QString, QStringList>> rows{
        {u"html"_s, {u"index.html"_s, u"css/style.css"_s, u"style.css"_s, u"js/main.js"_s}},
        {u"php"_s, {u"index.php"_s, u"api/index.php"_s, u"src/App.php"_s}},
        {u"node"_s, {u"src/index.js"_s, u"package.json"_s, u"src/routes.js"_s}},
        {u"python"_s, {u"main.py"_s, u"app.py"_s, u"requirements.txt"_s}},
        {u"c"_s, {u"src/main.c"_s, u"src/app.h"_s, u"Makefile"_s}},
        {u"cpp"_s, {u"src/main.cpp"_s, u"src/app.hpp"_s, u"Makefile"_s}},
        {u"go"_s, {u"cmd/app/main.go"_s, u"internal/app/app.go"_s, u"go.mod"_s}},
        {u"swift"_s, {u"Sources/App/main.swift"_s, u"Package.swift"_s}},
        {u"flutter"_s, {u"lib/main.dart"_s, u"lib/app.dart"_s, u"pubspec.yaml"_s}},
    };
    for (const auto &[id, files] : rows) {
        if (id == stack) {
            return files;
        }
    }
    // An unknown stack gives an empty list, which callers simply loop over.
    return {};
}

// Tells whether `folder` is the first segment of some key file, which today means css, js, api,
// src, cmd, internal, Sources or lib. Letter case is ignored, so "sources" counts as well.
bool ProjectPlanner::_isScaffoldFolder(const QString &folder)
{
    // A stack given a row in `_keyFiles` must be added here too, or its folders will not be
    // recognised.
    static const QStringList stacks{u"html"_s,
                                    u"php"_s,
                                    u"node"_s,
                                    u"python"_s,
                                    u"c"_s,
                                    u"cpp"_s,
                                    u"go"_s,
                                    u"swift"_s,
                                    u"flutter"_s};
    for (const QString &stack : stacks) {
        for (const QString &path : _keyFiles(stack)) {
            // Paths without a slash are skipped because their first section is the file name
            // itself, and a folder called "makefile" would then match.
            if (path.contains(u'/')
                && path.section(u'/', 0, 0).compare(folder, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
    }
    return false;
}

// Chooses files in three stages, each used only when the one before found nothing: paths that
// contain a word of the request, then the key files of the stack, then the first code files of the
// project.
QList<PlannerStep> ProjectPlanner::_editSteps(const QString &stack,
                                              const QString &query,
                                              const QStringList &paths)
{
    // The dot is kept inside a token so that file names survive: "почини js/main.js" splits into
    // "почини", "js" and "main.js".
    static const QRegularExpression separators = ecmaRegex(u"[^0-9a-zа-яё.]+"_s,
                                                           EcmaFlag::ignoreCase);
    // Shorter pieces are dropped because they occur in too many paths: "js" would select every
    // script, whereas "main.js" still finds js/main.js.
    constexpr qsizetype shortestToken = 3;
    constexpr qsizetype mostCandidates = 8;
    constexpr qsizetype mostKeyFiles = 5;
    constexpr qsizetype mostFallbackFiles = 3;

    QStringList tokens;
    const QStringList pieces = query.toLower().split(separators, Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        if (piece.size() >= shortestToken) {
            tokens.append(piece);
        }
    }

    QStringList chosen;
    // Candidates are taken in the order of `paths`, not by how well they match, so with more than
    // eight matches the later ones are left out.
    for (const QString &path : paths) {
        if (chosen.size() >= mostCandidates) {
            break;
        }
        const QString lowered = path.toLower();
        // Secret and non-code files are passed over before the word test, so naming one in the
        // request does not select it here.
        if (isSecretFile(path) || !_isCodePath(path)) {
            continue;
        }
        // One shared token is enough, and it may sit anywhere in the path, folder names included.
        // Both sides are lowered, while the path kept for the step retains its own case.
        if (std::any_of(tokens.begin(), tokens.end(), [&lowered](const QString &token) {
                return lowered.contains(token);
            })) {
            chosen.append(path);
        }
    }
    if (chosen.isEmpty()) {
        // Key files must equal a project path exactly, letter case included; those the project
        // lacks are skipped, so an edit does not create them.
        for (const QString &key : _keyFiles(stack)) {
            if (paths.contains(key) && chosen.size() < mostKeyFiles) {
                chosen.append(key);
            }
        }
    }

    QList<PlannerStep> steps;
    if (!chosen.isEmpty()) {
        // `std::as_const` keeps the range loop from detaching the implicitly shared list.
        for (const QString &path : std::as_const(chosen)) {
            steps.append(_w(path, _fixBrief));
        }
        return steps;
    }
    // Nothing pointed to a file, so up to three code files are offered with a more general brief.
    // A project without code files gives an empty list.
    for (const QString &path : paths) {
        if (steps.size() >= mostFallbackFiles) {
            break;
        }
        if (_isCodePath(path)) {
            steps.append(_w(path, u"Правка по запросу."_s));
        }
    }
    return steps;
}

// --- Extensions of an existing project ---

QString ProjectPlanner::_uniquePath(const QString &name,
                                    const QStringList &existing,
                                    const QString &folder)
{
    // `folder` is joined as it stands, so it must be empty or end in a slash. The lookup is an
    // exact comparison, letter case included.
    if (!existing.contains(folder + name)) {
        return folder + name;
    }
    // The last dot splits the name, so the number goes before the ending: "feature.py" gives
    // "feature" and ".py". A name without a dot gets an empty ending.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot >= 0 ? name.left(dot) : name;
    const QString ending = dot >= 0 ? name.mid(dot) : QString();
    constexpr int lastNumber = 19;
    // Numbering starts at 2 because the plain name counts as the first: with src/feature.c taken,
    // the result is src/feature2.c.
    for (int k = 2; k <= lastNumber; ++k) {
        const QString candidate = folder + stem + QString::number(k) + ending;
        if (!existing.contains(candidate)) {
            return candidate;
        }
    }
    // Reached when the plain name and the numbers 2 to 19 are all taken; the result is then
    // "feature-new.py" for "feature.py".
    return folder + stem + u"-new"_s + ending;
}

// Names the page by the first topic found in the lower-cased request. `existing` matters for the
// cabinet pair and for the numbered fallback; the other topics map to a fixed name.
QString ProjectPlanner::_newPageName(const QString &t,
                                     const QString &extension,
                                     const QStringList &existing)
{
    // "форму" names a contact form unless it is the start of "форму входа".
    const auto asksForContactForm = [&t] {
        // Every occurrence is examined, since one request may ask for both: "добавь форму входа и
        // форму заказа" skips the first and accepts the second.
        const QString form = u"форму"_s;
        for (qsizetype at = t.indexOf(form); at >= 0; at = t.indexOf(form, at + 1)) {
            if (!QStringView(t).mid(at).startsWith(u"форму входа")) {
                return true;
            }
        }
        return false;
    };
    const QString e = u"."_s + extension;
    // Cabinet and admin words share one test, and the file name depends on what exists: the first
    // such page is "cabinet", and once that is present the next is "admin".
    if (PlannerLexicon::hit(t, {u"кабинет"_s, u"админк"_s, u"dashboard"_s, u"личный кабинет"_s})) {
        return existing.contains(u"cabinet"_s + e) ? u"admin"_s + e : u"cabinet"_s + e;
    }
    // The order settles requests with several topics: "корзина и оплата" gives cart, not checkout.
    // Contacts stand before login, so a request with both a login form and another form gets the
    // contacts page.
    static const QList<std::pair<QStringList, QString>> kinds{
        {{u"отзыв"_s, u"review"_s}, u"reviews"_s},
        {{u"корзин"_s, u"cart"_s, u"checkout"_s}, u"cart"_s},
        {{u"услуг"_s, u"каталог"_s, u"прайс"_s, u"service"_s}, u"services"_s},
        {{u"контакт"_s, u"заявк"_s, u"связ"_s}, u"contacts"_s},
        {{u"блог"_s, u"blog"_s, u"новост"_s}, u"blog"_s},
        {{u"галере"_s, u"gallery"_s, u"портфолио"_s, u"portfolio"_s}, u"gallery"_s},
        {{u"faq"_s, u"вопрос"_s}, u"faq"_s},
        {{u"оплат"_s}, u"checkout"_s},
        {{u"регистрац"_s, u"signup"_s}, u"signup"_s},
        {{u"логин"_s, u"login"_s, u"форму входа"_s, u"авторизац"_s}, u"login"_s},
        {{u"о команде"_s, u"team"_s, u"о нас"_s, u"о компани"_s}, u"about"_s},
    };
    for (const auto &[words, stem] : kinds) {
        // The form test belongs to the contacts row alone and runs when that row is reached, so an
        // earlier topic such as reviews wins over the form.
        const bool contactForm = stem == u"contacts" && asksForContactForm();
        if (contactForm || PlannerLexicon::hit(t, words)) {
            return stem + e;
        }
    }
    // No topic was recognised, so the page gets a neutral name that avoids existing ones:
    // page.html, then page2.html.
    return _uniquePath(u"page"_s + e, existing, QString());
}

// The new file comes first in every branch, followed by the files that link, include or build it.
QList<PlannerStep> ProjectPlanner::_extendSteps(const QString &stack,
                                                const QString &query,
                                                const QStringList &paths)
{
    const QString t = query.toLower();
    // Steps for files that must learn of the new one, planned only where the file exists.
    QList<PlannerStep> steps;
    // The result tells whether the file was there, which lets a caller try a second location when
    // the first is absent.
    const auto ifExists = [&steps, &paths](const QString &path, const QString &brief) {
        if (paths.contains(path)) {
            steps.append(_w(path, brief));
            return true;
        }
        return false;
    };

    if (stack == u"html" || stack == u"php") {
        const QString e = stack == u"php" ? u"php"_s : u"html"_s;
        // The extension decides the name that is looked up, so in a PHP project an existing
        // cabinet.html does not count as cabinet.php.
        steps.append(_w(_newPageName(t, e, paths),
                        u"Новый раздел по запросу, то же меню что на существующих страницах."_s));
        const QString menuBrief = u"Пункт меню на новый раздел."_s;
        // A PHP project may still have a static front page; index.html gets the menu item when
        // index.php is absent. For html both lookups name the same file, so the second changes
        // nothing.
        if (!ifExists(u"index."_s + e, menuBrief)) {
            ifExists(u"index.html"_s, menuBrief);
        }
        // One stylesheet is planned at most: the one in css/ is preferred, and the one in the root
        // is used when that is absent.
        if (!ifExists(u"css/style.css"_s,
                      u"Стили нового раздела, не переписывать весь файл без нужды."_s)) {
            ifExists(u"style.css"_s, u"Стили нового раздела."_s);
        }
        ifExists(u"js/main.js"_s, u"Поведение нового раздела если нужно."_s);
    } else if (stack == u"python") {
        steps.append(_w(_uniquePath(u"feature.py"_s, paths, {}), u"Новый модуль по запросу."_s));
        // Both entry files are planned if both exist, since main.py and app.py can each be the
        // place where modules are joined.
        ifExists(u"main.py"_s, u"Подключить новый модуль."_s);
        ifExists(u"app.py"_s, u"Подключить новый модуль."_s);
    } else if (stack == u"go") {
        steps.append(_w(_uniquePath(u"feature.go"_s, paths, u"internal/app/"_s),
                        u"Новая логика в internal/."_s));
        ifExists(u"cmd/app/main.go"_s, u"Подключить новый код."_s);
    } else if (stack == u"c") {
        steps.append(_w(_uniquePath(u"feature.c"_s, paths, u"src/"_s), u"Новый модуль C."_s));
        // Unlike the `ifExists` steps, the header and the Makefile are planned whether or not the
        // project has them: a new C source needs its declarations and a build rule. The C++ branch
        // does the same.
        steps.append(_w(u"src/app.h"_s, u"Объявления нового модуля."_s));
        steps.append(_w(u"Makefile"_s, u"Добавить файл в сборку."_s));
    } else if (stack == u"cpp") {
        steps.append(_w(_uniquePath(u"feature.cpp"_s, paths, u"src/"_s), u"Новый модуль C++."_s));
        steps.append(_w(u"src/app.hpp"_s, u"Объявления нового модуля."_s));
        steps.append(_w(u"Makefile"_s, u"Добавить файл в сборку."_s));
    } else if (stack == u"node") {
        steps.append(
            _w(_uniquePath(u"feature.js"_s, paths, u"src/"_s), u"Новой маршрут или модуль."_s));
        ifExists(u"src/index.js"_s, u"Подключить модуль."_s);
        ifExists(u"src/routes.js"_s, u"Новые маршруты."_s);
    } else if (stack == u"swift") {
        // The capital letter follows the naming of Swift types; a second extension gives
        // Feature2.swift.
        steps.append(
            _w(_uniquePath(u"Feature.swift"_s, paths, u"Sources/App/"_s), u"Новый тип/экран."_s));
        ifExists(u"Sources/App/main.swift"_s, u"Подключить новое."_s);
    } else if (stack == u"flutter") {
        steps.append(
            _w(_uniquePath(u"feature.dart"_s, paths, u"lib/"_s), u"Новый экран или виджет."_s));
        ifExists(u"lib/app.dart"_s, u"Маршрут на новый экран."_s);
        // Both files are planned when both exist, because the plan does not look inside them; the
        // condition in the brief leaves the choice to whoever writes the file.
        ifExists(u"lib/main.dart"_s, u"Если маршрутов нет в app.dart — точка входа."_s);
    } else {
        // Stacks without a branch of their own, such as rust, java, kotlin and ruby, get one text
        // file in the root and no changes to existing files.
        steps.append(_w(_uniquePath(u"feature.txt"_s, paths, {}), u"Дополнение по запросу."_s));
    }
    return steps;
}

// --- The final pass ---

QList<PlannerStep> ProjectPlanner::_sanitizeSteps(const QList<PlannerStep> &steps,
                                                  PlannerMode mode,
                                                  const QStringList &projectPaths)
{
    // Two dots are refused anywhere in the path, not just as a whole segment, so a name like
    // "a..b.txt" is dropped as well.
    const auto unsafe = [](const QString &path) {
        return path.isEmpty() || path.contains(u"..") || isSecretFile(path);
    };
    QList<PlannerStep> safe;
    for (const PlannerStep &step : steps) {
        // Normalizing comes before the test, so the test sees the same form of the path that the
        // step will carry.
        const QString path = FilePatch::normalize(step.path);
        if (!unsafe(path)) {
            safe.append({step.kind, path, step.brief});
        }
    }

    // A folder the project already holds was not invented by the plan, whatever its name.
    QStringList paths;
    for (const PlannerStep &step : std::as_const(safe)) {
        paths.append(step.path);
    }
    const std::optional<QString> wrapper = ProjectAgent::sharedInventedPrefix(paths);
    // The wrapper is removed only if it is neither a real folder of the project nor one the
    // scaffolds use. A plan whose files all lie in src/ thus keeps that folder, even in an empty
    // project.
    if (wrapper && !_isProjectFolder(*wrapper, projectPaths) && !_isScaffoldFolder(*wrapper)) {
        QList<PlannerStep> flat;
        for (const PlannerStep &step : std::as_const(safe)) {
            const QString path = ProjectAgent::withoutWrapper(step.path, *wrapper);
            // The path has changed, so it is tested again: removing the wrapper can leave nothing
            // of the wrapper's own folder step.
            if (!unsafe(path)) {
                flat.append({step.kind, path, step.brief});
            }
        }
        safe = flat;
    }

    // `ask` falls under the smaller limit along with edits and extensions, although `_steps`
    // builds a scaffold for it.
    const qsizetype most = mode == PlannerMode::create ? _mostCreatedFiles : _mostChangedFiles;
    QList<PlannerStep> writes;
    for (const PlannerStep &step : std::as_const(safe)) {
        // Files past the limit are dropped from the end, so builders should put the important ones
        // first. Folder steps are neither counted nor kept, and a folder that holds no planned
        // file disappears from the plan.
        if (!step.isFolder() && writes.size() < most) {
            writes.append(step);
        }
    }
    return _withParentDirs(writes);
}

// Puts the folders a file needs directly before it, outermost first, so that running the steps in
// order never writes into a folder not yet planned.
QList<PlannerStep> ProjectPlanner::_withParentDirs(const QList<PlannerStep> &writes)
{
    QList<PlannerStep> steps;
    QSet<QString> folders;
    QSet<QString> written;
    for (const PlannerStep &step : writes) {
        // When a path occurs twice the first step stays and the later brief is discarded.
        if (written.contains(step.path)) {
            continue;
        }
        // Each slash ends one parent folder: "cmd/app/main.go" yields "cmd" and then "cmd/app". A
        // file in the root has no slash and adds no folder.
        for (qsizetype slash = step.path.indexOf(u'/'); slash >= 0;
             slash = step.path.indexOf(u'/', slash + 1)) {
            const QString folder = step.path.left(slash);
            // A folder shared by several files is created once, before the first of them:
            // src/main.c and src/app.h give one step for "src".
            if (!folders.contains(folder)) {
                folders.insert(folder);
                steps.append(_d(folder));
            }
        }
        written.insert(step.path);
        steps.append(step);
    }
    return steps;
}

} // namespace hv
