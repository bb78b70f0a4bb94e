/*
 * Drives ProjectBuild::run end to end in a temporary project against a scripted chat server, then
 * checks the prompts it sent, the file mutations it returned and the progress it reported. The
 * JSON helpers describe answers as lists of timed events, while ScriptedBuild points LocalLlm at
 * the server, records the callbacks and reads the prompts back from the recorded requests. Replies
 * are consumed in the order the builder asks, which is its write order and can differ from the
 * plan, and a repeated question uses up one more reply. LocalLlm is shared by the whole process,
 * so only one ScriptedBuild may be alive at a time. Hooks and the clock have to be set after
 * construction and before run().
 */
#include "agent/project_build.h"

#include "agent/open_project.h"
#include "agent/project_planner.h"
#include "core/text.h"
#include "runtime/fake_openai_server.h"
#include "runtime/local_llm.h"
#include "support/test_support.h"

#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

// A streamed answer: the text in `pieces` deltas, each `gapMs` after the one before.
Json streamed(const QString &text, int pieces = 3, int gapMs = 0)
{
    Json events = Json::array();
    // Rounds up, so the text never needs more than `pieces` deltas: 10 characters in 3 pieces give
    // a step of 4 and deltas of 4, 4 and 2. Short texts can give fewer, as 4 characters in 3
    // pieces give two deltas of 2. The lower bound of 1 keeps the loop below moving; an empty text
    // yields no events at all.
    const qsizetype step = std::max<qsizetype>(1, (text.size() + pieces - 1) / pieces);
    for (qsizetype at = 0; at < text.size(); at += step) {
        // The pause goes between deltas, so the first one is sent without waiting.
        if (gapMs > 0 && at > 0) {
            events.push_back({{"delay", gapMs}});
        }
        events.push_back({{"delta", text.mid(at, step).toStdString()}});
    }
    return Json{{"events", events}};
}

// Every delta of `deltas` as an event of its own, `gapMs` apart, so that each reaches the
// client in a read of its own.
Json streamedPieces(const QStringList &deltas, int gapMs)
{
    Json events = Json::array();
    for (const QString &delta : deltas) {
        // Unlike in streamed(), the pause also comes before the first delta.
        events.push_back({{"delay", gapMs}});
        events.push_back({{"delta", delta.toStdString()}});
    }
    return Json{{"events", events}};
}

// An answer that starts and then stays open: after the one delta the server sends nothing more, so
// a call that gets it has to be ended from the client's side.
Json hanging(const QString &start)
{
    return Json{{"events", {{{"delta", start.toStdString()}}, {{"hang", true}}}}};
}

// The labels and targets here are quoted again in the menu summary the four-page test expects in
// later prompts (`Главная → index.html` and so on), so the two have to change together.
const QString menuLinks = u"<a href=\"index.html\">Главная</a><a href=\"about.html\">О нас</a>"
                          u"<a href=\"services.html\">Услуги</a>"
                          u"<a href=\"contacts.html\">Контакты</a>"_s;

// A whole page of the coffee-house site with its shared menu.
QString sitePage(const QString &title, bool closed = true)
{
    // The title goes into both <title> and <h1>. This makes the pages differ from each other while
    // their header and menu stay identical.
    QString page = u"<!DOCTYPE html>\n<html lang=\"ru\">\n<head><meta charset=\"utf-8\"><title>"_s
                   + title
                   + u"</title><link rel=\"stylesheet\" href=\"css/style.css\"></head>\n<body>\n"
                     u"<header class=\"site-header\"><div class=\"wrap\"><a class=\"logo\">Зерно"
                     u"</a><nav class=\"nav\">"_s
                   + menuLinks + u"</nav></div></header>\n<main><h1>"_s + title
                   + u"</h1><section class=\"section\"><p>Свежая обжарка каждый день, завтраки "
                     u"до полудня, телефон +7 900 000-00-00.</p></section></main>\n"_s;
    // With `closed` false the page stops after </main>: it has a full body but no footer, script
    // or closing tags, which is how an answer cut off near its end looks.
    if (closed) {
        page += u"<footer class=\"footer\">Ул. Садовая, 5</footer>\n"
                u"<script src=\"js/main.js\" defer></script>\n</body>\n</html>"_s;
    }
    return page;
}

