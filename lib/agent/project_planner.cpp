/*
 * Turns a request and a list of project paths into a PlannerBrief by word tables and path tests.
 * The request is first rewritten by the spelling rules; mode, stack and page count are read from
 * that text, and the architecture text and file steps are then built from them. A question leaves
 * early with neither of the two. No state is kept between calls, and where rules compete the first
 * that holds wins, so the order of tests and tables is part of the behaviour.
 */
#include "agent/project_planner.h"

#include "agent/planner_lexicon.h"
#include "agent/project_analyst.h"
#include "agent/project_planner_rules.h"
#include "core/ecma_regex.h"
#include "core/text.h"
#include "project/file_patch.h"
#include "project/workspace.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// A name matches a whole path or its tail after a slash: "web/package.json" matches
// "package.json", "my-package.json" does not. Letter case counts, so _stackFromPaths lowers its
// paths first and the names in the rules must be lower-case.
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

// The newest three user requests of the dialog, newest first.
QString _recentRequests(const QList<AssistantMessage> &history)
{
    QStringList texts;
    for (const AssistantMessage &message : history) {
        const QString text = trimmed(message.text);
        if (message.role == u"user" && !text.isEmpty()) {
            texts.append(text);
        }
    }
    if (texts.isEmpty()) {
        return {};
    }
    QStringList newest;
    for (qsizetype i = texts.size() - 1; i >= 0 && newest.size() < 3; --i) {
        newest.append(texts[i]);
    }
    // The leading line break puts this on a line of its own, because plan appends it to an
    // architecture text that has no closing break. With no user text the result is empty and the
    // architecture stays as it was.
    return u"\nНедавние запросы: "_s + newest.join(u" | "_s) + u"."_s;
}

} // namespace

PlannerBrief ProjectPlanner::run(const QString &request,
                                 const Workspace &workspace,
                                 const QList<AssistantMessage> &history)
{
    QStringList paths;
    paths.reserve(workspace.files().size());
    for (const IndexedFile &file : workspace.files()) {
        paths.append(file.relPath);
    }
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
        // A path that normalises to nothing is dropped here, so the mode, the stack and the path
        // count in the architecture all work from the same filtered list.
        if (QString clean = FilePatch::normalize(path); !clean.isEmpty()) {
            projectPaths.append(std::move(clean));
        }
    }
    const PlannerMode mode = detectMode(normalized, projectPaths);
    const QString stack = detectStack(normalized, projectPaths);
    const std::optional<int> pages = requestedPageCount(normalized);
    if (mode == PlannerMode::ask) {
        return PlannerBrief{normalized, mode, stack, {}, {}, pages};
    }

    QString architecture = _architecture(stack, mode, normalized, projectName, projectPaths);
    QList<PlannerStep> steps
        = _sanitizeSteps(_steps(stack, mode, normalized, projectName, projectPaths),
                         mode,
                         projectPaths);
    if (mode == PlannerMode::extend) {
        architecture += _recentRequests(history);
    }
    return PlannerBrief{normalized, mode, stack, architecture, std::move(steps), pages};
}

QString ProjectPlanner::normalizeQuery(const QString &text)
{
    QString query = trimmed(text);
    // Each rule works on the result of the one before, so reordering the table can change the
    // outcome.
    for (const SpellingRule &spelling : ProjectPlannerRules::spellings()) {
        query = ecmaReplace(query, spelling.pattern, spelling.text);
    }
    return query;
}

PlannerMode ProjectPlanner::detectMode(const QString &query, const QStringList &paths)
{
    const QString t = query.toLower();
    const bool write = ProjectAnalyst::shouldWriteFiles(query);
    const bool build = ProjectAnalyst::looksLikeBuild(query);
    if (ProjectAnalyst::looksLikeAsk(t) && !write && !build) {
        return PlannerMode::ask;
    }

    // A project that holds only notes, or files under .git/ and node_modules/, counts as empty.
    // Such a project, and a rebuild of an existing one, skips this block and can end only as
    // create or ask.
    const bool hasCode = std::any_of(paths.begin(), paths.end(), _isCodePath);
    if (hasCode && !looksLikeRebuild(query)) {
        if (_looksLikeExtend(t)) {
            return PlannerMode::extend;
        }
        // A build request that is not a rebuild always passes the write test first, so it
        // lands here as an edit of the project: the order of the rules decides that.
        if (PlannerLexicon::hit(t, PlannerLexicon::improveWords)
            || ProjectAnalyst::looksLikeEdit(query) || write) {
            return PlannerMode::edit;
        }
        return build ? PlannerMode::extend : PlannerMode::ask;
    }
    return build || write ? PlannerMode::create : PlannerMode::ask;
}

