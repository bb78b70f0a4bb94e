/*
 * Runs whole requests from the draft to the pending file changes: a site built file by file, an
 * edit made through tool calls, and plain answers with or without a file in them. Helper functions
 * supply the site's file order and texts, and serve both as the scripted answers and as the
 * expected result, so answers and requests must follow the same order. The checks then follow the
 * changes through approval and undo, or make sure that a stop, a project switch or a guarded
 * project leaves nothing wrong behind. The last group swaps the server for scripted local engines,
 * where an architect model has to be present before the build starts.
 */
#include "agent/project_agent.h"
#include "agent/project_planner.h"
#include "core/text.h"
#include "runtime/scripted_engine_host.h"
#include "state/reply_fixture.h"

#include <QDir>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

using test::chatAnswer;
using test::runTask;
using test::spinFor;
using test::spinUntil;
using test::streamedReply;
using test::TempProject;

// Used for the submitted draft and for the plan in siteOrder alike; the two must stay the same
// text or the scripted answers would no longer match the requests.
const QString siteRequest = u"Сделай сайт кофейни"_s;

// Put unchanged into every page that sitePage makes, so that all the pages share one menu.
const QString menuLinks = u"<a href=\"index.html\">Главная</a><a href=\"about.html\">О нас</a>"
                          u"<a href=\"services.html\">Услуги</a>"
                          u"<a href=\"contacts.html\">Контакты</a>"_s;

// A whole page of the coffee-house site with its shared menu.
QString sitePage(const QString &title)
{
    return u"<!DOCTYPE html>\n<html lang=\"ru\">\n<head><meta charset=\"utf-8\"><title>"_s + title
           + u"</title><link rel=\"stylesheet\" href=\"css/style.css\"></head>\n<body>\n"
             u"<header class=\"site-header\"><div class=\"wrap\"><a class=\"logo\">Зерно</a>"
             u"<nav class=\"nav\">"_s
           + menuLinks + u"</nav></div></header>\n<main><h1>"_s + title
           + u"</h1><section class=\"section\"><p>Свежая обжарка каждый день, завтраки до "
             u"полудня, телефон +7 900 000-00-00.</p></section></main>\n"
             u"<footer class=\"footer\">Ул. Садовая, 5</footer>\n"
             u"<script src=\"js/main.js\" defer></script>\n</body>\n</html>"_s;
}

// The selectors match the classes used in sitePage, and is-on is the class that siteJs adds on a
// click. The text ends with a line break, which the written file lacks, so comparisons with the
// disk trim it.
const QString siteCss = u":root { --bg: #fffaf3; --ink: #222; --accent: #b5562b; }\n"
                        u"body { margin: 0; font-family: system-ui; }\n"
                        u".wrap { max-width: 1100px; margin: 0 auto; }\n"
                        u".site-header { background: var(--bg); }\n"
                        u".nav a { color: var(--ink); }\n"
                        u".nav a.is-on { color: var(--accent); }\n"
                        u".footer { padding: 24px; }\n"_s;
const QString siteJs = u"document.querySelectorAll('.nav a').forEach((link) => {\n"
                       u"  link.addEventListener('click', () => link.classList.add('is-on'));\n"
                       u"});"_s;

// What the writer model gives for a file of the site.
QString siteFile(const QString &path)
{
    // Chosen by extension: any path that is neither a style sheet nor a script gets a page, titled
    // with the planner's label for that path.
    if (path.endsWith(u".css"_s)) {
        return siteCss;
    }
    if (path.endsWith(u".js"_s)) {
        return siteJs;
    }
    return sitePage(ProjectPlanner::pageLabel(path));
}

// The site's files in the order the build asks for them.
QStringList siteOrder()
{
    // Asks the planner and the agent's own ordering rather than listing the paths here, so the
    // scripted answers follow a change in either of them.
    return ProjectAgent::orderWritePaths(
        ProjectPlanner::plan(siteRequest, {}, u"site"_s).writePaths());
}

