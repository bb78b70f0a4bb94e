/*
 * Checks how a model's reply becomes the list of files for a new site. fromRaw reads the JSON in
 * the reply and fills its gaps from a rule brief, enforce merges the outcome with that same rule
 * brief, and plan puts the chat call in front of them. The plain tests feed these functions
 * directly, while the ArchitectCall tests run plan against a scripted engine host and also inspect
 * the requests it received. LocalLlm is shared static state, so that fixture resets it before and
 * after each test.
 */
#include "agent/project_architect.h"

#include "agent/chat_answers.h"
#include "agent/open_project.h"
#include "base/catalog.h"
#include "runtime/local_llm.h"
#include "runtime/scripted_engine_host.h"
#include "support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {

// Forwards to the underscore members of ProjectArchitect so that the tests can reach the JSON
// search and both prompts without a chat call. It stands in hv and not in the unnamed namespace
// below, which gives it a name that code outside this file can refer to, as a friend declaration
// would have to.
struct ProjectArchitectTest
{
    static std::optional<Json> planJson(const QString &reply)
    {
        return ProjectArchitect::_planJson(reply);
    }
    static QString system(const PlannerBrief &brief) { return ProjectArchitect::_system(brief); }
    static QString user(const QString &request, const PlannerBrief &brief, const Workspace &w)
    {
        return ProjectArchitect::_user(request, brief, w);
    }
};

