/*
 * Asks a local model for a file plan and merges its answer with the plan that the rules made
 * beforehand. The reply goes through fromRaw, which turns its JSON into a brief or gives nothing,
 * and then through enforce, which strips a wrapper folder, drops secret files, fills gaps from the
 * rule plan and caps the length. plan runs this once, and a second time when the result has fewer
 * pages than requested. The rule plan is the fallback at each stage, so an unusable reply still
 * ends in a brief.
 */
#include "agent/project_architect.h"

#include "agent/fenced_file_reply.h"
#include "agent/project_agent.h"
#include "agent/project_planner.h"
#include "base/device_fit.h"
#include "core/secret_files.h"
#include "core/text.h"
#include "library/model_library.h"
#include "project/file_patch.h"
#include "project/workspace.h"
#include "runtime/local_llm.h"

#include <QHash>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// offerOf compares these ids exactly with those in the offers it is given, so they must change
// together with the catalogue.
const QString _mlxOfferId = u"mlx-qwen35-4b-4bit"_s;
const QString _ggufOfferId = u"qwen35-4b-q4"_s;

// The text form of a member, trimmed; "" when it is missing or null.
QString _memberText(const Json &object, std::string_view key)
{
    const auto it = object.find(key);
    if (it == object.end()) {
        return {};
    }
    return trimmed(json::textForm(*it).value_or(QString()));
}

// A plan that keeps the first position of every path and the content of its last step.
class MergedPlan final
{
public:
    // Putting index.html, style.css and index.html again keeps index.html first, with the brief of
    // its second step.
    void put(const PlannerStep &step)
    {
        if (!_steps.contains(step.path)) {
            _order.append(step.path);
        }
        _steps.insert(step.path, step);
    }
    // Used for steps of the rule plan, which fill gaps but never replace what the model said about
    // a path.
    void putIfAbsent(const PlannerStep &step)
    {
        if (!_steps.contains(step.path)) {
            put(step);
        }
    }
    // Gives the files in merge order. Folder steps are left out here but still hold their path in
    // the merge, so putIfAbsent passes over such a path.
    [[nodiscard]] QList<PlannerStep> writeSteps() const
    {
        QList<PlannerStep> writes;
        for (const QString &path : _order) {
            const PlannerStep step = _steps.value(path);
            if (!step.isFolder()) {
                writes.append(step);
            }
        }
        return writes;
    }
    [[nodiscard]] qsizetype sitePages() const
    {
        const QList<PlannerStep> writes = writeSteps();
        return std::count_if(writes.begin(), writes.end(), [](const PlannerStep &step) {
            return ProjectPlanner::isSitePage(step.path);
        });
    }

private:
    // Each path once, in order of first appearance; the hash beside it has no order of its own.
    QStringList _order;
    QHash<QString, PlannerStep> _steps;
};

} // namespace

bool ProjectArchitect::isOffer(const ModelOffer &offer)
{
    return ModelLibrary::isArchitectOffer(offer);
}

bool ProjectArchitect::hostRunsMlx()
{
    return HostMachine::runsMlx();
}

// Looks up one id, chosen by the runtime of the host. There is no second choice: when that offer
// is absent, the result is empty even if the other is listed.
std::optional<ModelOffer> ProjectArchitect::offerOf(const QList<ModelOffer> &offers, bool runsMlx)
{
    const QString &id = runsMlx ? _mlxOfferId : _ggufOfferId;
    for (const ModelOffer &offer : offers) {
        if (offer.id == id) {
            return offer;
        }
    }
    return std::nullopt;
}

// Only a brief that writes files for a new product calls for the architect.
bool ProjectArchitect::needed(const PlannerBrief &brief)
{
    return brief.writes() && brief.mode == PlannerMode::create;
}

// Decimal gigabytes with one digit: 2500000000 bytes give "2.5".
QString ProjectArchitect::gigabytes(qint64 bytes)
{
    return QString::number(static_cast<double>(bytes) / 1e9, 'f', 1);
}

QString ProjectArchitect::downloadRequest(const ModelOffer &offer)
{
    return u"Чтобы собрать план файлов, нужна модель-архитектор «"_s + offer.name + u"» (~"_s
           + gigabytes(offer.sizeBytes)
           + u" ГБ). Нажмите «Скачать архитектора» ниже — после загрузки запрос продолжится сам."_s;
}