// One streamed answer per file, in three pieces each, so that every file shows as a live draft.
QList<Json> siteAnswers(const QStringList &order)
{
    QList<Json> answers;
    for (const QString &path : order) {
        const QString text = siteFile(path);
        // Rounds down, and the last piece takes the rest: a text of 100 characters is cut into 33,
        // 33 and 34, so the joined pieces give back the whole text.
        const qsizetype third = text.size() / 3;
        answers.append(
            streamedReply({text.left(third), text.mid(third, third), text.mid(2 * third)}, 10));
    }
    return answers;
}

// An id joins the kind of change and its path, as in "create:index.html" or "mkdir:css", so
// comparing ids checks both. The order of the list is kept.
QStringList idsOf(const QList<FileMutation> &mutations)
{
    QStringList ids;
    for (const FileMutation &mutation : mutations) {
        ids.append(mutation.id());
    }
    return ids;
}

// Adds a record of the drafts shown during a build. A draft may be gone by the time the reply
// ends, so it has to be noted while the store notifies.
class StoreReplies : public test::ReplyFixture
{
protected:
    // Records the paths of every preview document the store shows, as it notifies.
    void watchPreviews(Store &s)
    {
        // The lambda keeps a reference to the store and runs on its signal. Connect before
        // submitting, or the first drafts go unrecorded.
        QObject::connect(&s, &Store::changed, &previewContext, [this, &s] {
            for (const OpenDocument &document : s.documents()) {
                // A draft is seen again at each notification; the check keeps every path once, so
                // the size of the list is the number of files drafted so far.
                if (document.preview && !previewed.contains(document.path)) {
                    previewed.append(document.path);
                }
            }
        });
    }

    // The receiver of the connection: Qt drops the connection when this object is destroyed.
    QObject previewContext;
    QStringList previewed;
};

