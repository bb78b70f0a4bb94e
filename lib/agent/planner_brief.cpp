/*
 * Turns a plan's steps into the answers and texts built from them. Folder steps are dropped to get
 * the files, the files are narrowed to site pages, and those pages decide whether the plan is a
 * site, what its shared menu lists and what the system block says. Nothing is cached: each call
 * walks the steps again, so the answers follow the fields as they stand.
 */
#include "agent/planner_brief.h"

#include "agent/project_planner.h"
#include "base/app_paths.h"
#include "core/text.h"

#include <algorithm>

// The texts a brief carries: the plan block and the forbidden list.

using namespace Qt::StringLiterals;

namespace hv {

// The mode's numeric value indexes the array, so the names must stand in enumerator order: create
// is 2 and gives "PlannerMode.create". A mode added to the enum needs its name here too, or the
// index runs past the end.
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
    // first() needs a non-empty list, hence the check; only the first protected folder is named in
    // the text.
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

// Plan order and duplicates are kept. A step of a kind other than "mkdir" counts as a file.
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

// False for a question even if its steps hold files, and false for a plan made of folders alone.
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

// The html stack is enough by itself, even with no pages planned. Otherwise one .html or .htm page
// makes a site, while a php plan without such a page needs two pages: a lone index.php does not
// count.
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

QString PlannerBrief::menuBlock() const
{
    const QStringList pages = pagePaths();
    if (pages.size() < 2) {
        return {};
    }
    QStringList lines{u"Общее меню на все страницы, href ровно эти файлы:"_s};
    for (const QString &page : pages) {
        lines.append(u"- "_s + page + u" — "_s + ProjectPlanner::pageLabel(page));
    }
    return lines.join(u'\n');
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
    // The "exactly as many" phrase is added only when the counts agree: with 5 requested and 4
    // planned, the line just says 4.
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
        // Goes on instead of stopping so that folder steps after the limit are still collected.
        // With 30 files, the first 24 are listed and writeCount ends at 30.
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

} // namespace hv
