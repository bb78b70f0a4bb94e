#include "agent/planner_brief.h"

#include "agent/planner_lexicon.h"
#include "agent/project_planner.h"
#include "base/app_paths.h"
#include "core/text.h"

#include <algorithm>
#include <utility>

// The texts a brief carries: the plan block, the forbidden list, the stack labels and the
// architecture text.

namespace hv {

using namespace Qt::StringLiterals;

namespace {

QString _layerLine(const QString &stack)
{
    static const QList<std::pair<QStringList, QString>> rows{
        {{u"html"_s},
         u"Слои: разметка страниц, общая вёрстка в css/, поведение в js/. Корень проекта и есть "
         u"сайт, без папки-бренда."_s},
        {{u"php"_s},
         u"Слои: входные PHP-страницы или API, общая логика в src/, статика в css/ и js/. Секреты "
         u"не в репозиторий."_s},
        {{u"node"_s},
         u"Слои: точка входа, маршруты, прикладная логика. package.json описывает запуск."_s},
        {{u"python"_s},
         u"Слои: точка входа, модули логики, зависимости в requirements.txt. Без .env в плане."_s},
        {{u"c"_s, u"cpp"_s},
         u"Слои: точка входа, заголовки, реализация, сборка Makefile. Исходники в src/."_s},
        {{u"go"_s},
         u"Слои: cmd/ — запуск, internal/ — логика, go.mod — модуль. Пакеты не выносить в корень "
         u"кучей."_s},
        {{u"swift"_s}, u"Слои: Package.swift, исходники в Sources/, точка входа @main."_s},
        {{u"flutter"_s},
         u"Слои: pubspec.yaml, lib/main.dart запускает приложение, экраны рядом в lib/."_s},
        {{u"rust"_s}, u"Слои: Cargo.toml, src/main.rs, модули в src/."_s},
    };
    for (const auto &[stacks, line] : rows) {
        if (stacks.contains(stack)) {
            return line;
        }
    }
    return u"Слои: точка входа, модули, сборка или запуск из корня проекта."_s;
}

QString _modeLine(PlannerMode mode, qsizetype pathCount)
{
    switch (mode) {
    case PlannerMode::edit:
        return u"Править существующие файлы по запросу, не собирать проект заново."_s;
    case PlannerMode::create:
        return u"Этот запрос — полный продукт, не каркас и не лендинг из 20 строк. Сразу рабочие "
               u"файлы: развёрнутая вёрстка, реальные тексты по теме, продукт должен открываться "
               u"без доработки. Текущие файлы в папке, если они есть, не эталон: не копируй их и "
               u"не продолжай чужой шаблон. Пиши продукт заново по этому запросу."_s;
    case PlannerMode::extend:
        return u"В проекте уже есть файлы ("_s + QString::number(pathCount)
               + u"). Добавить только то, что просили сейчас, стек не менять. Дизайн существующих "
                 u"страниц не ломать: те же цвета, шрифты, шапка и подвал."_s;
    case PlannerMode::ask:
        break;
    }
    return {};
}

} // namespace

QString plannerModeName(PlannerMode mode)
{
    static const QString names[] = {u"ask"_s, u"edit"_s, u"create"_s, u"extend"_s};
    return u"PlannerMode."_s + names[static_cast<int>(mode)];
}

// --- PlannerBrief ---

QStringList PlannerBrief::forbiddenTexts()
{
    // The data root this run uses (before the data folder is set up: where it will be), and the
    // installed folders: <prefix>/bin holds the executable, <prefix>/share/halvetor its data.
    const QStringList dataFolders = AppPaths::protectedDataFolders();
    QStringList own{u"каталог HALVETOR"_s};
    if (!dataFolders.isEmpty()) {
        own.append(dataFolders.first());
    }
    own.append(AppPaths::installedFolders());
    return {
        u"приложение HALVETOR ("_s + own.join(u", "_s) + u")"_s,
        u"config.php, config.local.php, .env"_s,
        u"пути с .. и обёрточная папка с именем сайта вокруг корня"_s,
    };
}

QStringList PlannerBrief::writePaths() const
{
    QStringList paths;
    for (const PlannerStep &step : steps) {
        if (!step.isFolder()) {
            paths.append(step.path);
        }
    }
    return paths;
}

bool PlannerBrief::writes() const
{
    return mode != PlannerMode::ask
           && std::any_of(steps.begin(), steps.end(), [](const PlannerStep &step) {
                  return !step.isFolder();
              });
}

QStringList PlannerBrief::pagePaths() const
{
    QStringList pages;
    for (const QString &path : writePaths()) {
        if (ProjectPlanner::isSitePage(path)) {
            pages.append(path);
        }
    }
    return pages;
}

bool PlannerBrief::isSite() const
{
    if (stack == u"html") {
        return true;
    }
    const QStringList pages = pagePaths();
    const bool htmlPage = std::any_of(pages.begin(), pages.end(), [](const QString &path) {
        return path.endsWith(u".html") || path.endsWith(u".htm");
    });
    return htmlPage || (stack == u"php" && pages.size() >= 2);
}

std::optional<QString> PlannerBrief::firstWritePath() const
{
    const QStringList paths = writePaths();
    if (paths.isEmpty()) {
        return std::nullopt;
    }
    return paths.first();
}

QString PlannerBrief::stackLabel() const
{
    return ProjectPlanner::stackLabel(stack);
}

QString PlannerBrief::toSystemBlock() const
{
    if (mode == PlannerMode::ask) {
        return {};
    }
    QStringList lines{
        u"План обязателен, это не совет. Выдай каждый файл из списка. Нельзя заменить план одним "
        u"index.html или чужим шаблоном (HTML5 UP, Bootstrap, Editorial)."_s,
        u"Стек: "_s + stackLabel() + u"."_s,
    };
    const QStringList pages = pagePaths();
    if (requestedPages && !pages.isEmpty()) {
        const QString exact = pages.size() == *requestedPages
                                  ? u" — ровно столько, сколько просили"_s
                                  : QString();
        lines.append(u"Страниц в плане: "_s + QString::number(pages.size()) + exact + u"."_s);
    }
    if (!isBlank(architecture)) {
        lines.append(u"Архитектура:\n"_s + architecture);
    }
    if (const QString menu = menuBlock(); !menu.isEmpty()) {
        lines.append(menu);
    }

    QStringList folders;
    QStringList files;
    constexpr qsizetype listedFiles = 24;
    qsizetype writeCount = 0;
    for (const PlannerStep &step : steps) {
        if (step.isFolder()) {
            folders.append(step.path);
            continue;
        }
        if (writeCount++ >= listedFiles) {
            continue;
        }
        const QString brief = trimmed(step.brief);
        files.append(u"- "_s + step.path + (brief.isEmpty() ? QString() : u": "_s + brief));
    }
    if (!folders.isEmpty()) {
        lines.append(u"Папки: "_s + folders.join(u", "_s) + u"."_s);
    }
    if (writeCount > 0) {
        lines.append(
            u"Файлы этого запроса — только они, пути от корня проекта, без папки-обёртки:"_s);
        lines.append(files);
    }
    lines.append(u"Нельзя: "_s + forbidden.join(u"; "_s) + u"."_s);
    return lines.join(u'\n');
}

// --- ProjectPlanner: the texts of a brief ---

QString ProjectPlanner::stackLabel(const QString &stack)
{
    // clang-format off
    static const std::pair<QString, QString> labels[] = {
        {u"html"_s, u"HTML+CSS+JS"_s}, {u"php"_s, u"PHP"_s}, {u"node"_s, u"JavaScript/Node"_s},
        {u"python"_s, u"Python"_s}, {u"c"_s, u"C"_s}, {u"cpp"_s, u"C++"_s}, {u"go"_s, u"Go"_s},
        {u"swift"_s, u"Swift"_s}, {u"flutter"_s, u"Flutter/Dart"_s}, {u"rust"_s, u"Rust"_s},
        {u"java"_s, u"Java"_s}, {u"kotlin"_s, u"Kotlin"_s}, {u"ruby"_s, u"Ruby"_s},
    };
    // clang-format on
    for (const auto &[id, label] : labels) {
        if (id == stack) {
            return label;
        }
    }
    return u"по запросу"_s;
}

QString ProjectPlanner::_productLine(const QString &query, const QString &projectName)
{
    const QString t = query.toLower();
    static const std::pair<const QStringList *, QString> endings[] = {
        {&PlannerLexicon::siteWords, u"»: сайт по запросу пользователя."_s},
        {&PlannerLexicon::serverWords, u"»: серверная часть / API."_s},
        {&PlannerLexicon::appWords, u"»: приложение."_s},
    };
    QString ending = u"» по текущему запросу."_s;
    for (const auto &[words, text] : endings) {
        if (PlannerLexicon::hit(t, *words)) {
            ending = text;
            break;
        }
    }
    return u"Продукт «"_s + projectName + ending;
}

QString ProjectPlanner::_architecture(const QString &stack,
                                      PlannerMode mode,
                                      const QString &query,
                                      const QString &projectName,
                                      const QStringList &paths)
{
    const bool siteLike = stack == u"html" || stack == u"php"
                          || PlannerLexicon::hit(query.toLower(), PlannerLexicon::siteWords);
    const QStringList lines{
        _productLine(query, projectName),
        _layerLine(stack),
        siteLike ? _designLook(query) : QString(),
        _modeLine(mode, paths.size()),
    };
    QStringList kept;
    for (const QString &line : lines) {
        if (!isBlank(line)) {
            kept.append(line);
        }
    }
    return kept.join(u'\n');
}

} // namespace hv