// The :root rule is what the builder is expected to carry as the palette into later prompts, word
// for word. The final newline matters too: the accepted file is compared with the trimmed text.
const QString siteCss = u":root { --bg: #fffaf3; --ink: #222; --accent: #b5562b; }\n"
                        u"body { margin: 0; font-family: system-ui; }\n"
                        u".wrap { max-width: 1100px; margin: 0 auto; }\n"
                        u".site-header { background: var(--bg); }\n"
                        u".nav a { color: var(--ink); }\n"
                        u".nav a.is-on { color: var(--accent); }\n"
                        u".footer { padding: 24px; }\n"_s;
// Has no newline at its end, so an accepted script can be compared with this text directly.
const QString siteJs = u"document.querySelectorAll('.nav a').forEach((link) => {\n"
                       u"  link.addEventListener('click', () => link.classList.add('is-on'));\n"
                       u"});"_s;

PlannerStep writeStep(const QString &path, const QString &brief = u"файл по плану"_s)
{
    return PlannerStep{u"write"_s, path, brief};
}

// A folder step has no brief, because folders are made without asking the model.
PlannerStep folderStep(const QString &path)
{
    return PlannerStep{u"mkdir"_s, path, {}};
}

// Fills in a plan whose query and architecture are the same for every test. requestedPages keeps
// its default, so a test that cares about the number of pages the user asked for sets it
// afterwards.
PlannerBrief briefOf(PlannerMode mode, const QString &stack, QList<PlannerStep> steps)
{
    PlannerBrief brief;
    brief.query = u"сайт кофейни"_s;
    brief.mode = mode;
    brief.stack = stack;
    brief.architecture = u"Статический сайт: общая вёрстка в css/, поведение в js/."_s;
    brief.steps = std::move(steps);
    return brief;
}

// An id joins the kind of change and the path, such as `create:index.html` or `mkdir:css`, so one
// list comparison checks kinds, paths and order together.
QStringList idsOf(const QList<FileMutation> &mutations)
{
    QStringList ids;
    for (const FileMutation &mutation : mutations) {
        ids.append(mutation.id());
    }
    return ids;
}

// One build against the scripted server, in a temporary project, with every callback recorded.
class ScriptedBuild final
{
public:
    ScriptedBuild(std::initializer_list<test::TempProject::Entry> files, const Json &replies)
        : project(files)
        , open(project)
        , server(Json{{"chat", replies}})
    {
        // Clears whatever an earlier test left in the process-wide LocalLlm before this build's
        // settings go in. The server member is already constructed here, so its base URL can be
        // read.
        LocalLlm::reset();
        open.settings.inferenceMode = u"remote"_s;
        open.settings.remoteUrl = server.baseUrl() + u"/v1"_s;
        // Takes a pointer to a member of this object, which is one reason the class can't be
        // copied.
        LocalLlm::setSettings(&open.settings);
    }
    // A destructor's body runs before the members are destroyed, so LocalLlm is reset while the
    // settings it was pointed at still exist.
    ~ScriptedBuild() { LocalLlm::reset(); }
    ScriptedBuild(const ScriptedBuild &) = delete;
    ScriptedBuild &operator=(const ScriptedBuild &) = delete;

    // Runs the build to its end and returns the result. The callbacks capture `this` and fire
    // during the call, recording first and then calling the optional hook, so a hook already finds
    // its own text at the end of the list. The 0.3 is the caller's temperature: the extend test
    // sees it sent unchanged, while the create test sees values of the builder's own.
    ProjectBuildResult run(const PlannerBrief &brief,
                           bool siteMode,
                           std::optional<QString> reference = std::nullopt)
    {
        return test::runTask(ProjectBuild::run(
            brief,
            {},
            u"/models/writer.gguf"_s,
            [this](const QString &text) {
                dialogs.append(text);
                if (onDialog) {
                    onDialog(text);
                }
            },
            [this](const QString &path, const QString &text) {
                drafts.append({path, text});
                if (onDraft) {
                    onDraft(path, text);
                }
            },
            [this](const QString &text) { statuses.append(text); },
            0.3,
            u"Сделай сайт кофейни на четыре страницы"_s,
            siteMode,
            std::move(reference),
            open.workspace,
            clock));
    }