// The path, request and brief are taken by value, so they live in the coroutine across each
// co_await. The workspace is a reference and is read only before the first one; using it later
// would require the caller to keep it alive until the task ends.
QCoro::Task<PlannerBrief> ProjectArchitect::plan(QString modelPath,
                                                 StatusCallback onStatus,
                                                 QString request,
                                                 PlannerBrief brief,
                                                 const Workspace &workspace)
{
    const auto status = [&onStatus](const QString &text) {
        if (onStatus) {
            onStatus(text);
        }
    };
    status(u"Архитектор Qwen 3.5 4B выбирает стек и файлы…"_s);
    const QString system = _system(brief);
    const QString user = _user(request, brief, workspace);
    const QString reply = co_await LocalLlm::complete(contextSize,
                                                      {},
                                                      modelPath,
                                                      replyTokens,
                                                      system,
                                                      user,
                                                      temperature);
    // A reply without a usable plan is replaced by the rule brief, which then passes through
    // enforce like any other candidate.
    PlannerBrief result = enforce(fromRaw(reply, brief).value_or(brief), brief);

    const int pages = brief.requestedPages.value_or(0);
    // The count is taken after enforce has already added pages from the rule plan. A request for a
    // single page, or with no number, is never asked again.
    if (pages > 1 && result.pagePaths().size() < pages) {
        status(u"Архитектор уточняет число страниц…"_s);
        const QString retryUser = user + u"\n\nПрошлый JSON слишком короткий. Нужно ровно "_s
                                  + QString::number(pages)
                                  + u" страниц сайта плюс css и js. Только JSON."_s;
        const QString second = co_await LocalLlm::complete(contextSize,
                                                           {},
                                                           modelPath,
                                                           retryReplyTokens,
                                                           system,
                                                           retryUser,
                                                           retryTemperature);
        // If the second reply cannot be used, the first result stays. There is no third attempt,
        // even when pages are still short.
        result = enforce(fromRaw(second, brief).value_or(result), brief);
    }
    co_return result;
}

// Finds the plan inside a reply that may carry prose around it. Each opening brace is tried in
// turn against the last closing brace, outermost first. In "Цвета {тёмные}: {"steps":[]}" the
// slice from the first brace does not parse, and the slice from the second one does.
std::optional<Json> ProjectArchitect::_planJson(const QString &reply)
{
    // Reasoning text may hold braces or a draft plan of its own, so it is removed before the
    // search.
    const QString text = FencedFileReply::stripThink(reply);
    const qsizetype first = text.indexOf(u'{');
    const qsizetype last = text.lastIndexOf(u'}');
    if (first < 0 || last < first) {
        return std::nullopt;
    }
    for (qsizetype start = first; start >= 0 && start < last;
         start = text.indexOf(u'{', start + 1)) {
        std::optional<Json> value = json::parse(
            QStringView(text).sliced(start, last - start + 1).toUtf8());
        // Valid JSON is not enough: an object without a "steps" array is passed over, and the
        // search goes on at the next brace.
        if (value && value->is_object()) {
            const auto steps = value->find("steps");
            if (steps != value->end() && steps->is_array()) {
                return value;
            }
        }
    }
    return std::nullopt;
}