// Follows a build through its whole course: a request per file, a live draft for each, changes
// held back until approval, then the files on disk and their removal by undo.
TEST_F(StoreReplies, aSiteRequestIsBuiltFileByFileWithLiveDraftsThenWrittenAndUndone)
{
    const QStringList order = siteOrder();
    // Pins the size of the plan, so that the loops below can't pass by having nothing to go
    // through.
    ASSERT_EQ(order.size(), 6);
    serve(siteAnswers(order));
    TempProject project;
    Store &s = openStore(project);
    watchPreviews(s);
    s.updateDraft(siteRequest);
    runTask(s.submit());

    EXPECT_FALSE(s.busy());
    EXPECT_FALSE(s.architectOffer().has_value()); // remote mode never waits for the architect
    // Exactly one request per file, so planning took no request of its own.
    EXPECT_EQ(chatBodies().size(), order.size());
    // Both lists are sorted copies: the check is that each file was drafted, not in which order.
    QStringList sortedPreviews = previewed;
    QStringList sortedOrder = order;
    std::sort(sortedPreviews.begin(), sortedPreviews.end());
    std::sort(sortedOrder.begin(), sortedOrder.end());
    EXPECT_EQ(sortedPreviews, sortedOrder);

    // The two folders are changes of their own, so eight ids are expected: two mkdir and six
    // create.
    QStringList expected{u"mkdir:css"_s, u"mkdir:js"_s};
    for (const QString &path : order) {
        expected.append(u"create:"_s + path);
    }
    QStringList ids = idsOf(s.pendingMutations());
    std::sort(ids.begin(), ids.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
    ASSERT_EQ(s.messages().size(), 2);
    const AssistantMessage &reply = s.messages()[1];
    EXPECT_FALSE(reply.streaming);
    EXPECT_TRUE(reply.text.contains(u"```"_s));
    EXPECT_TRUE(reply.text.contains(u"Разрешить"_s));
    // The fallback has empty text, and the reply was just shown to have some, so a dialog that was
    // not saved fails here.
    EXPECT_EQ(savedDialog(project).value(1, AssistantMessage(u""_s, u""_s)).text, reply.text);
    // Nothing reached the disk before the approval.
    EXPECT_FALSE(project.exists(u"index.html"_s));

    s.applyMutations();
    EXPECT_TRUE(s.pendingMutations().isEmpty());
    for (const QString &path : order) {
        // The expected text is trimmed, as siteCss ends with a line break that the written file
        // does not have.
        EXPECT_EQ(QString::fromUtf8(project.read(path)), trimmed(siteFile(path)))
            << path.toStdString();
    }
    ASSERT_TRUE(s.canUndo());
    // The files did not exist before the build, so undoing it means deleting them and not
    // restoring an older text.
    s.undoMutations();
    for (const QString &path : order) {
        EXPECT_FALSE(project.exists(path)) << path.toStdString();
    }
}

// Three turns of tool calls, read, write and done, lead to one pending update. The file on disk
// keeps its old text because nobody has approved the change.
TEST_F(StoreReplies, anEditIsMadeByTheAgentThroughToolCalls)
{
    const QByteArray page
        = "<!doctype html>\n<html>\n<body>\n  <h1>Кофейня</h1>\n</body>\n</html>\n";
    // Has no line break at the end, since the text is compared exactly with the content between
    // the fences of the scripted write.
    const QString newPage = u"<!doctype html>\n<html>\n<body>\n  <h1>Кофейня у моря</h1>\n"
                            u"</body>\n</html>"_s;
    // One answer per turn: the first asks to read the page, the second names the file and carries
    // its new text in a fenced block, the third ends the run with a comment that must reach the
    // reply.
    serve({chatAnswer(u"{\"tool\":\"read\",\"path\":\"index.html\"}"_s),
           chatAnswer(u"{\"tool\":\"write\",\"path\":\"index.html\"}\n```html index.html\n"_s
                      + newPage + u"\n```"_s),
           chatAnswer(u"{\"tool\":\"done\",\"comment\":\"Заголовок обновлён.\"}"_s)});
    TempProject project{{u"index.html"_s, page}};
    Store &s = openStore(project);
    watchPreviews(s);
    s.updateDraft(u"Поправь заголовок в index.html на «Кофейня у моря»"_s);
    runTask(s.submit());

    EXPECT_FALSE(s.busy());
    EXPECT_EQ(chatBodies().size(), 3);
    EXPECT_EQ(previewed, QStringList{u"index.html"_s});
    ASSERT_EQ(s.pendingMutations().size(), 1);
    EXPECT_EQ(s.pendingMutations()[0].id(), u"update:index.html"_s);
    EXPECT_EQ(s.pendingMutations()[0].after, newPage);
    ASSERT_EQ(s.messages().size(), 2);
    const QString text = s.messages()[1].text;
    EXPECT_TRUE(text.contains(u"Заголовок обновлён."_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"·"_s)) << text.toStdString(); // the run's step lines
    EXPECT_FALSE(s.messages()[1].streaming);
    // Compared with the original page, including its final line break: the write call produced a
    // proposal and did not touch the disk.
    EXPECT_EQ(QString::fromUtf8(project.read(u"index.html"_s)), QString::fromUtf8(page));
}

// Stops a build during its third file. The two finished files are offered, and the beginning of
// the third is left out.
TEST_F(StoreReplies, aStoppedBuildOffersTheFilesFinishedSoFar)
{
    const QStringList order = siteOrder();
    QList<Json> answers = siteAnswers(order).first(2);
    // The third answer breaks off after the opening tags and stays unfinished, so the stop always
    // finds a file in progress.
    answers.append(streamedReply({u"<!DOCTYPE html>\n<html lang=\"ru\">"_s}, 0, true));
    serve(answers);
    TempProject project;
    Store &s = openStore(project);
    s.updateDraft(siteRequest);
    auto answering = s.submit();
    // Files are asked for one after another, so a third request means that the first two answers
    // are complete.
    ASSERT_TRUE(spinUntil([&] { return chatBodies().size() == 3; }));
    s.stop();
    runTask(std::move(answering));

    EXPECT_FALSE(s.busy());
    QStringList files;
    for (const FileMutation &mutation : s.pendingMutations()) {
        // Folder changes are skipped because the comparison with the first two paths concerns
        // files.
        if (mutation.kind != MutationKind::mkdir) {
            files.append(mutation.path);
        }
    }
    EXPECT_EQ(files, order.first(2));
    ASSERT_EQ(s.messages().size(), 2);
    EXPECT_TRUE(s.messages()[1].text.endsWith(
        u"\n\nСборка оборвалась. Нажмите «Разрешить», чтобы записать уже готовые файлы."_s))
        << s.messages()[1].text.toStdString();
}

// Leaves the project during the second file of a build. Drafts, changes, messages and notice must
// all be absent from the project opened next.
TEST_F(StoreReplies, aProjectSwitchMidBuildLeavesNothingInTheNewProject)
{
    const QStringList order = siteOrder();
    QList<Json> answers = siteAnswers(order).first(1);
    // The first 20 characters of the second file are enough to open its draft; the file can't be
    // completed.
    answers.append(streamedReply({siteFile(order[1]).left(20)}, 0, true));
    serve(answers);
    TempProject first;
    TempProject second{{u"readme.txt"_s, "второй проект"}};
    Store &s = openStore(first);
    watchPreviews(s);
    s.updateDraft(siteRequest);
    auto answering = s.submit();
    // Two recorded paths stand for one finished file and one in progress, so the switch comes in
    // the middle of a draft.
    ASSERT_TRUE(spinUntil([&] { return previewed.size() == 2; }));

    runTask(s.openProject(second.root()));
    runTask(std::move(answering));
    spinFor(150); // a late draft or repaint would land now

    EXPECT_FALSE(s.busy());
    EXPECT_TRUE(s.messages().isEmpty());
    EXPECT_TRUE(s.pendingMutations().isEmpty());
    EXPECT_FALSE(s.notice().has_value());
    // Goes through the open documents rather than expecting none: what matters is that no draft of
    // the old build is among them.
    for (const OpenDocument &document : s.documents()) {
        EXPECT_FALSE(document.preview) << document.path.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(DialogArchive::fileFor(second.root())));
}

// A build in the application's own sources may run and show its text, but none of its files may
// become a pending change.
TEST_F(StoreReplies, aGuardedProjectGetsTheWarningAndNothingPending)
{
    // A complete set of answers is ready, so a missing answer can't be the reason that nothing is
    // pending.
    serve(siteAnswers(siteOrder()));
    // The application's own source checkout.
    TempProject project{{u"lib/runtime/local_llm.cpp"_s, "// engine"},
                        {u"runner/CMakeLists.txt"_s, "add_executable(HALVETOR)"}};
    Store &s = openStore(project);
    s.updateDraft(siteRequest);
    runTask(s.submit());

    EXPECT_TRUE(s.pendingMutations().isEmpty());
    ASSERT_EQ(s.messages().size(), 2);
    EXPECT_TRUE(s.messages()[1].text.endsWith(
        u"\n\nЗапись в HALVETOR запрещена. Откройте другой проект слева."_s))
        << s.messages()[1].text.toStdString();
}

// An answer that quotes code from a named file looks much like one that proposes the file. Here it
// must stay word for word as it came and produce no change, by either way of answering.
TEST_F(StoreReplies, aQuestionAboutAFileKeepsItsWholeAnswerAndOffersNothingToWrite)
{
    const QString question = u"Что делают функции в src/util.py?"_s;
    // The prose names the file right before the example, in backticks.
    const QString answer = u"## Функции в src/util.py\n\n"
                           u"В файле две небольшие функции для работы со строками.\n\n"
                           u"Вот первая из `src/util.py`:\n\n"
                           u"```python\ndef slug(text):\n    return text.strip().lower()"
                           u".replace(' ', '-')\n```\n\n"
                           u"- `slug` делает из заголовка часть адреса;\n"
                           u"- `title` делает первую букву заглавной.\n\n"
                           u"Обе функции ничего не меняют на месте и возвращают новую строку."_s;
    const QByteArray util = "def slug(text):\n    return text.strip().lower().replace(' ', '-')\n"
                            "\n\ndef title(text):\n    return text[:1].upper() + text[1:]\n";
    // Without text files the one completion answers, streamed; else the agent's turns do.
    const struct
    {
        const char *name;
        // Decides how the question is answered: without the file the project has no text to look
        // at and a single streamed completion replies; with it the agent's turn does.
        bool holdsFile;
        Json reply;
    } cases[] = {{"no indexed text files", false, streamedReply({answer.left(40), answer.mid(40)})},
                 {"holds the file", true, chatAnswer(answer)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        serve({c.reply});
        TempProject project;
        if (c.holdsFile) {
            // Written before the store opens the project, so the file is there when the project is
            // first read.
            project.write(u"src/util.py"_s, util);
        }
        Store &s = openStore(project);
        s.updateDraft(question);
        runTask(s.submit());

        EXPECT_FALSE(s.busy());
        EXPECT_TRUE(s.pendingMutations().isEmpty());
        ASSERT_EQ(s.messages().size(), 2);
        const QString text = s.messages()[1].text;
        // Exact equality: neither the fence label nor the list after the code may be altered, and
        // no offer to write may be added.
        EXPECT_EQ(text, answer);
        const QList<AssistantMessage> saved = savedDialog(project);
        ASSERT_EQ(saved.size(), 2);
        EXPECT_EQ(saved[1].text, text);
        // In the first case this shows that the file named in the answer was not created, in the
        // second that it is still there.
        EXPECT_EQ(project.exists(u"src/util.py"_s), c.holdsFile);
        if (c.holdsFile) {
            EXPECT_EQ(project.read(u"src/util.py"_s), util);
        }
        store.reset();
    }
}

// The opposite of the question above: here the fence line names a path, so the block becomes a
// pending file while the text before and after it stays in the reply.
TEST_F(StoreReplies, aReplyThatWritesAFileKeepsItsProseAroundTheFileCard)
{
    const QString code = u"def slug(text):\n    return text.strip().lower().replace(' ', '-')"_s;
    const QString answer = u"Добавил функцию в файл.\n\nОна убирает пробелы по краям.\n\n"
                           u"```python src/util.py\n"_s
                           + code
                           + u"\n```\n\nПроверить:\n\n- `slug(' А Б ')` даёт `а-б`;\n"
                             u"- пустая строка остаётся пустой."_s;
    serve({streamedReply({answer})});
    TempProject project;
    Store &s = openStore(project);
    s.updateDraft(u"Напиши функцию slug"_s);
    runTask(s.submit());

    // Two changes for one file, because an empty project lacks the src folder; the file comes
    // second, after the change that its folder needs.
    ASSERT_EQ(s.pendingMutations().size(), 2);
    EXPECT_EQ(s.pendingMutations()[1].id(), u"create:src/util.py"_s);
    ASSERT_EQ(s.messages().size(), 2);
    // The reply equals the model's answer but for two things: the fence label "python" becomes
    // "py", and a closing line names the project folder and the file waiting for approval.
    const QString expected = u"Добавил функцию в файл.\n\nОна убирает пробелы по краям.\n\n"
                             u"```py src/util.py\n"_s
                             + code
                             + u"\n```\n\nПроверить:\n\n- `slug(' А Б ')` даёт `а-б`;\n"
                               u"- пустая строка остаётся пустой.\n\n"
                               u"Чтобы записать в «"_s
                             + QFileInfo(project.root()).fileName()
                             + u"»: `src/util.py`. Нажмите «Разрешить»."_s;
    EXPECT_EQ(s.messages()[1].text, expected);
    const QList<AssistantMessage> saved = savedDialog(project);
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[1].text, expected);
}

// Local mode: a selected GGUF model with a vision projector, the architect's GGUF in the models
// folder when `architect` is set, and every engine the scripted server.
class StoreArchitect : public StoreReplies
{
protected:
    // The base setup comes first, because the settings and the models folder used below come from
    // it. The model is chosen here so that it is in place before a test opens its store.
    void SetUp() override
    {
        StoreReplies::SetUp();
        // The real catalog is loaded, as the architect's offer with its name, size and id is
        // expected from there.
        runTask(Catalog::loadFrom(QStringLiteral(HV_SOURCE_DIR "/assets/catalog.json")));
        ModelOffer offer;
        offer.id = u"local-gguf"_s;
        offer.name = u"local model"_s;
        offer.shortName = u"local"_s;
        offer.filename = u"local.gguf"_s;
        offer.mmprojFilename = u"local-mmproj.gguf"_s;
        offer.origin = u"imported"_s;
        settings->imported.append(offer);
        settings->selectedId = offer.id;
        settings->modelsOpen = false;
        // Both files have to exist for the model to count as installed with its projector. Their
        // content is filler, since the scripted host stands in for the engine.
        for (const QString &name : {u"local.gguf"_s, u"local-mmproj.gguf"_s}) {
            QFile weights(AppPaths::models() + u'/' + name);
            ASSERT_TRUE(weights.open(QIODevice::WriteOnly));
            weights.write(QByteArray(4096, 'w'));
        }
        LocalLlm::timings().firstTokenLocal = 10s;
        LocalLlm::timings().betweenTokens = 10s;
    }
    // The order matters: the store goes while the engine host still works, the raw pointer is
    // withdrawn before the host it points to is destroyed, and the base cleans up last.
    void TearDown() override
    {
        store.reset();
        LocalLlm::setEngineHost(nullptr);
        host.reset();
        StoreReplies::TearDown();
    }

    // The architect's weights: a sparse file of its listed size.
    static void installArchitect()
    {
        QFile weights(AppPaths::models() + u"/Qwen3.5-4B-Q4_K_M.gguf"_s);
        ASSERT_TRUE(weights.open(QIODevice::WriteOnly));
        // The four letters are the signature that a GGUF file starts with.
        weights.write("GGUF");
        // Extends the file without writing the data, so a size of 2.7 GB costs little time, and on
        // file systems with sparse files little space.
        ASSERT_TRUE(weights.resize(2'700'000'000));
    }

    // Each list entry scripts one engine; the resumed build below uses the first for the architect
    // and the second for the writer. Call it before the request that needs the engines.
    void hostEngines(const QList<Json> &scripts)
    {
        host = std::make_unique<test::ScriptedEngineHost>(scripts);
        LocalLlm::setEngineHost(host.get());
    }

    // The projector belongs to the selected model, so finding this path in the binding shows that
    // this model is the one bound.
    [[nodiscard]] static QString projectorPath()
    {
        return AppPaths::models() + u"/local-mmproj.gguf"_s;
    }

    // Owned here, while LocalLlm gets a plain pointer; it must therefore outlive its registration,
    // which TearDown sees to.
    std::unique_ptr<test::ScriptedEngineHost> host;
};

// The architect is installed but its engine answers with an error. The selected model must be
// bound again afterwards, or the next prompt would go to the architect.
TEST_F(StoreArchitect, aFailedArchitectCallRestoresTheSelectedModelAndEndsOnTheNoticeLine)
{
    installArchitect();
    // The one scripted answer is a failure, so the build never gets as far as asking for a file.
    hostEngines({test::chatScript(
        {Json{{"status", 500}, {"body", Json{{"error", Json{{"message", "no memory"}}}}}}})});
    TempProject project;
    Store &s = openStore(project);
    ASSERT_TRUE(s.hasBackend());
    s.updateDraft(siteRequest);
    runTask(s.submit());

    ASSERT_FALSE(host->ensured.isEmpty());
    // The first engine asked for is the architect's, which proves that the models were switched
    // before the failure.
    EXPECT_TRUE(host->ensured[0].first.endsWith(u"/Qwen3.5-4B-Q4_K_M.gguf"_s));
    EXPECT_EQ(LocalLlm::binding().runtime, u"llama"_s);
    // Checks the projector too: restoring the weights alone would leave the selected model unable
    // to see images.
    EXPECT_EQ(LocalLlm::binding().mmproj, projectorPath());
    EXPECT_FALSE(s.busy());
    ASSERT_TRUE(s.notice().has_value());
    EXPECT_FALSE(s.notice()->isEmpty());
    // Just the question is left: the failure goes to the notice line and the row for the answer is
    // removed.
    ASSERT_EQ(s.messages().size(), 1);
    EXPECT_TRUE(s.messages()[0].isUser());
}

// The request is parked while the architect is missing, and runs by itself after a rescan finds
// the weights.
TEST_F(StoreArchitect, aRequestWaitsForTheArchitectAndResumesOnceItIsInstalled)
{
    const QStringList order = siteOrder();
    // The architect's reply holds no plan, yet the build still goes ahead; the answers for the
    // files belong to the second engine.
    hostEngines(
        {test::chatScript({chatAnswer(u"без плана"_s)}), test::chatScript(siteAnswers(order))});
    TempProject project;
    Store &s = openStore(project);
    s.updateDraft(siteRequest);
    runTask(s.submit());

    EXPECT_FALSE(s.busy());
    // Nothing may start before the architect is there, not even the selected model.
    EXPECT_EQ(host->starts, 0);
    ASSERT_TRUE(s.architectOffer().has_value());
    EXPECT_EQ(s.architectOffer()->id, u"qwen35-4b-q4"_s);
    EXPECT_EQ(s.architectRequest(), siteRequest);
    EXPECT_TRUE(s.needsArchitectDownload());
    EXPECT_EQ(s.architectDownloadLabel(), u"Скачать Qwen 3.5 4B (~2.7 ГБ)"_s);
    // The store shows the models panel while the saved setting stays false, so opening it for this
    // notice does not change the user's choice.
    EXPECT_TRUE(s.modelsOpen());
    EXPECT_FALSE(settings->modelsOpen);
    ASSERT_EQ(s.messages().size(), 2);
    EXPECT_EQ(s.messages()[1].text,
              u"Чтобы собрать план файлов, нужна модель-архитектор «Qwen 3.5 4B» (~2.7 ГБ). "
              u"Нажмите «Скачать архитектора» ниже — после загрузки запрос продолжится сам."_s);

    // The weights must be in place before the rescan, which is what lets the store notice them.
    installArchitect();
    library->rescan();
    // No submit here: the store resumes the parked request on its own. Being idle is not enough as
    // a condition, since it is idle before resuming too, so pending changes are awaited as well.
    ASSERT_TRUE(spinUntil([&] { return !s.busy() && !s.pendingMutations().isEmpty(); }, 30000));

    EXPECT_FALSE(s.architectOffer().has_value());
    EXPECT_FALSE(s.architectRequest().has_value());
    // With the offer gone the label falls back to its general form, without a name or a size.
    EXPECT_EQ(s.architectDownloadLabel(), u"Скачать архитектора"_s);
    // At least two engines: the architect comes first and the selected model last, so the files
    // are written by the model the user chose.
    ASSERT_GE(host->ensured.size(), 2);
    EXPECT_TRUE(host->ensured.first().first.endsWith(u"/Qwen3.5-4B-Q4_K_M.gguf"_s));
    EXPECT_TRUE(host->ensured.last().first.endsWith(u"/local.gguf"_s));
    EXPECT_EQ(LocalLlm::binding().mmproj, projectorPath());
    // No user message is added again: the build's reply follows the notice.
    ASSERT_EQ(s.messages().size(), 3);
    EXPECT_TRUE(s.messages()[2].text.contains(u"Разрешить"_s));
}

// A parked request belongs to its project. After a switch the arrival of the architect must not
// start a build in the folder opened since.
TEST_F(StoreArchitect, aRequestParkedInAProjectLeftIsNotResumedInTheNextOne)
{
    hostEngines({test::chatScript({chatAnswer(u"без плана"_s)})});
    TempProject first;
    TempProject second{{u"readme.txt"_s, "второй проект"}};
    Store &s = openStore(first);
    s.updateDraft(siteRequest);
    runTask(s.submit());
    // Makes sure that a request really is parked, otherwise the silence checked below would prove
    // nothing.
    ASSERT_TRUE(s.architectRequest().has_value());

    runTask(s.openProject(second.root()));
    EXPECT_FALSE(s.architectOffer().has_value());
    EXPECT_FALSE(s.needsArchitectDownload());
    // The same trigger that resumes the request in the test before, this time with another project
    // open.
    installArchitect();
    library->rescan();
    // Leaves time for a wrong resume to begin, as there is no event to wait for when nothing
    // should happen.
    spinFor(300);

    EXPECT_FALSE(s.busy());
    EXPECT_TRUE(s.messages().isEmpty());
    // No engine was started at all, which also rules out a build that began and left no message.
    EXPECT_EQ(host->starts, 0);
}

} // namespace
} // namespace hv
