/*
 * Turns a plan into file changes that are handed back as a list; nothing here writes to disk.
 * `run` orders the steps and sends each file through `_writeOne`, which builds the prompt, streams
 * the reply through `_generate` and cleans it into a body. A body that passes the checks becomes a
 * mutation and joins the `written` map, so later prompts can draw on files that exist only in
 * memory. The dialog buffer is shared with the streaming callback by pointer and must live as long
 * as the run. A failed file is noted and the run goes on; a user stop ends it with what is
 * finished.
 */
#include "agent/project_build.h"

#include "agent/fenced_file_reply.h"
#include "agent/project_agent.h"
#include "agent/project_planner.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/text.h"
#include "project/file_patch.h"
#include "project/project_guard.h"
#include "project/workspace.h"

#include <QHash>

#include <exception>
#include <memory>
#include <utility>

// The run of a planned build: the order of the files, the prompts, one model call per file with
// its one repeat, and the dialog text of the run.

namespace hv {

using namespace Qt::StringLiterals;

namespace {

// The changes of one run, each id once, in the order they were added.
class MutationList final
{
public:
    // The first mutation with a given id wins and later ones are dropped silently, so a folder
    // planned twice yields one entry. The id is taken before the move, because the moved-from
    // mutation can no longer be relied on for it.
    void add(FileMutation mutation)
    {
        if (_ids.contains(mutation.id())) {
            return;
        }
        _ids.insert(mutation.id());
        _list.append(std::move(mutation));
    }
    [[nodiscard]] const QList<FileMutation> &list() const { return _list; }

private:
    // The list keeps the order and the set answers the duplicate check without a scan; both must
    // change together, which is why only `add` touches them.
    QList<FileMutation> _list;
    QSet<QString> _ids;
};

// Adds a line to the dialog buffer, on a line of its own.
void _appendLine(QString &buffer, const QString &line)
{
    // A newline is put in only when the buffer has text that does not already end in one: "a" plus
    // "b" gives "a\nb\n", while "a\n" plus "b" gives the same and not a blank line.
    if (!buffer.isEmpty() && !buffer.endsWith(u'\n')) {
        buffer += u'\n';
    }
    buffer += line + u'\n';
}

QString _backquoted(const QString &path)
{
    return u'`' + path + u'`';
}

QString _backquotedList(const QStringList &paths)
{
    QStringList quoted;
    quoted.reserve(paths.size());
    for (const QString &path : paths) {
        quoted.append(_backquoted(path));
    }
    return quoted.join(u", "_s);
}

// Rethrows the stored exception through the LLM helper, which may turn it into a cancel, and reads
// the type that comes out. Whatever is not `LlmCancelled` counts as an ordinary failure. The
// pointer must not be null.
bool _isStop(const std::exception_ptr &failure)
{
    try {
        LocalLlm::rethrowPreferringCancel(failure);
    } catch (const LlmCancelled &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Handlers are tried from top to bottom, so the LLM error with its own message stands before the
// general `std::exception`. The last handler keeps a foreign exception type from leaving a
// function that is itself used while reporting an error.
QString _failureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const LlmException &error) {
        return error.message();
    } catch (const std::exception &error) {
        return errorText(error);
    } catch (...) {
        return u"unknown error"_s;
    }
}

// Callbacks are optional: calling an empty `std::function` would throw, and inside the run that
// would be taken for a failed file.
void _call(const TextCallback &callback, const QString &text)
{
    if (callback) {
        callback(text);
    }
}

} // namespace

// --- the throttle of the streamed dialog ---

ProjectBuild::DialogThrottle::DialogThrottle(MillisClock clock)
    : _clock(std::move(clock))
{}

// Holds a draft back only when all three conditions meet: something was shown before, the text is
// longer than `shortDraftChars`, and the interval has not passed. The first draft and short ones
// therefore always appear at once. A refused draft leaves `_last` alone, so steady refusals cannot
// push the next admission further away, while each admitted one, short or long, restarts the
// interval.
bool ProjectBuild::DialogThrottle::admit(qsizetype textLength)
{
    const std::chrono::milliseconds now = readClock(_clock);
    if (_last && textLength > shortDraftChars && now - *_last < dialogInterval) {
        return false;
    }
    _last = now;
    return true;
}

// --- queries ---

bool ProjectBuild::usesPipeline(const PlannerBrief &brief)
{
    // Both halves are needed: a plan in writing mode without a file path would give the run no
    // file to generate.
    return brief.writes() && !brief.writePaths().isEmpty();
}

QString ProjectBuild::fenceLang(const QString &path)
{
    const QString extension = lowerExtension(path);
    // Holds only the extensions whose fence name differs from the extension itself. Others pass
    // through unchanged, so `css` stays `css`, `tsx` becomes `typescript`, and a name without an
    // extension gives `txt`.
    static const QHash<QString, QString> languages{
        {u"htm"_s, u"html"_s},
        {u"mjs"_s, u"javascript"_s},
        {u"cjs"_s, u"javascript"_s},
        {u"jsx"_s, u"javascript"_s},
        {u"ts"_s, u"typescript"_s},
        {u"tsx"_s, u"typescript"_s},
        {u"py"_s, u"python"_s},
        {u"md"_s, u"markdown"_s},
    };
    if (extension.isEmpty()) {
        return u"txt"_s;
    }
    return languages.value(extension, extension);
}

// The fence is deliberately left without its closing mark, since the text is still growing. With
// the dialog "План: a.css." and the path `a.css` the result is that line, a blank line, "```css
// a.css" and then the draft.
QString ProjectBuild::liveChat(const QString &dialogText, const QString &path, const QString &text)
{
    QString out = trimmed(dialogText);
    if (!out.isEmpty()) {
        out += u'\n';
    }
    return out + u"\n```"_s + fenceLang(path) + u' ' + path + u'\n' + text;
}

// Token budget for the reply, chosen by extension. Markup, PHP and CSS get the most, scripts the
// least, and a repeat gets more than the first try because a cut-off reply is one reason for
// repeating. An `index.html` starts with 4096 and repeats with 5120; a `main.js` goes from 2048 to
// 2560. The choice also decides the context size in `_generate`.
int ProjectBuild::_predictFor(const QString &path, bool retry)
{
    const QString extension = lowerExtension(path);
    if (extension == u"html" || extension == u"htm" || extension == u"php" || extension == u"css") {
        return retry ? 5120 : 4096;
    }
    if (extension == u"js" || extension == u"mjs") {
        return retry ? 2560 : 2048;
    }
    return retry ? 3072 : 2560;
}

// In site mode the caller's temperature is ignored: stylesheets use 0.42 and the other files 0.52.
// Outside it the run's own value passes through untouched.
double ProjectBuild::_temperatureFor(const QString &path, bool siteMode, double runTemperature)
{
    if (!siteMode) {
        return runTemperature;
    }
    return lowerExtension(path) == u"css" ? 0.42 : 0.52;
}

QList<FileMutation> ProjectBuild::constrainToPlan(const QList<FileMutation> &mutations,
                                                  const QStringList &plannedPaths,
                                                  const Workspace &workspace)
{
    // Each planned path is allowed together with its parent folders, so that the folder mutations
    // a file depends on survive the filter. `css/a/style.css` also allows `css/a` and `css`; the
    // loop ends when the parent path is empty.
    QSet<QString> allowed;
    for (const QString &planned : plannedPaths) {
        QString path = FilePatch::normalize(planned);
        while (!path.isEmpty()) {
            allowed.insert(path);
            path = parentPath(path);
        }
    }
    QList<FileMutation> kept;
    for (const FileMutation &mutation : mutations) {
        // Mutation paths are compared as they stand, while planned ones were normalized, so a
        // mutation must already carry the normal form to match.
        if (!allowed.contains(mutation.path)) {
            continue;
        }
        // Being in the plan is not enough: the path must also resolve inside the workspace and
        // must not be one that the guard protects.
        const std::optional<QString> url = workspace.urlFor(mutation.path);
        if (url && !ProjectGuard::isProtected(*url)) {
            kept.append(mutation);
        }
    }
    return kept;
}

// Gives nothing in three cases: the text is not plausible for this kind of file, the path is not
// writable, or the file already holds exactly this text. The caller cannot tell these apart.
std::optional<FileMutation> ProjectBuild::mutationFor(const QString &path,
                                                      const QString &body,
                                                      const Workspace &workspace)
{
    const QString text = FencedFileReply::unwrapFence(body);
    // Site pages and stylesheets are checked strictly whatever mode the run is in, so a body
    // accepted by the run's own check can still be turned down here.
    const bool strict = ProjectPlanner::isSitePage(path) || lowerExtension(path) == u"css";
    if (!isPlausible(path, text, strict) || !workspace.writableUrlFor(path)) {
        return std::nullopt;
    }
    // A missing or unreadable file reads as empty text. The kind below follows from that: empty
    // old text means create, which includes a file that exists with no content.
    const QString old = workspace.readText(path).value_or(QString());
    if (old == text) {
        return std::nullopt;
    }
    return FileMutation{path,
                        old.isEmpty() ? MutationKind::create : MutationKind::update,
                        old,
                        text,
                        std::nullopt};
}

// --- prompts ---

QString ProjectBuild::_systemFor(const PlannerBrief &brief,
                                 bool isCss,
                                 bool isPage,
                                 const QString &path,
                                 bool retry,
                                 bool siteMode)
{
    // The system prompt is put together from a fixed head and optional parts in a fixed order. The
    // line breaks between parts are added even when a part is absent, so a skipped part just
    // leaves an empty line.
    QString out = u"Ты пишешь ОДИН файл `"_s + path + u"` для проекта. Стек: "_s
                  + ProjectPlanner::stackLabel(brief.stack) + u".\n"_s
                  + u"Выведи ТОЛЬКО содержимое файла. Без markdown, без пояснений, без ```, без "
                    u"дерева файлов.\n"_s
                  + u"Файл должен открываться как есть. Не пиши секреты. Пути относительно корня "
                    u"проекта.\n"_s
                  + u"Не копируй HTML5 UP, Editorial, Phantom, Bootstrap CDN, Tailwind CDN, "
                    u"шаблоны 2018 года.\n"_s;

    // This sentence must agree with `_promptFor`, which sends the present content of the file only
    // outside create mode.
    out += brief.mode == PlannerMode::create
               ? u"Это сборка с нуля: игнорируй старые файлы в папке, если они не в задании."_s
               : u"Сохрани связи с уже существующими файлами проекта."_s;
    out += u'\n';

    // Site mode takes precedence over the page hint, as its block already covers pages. The class
    // names, variables and asset paths are spelled out because each file is written in a separate
    // call; shared names are what make the pages and the stylesheet fit together.
    if (siteMode) {
        out += u"Это сайт по теме запроса. Тексты на страницах по-русски, без lorem.\n"
               u"Общая оболочка:\n"
               u"- CSS-переменные --bg --ink --accent --muted --surface в :root; шрифт "
               u"system-ui, без Google Fonts.\n"
               u"- классы: .wrap .site-header .logo .nav .nav a .nav a.is-on .hero .hero h1 .btn "
               u".section .cards .card .footer\n"
               u"- HTML подключает <link rel=\"stylesheet\" href=\"css/style.css\"> и <script "
               u"src=\"js/main.js\" defer></script>, если эти файлы есть в плане\n"
               u"- одно меню на всех страницах, href ровно на файлы плана, текущий пункт "
               u"class=\"is-on\"\n"
               u"- живые услуги, цены, телефон, адрес, часы по теме; у каждой HTML-страницы свой "
               u"основной контент\n"
               u"- картинки не качай; иконки — inline SVG; фон — CSS\n"
               u"- HTML обязан закончиться </html>\n"
               u"- CSS: полный лист (шапка, герой, карточки, кнопки, форма, подвал, адаптив от "
               u"360px), после последнего } остановись\n"_s;
    } else if (isPage) {
        out += u"Если это страница — полноценный документ по теме запроса, общее меню на все "
               u"страницы из плана."_s;
    }
    out += u'\n';

    if (isCss) {
        out += u"Пиши только CSS. Не вставляй HTML."_s;
    }
    out += u'\n';

    // Depends on `retry` alone, so the model is told to start again even when the first reply was
    // empty and the user prompt carries no such note.
    if (retry) {
        out += u"Прошлый ответ обрезан, пустой или украден из шаблона. Напиши оригинальный полный "
               u"файл до конца."_s;
    }
    out += u'\n';
    return out;
}

ProjectBuild::Prompt ProjectBuild::_promptFor(const PlannerBrief &brief,
                                              const QStringList &planPaths,
                                              const QString &request,
                                              const QString &sheet,
                                              bool siteMode,
                                              const PlannerStep &step,
                                              const std::optional<QString> &referenceText,
                                              const Workspace &workspace,
                                              const ProjectRead::Written &written,
                                              bool retry,
                                              const QString &previous)
{
    const QString &path = step.path;
    const QString extension = lowerExtension(path);
    const bool isCss = extension == u"css";
    // HTML files count as pages by extension, but PHP only when the planner sees a site page in
    // the path, since a PHP file may be plain server code.
    const bool isPage = extension == u"html" || extension == u"htm"
                        || (extension == u"php" && ProjectPlanner::isSitePage(path));
    // In create mode the text on disk is not even read, so leftovers in the folder cannot steer a
    // new build through this block. Otherwise an unreadable file counts as empty.
    const QString current = brief.mode == PlannerMode::create
                                ? QString()
                                : workspace.readTextForModel(path).value_or(QString());

    QString user = u"Запрос пользователя:\n"_s + request + u"\n\n"_s;
    user += u"Сейчас пишешь ТОЛЬКО файл `"_s + path + u"`. Связанные файлы открыты ниже.\n"_s;
    user += u"Задание:\n"_s + step.brief + u"\n\n"_s;
    user += u"Все файлы плана: "_s + planPaths.join(u", "_s) + u'\n';
    if (const QString tree = ProjectRead::tree(workspace); !tree.isEmpty()) {
        user += u'\n' + tree + u'\n';
    }
    if (const QString menu = brief.menuBlock(); !menu.isEmpty()) {
        user += menu + u'\n';
        user += u"На этой странице пункт «"_s + ProjectPlanner::pageLabel(path)
                + u"» с class=\"is-on\", если это HTML/PHP страница.\n"_s;
    }
    if (!isBlank(sheet)) {
        // The palette, menu and finished pages are offered for matching, with the warning not to
        // copy them, so that separately written files look alike without repeating whole blocks.
        user += u"\nСверка с уже написанными файлами (палитра, меню, страницы — не копируй блоки "
                u"целиком):\n"_s
                + sheet + u'\n';
    }
    // Related files come from the workspace and from `written`; the second source matters because
    // files finished in this run are not on disk yet.
    const QString pack = ProjectRead::pack(path, planPaths, request, workspace, written);
    if (!pack.isEmpty()) {
        user += u'\n' + pack + u'\n';
    }
    // References are added only for pages and stylesheets; for a script or data file they would
    // take up context without helping.
    if (referenceText && !isBlank(*referenceText) && (isPage || isCss)) {
        user += u"\nЭталоны школы, не копируй заголовок:\n"_s + *referenceText + u'\n';
    }
    if (!isBlank(current)) {
        // The file's own text and the related files share one context window, so the limit for the
        // text depends on whether a pack was added.
        const qsizetype limit = pack.isEmpty() ? currentTextAlone : currentTextWithPack;
        user += u"\nСейчас в файле (правь по запросу, остальное сохрани):\n"_s
                + cutUtf16(current, limit) + u'\n';
    } else if (brief.mode == PlannerMode::create) {
        user += u"\nПиши файл с нуля. Не продолжай и не копируй то, что уже лежит в папке "
                u"проекта.\n"_s;
    }
    // The rejected text only decides whether this note appears. It is not quoted, which saves
    // context and gives the model nothing bad to continue.
    if (retry && !isBlank(previous)) {
        user += u"\nПрошлый ответ плохой (обрезан, пустой или чужой шаблон). Напиши файл целиком "
                u"заново, до закрывающих тегов, без HTML5 UP.\n"_s;
    }
    return {_systemFor(brief, isCss, isPage, path, retry, siteMode), user};
}

QString ProjectBuild::_comment(const PlannerBrief &brief,
                               const QList<FileMutation> &mutations,
                               const QStringList &failed,
                               bool stopped)
{
    // Collects whole sentences and joins them with spaces at the end, so each optional part can be
    // left out without disturbing the punctuation.
    QStringList sentences;
    if (stopped) {
        sentences.append(u"Сборка остановлена. Уже готовые файлы можно записать."_s);
    } else if (brief.mode == PlannerMode::create) {
        sentences.append(u"Собрал файлы по плану архитектора, каждый отдельно."_s);
    } else {
        sentences.append(u"Правил уже существующие файлы выбранной моделью."_s);
    }
    sentences.append(u"Стек: "_s + ProjectPlanner::stackLabel(brief.stack) + u'.');
    if (const QStringList pages = brief.pagePaths(); !pages.isEmpty()) {
        sentences.append(u"Страниц в плане: "_s + QString::number(pages.size()) + u'.');
    }
    QStringList done;
    for (const FileMutation &mutation : mutations) {
        // Folders are left out of the finished list, so a run that produced only folders counts as
        // having no file and gets the advice to take a larger model.
        if (mutation.kind != MutationKind::mkdir) {
            done.append(mutation.path);
        }
    }
    if (!done.isEmpty()) {
        sentences.append(u"Готово: "_s + _backquotedList(done) + u'.');
    }
    if (!failed.isEmpty()) {
        sentences.append(u"Не приняты: "_s + _backquotedList(failed)
                         + u". Повторите эти файлы отдельным запросом."_s);
    }
    if (done.isEmpty()) {
        sentences.append(
            u"Ни одного файла не получилось. Возьмите модель крупнее справа и повторите запрос."_s);
    }
    return sentences.join(u' ');
}

// --- model calls ---

QCoro::Task<QString> ProjectBuild::_generate(
    Caller caller, QString path, QString system, QString user, int predict, double temperature)
{
    // Created per call, so the first draft of each file is shown at once. It is held by shared
    // pointer because the callback may be copied, and the copies must go on using the same time of
    // the last update.
    auto throttle = std::make_shared<DialogThrottle>(caller.clock);
    CompleteOptions options;
    options.images = caller.images;
    options.onDelta = [caller, path, throttle](const QString &reply) {
        // The callback treats its argument as the whole reply so far, not as a piece to append, so
        // the fence is taken off anew each time.
        const QString text = FencedFileReply::unwrapFence(reply);
        if (caller.onDraft) {
            caller.onDraft(path, text);
        }
        // Only the dialog is throttled; `onDraft` above gets each update. `caller.dialog` points
        // at the run's buffer, so the finished lines are read as they are at this moment.
        if (caller.onDialog && throttle->admit(text.size())) {
            caller.onDialog(liveChat(caller.dialog ? *caller.dialog : QString(), path, text));
        }
    };
    // A large reply budget needs the larger window. A page with 4096 tokens gets 12288, which
    // leaves 8192 for the prompt; a script with 2048 gets 8192, which leaves 6144.
    const int context = predict >= 4096 ? 12288 : 8192;
    QString reply = co_await LocalLlm::complete(context,
                                                {},
                                                caller.modelPath,
                                                predict,
                                                std::move(system),
                                                std::move(user),
                                                temperature,
                                                std::move(options));
    co_return reply;
}

// One complete attempt at one file, first or repeated, from prompt to cleaned body. The parameters
// are taken by value so that they live in the coroutine frame across the suspension; only the
// workspace is a reference and must outlive the call.
QCoro::Task<QString> ProjectBuild::_writeOne(PlannerBrief brief,
                                             Caller caller,
                                             QStringList planPaths,
                                             QString request,
                                             QString sheet,
                                             bool siteMode,
                                             double temperature,
                                             PlannerStep step,
                                             std::optional<QString> referenceText,
                                             const Workspace &workspace,
                                             ProjectRead::Written written,
                                             bool retry,
                                             QString previous)
{
    Prompt prompt = _promptFor(brief,
                               planPaths,
                               request,
                               sheet,
                               siteMode,
                               step,
                               referenceText,
                               workspace,
                               written,
                               retry,
                               previous);
    QString reply = co_await _generate(std::move(caller),
                                       step.path,
                                       std::move(prompt.system),
                                       std::move(prompt.user),
                                       _predictFor(step.path, retry),
                                       _temperatureFor(step.path, siteMode, temperature));
    // The raw reply may hold more than the file, so it is reduced to the body here; the checks in
    // `run` see only the result.
    QString body = bodyFromRaw(reply, step.path, workspace);
    co_return body;
}

// --- the run ---

QCoro::Task<ProjectBuildResult> ProjectBuild::run(PlannerBrief brief,
                                                  QStringList images,
                                                  QString modelPath,
                                                  TextCallback onDialog,
                                                  DraftCallback onDraft,
                                                  TextCallback onStatus,
                                                  double temperature,
                                                  QString request,
                                                  bool siteMode,
                                                  std::optional<QString> referenceText,
                                                  const Workspace &workspace,
                                                  MillisClock clock)
{
    // The write steps by path, a later step replacing an earlier one, in write order.
    QHash<QString, PlannerStep> stepsByPath;
    // Inserting under an existing key replaces the value, so when `css/style.css` is planned
    // twice, the later brief is the one the model gets.
    for (const PlannerStep &step : std::as_const(brief.steps)) {
        if (!step.isFolder()) {
            stepsByPath.insert(step.path, step);
        }
    }
    QList<PlannerStep> steps;
    QStringList planPaths;
    // The order comes from the agent and not from the plan, and it matters because each file can
    // refer only to those written before it. The two checks skip paths without a file step and
    // repeated paths, keeping `steps` and `planPaths` parallel.
    for (const QString &path : ProjectAgent::orderWritePaths(brief.writePaths())) {
        if (stepsByPath.contains(path) && !planPaths.contains(path)) {
            steps.append(stepsByPath.value(path));
            planPaths.append(path);
        }
    }

    // Planned folders are added before any file, so they stand first in the list. A folder that is
    // not writable in the workspace is left out without a message.
    MutationList mutations;
    for (const PlannerStep &step : std::as_const(brief.steps)) {
        if (step.isFolder() && workspace.writableUrlFor(step.path)) {
            mutations.add(FileMutation{step.path, MutationKind::mkdir, {}, {}, std::nullopt});
        }
    }

    // This text grows through the whole run. It lives in the coroutine frame, so its address stays
    // valid while a model call is suspended.
    QString buffer = u"План: "_s + planPaths.join(u", "_s) + u'.';
    if (const QStringList pages = brief.pagePaths(); !pages.isEmpty()) {
        buffer += u"\nСтраниц: "_s + QString::number(pages.size()) + u". Пишу по одному файлу."_s;
    }
    _call(onDialog, trimmed(buffer));

    // Copied for each call, but the copies share the pointer to `buffer`; the buffer must
    // therefore be declared before this and not be replaced by another object.
    const Caller caller{modelPath, images, onDialog, onDraft, clock, &buffer};
    QStringList failed;
    ProjectRead::Written written;
    // Builds the result from whatever is finished at the moment of the call, so it serves both a
    // stop between files and one during a call. The flag lets the caller tell a partial result
    // from a full one.
    const auto stoppedResult = [&]() {
        ProjectBuildResult result;
        result.mutations = FencedFileReply::withParentDirs(mutations.list(), workspace);
        result.comment = _comment(brief, result.mutations, failed, true);
        result.stopped = true;
        return result;
    };
    // Evaluated anew for each attempt, so that the digest covers the files accepted up to then.
    // Empty parts are left out, which avoids stray separators.
    const auto sheetOf = [&](const QString &path) {
        QStringList parts;
        if (const QString architecture = trimmed(brief.architecture); !architecture.isEmpty()) {
            parts.append(architecture);
        }
        if (const QString menu = brief.menuBlock(); !menu.isEmpty()) {
            parts.append(menu);
        }
        if (const QString digest = syncDigest(planPaths, path, workspace, written);
            !digest.isEmpty()) {
            parts.append(digest);
        }
        return parts.join(u"\n\n"_s);
    };

    const qsizetype count = steps.size();
    for (qsizetype k = 0; k < count; ++k) {
        // A stop between two files is the same user action as a stop during a call, a moment
        // later: the finished files are kept for approval either way.
        if (LocalLlm::cancelled()) {
            co_return stoppedResult();
        }
        // These references are held across `co_await`, so `steps` must not be changed inside the
        // loop.
        const PlannerStep &step = steps.at(k);
        const QString &path = step.path;
        _call(onStatus,
              u"Файл "_s + QString::number(k + 1) + u'/' + QString::number(count) + u": "_s + path);
        // The exception is kept beyond its handler because the stop check and the failure text
        // below each rethrow it to learn its type.
        std::exception_ptr failure;
        try {
            QString body = co_await _writeOne(brief,
                                              caller,
                                              planPaths,
                                              request,
                                              sheetOf(path),
                                              siteMode,
                                              temperature,
                                              step,
                                              referenceText,
                                              workspace,
                                              written);
            // At most one repeat is made. Its body replaces the first even if it is no better, and
            // the check below judges only the last one. If the repeat throws, the first body is
            // given up as well and the file counts as failed.
            if (_needsRetry(path, body, siteMode) || looksLikeStockTemplate(body)) {
                _call(onStatus, u"Уточняю "_s + path + u"…"_s);
                QString repeat = co_await _writeOne(brief,
                                                    caller,
                                                    planPaths,
                                                    request,
                                                    sheetOf(path),
                                                    siteMode,
                                                    temperature,
                                                    step,
                                                    referenceText,
                                                    workspace,
                                                    written,
                                                    true,
                                                    body);
                body = std::move(repeat);
            }
            if (isPlausible(path, body, siteMode) && !looksLikeStockTemplate(body)) {
                if (std::optional<FileMutation> mutation = mutationFor(path, body, workspace)) {
                    mutations.add(std::move(*mutation));
                    // Recorded only after acceptance, so a rejected body never serves as a model
                    // for the files that follow.
                    written.insert(path, body);
                    if (onDraft) {
                        // The streamed drafts were raw replies without their fence; this last call
                        // replaces them with the cleaned body that was accepted.
                        onDraft(path, body);
                    }
                    buffer += u"\n## "_s + path + u" — готово, "_s
                              + QString::number(trimmed(body).size()) + u" символов\n"_s;
                    _call(onDialog, trimmed(buffer));
                } else {
                    // Reached when the body passed the run's check but `mutationFor` gave no
                    // change, for example because of its stricter check for pages and stylesheets.
                    failed.append(path);
                    _appendLine(buffer, u"нечего записать"_s);
                }
            } else {
                failed.append(path);
                _appendLine(buffer, u"не принят, соберу по плану"_s);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // After the user's stop, a broken connection or a dead server is the stop itself.
            if (_isStop(failure)) {
                co_return stoppedResult();
            }
            qWarning("planned build: %s failed: %s",
                     qUtf8Printable(path),
                     qUtf8Printable(_failureText(failure)));
            // An error costs only this file: it is listed for the closing comment and the loop
            // goes on with the next one.
            failed.append(path);
            _appendLine(buffer, u"ошибка генерации"_s);
        }
    }

    // Folder steps are not in `planPaths`, so all step paths are added; otherwise the filter below
    // would drop a planned folder that holds no planned file. Repeats do no harm, as the filter
    // turns the list into a set.
    QStringList planned = planPaths;
    for (const PlannerStep &step : std::as_const(brief.steps)) {
        planned.append(step.path);
    }
    ProjectBuildResult result;
    // Parent folders are added first and the filter runs over the outcome, so the added folders
    // are checked too.
    result.mutations = constrainToPlan(FencedFileReply::withParentDirs(mutations.list(), workspace),
                                       planned,
                                       workspace);
    // Uses the filtered mutations, so the text does not name a file as ready that the filter has
    // removed.
    result.comment = _comment(brief, result.mutations, failed);
    co_return result;
}

} // namespace hv