// Reads the model's fields leniently: odd steps are skipped one by one, and missing texts fall
// back to the rule brief. The result is empty only when no plan was found or no file step is left.
std::optional<PlannerBrief> ProjectArchitect::fromRaw(const QString &reply,
                                                      const PlannerBrief &ruleBrief)
{
    const std::optional<Json> object = _planJson(reply);
    if (!object) {
        return std::nullopt;
    }
    QList<PlannerStep> steps;
    for (const Json &element : object->at("steps")) {
        if (!element.is_object()) {
            continue;
        }
        const QString path = FilePatch::normalize(_memberText(element, "path"));
        // Two dots anywhere in the path drop the step, so no planned path can climb out of the
        // project root.
        if (path.isEmpty() || path.contains(u"..")) {
            continue;
        }
        PlannerStep step;
        // "mkdir" and "Directory" both become a folder step; a missing kind becomes a file.
        step.kind = _memberText(element, "kind").contains(u"dir", Qt::CaseInsensitive) ? u"mkdir"_s
                                                                                       : u"write"_s;
        step.path = path;
        step.brief = _memberText(element, "brief");
        if (!step.isFolder() && step.brief.isEmpty()) {
            step.brief = u"Полный рабочий файл по запросу пользователя."_s;
        }
        steps.append(std::move(step));
    }
    // Folders alone are no plan. An empty result lets the caller turn to its fallback.
    if (std::none_of(steps.begin(), steps.end(), [](const PlannerStep &step) {
            return !step.isFolder();
        })) {
        return std::nullopt;
    }

    // The first of the three that says something: an empty "look" leaves the others to speak.
    QString look;
    for (const std::string_view key : {"look", "theme", "design"}) {
        look = _memberText(*object, key);
        if (!look.isEmpty()) {
            break;
        }
    }
    // The run hint has no field of its own in the brief, so it travels as the last line of the
    // architecture text.
    const QString run = _memberText(*object, "run");
    QStringList lines;
    if (!look.isEmpty()) {
        lines.append(look);
    }
    if (!run.isEmpty()) {
        lines.append(u"Запуск: "_s + run);
    }
    const QString stack = _memberText(*object, "stack");

    PlannerBrief brief;
    // Query, mode and page count are facts of the request, so they come from the rule brief and
    // never from the reply.
    brief.query = ruleBrief.query;
    brief.mode = ruleBrief.mode;
    brief.requestedPages = ruleBrief.requestedPages;
    brief.stack = stack.isEmpty() ? ruleBrief.stack : stack;
    brief.architecture = lines.isEmpty() ? ruleBrief.architecture : lines.join(u'\n');
    brief.steps = std::move(steps);
    return brief;
}

// The order of the steps matters: the model's own files go in first, then missing pages, then
// styles and scripts, and the cap comes last. What the rule plan adds therefore stands at the end
// and is cut first.
PlannerBrief ProjectArchitect::enforce(const PlannerBrief &candidate, const PlannerBrief &ruleBrief)
{
    QStringList candidatePaths;
    for (const PlannerStep &step : candidate.steps) {
        candidatePaths.append(step.path);
    }
    // With "my-site/index.html" and "my-site/css/style.css", a wrapper "my-site" turns the paths
    // into "index.html" and "css/style.css". It has to be found over all paths before any is
    // rewritten.
    const std::optional<QString> wrapper = ProjectAgent::sharedInventedPrefix(candidatePaths);

    MergedPlan merged;
    for (PlannerStep step : candidate.steps) {
        if (wrapper) {
            step.path = ProjectAgent::withoutWrapper(step.path, *wrapper);
        }
        // An empty path is the wrapper folder itself. The secret test runs after the wrapper is
        // gone, on the path that would be written.
        if (step.path.isEmpty() || _isSecret(step.path)) {
            continue;
        }
        merged.put(step);
    }
    // Nothing of the model's plan is left to write, so the rule plan takes its place.
    if (merged.writeSteps().isEmpty()) {
        for (const PlannerStep &step : ruleBrief.steps) {
            merged.putIfAbsent(step);
        }
    }
    const auto take = [&merged](const PlannerStep &step) {
        if (!step.path.isEmpty() && !_isSecret(step.path)) {
            merged.putIfAbsent(step);
        }
    };
    const int pages = ruleBrief.requestedPages.value_or(0);
    // Adds each rule page whose path is not there yet, not just as many as are missing. With five
    // requested and index, about and contacts planned, a rule plan that also has services and blog
    // brings the total to five.
    if (pages > 0 && merged.sitePages() < pages) {
        for (const PlannerStep &step : ruleBrief.steps) {
            if (!step.isFolder() && ProjectPlanner::isSitePage(step.path)) {
                take(step);
            }
        }
    }
    // Runs whatever the page count, so styles and scripts of the rule plan are there even when the
    // model forgot them.
    for (const PlannerStep &step : ruleBrief.steps) {
        const QString lowered = step.path.toLower();
        if (!step.isFolder()
            && (lowered.endsWith(u".css") || lowered.endsWith(u".js")
                || lowered.endsWith(u".mjs"))) {
            take(step);
        }
    }

    QList<PlannerStep> kept = merged.writeSteps();
    // Reached when neither plan gave a file to write; the rule brief is then returned as it is.
    if (kept.isEmpty()) {
        return ruleBrief;
    }
    kept = kept.first(std::min(kept.size(), maxSteps));
    PlannerBrief brief;
    brief.query = ruleBrief.query;
    brief.mode = ruleBrief.mode;
    brief.requestedPages = ruleBrief.requestedPages;
    brief.stack = isBlank(candidate.stack) ? ruleBrief.stack : candidate.stack;
    brief.architecture = isBlank(candidate.architecture) ? ruleBrief.architecture
                                                         : candidate.architecture;
    brief.steps = std::move(kept);
    return brief;
}