namespace {

// The default brief is for tests that compare paths alone. Where whole steps are compared the
// brief counts too, so those tests pass it explicitly.
PlannerStep _write(const QString &path, const QString &brief = u"файл"_s)
{
    return PlannerStep{u"write"_s, path, brief};
}

PlannerStep _dir(const QString &path)
{
    return PlannerStep{u"mkdir"_s, path, {}};
}

// Turns each step into "kind path", for example "write index.html", so a comparison covers kind,
// path and order but ignores the briefs.
QStringList _paths(const PlannerBrief &brief)
{
    QStringList paths;
    for (const PlannerStep &step : brief.steps) {
        paths.append(step.kind + u' ' + step.path);
    }
    return paths;
}

// The rule plan of a new site: pages, a stylesheet and a script.
PlannerBrief _rule(QStringList pages = {u"index.html"_s, u"about.html"_s},
                   std::optional<int> requested = std::nullopt)
{
    PlannerBrief brief;
    brief.query = u"Сделай сайт кофейни"_s;
    brief.mode = PlannerMode::create;
    brief.stack = u"html"_s;
    brief.architecture = u"Слои правил."_s;
    // This count decides whether enforce adds the rule's own pages to a plan that is short of
    // them; with nullopt they stay out.
    brief.requestedPages = requested;
    // Folders come first and the stylesheet and script last. Expected lists below depend on that
    // order, because files missing from a candidate are appended in the order of the rule plan.
    brief.steps = {_dir(u"css"_s), _dir(u"js"_s)};
    for (const QString &page : pages) {
        brief.steps.append(_write(page, u"страница правил"_s));
    }
    brief.steps.append(_write(u"css/style.css"_s, u"стили правил"_s));
    brief.steps.append(_write(u"js/main.js"_s, u"скрипт правил"_s));
    return brief;
}

// Builds a reply in the shape the model is asked for. The extra text lands between two members, so
// it must end with its own comma, and paths are inserted without escaping, so they must hold no
// quotes or backslashes.
QString _plan(const QStringList &writes, const QString &extra = {})
{
    QStringList steps;
    for (const QString &path : writes) {
        steps.append(u"{\"kind\":\"write\",\"path\":\""_s + path + u"\",\"brief\":\"по плану\"}"_s);
    }
    return u"{\"stack\":\"html\",\"look\":\"тёмный #101820, акцент #f2aa4c\","_s + extra
           + u"\"steps\":["_s + steps.join(u',') + u"]}"_s;
}

TEST(ProjectArchitect, knowsItsOffersAndPicksTheBuildThisHostCanRun)
{
    // Reads the real catalog from the source tree, so adding, renaming or reordering architect
    // offers in that file changes what this test must expect.
    QFile file(QStringLiteral(HV_SOURCE_DIR "/assets/catalog.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<ModelOffer> offers = Catalog::decode(file.readAll());

    QStringList architects;
    for (const ModelOffer &offer : offers) {
        if (ProjectArchitect::isOffer(offer)) {
            architects.append(offer.id);
        }
    }
    EXPECT_EQ(architects, (QStringList{u"mlx-qwen35-4b-4bit"_s, u"qwen35-4b-q4"_s}));
    // An id the code has never seen still counts as an architect when origin and purpose say so.
    ModelOffer imported;
    imported.id = u"my-planner"_s;
    imported.origin = u"catalog"_s;
    imported.purpose = u"architect"_s;
    EXPECT_TRUE(ProjectArchitect::isOffer(imported));

    // The second argument tells whether the host can run MLX, and it alone switches between the
    // two builds of the same model.
    EXPECT_EQ(ProjectArchitect::offerOf(offers, true)->id, u"mlx-qwen35-4b-4bit"_s);
    EXPECT_EQ(ProjectArchitect::offerOf(offers, false)->id, u"qwen35-4b-q4"_s);
    // Being an architect offer is not enough to be picked: the imported offer passes isOffer, yet
    // a list holding just that one yields nothing here.
    EXPECT_FALSE(ProjectArchitect::offerOf({imported}, false));
#if !defined(Q_OS_MACOS)
    // Away from macOS the call without a second argument must come to the same choice as passing
    // false.
    EXPECT_FALSE(ProjectArchitect::hostRunsMlx());
    EXPECT_EQ(ProjectArchitect::offerOf(offers)->runtime, u"llama"_s);
#endif
}

TEST(ProjectArchitect, isNeededForANewProductThatWritesFiles)
{
    PlannerBrief brief = _rule();
    EXPECT_TRUE(ProjectArchitect::needed(brief));
    brief.mode = PlannerMode::extend;
    EXPECT_FALSE(ProjectArchitect::needed(brief));
    // Back to create, so that the next check fails on the steps alone: a plan that makes only
    // folders has no file for an architect to decide on.
    brief.mode = PlannerMode::create;
    brief.steps = {_dir(u"css"_s)};
    EXPECT_FALSE(ProjectArchitect::needed(brief));
}

TEST(ProjectArchitect, findsThePlanObjectInWhateverTheModelWrapsItIn)
{
    const QString plan = _plan({u"index.html"_s});
    struct Case
    {
        QString reply;
        bool found;
    };
    // A reply counts when one object can be decoded from it and its "steps" is an array. Prose, a
    // code fence and braces inside the think block do no harm, but a stray closing brace after the
    // object spoils it, and an object in place of the array is refused.
    const Case cases[] = {
        {plan, true},
        {u"<think>сначала {подумаю}</think>\nВот план:\n```json\n"_s + plan + u"\n```\nГотово."_s,
         true},
        // A brace in the prose before the object: the decode from the next brace wins.
        {u"Шаблон {stack} такой: "_s + plan, true},
        {plan + u" }"_s, false},
        {u"{\"stack\":\"html\",\"steps\":{\"a\":1}}"_s, false},
        {u"{\"stack\":\"html\"}"_s, false},
        {u"} обратный порядок {"_s, false},
        {u"нет JSON"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        EXPECT_EQ(ProjectArchitectTest::planJson(c.reply).has_value(), c.found);
    }
}

TEST(ProjectArchitect, readsStepsLenientlyAndKeepsTheRuleTextsWhereTheReplyIsSilent)
{
    // The rule has one page but asks for 3, so the checks can tell that the count is carried over
    // and not derived from the pages that were read. Of the seven entries in the reply three
    // survive: the bare string, the path that climbs out of the project, the entry without a path
    // and the path with a star are dropped.
    const PlannerBrief rule = _rule({u"index.html"_s}, 3);
    const std::optional<PlannerBrief> read = ProjectArchitect::fromRaw(
        u"{\"stack\":\" php \",\"run\":\"php -S localhost:8000\",\"theme\":\"светлая\","
        u"\"steps\":[\"index.php\",{\"kind\":\"Directory\",\"path\":\"public\"},"
        u"{\"kind\":\"write\",\"path\":\"./public/index.php\",\"brief\":\"  главная  \"},"
        u"{\"path\":42},{\"kind\":\"write\",\"path\":\"../up.php\"},{\"kind\":\"write\"},"
        u"{\"kind\":\"write\",\"path\":\"a*.php\"}]}"_s,
        rule);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->stack, u"php"_s);
    // The run command has no field of its own in the brief; it becomes a last line of the
    // architecture text, below the design.
    EXPECT_EQ(read->architecture, u"светлая\nЗапуск: php -S localhost:8000"_s);
    // Query, mode and page count come from the rule because the reply has no say in them. The
    // forbidden texts are the fixed list of PlannerBrief.
    EXPECT_EQ(read->query, rule.query);
    EXPECT_EQ(read->mode, PlannerMode::create);
    EXPECT_EQ(read->requestedPages, 3);
    EXPECT_EQ(read->forbidden, PlannerBrief::forbiddenTexts());
    // "Directory" is read as mkdir, the leading "./" is removed and the brief is trimmed. The
    // number 42 becomes the path "42", with write as the default kind and a stock sentence as its
    // brief.
    EXPECT_EQ(read->steps,
              (QList<PlannerStep>{_dir(u"public"_s),
                                  _write(u"public/index.php"_s, u"главная"_s),
                                  _write(u"42"_s,
                                         u"Полный рабочий файл по запросу пользователя."_s)}));

    // A reply with nothing but steps is still a plan: stack and architecture are then taken over
    // from the rule unchanged.
    const std::optional<PlannerBrief> bare
        = ProjectArchitect::fromRaw(u"{\"steps\":[{\"kind\":\"write\",\"path\":\"index.html\"}]}"_s,
                                    rule);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->stack, u"html"_s);
    EXPECT_EQ(bare->architecture, u"Слои правил."_s);

    // The design comes from the first of look, theme and design that says something.
    const std::pair<QString, QString> looks[] = {
        {u"\"look\":\"тёмная\",\"theme\":\"светлая\""_s, u"тёмная"_s},
        {u"\"look\":\"  \",\"theme\":\"светлая\""_s, u"светлая"_s},
        {u"\"look\":\"\",\"theme\":null,\"design\":\"строгий\""_s, u"строгий"_s},
    };
    for (const auto &[members, architecture] : looks) {
        const std::optional<PlannerBrief> designed = ProjectArchitect::fromRaw(
            u"{"_s + members + u",\"steps\":[{\"kind\":\"write\",\"path\":\"index.html\"}]}"_s,
            rule);
        ASSERT_TRUE(designed) << members.toStdString();
        EXPECT_EQ(designed->architecture, architecture) << members.toStdString();
    }

    // Without at least one file to write there is no plan, whether the reply lists just a folder
    // or no steps at all.
    EXPECT_FALSE(
        ProjectArchitect::fromRaw(u"{\"steps\":[{\"kind\":\"mkdir\",\"path\":\"css\"}]}"_s, rule));
    EXPECT_FALSE(ProjectArchitect::fromRaw(u"{\"steps\":[]}"_s, rule));
}

TEST(ProjectArchitect, dropsTheInventedWrapperFolderAndEveryFolderStep)
{
    const PlannerBrief rule = _rule();
    const std::optional<PlannerBrief> read = ProjectArchitect::fromRaw(
        u"{\"steps\":[{\"kind\":\"mkdir\",\"path\":\"mysite\"},"
        u"{\"kind\":\"write\",\"path\":\"mysite/index.html\",\"brief\":\"главная\"},"
        u"{\"kind\":\"write\",\"path\":\"mysite/css/style.css\"}]}"_s,
        rule);
    ASSERT_TRUE(read);
    // Both files sat under "mysite", so that prefix goes and css/style.css matches the rule's
    // stylesheet instead of standing beside it. The script is missing from the reply and comes
    // from the rule with the rule's brief. The rule's about.html stays out, since no page count
    // was requested.
    const PlannerBrief merged = ProjectArchitect::enforce(*read, rule);
    EXPECT_EQ(merged.steps,
              (QList<PlannerStep>{_write(u"index.html"_s, u"главная"_s),
                                  _write(u"css/style.css"_s,
                                         u"Полный рабочий файл по запросу пользователя."_s),
                                  _write(u"js/main.js"_s, u"скрипт правил"_s)}));
}

TEST(ProjectArchitect, neverPlansASecretFile)
{
    // Six of the eight files must go: a config.php with or without a middle part, in another
    // folder or in other letter case, an .env, a .pem, and a name that merely contains "secret".
    // The rule then supplies the stylesheet and the script, which this candidate never named.
    PlannerBrief candidate = _rule();
    candidate.steps = {_write(u"index.html"_s),
                       _write(u"config.php"_s),
                       _write(u"config.production.php"_s),
                       _write(u"inc/Config.Local.php"_s),
                       _write(u".env"_s),
                       _write(u"certs/site.pem"_s),
                       _write(u"my-secret-notes.txt"_s),
                       _write(u"about.html"_s)};
    EXPECT_EQ(_paths(ProjectArchitect::enforce(candidate, _rule())),
              (QStringList{u"write index.html"_s,
                           u"write about.html"_s,
                           u"write css/style.css"_s,
                           u"write js/main.js"_s}));
}

TEST(ProjectArchitect, mergesInPlanOrderAndTopsUpFromTheRulePlan)
{
    // The rule asks for 6 pages, the architect plans 3 and names the stylesheet itself.
    const PlannerBrief rule = _rule({u"index.html"_s,
                                     u"about.html"_s,
                                     u"menu.html"_s,
                                     u"gallery.html"_s,
                                     u"reviews.html"_s,
                                     u"contacts.html"_s},
                                    6);
    // The copy also carries the requested count of 6. That has no effect in the second merge
    // below, where the rule has no count: the rule's number decides, not the candidate's.
    PlannerBrief candidate = rule;
    candidate.stack = u"  "_s;
    candidate.architecture = u"Тёмная палитра."_s;
    // index.html is listed twice on purpose: the file keeps its first position but takes the brief
    // of the later entry. The stylesheet is already here, so the rule's version with its own brief
    // must not replace it.
    candidate.steps = {_write(u"index.html"_s, u"первая"_s),
                       _write(u"css/style.css"_s, u"стили архитектора"_s),
                       _write(u"menu.html"_s),
                       _write(u"index.html"_s, u"вторая"_s),
                       _write(u"blog.html"_s)};
    // The candidate brings three pages, fewer than 6, so all rule pages it lacks are appended:
    // about, gallery, reviews and contacts. That makes 7 pages, so the count triggers the top-up
    // but does not cap it. The blank stack falls back to "html", while the architecture has text
    // and is kept.
    const PlannerBrief merged = ProjectArchitect::enforce(candidate, rule);
    EXPECT_EQ(_paths(merged),
              (QStringList{u"write index.html"_s,
                           u"write css/style.css"_s,
                           u"write menu.html"_s,
                           u"write blog.html"_s,
                           u"write about.html"_s,
                           u"write gallery.html"_s,
                           u"write reviews.html"_s,
                           u"write contacts.html"_s,
                           u"write js/main.js"_s}));
    EXPECT_EQ(merged.steps[0].brief, u"вторая"_s);
    EXPECT_EQ(merged.steps[1].brief, u"стили архитектора"_s);
    EXPECT_EQ(merged.stack, u"html"_s);
    EXPECT_EQ(merged.architecture, u"Тёмная палитра."_s);
    EXPECT_EQ(merged.requestedPages, 6);

    // Without a requested count the rule's pages stay out.
    EXPECT_EQ(_paths(ProjectArchitect::enforce(candidate, _rule())),
              (QStringList{u"write index.html"_s,
                           u"write css/style.css"_s,
                           u"write menu.html"_s,
                           u"write blog.html"_s,
                           u"write js/main.js"_s}));
}

TEST(ProjectArchitect, keepsAtMostTwentyFourFilesAndFallsBackToTheRulePlan)
{
    PlannerBrief candidate = _rule();
    candidate.steps.clear();
    // With main.py put in front this makes 31 files. The cut keeps the first 24, which are main.py
    // and f1 to f23, so the last path shows that files are dropped from the end.
    for (int i = 1; i <= 30; ++i) {
        candidate.steps.append(_write(u"src/f"_s + QString::number(i) + u".py"_s));
    }
    candidate.steps.prepend(_write(u"main.py"_s));
    // The empty list replaces the two default pages. The steps are then reduced to a file the
    // candidate also has, so nothing from the rule competes for the last places.
    PlannerBrief rule = _rule({});
    rule.steps = {_write(u"main.py"_s, u"правила"_s)};
    const PlannerBrief cut = ProjectArchitect::enforce(candidate, rule);
    ASSERT_EQ(cut.steps.size(), ProjectArchitect::maxSteps);
    EXPECT_EQ(cut.steps.first().path, u"main.py"_s);
    EXPECT_EQ(cut.steps.last().path, u"src/f23.py"_s);

    // A plan of folders and secrets only gives way to the rule plan.
    PlannerBrief useless = _rule();
    useless.stack = u"php"_s;
    // A folder step and a secret file are both removed, which leaves no file at all. Only the
    // steps are then replaced by the rule's: the stack "php" of the candidate survives.
    useless.steps = {_dir(u"site"_s), _write(u".env"_s)};
    const PlannerBrief fallback = ProjectArchitect::enforce(useless, _rule());
    EXPECT_EQ(_paths(fallback),
              (QStringList{u"write index.html"_s,
                           u"write about.html"_s,
                           u"write css/style.css"_s,
                           u"write js/main.js"_s}));
    EXPECT_EQ(fallback.stack, u"php"_s);

    // With no file anywhere the rule brief comes back as it was.
    PlannerBrief empty = _rule({});
    empty.steps = {_dir(u"css"_s)};
    empty.architecture = u"пусто"_s;
    // Here the rule has just a folder step, and that step is still in the result although a normal
    // merge removes folders. The architecture is that of the rule as well, not the text the
    // candidate carries.
    const PlannerBrief unchanged = ProjectArchitect::enforce(useless, empty);
    EXPECT_EQ(unchanged.steps, empty.steps);
    EXPECT_EQ(unchanged.architecture, u"пусто"_s);
}

TEST(ProjectArchitect, writesItsPromptsForTheRulePlan)
{
    const test::TempProject folder{{u"old.html"_s, "<p>старое</p>"}};
    const test::OpenProject open(folder);
    // The user prompt quotes the project name, and the folder is a temporary one, so the name is
    // read from the workspace instead of being written out.
    const QString name = open.workspace.name();

    // A requested count replaces the general minimum of 4 pages in the last rules of the prompt.
    // Start and end are checked separately, so the rules in between can change without breaking
    // this test.
    const QString counted = ProjectArchitectTest::system(_rule({}, 5));
    EXPECT_TRUE(
        counted.startsWith(u"Ты архитектор HALVETOR. Писатель файлов — другая модель. Ты "
                           u"выбираешь стек и список файлов.\nВыведи ТОЛЬКО JSON:\n"
                           u"{\"stack\":\"html|php|python|node|flutter|go|swift|rust|c|cpp\""_s));
    EXPECT_TRUE(counted.endsWith(u"не HTML5 UP и не Bootstrap;\n- пользователь просит ровно 5 "
                                 u"страниц: столько HTML (или PHP-страниц), плюс css/style.css и "
                                 u"js/main.js;\n- 5–16 файлов плюс mkdir.\n"_s))
        << counted.toStdString();
    EXPECT_TRUE(ProjectArchitectTest::system(_rule()).contains(
        u"\n- сайт: минимум 4 HTML (index, about, services, contacts), "
        u"css/style.css, js/main.js;\n"_s));

    // For a new product the prompt does not list old.html and says that old files set no standard.
    // In extend mode the file is listed, because the new page has to fit what is there.
    EXPECT_EQ(ProjectArchitectTest::user(u"Сайт кофейни"_s, _rule({}, 5), open.workspace),
              u"Запрос:\nСайт кофейни\n\nКорень проекта: «"_s + name
                  + u"».\n\nЭто новый продукт. Старые файлы в папке не эталон.\n\n"
                    u"Число страниц, которое просили: 5."_s);
    PlannerBrief extend = _rule();
    extend.mode = PlannerMode::extend;
    EXPECT_EQ(ProjectArchitectTest::user(u"Ещё страница"_s, extend, open.workspace),
              u"Запрос:\nЕщё страница\n\nКорень проекта: «"_s + name
                  + u"».\n\nЭто достройка, не собирай весь продукт заново.\n\nУже есть:\nold.html"_s);
}

// Runs the whole call with answers written in advance. The fixture owns the host and LocalLlm gets
// a plain pointer to it, so the host has to stay alive while a call runs. TearDown comes before
// the members are destroyed, so LocalLlm is reset while the host still exists.
class ArchitectCall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LocalLlm::reset();
        LocalLlm::timings().firstTokenLocal = 10s;
    }
    void TearDown() override { LocalLlm::reset(); }