    // Keeps only chat completion requests, so that a request to another endpoint would not disturb
    // the counts and indexes the tests rely on.
    [[nodiscard]] QList<Json> bodies() const
    {
        QList<Json> list;
        for (const test::RecordedRequest &request : server.requests()) {
            if (request.path.endsWith(u"/chat/completions")) {
                list.append(request.json());
            }
        }
        return list;
    }
    // The builder sends the system message first and the user message second; user() below relies
    // on the same order. Both need a body that has these messages, since a lookup in a const Json
    // doesn't create what is absent.
    [[nodiscard]] static QString system(const Json &body)
    {
        return json::text(body["messages"][0]["content"]);
    }
    [[nodiscard]] static QString user(const Json &body)
    {
        return json::text(body["messages"][1]["content"]);
    }
    // The file each request asked for, in order.
    [[nodiscard]] QStringList askedPaths() const
    {
        // Reads the path from the sentence in the user prompt that names the file being written. A
        // prompt without that sentence gives an empty string instead of being skipped, so the list
        // stays as long as bodies() and a comparison fails visibly.
        static const QRegularExpression asked(u"Сейчас пишешь ТОЛЬКО файл `([^`]+)`"_s);
        QStringList paths;
        for (const Json &body : bodies()) {
            paths.append(asked.match(user(body)).captured(1));
        }
        return paths;
    }

    // The order of these first three members matters: `open` is built from `project`, and
    // destruction runs the other way round, so the project outlives what was opened on it.
    test::TempProject project;
    test::OpenProject open;
    test::FakeOpenAiServer server;
    // Empty unless a test sets it; run() hands it to the builder as it is at that moment.
    MillisClock clock;
    TextCallback onDialog;
    ProjectBuild::DraftCallback onDraft;
    QStringList dialogs;
    QStringList statuses;
    QList<std::pair<QString, QString>> drafts;
};