QString ProjectArchitect::_system(const PlannerBrief &ruleBrief)
{
    // The keys in this sample are the ones fromRaw reads, so renaming one here needs the same
    // change there. The rules only ask the model; enforce is what applies the limits to its
    // answer.
    QStringList lines{
        u"Ты архитектор HALVETOR. Писатель файлов — другая модель. Ты выбираешь стек и список "
        u"файлов."_s,
        u"Выведи ТОЛЬКО JSON:"_s,
        u"{\"stack\":\"html|php|python|node|flutter|go|swift|rust|c|cpp\",\"run\":\"как открыть\","
        u"\"look\":\"палитра HEX и настроение\",\"steps\":[{\"kind\":\"mkdir\",\"path\":\"css\"},"
        u"{\"kind\":\"write\",\"path\":\"index.html\",\"brief\":\"что внутри\"}]}"_s,
        u"Правила:"_s,
        u"- пути от корня уже открытого проекта, без «..», без config.php и .env;"_s,
        u"- не создавай папку-бренд вокруг файлов: index.html в корне;"_s,
        u"- brief — 1–2 предложения с содержанием, не одно слово;"_s,
        u"- для сайта: HTML+CSS+JS, общее меню, свой дизайн, не HTML5 UP и не Bootstrap;"_s,
    };
    // A requested number replaces the default minimum, so the model never gets two page counts
    // that contradict each other.
    if (ruleBrief.requestedPages) {
        lines.append(
            u"- пользователь просит ровно "_s + QString::number(*ruleBrief.requestedPages)
            + u" страниц: столько HTML (или PHP-страниц), плюс css/style.css и js/main.js;"_s);
    } else {
        lines.append(u"- сайт: минимум 4 HTML (index, about, services, contacts), css/style.css, "
                     u"js/main.js;"_s);
    }
    lines.append(u"- 5–16 файлов плюс mkdir."_s);
    return lines.join(u'\n') + u'\n';
}

QString ProjectArchitect::_user(const QString &request,
                                const PlannerBrief &ruleBrief,
                                const Workspace &workspace)
{
    QStringList parts{u"Запрос:\n"_s + request, u"Корень проекта: «"_s + workspace.name() + u"»."_s};
    // Other modes add no sentence here.
    if (ruleBrief.mode == PlannerMode::extend) {
        parts.append(u"Это достройка, не собирай весь продукт заново."_s);
    } else if (ruleBrief.mode == PlannerMode::create) {
        parts.append(u"Это новый продукт. Старые файлы в папке не эталон."_s);
    }
    if (ruleBrief.requestedPages) {
        parts.append(u"Число страниц, которое просили: "_s
                     + QString::number(*ruleBrief.requestedPages) + u'.');
    }
    const QList<IndexedFile> &files = workspace.files();
    // For a new product the old files are not listed, since the model could take them for a
    // pattern to follow. Otherwise the list gives names only and stops at maxListedPaths.
    if (ruleBrief.mode != PlannerMode::create && !files.isEmpty()) {
        QStringList paths;
        for (qsizetype i = 0; i < std::min(files.size(), maxListedPaths); ++i) {
            paths.append(files.at(i).relPath);
        }
        parts.append(u"Уже есть:\n"_s + paths.join(u'\n'));
    }
    return parts.join(u"\n\n"_s);
}

bool ProjectArchitect::_isSecret(const QString &path)
{
    // The one list of the reply parsers and the context pack: a plan may name no file that they
    // would refuse to write.
    return isSecretFile(path);
}

} // namespace hv