    // Each call installs a new host with its own answers, so host->requests() covers just the
    // latest call. The statuses are not cleared here and add up over several calls in one test.
    PlannerBrief plan(const PlannerBrief &rule, const QList<Json> &answers)
    {
        host = std::make_unique<test::ScriptedEngineHost>(QList<Json>{test::chatScript(answers)});
        LocalLlm::setEngineHost(host.get());
        return test::runTask(ProjectArchitect::plan(
            model.path(u"architect.gguf"_s),
            [this](const QString &text) { statuses.append(text); },
            u"Сделай сайт кофейни"_s,
            rule,
            open.workspace));
    }

    test::TempProject folder;
    // Must stay below folder: members are built in order of declaration, and this one is built
    // from it.
    test::OpenProject open{folder};
    // The scripted host gives the answers, so a file of four characters is enough for a model path
    // that exists.
    test::TempProject model{{u"architect.gguf"_s, "GGUF"}};
    std::unique_ptr<test::ScriptedEngineHost> host;
    QStringList statuses;
};

TEST_F(ArchitectCall, asksOnceAndMergesAValidPlan)
{
    const PlannerBrief rule = _rule();
    const PlannerBrief result = plan(rule,
                                     {test::chatAnswer(u"<think>план</think>```json\n"_s
                                                       + _plan({u"index.html"_s, u"menu.html"_s},
                                                               u"\"run\":\"открыть index.html\","_s)
                                                       + u"\n```"_s)});

    // The rule's about.html is absent because no page count was requested, and for the same reason
    // one request is enough.
    EXPECT_EQ(_paths(result),
              (QStringList{u"write index.html"_s,
                           u"write menu.html"_s,
                           u"write css/style.css"_s,
                           u"write js/main.js"_s}));
    EXPECT_EQ(result.architecture, u"тёмный #101820, акцент #f2aa4c\nЗапуск: открыть index.html"_s);
    EXPECT_EQ(statuses, (QStringList{u"Архитектор Qwen 3.5 4B выбирает стек и файлы…"_s}));
    const QList<test::RecordedRequest> sent = host->requests();
    ASSERT_EQ(sent.size(), 1);
    const Json body = sent[0].json();
    EXPECT_EQ(body["max_tokens"], 2048);
    EXPECT_EQ(body["temperature"], 0.2);
    // The prompts are compared with the helpers' output, so this shows which message carries which
    // prompt; the wording itself is pinned in writesItsPromptsForTheRulePlan.
    EXPECT_EQ(json::text(body["messages"][0]["content"]), ProjectArchitectTest::system(rule));
    EXPECT_EQ(json::text(body["messages"][1]["content"]),
              ProjectArchitectTest::user(u"Сделай сайт кофейни"_s, rule, open.workspace));
    ASSERT_FALSE(host->ensured.isEmpty());
    EXPECT_EQ(host->ensured[0].second, 4096);
}