TEST(ProjectBuild, buildsAFourPageSiteInWriteOrderWithTheMenuSyncedIntoEveryPage)
{
    // The plan lists the pages before the stylesheet and the script; the replies come in write
    // order, one of them wrapped in a fence that names the file.
    const Json replies{
        streamed(siteCss),
        streamed(siteJs),
        streamed(u"```html index.html\n"_s + sitePage(u"Кофейня «Зерно»"_s) + u"\n```"_s),
        streamed(sitePage(u"О кофейне"_s)),
        streamed(sitePage(u"Меню и цены"_s)),
        streamed(sitePage(u"Как нас найти"_s)),
    };
    ScriptedBuild build({}, replies);
    ASSERT_TRUE(build.server.started());
    PlannerBrief brief = briefOf(PlannerMode::create,
                                 u"html"_s,
                                 {folderStep(u"css"_s),
                                  folderStep(u"js"_s),
                                  writeStep(u"index.html"_s),
                                  writeStep(u"about.html"_s),
                                  writeStep(u"services.html"_s),
                                  writeStep(u"contacts.html"_s),
                                  writeStep(u"css/style.css"_s, u"общий лист"_s),
                                  writeStep(u"js/main.js"_s)});
    // Matches the four HTML pages in the plan and shows up again in the opening dialog and in the
    // final comment.
    brief.requestedPages = 4;

    const ProjectBuildResult result = build.run(brief, true);

    // Stylesheet first, then script, then the pages in plan order. Later prompts can then quote
    // the finished stylesheet and index page.
    const QStringList order{u"css/style.css"_s,
                            u"js/main.js"_s,
                            u"index.html"_s,
                            u"about.html"_s,
                            u"services.html"_s,
                            u"contacts.html"_s};
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(idsOf(result.mutations),
              (QStringList{u"mkdir:css"_s,
                           u"mkdir:js"_s,
                           u"create:css/style.css"_s,
                           u"create:js/main.js"_s,
                           u"create:index.html"_s,
                           u"create:about.html"_s,
                           u"create:services.html"_s,
                           u"create:contacts.html"_s}));
    // Two folders and six files. It is an ASSERT because the lines below index into the list, and
    // it is why eight mutations go with only six requests further down.
    ASSERT_EQ(result.mutations.size(), 8);
    // Index 2 is the stylesheet, behind the two folders; surrounding white space is not kept.
    EXPECT_EQ(result.mutations[2].after, trimmed(siteCss));
    // This reply came inside a fence, and the accepted text must be the page alone, without the
    // fence lines.
    EXPECT_EQ(result.mutations[4].after, sitePage(u"Кофейня «Зерно»"_s));
    EXPECT_EQ(build.askedPaths(), order);

    const QList<Json> bodies = build.bodies();
    ASSERT_EQ(bodies.size(), 6);
    // The :root rule of siteCss, copied as it stands.
    const QString palette = u"Палитра `css/style.css`: :root { --bg: #fffaf3; --ink: #222; "
                            u"--accent: #b5562b; }"_s;
    const QString menu = u"Меню как в `index.html`: Главная → index.html, О нас → about.html, "
                         u"Услуги → services.html, Контакты → contacts.html"_s;
    for (qsizetype i = 0; i < bodies.size(); ++i) {
        const QString user = ScriptedBuild::user(bodies[i]);
        const QString system = ScriptedBuild::system(bodies[i]);
        SCOPED_TRACE(order[i].toStdString());
        EXPECT_TRUE(user.startsWith(u"Запрос пользователя:\nСделай сайт кофейни на четыре "
                                    u"страницы\n\nСейчас пишешь ТОЛЬКО файл `"_s
                                    + order[i] + u"`. Связанные файлы открыты ниже.\nЗадание:\n"_s));
        EXPECT_TRUE(user.contains(u"Все файлы плана: "_s + order.join(u", "_s) + u'\n'));
        EXPECT_TRUE(user.contains(u"На этой странице пункт «"_s
                                  + ProjectPlanner::pageLabel(order[i]) + u"» с class=\"is-on\""_s));
        EXPECT_TRUE(user.contains(u"Пиши файл с нуля."_s));
        // The palette reaches every file after the stylesheet, the menu every page after the
        // index page.
        EXPECT_EQ(user.contains(palette), i >= 1);
        // Index 2 is the index page, the source of the menu, so about.html at index 3 is the first
        // to receive it.
        EXPECT_EQ(user.contains(menu), i >= 3);
        EXPECT_TRUE(system.startsWith(u"Ты пишешь ОДИН файл `"_s + order[i]
                                      + u"` для проекта. Стек: "_s
                                      + ProjectPlanner::stackLabel(u"html"_s) + u".\n"_s));
        EXPECT_TRUE(system.contains(u"\nЭто сборка с нуля:"_s));
        EXPECT_TRUE(system.contains(u"\nОбщая оболочка:\n"_s));
        EXPECT_EQ(system.contains(u"Пиши только CSS."_s), i == 0);
        // The remark about a bad previous answer belongs to repeats, and here every first answer
        // is accepted.
        EXPECT_FALSE(system.contains(u"Прошлый ответ"_s));
        // A build from scratch does not use the 0.3 given to run(): the stylesheet is asked for at
        // 0.42 and the other files at 0.52.
        EXPECT_DOUBLE_EQ(bodies[i]["temperature"].get<double>(), i == 0 ? 0.42 : 0.52);
        // Index 1 is the script, which gets half the token budget of the stylesheet and the pages.
        EXPECT_EQ(bodies[i]["max_tokens"].get<int>(), i == 1 ? 2048 : 4096);
    }
    // The last page is told the titles of the three pages finished before it, but not its own.
    EXPECT_TRUE(ScriptedBuild::user(bodies[5]).contains(
        u"Страницы: index.html — Кофейня «Зерно»; about.html — О кофейне; services.html — Меню и "
        u"цены."_s));

    ASSERT_FALSE(build.dialogs.isEmpty());
    EXPECT_EQ(build.dialogs.first(),
              u"План: "_s + order.join(u", "_s) + u".\nСтраниц: 4. Пишу по одному файлу."_s);
    EXPECT_TRUE(build.dialogs.last().endsWith(u"\n## contacts.html — готово, "_s
                                              + QString::number(sitePage(u"Как нас найти"_s).size())
                                              + u" символов"_s));
    QStringList expectedStatuses;
    for (qsizetype i = 0; i < order.size(); ++i) {
        // The total counts files only, so it is 6 although the plan has 8 steps.
        expectedStatuses.append(u"Файл "_s + QString::number(i + 1) + u"/6: "_s + order[i]);
    }
    EXPECT_EQ(build.statuses, expectedStatuses);
    // The last draft of every file is its accepted text.
    ASSERT_FALSE(build.drafts.isEmpty());
    EXPECT_EQ(build.drafts.last(), std::make_pair(u"contacts.html"_s, result.mutations[7].after));
    EXPECT_EQ(result.comment,
              u"Собрал файлы по плану, каждый отдельно. Стек: "_s
                  + ProjectPlanner::stackLabel(u"html"_s)
                  + u". Страниц в плане: 4. Готово: `css/style.css`, `js/main.js`, `index.html`, "
                    u"`about.html`, `services.html`, `contacts.html`."_s);
}

