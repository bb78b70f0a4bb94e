#include "agent/project_planner.h"

#include "agent/planner_lexicon.h"
#include "agent/project_analyst.h"
#include "core/ecma_regex.h"
#include "core/text.h"
#include "project/file_patch.h"
#include "project/workspace.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace hv {

using namespace Qt::StringLiterals;

namespace {

const QString _mkdir = u"mkdir"_s;

struct Replacement
{
    QRegularExpression pattern;
    QString text;
};

// Spellings of language names that the stack rules and the writer model should see one way.
// Applied in this order; the Cyrillic forms swallow one case ending ("на питоне").
const QList<Replacement> &_spellings()
{
    static const QList<Replacement> table = [] {
        // Each spelling's patterns in their order; the spellings in theirs.
        const std::pair<QString, QStringList> rows[] = {
            {u"Python"_s,
             {u"\\bphyton\\b"_s, u"\\bpyton\\b"_s, u"питон[аеуыом]?"_s, u"пайтон[аеуыом]?"_s}},
            {u"Go"_s, {u"\\bgolang\\b"_s, u"голанг[аеуыом]?"_s}},
            {u"C++"_s, {u"\\bc\\+\\+\\b"_s, u"си\\+\\+"_s, u"\\bcpp\\b"_s}},
            {u"JavaScript"_s, {u"\\bjavascript\\b"_s, u"джаваскрипт[аеуыом]?"_s}},
            {u"TypeScript"_s, {u"\\btypescript\\b"_s}},
            {u"Flutter"_s, {u"флаттер[аеуыом]?"_s}},
            {u"Swift"_s, {u"свифт[аеуыом]?"_s}},
        };
        QList<Replacement> compiled;
        for (const auto &[text, patterns] : rows) {
            for (const QString &pattern : patterns)
                compiled.append({ecmaRegex(pattern, EcmaFlag::ignoreCase), text});
        }
        return compiled;
    }();
    return table;
}

bool _matchesAny(const QList<QRegularExpression> &patterns, const QString &text)
{
    return std::any_of(patterns.begin(), patterns.end(), [&text](const QRegularExpression &re) {
        return re.match(text).hasMatch();
    });
}

// "на" as a word followed by the Latin letter "c" as a word: "программа на c".
bool _namesPlainC(const QString &t)
{
    const QString phrase = u"на c"_s;
    for (qsizetype at = t.indexOf(phrase); at >= 0; at = t.indexOf(phrase, at + 1)) {
        const bool wordBefore = at > 0 && (t[at - 1].isLetterOrNumber() || t[at - 1] == u'_');
        const qsizetype after = at + phrase.size();
        const bool wordAfter = after < t.size()
                               && ((t[after] >= u'a' && t[after] <= u'z')
                                   || (t[after] >= u'0' && t[after] <= u'9') || t[after] == u'_');
        if (!wordBefore && !wordAfter)
            return true;
    }
    return false;
}

// A language the request names. The first rule that holds decides.
struct NamedStackRule
{
    QString stack;
    QStringList words;                 // any of them contained
    QList<QRegularExpression> matches; // or any of them matching
    QStringList unless;                // and none of these contained
    bool (*also)(const QString &t) = nullptr;