TEST_F(ArchitectCall, aReplyWithoutAPlanLeavesTheRulePlan)
{
    const PlannerBrief rule = _rule();
    const PlannerBrief result = plan(rule,
                                     {test::chatAnswer(u"Я бы сделал сайт из четырёх страниц."_s)});
    // The fallback passes through enforce as well, which removes the css and js folder steps.
    // Comparing with rule.steps directly would therefore fail.
    EXPECT_EQ(result.steps, ProjectArchitect::enforce(rule, rule).steps);
    EXPECT_EQ(result.architecture, rule.architecture);
    EXPECT_EQ(host->requests().size(), 1);
}

// The rule asks for 6 pages but plans only 2 itself: the architect's short plan leaves the merge
// short even with the rule's pages, so it is asked once more, and never a third time.
TEST_F(ArchitectCall, asksOnceMoreForMissingPages)
{
    const PlannerBrief rule = _rule({u"index.html"_s, u"about.html"_s}, 6);
    const QString retry
        = u"\n\nПрошлый JSON слишком короткий. Нужно ровно 6 страниц сайта плюс css "
          u"и js. Только JSON."_s;

    // The first answer has 2 pages and the rule adds about.html, which makes 3 of 6, so a second
    // request goes out. Its answer has all 6, so this time about.html is not added.
    const PlannerBrief topped = plan(rule,
                                     {test::chatAnswer(_plan({u"index.html"_s, u"menu.html"_s})),
                                      test::chatAnswer(_plan({u"index.html"_s,
                                                              u"menu.html"_s,
                                                              u"bar.html"_s,
                                                              u"team.html"_s,
                                                              u"blog.html"_s,
                                                              u"contacts.html"_s}))});
    EXPECT_EQ(topped.pagePaths(),
              (QStringList{u"index.html"_s,
                           u"menu.html"_s,
                           u"bar.html"_s,
                           u"team.html"_s,
                           u"blog.html"_s,
                           u"contacts.html"_s}));
    EXPECT_EQ(statuses.last(), u"Архитектор уточняет число страниц…"_s);
    QList<test::RecordedRequest> sent = host->requests();
    ASSERT_EQ(sent.size(), 2);
    const Json second = sent[1].json();
    // The second request allows a longer answer at a lower temperature. Its user message is the
    // first one with the retry text appended, so the model sees the full task again.
    EXPECT_EQ(second["max_tokens"], 2560);
    EXPECT_EQ(second["temperature"], 0.15);
    EXPECT_EQ(json::text(second["messages"][1]["content"]),
              json::text(sent[0].json()["messages"][1]["content"]) + retry);

    // Needed for the count at the end, since the statuses of the first call are still in the list.
    statuses.clear();
    const PlannerBrief still = plan(rule,
                                    {test::chatAnswer(_plan({u"index.html"_s, u"menu.html"_s})),
                                     test::chatAnswer(u"не знаю"_s)});
    // The second answer holds no plan, so the merge of the first one stands with its 3 pages, even
    // though that is fewer than requested.
    EXPECT_EQ(_paths(still),
              (QStringList{u"write index.html"_s,
                           u"write menu.html"_s,
                           u"write about.html"_s,
                           u"write css/style.css"_s,
                           u"write js/main.js"_s}));
    EXPECT_EQ(host->requests().size(), 2);
    EXPECT_EQ(statuses.size(), 2);
}

TEST_F(ArchitectCall, aFailedCallPassesOut)
{
    // A failed request is not treated like a useless reply: the caller gets the exception and no
    // rule plan in its place.
    EXPECT_THROW(plan(_rule(), {Json{{"status", 500}, {"body", "down"}}}), LlmException);
    // The cancel comes before the call starts and must still stop it, although the scripted answer
    // would give a valid plan.
    LocalLlm::cancel();
    EXPECT_THROW(plan(_rule(), {test::chatAnswer(_plan({u"index.html"_s}))}), LlmCancelled);
}

} // namespace
} // namespace hv