TEST(ProjectBuild, repeatsAnImplausibleAnswerOnceWithTheRepeatPrompt)
{
    // index.html: cut off, then whole. about.html: cut off early twice, so it is left out.
    const QString cutEarly = sitePage(u"О нас"_s).left(200);
    const Json replies{
        streamed(sitePage(u"Главная"_s, false)),
        streamed(sitePage(u"Главная"_s)),
        streamed(cutEarly),
        streamed(cutEarly),
    };
    ScriptedBuild build({}, replies);
    ASSERT_TRUE(build.server.started());
    const PlannerBrief brief = briefOf(PlannerMode::create,
                                       u"html"_s,
                                       {writeStep(u"index.html"_s), writeStep(u"about.html"_s)});

    const ProjectBuildResult result = build.run(brief, true);

    // The second bad answer is final: about.html gets no third try and leaves no mutation, yet the
    // build goes on to report normally.
    EXPECT_EQ(idsOf(result.mutations), QStringList{u"create:index.html"_s});
    ASSERT_EQ(result.mutations.size(), 1);
    EXPECT_EQ(result.mutations[0].after, sitePage(u"Главная"_s));
    EXPECT_EQ(build.askedPaths(),
              (QStringList{u"index.html"_s, u"index.html"_s, u"about.html"_s, u"about.html"_s}));
    const QList<Json> bodies = build.bodies();
    ASSERT_EQ(bodies.size(), 4);
    const QString systemRepeat = u"\nПрошлый ответ обрезан, пустой или украден из шаблона. Напиши "
                                 u"оригинальный полный файл до конца.\n"_s;
    const QString userRepeat
        = u"\nПрошлый ответ плохой (обрезан, пустой или чужой шаблон). "
          u"Напиши файл целиком заново, до закрывающих тегов, без HTML5 UP.\n"_s;
    for (qsizetype i = 0; i < bodies.size(); ++i) {
        // The requests come in pairs, first try and repeat, so the odd indexes 1 and 3 are the
        // repeats.
        const bool repeat = i % 2 == 1;
        SCOPED_TRACE(i);
        EXPECT_EQ(ScriptedBuild::system(bodies[i]).contains(systemRepeat), repeat);
        EXPECT_EQ(ScriptedBuild::user(bodies[i]).endsWith(userRepeat), repeat);
        // A repeat gets a quarter more tokens, 4096 + 1024 = 5120, giving a file that was cut off
        // more room to finish.
        EXPECT_EQ(bodies[i]["max_tokens"].get<int>(), repeat ? 5120 : 4096);
    }
    // A repeat keeps its file's number: it adds a line of its own and the counter moves on only
    // with the next file.
    EXPECT_EQ(build.statuses,
              (QStringList{u"Файл 1/2: index.html"_s,
                           u"Уточняю index.html…"_s,
                           u"Файл 2/2: about.html"_s,
                           u"Уточняю about.html…"_s}));
    EXPECT_TRUE(result.comment.endsWith(
        u"Готово: `index.html`. Не приняты: `about.html`. Повторите эти файлы отдельным "
        u"запросом."_s));
}