// Rebuild words win over everything; after them an extend or improve word rules a rebuild out.
// What remains is a rebuild only when it names a site and also gives a page count or reads as a
// build request.
bool ProjectPlanner::looksLikeRebuild(const QString &text)
{
    const QString t = text.toLower();
    if (PlannerLexicon::hit(t, PlannerLexicon::rebuildWords)) {
        return true;
    }
    if (_looksLikeExtend(t) || PlannerLexicon::hit(t, PlannerLexicon::improveWords)) {
        return false;
    }
    if (PlannerLexicon::hit(t, PlannerLexicon::siteWords)) {
        return requestedPageCount(t).has_value() || ProjectAnalyst::looksLikeBuild(t);
    }
    return false;
}

bool ProjectPlanner::_looksLikeExtend(const QString &lowered)
{
    return PlannerLexicon::hit(lowered, PlannerLexicon::extendWords);
}

QString ProjectPlanner::detectStack(const QString &query, const QStringList &paths)
{
    // The request's own words outrank the files, and the files outrank the kind of product. The
    // last step falls back to html, so a vague request in an empty project still gets a stack.
    if (QString named = _namedStack(query); !named.isEmpty()) {
        return named;
    }
    if (QString shown = _stackFromPaths(paths); !shown.isEmpty()) {
        return shown;
    }
    return _stackFromProduct(query);
}

QString ProjectPlanner::_namedStack(const QString &query)
{
    const QString t = query.toLower();
    for (const NamedStackRule &rule : ProjectPlannerRules::namedStacks()) {
        if (rule.holds(t)) {
            return rule.stack;
        }
    }
    return {};
}

QString ProjectPlanner::_stackFromPaths(const QStringList &paths)
{
    QStringList lowered;
    lowered.reserve(paths.size());
    for (const QString &path : paths) {
        lowered.append(path.toLower().replace(u'\\', u'/'));
    }
    for (const PathStackRule &rule : ProjectPlannerRules::pathStacks()) {
        const bool has = _hasName(lowered, rule.has);
        const bool ext = _hasEnding(lowered, rule.ext);
        // With both set, a rule needs a name and an ending; otherwise either is enough. An empty
        // list never matches, so a rule with both set needs entries in each list.
        if (rule.both ? has && ext : has || ext) {
            return rule.stack;
        }
    }
    return {};
}

QString ProjectPlanner::_stackFromProduct(const QString &query)
{
    const QString t = query.toLower();
    static const QStringList flutterNames{u"flutter"_s, u"флаттер"_s};
    if (PlannerLexicon::hit(t, PlannerLexicon::mobileWords)
        || PlannerLexicon::hit(t, flutterNames)) {
        return u"flutter"_s;
    }
    // The rows are tried from top to bottom, so a request with server and site words takes the
    // server row. The empty stack marks that row as undecided: serverStacks then picks the
    // language, with php as the default.
    static const std::pair<const QStringList *, QString> rows[] = {
        {&PlannerLexicon::appWords, u"swift"_s},
        {&PlannerLexicon::serverWords, QString()},
        {&PlannerLexicon::siteWords, u"html"_s},
        {&PlannerLexicon::cliWords, u"python"_s},
    };
    for (const auto &[words, stack] : rows) {
        if (!PlannerLexicon::hit(t, *words)) {
            continue;
        }
        if (!stack.isEmpty()) {
            return stack;
        }
        for (const auto &[serverWords, serverStack] : ProjectPlannerRules::serverStacks()) {
            if (PlannerLexicon::hit(t, serverWords)) {
                return serverStack;
            }
        }
        return u"php"_s;
    }
    return u"html"_s;
}

std::optional<int> ProjectPlanner::requestedPageCount(const QString &text)
{
    // Equals the number of rows in _pageTable, so _sitePages can fill a count read from digits
    // with distinct pages.
    constexpr int most = 12;
    const QString t = text.toLower();
    for (const QRegularExpression &pattern : ProjectPlannerRules::pageCountPatterns()) {
        const QRegularExpressionMatch match = pattern.match(t);
        if (!match.hasMatch()) {
            continue;
        }
        // A number outside the range ends the pattern search; the number words still count.
        const int count = match.captured(1).toInt();
        // toInt gives 0 for digits too large for an int, which fails this test as well. With "25"
        // captured, the search stops and the phrases below decide.
        if (count >= 1 && count <= most) {
            return count;
        }
        break;
    }
    for (const PageCountPhrase &row : ProjectPlannerRules::pageCountPhrases()) {
        if (PlannerLexicon::hit(t, row.phrases)) {
            return row.count;
        }
    }
    return std::nullopt;
}

bool ProjectPlanner::_isCodePath(const QString &path)
{
    // The folder tests look anywhere in the path, so nested copies are excluded too. Other files,
    // images and data included, count as code.
    const QString p = path.toLower();
    return !(p.endsWith(u".md") || p.endsWith(u".txt") || p.contains(u".git/")
             || p.contains(u"node_modules/"));
}

} // namespace hv