    [[nodiscard]] bool holds(const QString &t) const
    {
        const bool named = PlannerLexicon::hit(t, words) || _matchesAny(matches, t)
                           || (also != nullptr && also(t));
        return named && !PlannerLexicon::hit(t, unless);
    }
};

const QList<NamedStackRule> &_namedStackRules()
{
    static const QList<NamedStackRule> rules = [] {
        const QStringList javascript{u"javascript"_s, u"джаваскрипт"_s};
        return QList<NamedStackRule>{
            {u"flutter"_s, {u"flutter"_s, u"флаттер"_s}, {}, {}},
            {u"flutter"_s, {u"дарт"_s}, {ecmaRegex(u"\\bdart\\b"_s)}, javascript},
            {u"swift"_s, {u"swift"_s, u"свифт"_s}, {}, {}},
            {u"node"_s,
             {u"typescript"_s, u"javascript"_s, u"джаваскрипт"_s, u"node"_s, u"nodejs"_s, u"нод"_s},
             {ecmaRegex(u"\\bjs\\b"_s), ecmaRegex(u"\\bts\\b"_s)},
             {}},
            {u"python"_s, {u"python"_s, u"phyton"_s, u"pyton"_s, u"питон"_s, u"пайтон"_s}, {}, {}},
            {u"php"_s, {u"php"_s, u"пхп"_s}, {}, {}},
            {u"go"_s,
             {u"golang"_s, u"голанг"_s, u"язык go"_s},
             {ecmaRegex(u"на go(\\s|$|[^a-z])"_s)},
             {}},
            {u"cpp"_s, {u"c++"_s, u"си++"_s, u"cplusplus"_s}, {ecmaRegex(u"\\bcpp\\b"_s)}, {}},
            {u"rust"_s, {u"rust"_s, u"на rust"_s, u"язык rust"_s}, {}, {}},
            {u"kotlin"_s, {u"kotlin"_s, u"котлин"_s}, {}, {}},
            {u"ruby"_s, {u" ruby"_s, u"на ruby"_s, u"руби"_s}, {ecmaRegex(u"^ruby"_s)}, {}},
            {u"java"_s, {}, {ecmaRegex(u"\\bjava\\b"_s)}, javascript},
            {u"c"_s,
             {u"язык си"_s, u"язык c"_s},
             {ecmaRegex(u"на си(\\s|$|[^а-яёa-z])"_s)},
             {},
             _namesPlainC},
            {u"html"_s, {u"html"_s, u"хтмл"_s, u"css"_s, u"вёрстк"_s, u"верстк"_s}, {}, {}},
        };
    }();
    return rules;
}

// A stack shown by the project's files. `has` tests a file name (the whole path or its last
// segments), `ext` a path ending. A row holds when either test holds, or both when `both`.
struct PathRule
{
    QString stack;
    QStringList has;
    QStringList ext;
    bool both = false;
};

// Earlier rows win: one ".dart" file among many ".py" files makes a Flutter project.
const QList<PathRule> &_pathRules()
{
    static const QList<PathRule> rules{
        {u"flutter"_s, {u"pubspec.yaml"_s}, {u".dart"_s}},
        {u"swift"_s, {u"package.swift"_s}, {u".swift"_s}},
        {u"go"_s, {u"go.mod"_s}, {u".go"_s}},
        {u"rust"_s, {u"cargo.toml"_s}, {u".rs"_s}},
        {u"cpp"_s, {u"cmakelists.txt"_s}, {u".cpp"_s, u".hpp"_s, u".cc"_s, u".cxx"_s}},
        {u"c"_s, {}, {u".c"_s}},
        {u"c"_s, {u"makefile"_s}, {u".h"_s}, true},
        {u"php"_s, {u"composer.json"_s}, {u".php"_s}},
        {u"python"_s, {u"pyproject.toml"_s, u"requirements.txt"_s}, {u".py"_s}},
        {u"html"_s, {}, {u".html"_s, u".htm"_s, u".css"_s}},
        {u"node"_s, {u"package.json"_s}, {u".ts"_s, u".js"_s, u".mjs"_s}},
        {u"java"_s, {}, {u".java"_s}},
        {u"kotlin"_s, {}, {u".kt"_s}},
        {u"ruby"_s, {}, {u".rb"_s}},
    };
    return rules;
}

bool _hasName(const QStringList &paths, const QStringList &names)
{
    return std::any_of(paths.begin(), paths.end(), [&names](const QString &path) {
        return std::any_of(names.begin(), names.end(), [&path](const QString &name) {
            return path == name || path.endsWith(u"/"_s + name);
        });
    });
}

bool _hasEnding(const QStringList &paths, const QStringList &endings)
{
    return std::any_of(paths.begin(), paths.end(), [&endings](const QString &path) {
        return std::any_of(endings.begin(), endings.end(), [&path](const QString &ending) {
            return path.endsWith(ending);
        });
    });
}

// The stack of a server product: the first row whose words occur, else PHP.
QString _serverStack(const QString &t)
{
    static const std::pair<QStringList, QString> rows[] = {
        {{u"node"_s, u"express"_s, u"json"_s, u"javascript"_s}, u"node"_s},
        {{u"flask"_s, u"django"_s, u"fastapi"_s, u"python"_s}, u"python"_s},
    };
    for (const auto &[words, stack] : rows) {
        if (PlannerLexicon::hit(t, words))
            return stack;
    }
    return u"php"_s;
}

// Number words that name a page count, tried in this order: "восемь страниц" holds
// "семь страниц", so eight comes before seven.
const QList<std::pair<QStringList, int>> &_pageCountPhrases()
{
    static const QList<std::pair<QStringList, int>> rows{
        {{u"одну страниц"_s, u"одной страниц"_s, u"одна страниц"_s}, 1},
        {{u"две страниц"_s, u"двух страниц"_s}, 2},
        {{u"три страниц"_s, u"трёх страниц"_s, u"трех страниц"_s}, 3},
        {{u"четыре страниц"_s, u"четырёх страниц"_s, u"четырех страниц"_s}, 4},
        {{u"пять страниц"_s, u"пяти страниц"_s}, 5},
        {{u"шесть страниц"_s, u"шести страниц"_s}, 6},
        {{u"восемь страниц"_s, u"восьми страниц"_s}, 8},
        {{u"семь страниц"_s, u"семи страниц"_s}, 7},
        {{u"девять страниц"_s, u"девяти страниц"_s}, 9},
        {{u"десять страниц"_s, u"десяти страниц"_s}, 10},
        {{u"одиннадцать страниц"_s}, 11},
        {{u"двенадцать страниц"_s}, 12},
    };
    return rows;
}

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
        if (stacks.contains(stack))
            return line;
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

// The newest three user requests of the dialog, newest first.
QString _recentRequests(const QList<AssistantMessage> &history)
{
    QStringList texts;
    for (const AssistantMessage &message : history) {
        const QString text = trimmed(message.text);
        if (message.role == u"user" && !text.isEmpty())
            texts.append(text);
    }
    if (texts.isEmpty())
        return {};
    QStringList newest;
    for (qsizetype i = texts.size() - 1; i >= 0 && newest.size() < 3; --i)
        newest.append(texts[i]);
    return u"\nНедавние запросы: "_s + newest.join(u" | "_s) + u"."_s;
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
    return {
        u"приложение HALVETOR (каталог HALVETOR, HALVETOR.app, Application Support/Halvetor)"_s,
        u"config.php, config.local.php, .env"_s,
        u"пути с .. и обёрточная папка с именем сайта вокруг корня"_s,
    };
}

QStringList PlannerBrief::writePaths() const
{
    QStringList paths;
    for (const PlannerStep &step : steps) {
        if (step.kind != _mkdir)
            paths.append(step.path);
    }
    return paths;
}

bool PlannerBrief::writes() const
{
    return mode != PlannerMode::ask
           && std::any_of(steps.begin(), steps.end(), [](const PlannerStep &step) {
                  return step.kind != _mkdir;
              });
}

QStringList PlannerBrief::pagePaths() const
{
    QStringList pages;
    for (const QString &path : writePaths()) {
        if (ProjectPlanner::isSitePage(path))
            pages.append(path);
    }
    return pages;
}

bool PlannerBrief::isSite() const
{
    if (stack == u"html")
        return true;
    const QStringList pages = pagePaths();
    const bool htmlPage = std::any_of(pages.begin(), pages.end(), [](const QString &path) {
        return path.endsWith(u".html") || path.endsWith(u".htm");
    });
    return htmlPage || (stack == u"php" && pages.size() >= 2);
}

std::optional<QString> PlannerBrief::firstWritePath() const
{
    const QStringList paths = writePaths();
    if (paths.isEmpty())
        return std::nullopt;
    return paths.first();
}

QString PlannerBrief::stackLabel() const
{
    return ProjectPlanner::stackLabel(stack);
}

QString PlannerBrief::toSystemBlock() const
{
    if (mode == PlannerMode::ask)
        return {};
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
    if (!isBlank(architecture))
        lines.append(u"Архитектура:\n"_s + architecture);
    if (const QString menu = menuBlock(); !menu.isEmpty())
        lines.append(menu);

    QStringList folders;
    QStringList files;
    constexpr qsizetype listedFiles = 24;
    qsizetype writeCount = 0;
    for (const PlannerStep &step : steps) {
        if (step.kind == _mkdir) {
            folders.append(step.path);
            continue;
        }
        if (writeCount++ >= listedFiles)
            continue;
        const QString brief = trimmed(step.brief);
        files.append(u"- "_s + step.path + (brief.isEmpty() ? QString() : u": "_s + brief));
    }
    if (!folders.isEmpty())
        lines.append(u"Папки: "_s + folders.join(u", "_s) + u"."_s);
    if (writeCount > 0) {
        lines.append(
            u"Файлы этого запроса — только они, пути от корня проекта, без папки-обёртки:"_s);
        lines.append(files);
    }
    lines.append(u"Нельзя: "_s + forbidden.join(u"; "_s) + u"."_s);
    return lines.join(u'\n');
}

// --- ProjectPlanner ---

PlannerBrief ProjectPlanner::run(const QString &request,
                                 const Workspace &workspace,
                                 const QList<AssistantMessage> &history)
{
    QStringList paths;
    paths.reserve(workspace.files().size());
    for (const IndexedFile &file : workspace.files())
        paths.append(file.relPath);
    return plan(request, paths, workspace.name(), history);
}

PlannerBrief ProjectPlanner::plan(const QString &query,
                                  const QStringList &paths,
                                  const QString &projectName,
                                  const QList<AssistantMessage> &history)
{
    const QString normalized = normalizeQuery(query);
    QStringList projectPaths;
    for (const QString &path : paths) {
        if (QString clean = FilePatch::normalize(path); !clean.isEmpty())
            projectPaths.append(std::move(clean));
    }
    const PlannerMode mode = detectMode(normalized, projectPaths);
    const QString stack = detectStack(normalized, projectPaths);
    const std::optional<int> pages = requestedPageCount(normalized);
    if (mode == PlannerMode::ask)
        return PlannerBrief{normalized, mode, stack, {}, {}, pages};

    QString architecture = _architecture(stack, mode, normalized, projectName, projectPaths);
    QList<PlannerStep> steps
        = _sanitizeSteps(_steps(stack, mode, normalized, projectName, projectPaths), mode);
    if (mode == PlannerMode::extend)
        architecture += _recentRequests(history);
    return PlannerBrief{normalized, mode, stack, architecture, std::move(steps), pages};
}

QString ProjectPlanner::normalizeQuery(const QString &text)
{
    QString query = trimmed(text);
    for (const Replacement &spelling : _spellings())
        query = ecmaReplace(query, spelling.pattern, spelling.text);
    return query;
}

PlannerMode ProjectPlanner::detectMode(const QString &query, const QStringList &paths)
{
    const QString t = query.toLower();
    const bool write = ProjectAnalyst::shouldWriteFiles(query);
    const bool build = ProjectAnalyst::looksLikeBuild(query);
    if (ProjectAnalyst::_looksLikeAsk(t) && !write && !build)
        return PlannerMode::ask;

    const bool hasCode = std::any_of(paths.begin(), paths.end(), _isCodePath);
    if (hasCode && !looksLikeRebuild(query)) {
        if (_looksLikeExtend(t))
            return PlannerMode::extend;
        if (PlannerLexicon::hit(t, PlannerLexicon::improveWords)
            || ProjectAnalyst::looksLikeEdit(query) || write)
            return PlannerMode::edit;
        return build ? PlannerMode::extend : PlannerMode::ask;
    }
    return build || write ? PlannerMode::create : PlannerMode::ask;
}

bool ProjectPlanner::looksLikeRebuild(const QString &text)
{
    const QString t = text.toLower();
    if (PlannerLexicon::hit(t, PlannerLexicon::rebuildWords))
        return true;
    if (_looksLikeExtend(t) || PlannerLexicon::hit(t, PlannerLexicon::improveWords))
        return false;
    if (PlannerLexicon::hit(t, PlannerLexicon::siteWords))
        return requestedPageCount(t).has_value() || ProjectAnalyst::looksLikeBuild(t);
    return false;
}

bool ProjectPlanner::_looksLikeExtend(const QString &lowered)
{
    return PlannerLexicon::hit(lowered, PlannerLexicon::extendWords);
}

QString ProjectPlanner::detectStack(const QString &query, const QStringList &paths)
{
    if (QString named = _namedStack(query); !named.isEmpty())
        return named;
    if (QString shown = _stackFromPaths(paths); !shown.isEmpty())
        return shown;
    return _stackFromProduct(query);
}

QString ProjectPlanner::_namedStack(const QString &query)
{
    const QString t = query.toLower();
    for (const NamedStackRule &rule : _namedStackRules()) {
        if (rule.holds(t))
            return rule.stack;
    }
    return {};
}

QString ProjectPlanner::_stackFromPaths(const QStringList &paths)
{
    QStringList lowered;
    lowered.reserve(paths.size());
    for (const QString &path : paths)
        lowered.append(path.toLower().replace(u'\\', u'/'));
    for (const PathRule &rule : _pathRules()) {
        const bool has = _hasName(lowered, rule.has);
        const bool ext = _hasEnding(lowered, rule.ext);
        if (rule.both ? has && ext : has || ext)
            return rule.stack;
    }
    return {};
}

QString ProjectPlanner::_stackFromProduct(const QString &query)
{
    const QString t = query.toLower();
    static const QStringList flutterNames{u"flutter"_s, u"флаттер"_s};
    if (PlannerLexicon::hit(t, PlannerLexicon::mobileWords) || PlannerLexicon::hit(t, flutterNames))
        return u"flutter"_s;
    static const std::pair<const QStringList *, QString> rows[] = {
        {&PlannerLexicon::appWords, u"swift"_s},
        {&PlannerLexicon::serverWords, QString()},
        {&PlannerLexicon::siteWords, u"html"_s},
        {&PlannerLexicon::cliWords, u"python"_s},
    };
    for (const auto &[words, stack] : rows) {
        if (PlannerLexicon::hit(t, *words))
            return stack.isEmpty() ? _serverStack(t) : stack;
    }
    return u"html"_s;
}

std::optional<int> ProjectPlanner::requestedPageCount(const QString &text)
{
    static const QList<QRegularExpression> patterns{
        ecmaRegex(u"(\\d{1,2})\\s*[-–]?\\s*страниц"_s),
        ecmaRegex(u"(\\d{1,2})\\s*pages?\\b"_s),
        ecmaRegex(u"(\\d{1,2})\\s*экран"_s),
    };
    constexpr int most = 12;
    const QString t = text.toLower();
    for (const QRegularExpression &pattern : patterns) {
        const QRegularExpressionMatch match = pattern.match(t);
        if (!match.hasMatch())
            continue;
        // A number outside the range ends the pattern search; the number words still count.
        const int count = match.captured(1).toInt();
        if (count >= 1 && count <= most)
            return count;
        break;
    }
    for (const auto &[phrases, count] : _pageCountPhrases()) {
        if (PlannerLexicon::hit(t, phrases))
            return count;
    }
    return std::nullopt;
}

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
        if (id == stack)
            return label;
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
        if (!isBlank(line))
            kept.append(line);
    }
    return kept.join(u'\n');
}

bool ProjectPlanner::_isCodePath(const QString &path)
{
    const QString p = path.toLower();
    return !(p.endsWith(u".md") || p.endsWith(u".txt") || p.contains(u".git/")
             || p.contains(u"node_modules/"));
}

} // namespace hv