TEST(ProjectBuild, rejectsStockTemplatesAndAnswersThatChangeNothing)
{
    // An extension of an existing site: the index page comes back as a stock template twice,
    // the script exactly as it is on disk.
    const QString existingJs = u"document.body.classList.add('ready'); // page behaviour"_s;
    QString existingIndex = u"<!DOCTYPE html><html><body><script src=\"js/main.js\"></script>"_s;
    // The filler is sized so that MARK starts exactly at character 6000, well past the 5000 the
    // prompt may show. Its absence from the prompt therefore proves the cut.
    existingIndex += QString(6000 - existingIndex.size(), u'a') + u"MARK"_s + QString(1000, u'b')
                     + u"</body></html>"_s;
    // A complete page that differs from an acceptable one only by the comment naming the template,
    // so its rejection can't come from missing closing tags.
    const QString stock
        = sitePage(u"Главная"_s).replace(u"<main>"_s, u"<!-- Design: HTML5 UP --><main>"_s);
    // One reply for the script and two for the page: the script is written first, and an unchanged
    // answer is turned down without a second question, while a stock template is asked for again.
    const Json replies{streamed(existingJs), streamed(stock), streamed(stock)};
    ScriptedBuild build({{u"js/main.js"_s, existingJs.toUtf8()},
                         {u"index.html"_s, existingIndex.toUtf8()}},
                        replies);
    ASSERT_TRUE(build.server.started());
    const PlannerBrief brief = briefOf(PlannerMode::extend,
                                       u"html"_s,
                                       {writeStep(u"index.html"_s), writeStep(u"js/main.js"_s)});

    const ProjectBuildResult result = build.run(brief, false);

    EXPECT_TRUE(result.mutations.isEmpty());
    EXPECT_EQ(build.askedPaths(), (QStringList{u"js/main.js"_s, u"index.html"_s, u"index.html"_s}));
    // With no file accepted, the comment ends with the advice to take a larger model. The page
    // count is 1 because index.html is the only page in the plan.
    EXPECT_EQ(result.comment,
              u"Правил уже существующие файлы выбранной моделью. Стек: "_s
                  + ProjectPlanner::stackLabel(u"html"_s)
                  + u". Страниц в плане: 1. Не приняты: `js/main.js`, `index.html`. Повторите эти "
                    u"файлы отдельным запросом. Ни одного файла не получилось. Возьмите модель "
                    u"крупнее справа и повторите запрос."_s);

    // The existing page is shown cut to 5000 characters, because related files came with it.
    const QString indexPrompt = ScriptedBuild::user(build.bodies()[1]);
    const QString shownHead = u"\nСейчас в файле (правь по запросу, остальное сохрани):\n"_s
                              + existingIndex.left(5000) + u'\n';
    // The page loads js/main.js, so that script is shown as a related file under a heading of its
    // own.
    EXPECT_TRUE(indexPrompt.contains(u"--- js/main.js"_s)) << indexPrompt.toStdString();
    EXPECT_TRUE(indexPrompt.contains(shownHead));
    EXPECT_FALSE(indexPrompt.contains(u"MARK"_s));
    // The file already exists on disk, so the prompt shows its text instead of asking for a fresh
    // start.
    EXPECT_FALSE(indexPrompt.contains(u"Пиши файл с нуля."_s));
    EXPECT_TRUE(ScriptedBuild::system(build.bodies()[1])
                    .contains(u"\nСохрани связи с уже существующими файлами проекта.\n"_s));
    EXPECT_DOUBLE_EQ(build.bodies()[0]["temperature"].get<double>(), 0.3);
}

TEST(ProjectBuild, writesNothingOutsideThePlanAndGoesOnAfterAFailedFile)
{
    // The answer for js/main.js also offers another script; a planned path that climbs out of
    // the project yields nothing; a failed call costs only its own file.
    const QString other = u"const stolen = () => fetch('https://example.invalid/');"_s;
    const QString python = u"print('the tool is ready to run right now')"_s;
    // One reply per planned file, in plan order. The path outside the project still costs a
    // request and takes the first Python answer, and the status 400 meets tool.py, which is not
    // asked for again.
    const Json replies{
        streamed(u"```js js/other.js\n"_s + other + u"\n```\n\n```js js/main.js\n"_s + siteJs
                 + u"\n```"_s),
        streamed(python),
        Json{{"status", 400}, {"body", {{"error", {{"message", "bad request"}}}}}},
        streamed(python),
    };
    ScriptedBuild build({}, replies);
    ASSERT_TRUE(build.server.started());
    const PlannerBrief brief = briefOf(PlannerMode::create,
                                       u"python"_s,
                                       {writeStep(u"js/main.js"_s),
                                        writeStep(u"../outside.py"_s),
                                        writeStep(u"tool.py"_s),
                                        writeStep(u"run.py"_s)});

    const ProjectBuildResult result = build.run(brief, false);

    EXPECT_EQ(build.askedPaths(),
              (QStringList{u"js/main.js"_s, u"../outside.py"_s, u"tool.py"_s, u"run.py"_s}));
    // The plan has no folder step, so `mkdir:js` was derived from the path of the script. Neither
    // js/other.js nor ../outside.py appears.
    EXPECT_EQ(idsOf(result.mutations),
              (QStringList{u"mkdir:js"_s, u"create:js/main.js"_s, u"create:run.py"_s}));
    ASSERT_EQ(result.mutations.size(), 3);
    // Of the two fenced blocks the one naming the requested file is taken, although it comes
    // second.
    EXPECT_EQ(result.mutations[1].after, siteJs);
    EXPECT_TRUE(result.comment.contains(
        u"Готово: `js/main.js`, `run.py`. Не приняты: `../outside.py`, `tool.py`."_s));
    // The failure lines are shown with the next update of the dialog.
    EXPECT_TRUE(build.dialogs.last().endsWith(u"\nнечего записать\nошибка генерации\n\n## run.py "
                                              u"— готово, 43 символов"_s))
        << build.dialogs.last().toStdString();
}

TEST(ProjectBuild, throttlesTheStreamedDialogByTheInjectedClock)
{
    // Every draft moves the clock on by 15 ms. js/a.js grows by 20 characters a chunk, so its
    // first three chunks are short; js/b.js is long from its first chunk.
    QStringList first;
    for (int i = 0; i < 8; ++i) {
        // Each delta is exactly 20 characters: 6 for `let v0` and 14 for `=document;//xx`. The
        // lengths checked below depend on this.
        first.append(u"let v"_s + QString::number(i) + u"=document;//xx"_s);
    }
    // 34 characters of code and 46 of filler make 80 a delta, so the text grows to 80, 160 and
    // 240.
    const QStringList second(3, u"const w = () => document.body; // "_s + QString(46, u'x'));
    // The 40 ms here are real time on the server and only keep the deltas apart. The throttle sees
    // nothing but the injected clock.
    const Json replies{streamedPieces(first, 40), streamedPieces(second, 40)};
    ScriptedBuild build({}, replies);
    ASSERT_TRUE(build.server.started());
    std::chrono::milliseconds now{1000};
    // Time stands still between drafts, which makes the result independent of how fast the machine
    // is.
    build.clock = [&now] { return now; };
    build.onDraft = [&now](const QString &, const QString &) { now += 15ms; };
    const PlannerBrief brief = briefOf(PlannerMode::create,
                                       u"node"_s,
                                       {writeStep(u"js/a.js"_s), writeStep(u"js/b.js"_s)});

    const ProjectBuildResult result = build.run(brief, false);
    ASSERT_EQ(result.mutations.size(), 3);

    // The length of the streamed text each time the dialog showed it, per file.
    const auto shownLengths = [&build](const QString &path) {
        QList<qsizetype> lengths;
        const QString head = u"```js "_s + path + u'\n';
        for (const QString &text : std::as_const(build.dialogs)) {
            if (const qsizetype at = text.indexOf(head); at >= 0) {
                lengths.append(text.size() - at - head.size());
            }
        }
        return lengths;
    };
    QList<qsizetype> drafted;
    for (const auto &[path, text] : std::as_const(build.drafts)) {
        if (path == u"js/a.js") {
            drafted.append(text.size());
        }
    }
    // One draft per chunk and one for the accepted file.
    ASSERT_EQ(drafted, (QList<qsizetype>{20, 40, 60, 80, 100, 120, 140, 160, 160}));
    // At 15, 30, 45 ms the text is short; at 60 and 75 ms less than 40 ms have passed since
    // 45 ms; at 90 ms 45 ms have; 105 and 120 ms are again too soon.
    EXPECT_EQ(shownLengths(u"js/a.js"_s), (QList<qsizetype>{20, 40, 60, 120}));
    // A new call always shows its first chunk, however soon after the last update.
    EXPECT_EQ(shownLengths(u"js/b.js"_s), QList<qsizetype>{80});
}

TEST(ProjectBuild, aStopDuringACallOrBetweenFilesKeepsTheFinishedFiles)
{
    struct Case
    {
        const char *name;
        // Arms the stop on `build`: during the third file's call, or right after the second
        // file was accepted.
        std::function<void(ScriptedBuild &)> arm;
        // How many chat requests may reach the server: 3 when the third call is interrupted, 2
        // when the stop comes before it is made.
        qsizetype calls;
    };
    const QList<Case> cases{
        {"during a call",
         [](ScriptedBuild &build) {
             // The zero timer puts the cancel off until the event loop runs again, so it arrives
             // while the call is waiting on its hanging answer and not from within the draft
             // callback.
             build.onDraft = [](const QString &path, const QString &) {
                 if (path == u"js/c.js") {
                     QTimer::singleShot(0, [] { LocalLlm::cancel(); });
                 }
             };
         },
         3},
        {"between files",
         [](ScriptedBuild &build) {
             // Cancels directly from the dialog callback, at the moment the second file is
             // reported finished. The 42 is the length of the scripted line, `const b = () =>
             // document.title; // ready!!`.
             build.onDialog = [](const QString &text) {
                 if (text.endsWith(u"## js/b.js — готово, 42 символов"_s)) {
                     LocalLlm::cancel();
                 }
             };
         },
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json replies = Json::array();
        for (const QString &name : {u"a"_s, u"b"_s}) {
            replies.push_back(
                streamed(u"const "_s + name + u" = () => document.title; // ready!!"_s));
        }
        replies.push_back(hanging(u"const c = () => "_s));
        // An answer for js/d.js is at hand, so a build that carried on after the stop would give
        // itself away in the request count.
        replies.push_back(streamed(u"const d = () => document.title; // ready!!"_s));
        ScriptedBuild build({}, replies);
        ASSERT_TRUE(build.server.started());
        // Has to come before run(), because the hooks are looked up while the build is going.
        c.arm(build);
        const PlannerBrief brief = briefOf(PlannerMode::create,
                                           u"node"_s,
                                           {folderStep(u"js"_s),
                                            writeStep(u"js/a.js"_s),
                                            writeStep(u"js/b.js"_s),
                                            writeStep(u"js/c.js"_s),
                                            writeStep(u"js/d.js"_s),
                                            writeStep(u"js/e.js"_s)});

        ProjectBuildResult result;
        // A stop is an ordinary outcome: it comes back as a flag in the result along with the
        // finished files, not as an exception.
        ASSERT_NO_THROW(result = build.run(brief, false));

        EXPECT_TRUE(result.stopped);
        EXPECT_EQ(idsOf(result.mutations),
                  (QStringList{u"mkdir:js"_s, u"create:js/a.js"_s, u"create:js/b.js"_s}));
        EXPECT_TRUE(result.comment.startsWith(
            u"Сборка остановлена. Уже готовые файлы можно записать. Стек: "_s))
            << result.comment.toStdString();
        // The list of finished files is the last thing said, so the half-streamed js/c.js and the
        // files never begun are not reported as refused.
        EXPECT_TRUE(result.comment.endsWith(u"Готово: `js/a.js`, `js/b.js`."_s));
        EXPECT_EQ(build.bodies().size(), c.calls);
    }
}

} // namespace
} // namespace hv
