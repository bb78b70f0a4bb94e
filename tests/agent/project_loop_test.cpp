/*
 * Drives the agent loop through whole runs against scripted model replies and checks what it
 * prepares, what it tells the user and what it sends to the model. A test passes its replies to
 * run(), which installs a scripted engine host, opens the temporary project and returns the loop's
 * result, while callbacks record dialogs, statuses and drafts on the fixture. The prompts are read
 * back from the host afterwards, so the effect of one turn is checked in the journal of the next
 * prompt. LocalLlm is used through static calls, so its state is shared by the tests and is reset
 * around each one. The last test needs no model: it checks which requests take the loop at all.
 */
#include "agent/project_loop.h"

#include "agent/change_batch_text.h"
#include "agent/chat_answers.h"
#include "agent/open_project.h"
#include "core/text.h"
#include "runtime/local_llm.h"
#include "runtime/scripted_engine_host.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

// The final newline matters: a read puts the page into the journal unchanged, and updates carry it
// whole as their old text, so both are compared with this exact value.
const QByteArray menuPage
    = "<!doctype html>\n<html>\n<body>\n  <h1>Кофейня</h1>\n</body>\n</html>\n";

QList<Json> _answers(const QStringList &texts)
{
    QList<Json> answers;
    for (const QString &text : texts) {
        answers.append(test::chatAnswer(text));
    }
    return answers;
}

// Leaves the steps empty, so prompts built from this brief carry no line of planned paths.
PlannerBrief _brief(PlannerMode mode, const QString &query = u"Поправь заголовок"_s)
{
    PlannerBrief brief;
    brief.query = query;
    brief.mode = mode;
    return brief;
}

// The user text of a recorded chat request, with or without image parts.
QString _userText(const test::RecordedRequest &request)
{
    // Message 0 is the system text and message 1 the user text. When pictures are attached the
    // content is an array, and its first part is expected to be the text.
    const Json content = request.json()["messages"][1]["content"];
    return content.is_array() ? json::text(content[0]["text"]) : json::text(content);
}

// A project with a page and a stylesheet, opened in a workspace, and a model that the scripted
// engine host serves.
class ProjectLoopRun : public ::testing::Test
{
protected:
    ProjectLoopRun()
        : project{{u"index.html"_s, menuPage}, {u"css/style.css"_s, "h1 { color: red; }\n"}}
    {}

    void SetUp() override
    {
        // The reset comes before the timings, so that the limits set below are the ones the test
        // runs with and nothing is left over from the test before, such as a cancel.
        LocalLlm::reset();
        LocalLlm::timings().firstTokenLocal = 10s;
        LocalLlm::timings().betweenTokens = 10s;
    }
    // GoogleTest calls this before it destroys the fixture's members, so the host that LocalLlm
    // was given is still alive during the reset.
    void TearDown() override { LocalLlm::reset(); }

    // Opens the project on first use, not in SetUp, so files and links that a test adds before its
    // first run are already on disk by then. Later runs in the same test share the open project.
    const Workspace &workspace()
    {
        if (!open) {
            open = std::make_unique<test::OpenProject>(project);
        }
        return open->workspace;
    }

    // Runs the loop against a server that gives `answers` in order (the last one repeats).
    ProjectLoopResult run(const PlannerBrief &brief,
                          const QList<Json> &answers,
                          const QStringList &images = {},
                          const std::optional<QString> &reference = std::nullopt)
    {
        // Each run gets its own host, so requests() and users() cover the latest run only. The
        // dialogs, statuses and drafts are not cleared here and pile up when a test runs the loop
        // twice.
        host = std::make_unique<test::ScriptedEngineHost>(QList<Json>{test::chatScript(answers)});
        LocalLlm::setEngineHost(host.get());
        const Workspace &opened = workspace();
        // Returns once the loop has finished. Timers still fire while it waits, which the test
        // that stops a run relies on.
        return test::runTask(ProjectLoop::run(
            brief,
            images,
            model.path(u"model.gguf"_s),
            [this](const QString &text) { dialogs.append(text); },
            [this](const QString &path, const QString &text) {
                drafts.append({path, text});
            },
            [this](const QString &text) {
                // The text is recorded before the hook runs, so a hook that stops the run does not
                // lose the status that triggered it.
                statuses.append(text);
                if (onStatus) {
                    onStatus(text);
                }
            },
            brief.query,
            reference,
            opened));
    }
    ProjectLoopResult run(PlannerMode mode, const QStringList &replies)
    {
        return run(_brief(mode), _answers(replies));
    }

    // Needs a run before it, because the host is null until then.
    [[nodiscard]] QList<test::RecordedRequest> requests() const { return host->requests(); }
    // Prompts in the order they were sent: users()[0] belongs to turn 1, and users()[n] is the
    // first one that can show the outcome of turn n.
    [[nodiscard]] QStringList users() const
    {
        QStringList texts;
        for (const test::RecordedRequest &request : requests()) {
            texts.append(_userText(request));
        }
        return texts;
    }

    // Declared before `open`, so it is built first and destroyed last: the workspace is gone
    // before the folder it was opened on.
    test::TempProject project;
    test::TempProject model{{u"model.gguf"_s, "GGUF"}};
    std::unique_ptr<test::OpenProject> open;
    std::unique_ptr<test::ScriptedEngineHost> host;
    QStringList dialogs;
    QStringList statuses;
    QList<std::pair<QString, QString>> drafts;
    // Optional hook that lets a test act at a chosen point of a run, for example when a given turn
    // starts.
    std::function<void(const QString &)> onStatus;
};

// One plain run from end to end. Three replies make three requests, because `done` closes the run
// without asking the model again.
TEST_F(ProjectLoopRun, readsThenWritesThenFinishes)
{
    // Has no newline at the end, since the line break before the closing fence is not part of the
    // file that the loop takes from the reply.
    const QString newPage = u"<!doctype html>\n<html>\n<body>\n  <h1>Кофейня у моря</h1>\n"
                            u"</body>\n</html>"_s;
    const ProjectLoopResult result
        = run(PlannerMode::edit,
              {u"{\"tool\":\"read\",\"path\":\"index.html\"}"_s,
               u"{\"tool\":\"write\",\"path\":\"index.html\"}\n```html index.html\n"_s + newPage
                   + u"\n```"_s,
               u"{\"tool\":\"done\",\"comment\":\"Заголовок обновлён.\"}"_s});

    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.comment, u"Заголовок обновлён."_s);
    // The old text comes from the disk and the new text from the fence, because the write call
    // itself has no content field.
    ASSERT_EQ(result.mutations.size(), 1);
    EXPECT_EQ(result.mutations[0],
              (FileMutation{u"index.html"_s,
                            MutationKind::update,
                            QString::fromUtf8(menuPage),
                            newPage,
                            std::nullopt}));
    // The finished dialog keeps only the tool lines. The live dialog checked further down also
    // shows the text of the page.
    EXPECT_EQ(result.dialog, u"· Читаю index.html\n· Пишу index.html"_s);
    // Turn 1 has a wording of its own and later turns are numbered from 2. A tool adds its line
    // after the status of its turn, and `done` adds none.
    EXPECT_EQ(statuses,
              (QStringList{u"Смотрит проект…"_s,
                           u"Читаю index.html"_s,
                           u"Шаг 2…"_s,
                           u"Пишу index.html"_s,
                           u"Шаг 3…"_s}));
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_EQ(drafts[0], (std::pair{u"index.html"_s, newPage}));
    ASSERT_FALSE(dialogs.isEmpty());
    EXPECT_TRUE(dialogs.last().startsWith(u"· Читаю index.html\n· Пишу index.html"_s));
    EXPECT_TRUE(dialogs.last().contains(u"Кофейня у моря"_s));

    const QList<test::RecordedRequest> sent = requests();
    ASSERT_EQ(sent.size(), 3);
    for (const test::RecordedRequest &request : sent) {
        // Edit runs may use 4096 answer tokens, which is half of the 8192 context checked below;
        // question runs get 2048.
        EXPECT_EQ(request.json()["max_tokens"], 4096);
        EXPECT_EQ(request.json()["temperature"], 0.1);
        // The chat does not grow from turn to turn. Each request is a system and a user message,
        // and earlier turns reach the model only through the journal inside the user text.
        EXPECT_EQ(request.json()["messages"].size(), 2u);
    }
    for (const auto &[path, context] : host->ensured) {
        EXPECT_EQ(context, 8192);
    }
    const QStringList texts = users();
    // An empty journal leaves out its heading too, so the first prompt has no trace of it.
    EXPECT_FALSE(texts[0].contains(u"Журнал:"_s));
    // The journal stands right before the closing instruction. The page ends in its own newline
    // and the blank line follows that, so the text read is not trimmed.
    EXPECT_TRUE(texts[1].contains(u"\nЖурнал:\nХод 1: read index.html\n"_s
                                  + QString::fromUtf8(menuPage)
                                  + u"\n\nОдин JSON. Без прозы вокруг."_s))
        << texts[1].toStdString();
    EXPECT_TRUE(texts[2].contains(u"Ход 1: read index.html\n"_s));
    EXPECT_TRUE(texts[2].contains(u"\n\nХод 2: write index.html\nЗаписал index.html ("_s));
    // Nothing reaches the disk before the user approves.
    EXPECT_EQ(project.read(u"index.html"_s), menuPage);
}

// Pins both messages word for word, so a change of wording, line order or spacing in the prompts
// shows up here.
TEST_F(ProjectLoopRun, buildsTheExactPromptsOfAnExtendRun)
{
    PlannerBrief brief = _brief(PlannerMode::extend, u"Добавь страницу меню"_s);
    // Ten steps, of which eight reach the prompt: the mkdir is left out because only written files
    // are listed, and p9.html falls past the limit of eight paths.
    brief.steps = {{u"mkdir"_s, u"pages"_s, {}}};
    for (int i = 1; i <= 9; ++i) {
        brief.steps.append({u"write"_s, u"p"_s + QString::number(i) + u".html"_s, u"x"_s});
    }
    // The reference is 700 letters with spaces around them. It is trimmed first and cut to 600
    // characters after that; in the other order the two leading spaces would count and only 598
    // letters would remain.
    run(brief,
        {test::chatAnswer(u"{\"tool\":\"done\"}"_s)},
        {},
        u"  "_s + QString(700, u'э') + u" "_s);

    ASSERT_EQ(requests().size(), 1);
    const Json body = requests()[0].json();
    EXPECT_EQ(json::text(body["messages"][0]["content"]),
              u"Ты агент HALVETOR. Один ход — один JSON.\n"
              u"{\"tool\":\"tree\"}\n"
              u"{\"tool\":\"read\",\"path\":\"файл\"}\n"
              u"{\"tool\":\"search\",\"query\":\"текст\"}\n"
              u"{\"tool\":\"ask\",\"comment\":\"уточнение\"}\n"
              u"{\"tool\":\"patch\",\"path\":\"файл\",\"search\":\"кусок из read\",\"replace\":"
              u"\"новый кусок\"}\n"
              u"{\"tool\":\"write\",\"path\":\"новый-файл\"}\n"
              u"затем код в заборе ```html файл\n"
              u"{\"tool\":\"mkdir\",\"path\":\"папка\"}\n"
              u"{\"tool\":\"done\",\"comment\":\"что сделано\"}\n"
              u"- Режим добавить: новые файлы через write, меню в старых через patch.\n"
              u"- Сначала read или search.\n"
              u"- patch: копируй search из прочитанного файла.\n"
              u"- Нельзя HALVETOR, config.php, .env, пути с ..\n"
              u"- На диск пишется только после «Разрешить»."_s);
    // The tree is sorted by path and headed by its file count. With planned paths present, their
    // line takes the place of the blank line that other prompts have before the tree.
    EXPECT_EQ(_userText(requests()[0]),
              u"Запрос: Добавь страницу меню\n"
              u"Режим: добавить к проекту, старые файлы не переписывай целиком.\n"
              u"План путей: p1.html, p2.html, p3.html, p4.html, p5.html, p6.html, p7.html, "
              u"p8.html.\n"
              u"Дерево проекта (2):\ncss/style.css\nindex.html\n"
              u"Эталон (кратко):\n"_s
                  + QString(600, u'э') + u"\n… обрезано\nОдин JSON. Без прозы вокруг."_s);
}

TEST_F(ProjectLoopRun, askModeOnlyReadsAndTakesNoFileFromProse)
{
    // In an edit run a fence like this one is taken as a file. In a question run it counts as a
    // reply without a call, costs a turn and changes nothing.
    const QString fenced = u"Вот файл:\n```html index.html\n"_s + QString::fromUtf8(menuPage)
                           + u"<p>ещё</p>\n```"_s;
    const ProjectLoopResult result
        = run(PlannerMode::ask,
              {fenced,
               u"{\"tool\":\"write\",\"path\":\"index.html\",\"content\":\"<p>x</p>\"}"_s,
               u"{\"tool\":\"done\",\"comment\":\"Это сайт кофейни.\"}"_s});

    EXPECT_TRUE(result.mutations.isEmpty());
    EXPECT_EQ(result.comment, u"Это сайт кофейни."_s);
    const QList<test::RecordedRequest> sent = requests();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].json()["max_tokens"], 2048);
    const QString system = json::text(sent[0].json()["messages"][0]["content"]);
    EXPECT_TRUE(system.contains(u"{\"tool\":\"ask\",\"comment\":\"уточнение\"}\n"
                                u"{\"tool\":\"done\",\"comment\":\"ответ пользователю\"}\n"
                                u"- Режим вопрос: только чтение, затем done.\n"
                                u"- Сначала read или search."_s))
        << system.toStdString();
    // The prompt does not offer the changing tools, yet the model may still call them, as the
    // second reply does. The refusal therefore has to come from the loop and not only from the
    // prompt.
    EXPECT_FALSE(system.contains(u"{\"tool\":\"patch\""_s));
    EXPECT_FALSE(system.contains(u"{\"tool\":\"write\""_s));
    const QStringList texts = users();
    // No steps were planned, so an empty line stands between the mode and the tree.
    EXPECT_TRUE(
        texts[0].startsWith(u"Запрос: Поправь заголовок\nРежим: вопрос — не меняй файлы.\n\n"
                            u"Дерево проекта (2):\n"_s));
    EXPECT_TRUE(texts[1].contains(u"Ход 1: не разобрал ответ."_s));
    // A refused call does not end the run. The reason goes into the journal and the model gets
    // another turn.
    EXPECT_TRUE(texts[2].contains(u"Ход 2: write index.html\nЗапись в режиме вопроса запрещена."_s));
}

// When the whole reply is prose and a named fence, an edit run accepts the file and stops there.
// The scripted `done` is never asked for, hence the single request.
TEST_F(ProjectLoopRun, editReplyWithAFencedFileInsteadOfACallEndsAtOnce)
{
    const QString body = u"<!doctype html>\n<html>\n<body>\n  <h1>Новая страница меню</h1>\n"
                         u"</body>\n</html>"_s;
    const ProjectLoopResult result = run(PlannerMode::edit,
                                         {u"Добавил страницу меню.\n\n```html menu/index.html\n"_s
                                              + body + u"\n```"_s,
                                          u"{\"tool\":\"done\"}"_s});

    EXPECT_EQ(requests().size(), 1);
    EXPECT_FALSE(result.stopped);
    // The prose before the fence becomes the comment, without the blank line that followed it.
    EXPECT_EQ(result.comment, u"Добавил страницу меню."_s);
    ASSERT_EQ(result.mutations.size(), 2);
    // The project has no `menu` folder, so creating it is a change of its own. It has to come
    // before the file that goes into it. An id is the kind and the path joined by a colon.
    EXPECT_EQ(result.mutations[0].id(), u"mkdir:menu"_s);
    EXPECT_EQ(result.mutations[1].id(), u"create:menu/index.html"_s);
    EXPECT_EQ(result.mutations[1].after, body);
    EXPECT_TRUE(result.dialog.contains(u"· Правка menu/index.html"_s))
        << result.dialog.toStdString();
}

// Replies that hold no tool call cost a turn each and leave a hint; the fourth in a row ends the
// run with the model's words, unless they hold a brace.
TEST_F(ProjectLoopRun, endsOnTheFourthUnparsableReplyInARow)
{
    struct Case
    {
        // The replies of one run, one for each turn.
        QStringList replies;
        qsizetype calls;
        QString comment;
        // What the finished dialog must end with. It equals the comment only where the model's own
        // words closed the run.
        QString lastLine;
    };
    const QString prose = u"Я посмотрю проект."_s;
    const QString read = u"{\"tool\":\"read\",\"path\":\"index.html\"}"_s;
    // In the first case the fourth reply is plain prose and serves as the comment. In the second
    // it holds a brace, which looks like a broken call, so a fixed sentence replaces it. The third
    // has six unreadable replies in total, but the read at turn 4 restarts the count, and the run
    // reaches its `done` at call 8.
    const Case cases[] = {
        {{prose, prose, prose, u"Не знаю, что делать."_s},
         4,
         u"Не знаю, что делать."_s,
         u"Не знаю, что делать."_s},
        {{prose, prose, prose, u"Вот так: { tool }"_s},
         4,
         u"Не удалось собрать правки."_s,
         u"· Модель не вернула инструмент."_s},
        // Three in a row, then a call: the count starts again.
        {{prose, prose, prose, read, prose, prose, prose, u"{\"tool\":\"done\",\"comment\":\"Ок\"}"_s},
         8,
         u"Ок"_s,
         u"· Читаю index.html"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.replies.join(u" | "_s).toStdString());
        dialogs.clear();
        const ProjectLoopResult result = run(PlannerMode::edit, c.replies);
        EXPECT_EQ(requests().size(), c.calls);
        EXPECT_FALSE(result.stopped);
        EXPECT_TRUE(result.mutations.isEmpty());
        EXPECT_EQ(result.comment, c.comment);
        EXPECT_TRUE(result.dialog.endsWith(c.lastLine)) << result.dialog.toStdString();
        // The message the store writes from the result says the model's words once.
        const QString message = ChangeBatchText::dialogText(result.dialog,
                                                            result.mutations,
                                                            true,
                                                            result.comment,
                                                            u"site"_s);
        EXPECT_EQ(message.count(c.lastLine), 1) << message.toStdString();
        const QStringList texts = users();
        // Prompt n carries one hint for each of the n failed turns before it: none in texts[0],
        // three in texts[3]. The check stops at four prompts because in the third case turn 4 is a
        // read, so texts[4] would hold three hints and not four.
        for (qsizetype n = 0; n < std::min<qsizetype>(texts.size(), 4); ++n) {
            EXPECT_EQ(texts[n].count(u": не разобрал ответ. Верни {\"tool\":\"read\",\"path\":"
                                     u"\"файл\"} или {\"tool\":\"done\",\"comment\":\"...\"}."_s),
                      n);
        }
    }
}

TEST_F(ProjectLoopRun, theJournalShowsTheLastSixEntriesEachCutAt1800Characters)
{
    // Longer than the limit of 1800, so each entry is cut, and made of one letter, so the length
    // of the cut can be checked exactly.
    project.write(u"long.txt"_s, QByteArray(5000, 'z'));
    QStringList replies;
    // Seven reads are one more than the journal shows. Reading the same file again still adds an
    // entry, as repeats are not merged.
    for (int i = 0; i < 7; ++i) {
        replies.append(u"{\"tool\":\"read\",\"path\":\"long.txt\"}"_s);
    }
    replies.append(u"{\"tool\":\"done\"}"_s);
    const ProjectLoopResult result = run(PlannerMode::edit, replies);

    // A `done` without a comment gets this default text.
    EXPECT_EQ(result.comment, u"Готово."_s);
    const QStringList texts = users();
    ASSERT_EQ(texts.size(), 8);
    const QString entry = u"long.txt\n"_s + QString(1800, u'z') + u"\n… обрезано"_s;
    EXPECT_TRUE(texts[1].contains(u"Журнал:\nХод 1: read "_s + entry + u"\n\nОдин JSON."_s));
    // One letter more than the limit must not appear, which shows that the cut is not merely
    // somewhere above 1800.
    EXPECT_FALSE(texts[1].contains(QString(1801, u'z')));
    // The prompt of turn 7 has six entries behind it and still shows turn 1. The prompt of turn 8
    // has seven, so it drops turn 1 and keeps turns 2 to 7.
    EXPECT_TRUE(texts[6].contains(u"Ход 1: read"_s));
    EXPECT_FALSE(texts[7].contains(u"Ход 1:"_s));
    for (int n = 2; n <= 7; ++n) {
        EXPECT_TRUE(texts[7].contains(u"Ход "_s + QString::number(n) + u": read "_s + entry));
    }
}

TEST_F(ProjectLoopRun, aWriteWithoutContentTakesTheFirstFenceThatIsNotJson)
{
    const QString body = u"<!doctype html>\n<html><body><h1>О нас</h1></body></html>\n"_s;
    // The json fence comes first and is passed over. The second fence is taken although its
    // language is in capitals and its closing marks follow the last line of the page directly.
    const ProjectLoopResult result = run(
        PlannerMode::edit,
        {u"{\"tool\":\"write\",\"path\":\"about.html\"}\n```json\n{\"title\":\"О нас\"}\n```\n"
         u"```HTML about.html\n"_s
             + body + u"```"_s,
         u"{\"tool\":\"done\"}"_s});

    ASSERT_EQ(result.mutations.size(), 1) << users().last().toStdString();
    // A created file has no old text, and its content is stored without the newline at its end.
    EXPECT_EQ(result.mutations[0],
              (FileMutation{u"about.html"_s, MutationKind::create, {}, trimmed(body), std::nullopt}));

    // With only a json fence there is nothing to write: the call is refused as empty, and the
    // model learns of it in the next prompt.
    const ProjectLoopResult jsonOnly
        = run(PlannerMode::edit,
              {u"{\"tool\":\"write\",\"path\":\"about.html\"}\n```json\n{\"title\":\"О нас\"}\n```"_s,
               u"{\"tool\":\"done\"}"_s});
    EXPECT_TRUE(jsonOnly.mutations.isEmpty());
    EXPECT_TRUE(users()[1].contains(u"Ход 1: write about.html\nПустой content."_s));
}

// A later change of a file replaces the earlier one and still describes the file as it is on
// disk: the review shows the whole change, not only the last step of it.
TEST_F(ProjectLoopRun, aFileChangedTwiceIsOneChangeAgainstTheDisk)
{
    // Five changing calls leave three changes, in the order in which the paths were first touched.
    // For menu.html the write gives "Меню кофейни" and the patch turns it into "Карта кофейни". It
    // stays a create, because the disk has no such file.
    const ProjectLoopResult result = run(
        PlannerMode::edit,
        {u"{\"tool\":\"write\",\"path\":\"menu.html\",\"content\":\"<nav>Меню кофейни</nav>\"}"_s,
         u"{\"tool\":\"patch\",\"path\":\"menu.html\",\"search\":\"Меню\",\"replace\":\"Карта\"}"_s,
         u"{\"tool\":\"write\",\"path\":\"index.html\",\"content\":\"<h1>Кофейня</h1>\"}"_s,
         u"{\"tool\":\"patch\",\"path\":\"index.html\",\"search\":\"<h1>\",\"replace\":"
         u"\"<h1 class=t>\"}"_s,
         u"{\"tool\":\"mkdir\",\"path\":\"img\"}"_s,
         u"{\"tool\":\"done\",\"comment\":\"Готово, два файла.\"}"_s});

    ASSERT_EQ(result.mutations.size(), 3);
    EXPECT_EQ(result.mutations[0],
              (FileMutation{u"menu.html"_s,
                            MutationKind::create,
                            {},
                            u"<nav>Карта кофейни</nav>"_s,
                            std::nullopt}));
    // The old text is the page on disk and not the `<h1>Кофейня</h1>` that the write had prepared,
    // although the patch was applied to that prepared text.
    EXPECT_EQ(result.mutations[1],
              (FileMutation{u"index.html"_s,
                            MutationKind::update,
                            QString::fromUtf8(menuPage),
                            u"<h1 class=t>Кофейня</h1>"_s,
                            std::nullopt}));
    EXPECT_EQ(result.mutations[2].id(), u"mkdir:img"_s);
    // The patch read what the write had prepared, not the disk.
    EXPECT_TRUE(users()[2].contains(u"Ход 2: patch menu.html\nПравка menu.html применена."_s));
    // Both writes and both patches report a draft, so a file changed twice is reported twice. The
    // mkdir has no text to show.
    EXPECT_EQ(drafts.size(), 4);
}

// The tree call only serves to bring about a second request, which must go out without the
// picture.
TEST_F(ProjectLoopRun, imagesGoWithTheFirstCallOnly)
{
    QTemporaryDir pictures;
    const QString image = pictures.filePath(u"shot.png"_s);
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The PNG signature and a few letters, not a picture that could be shown. The test only needs
    // the file to arrive in the request as base64 data.
    file.write("\x89PNG\r\n\x1a\nfake");
    file.close();

    run(_brief(PlannerMode::edit),
        _answers({u"{\"tool\":\"tree\"}"_s, u"{\"tool\":\"done\"}"_s}),
        {image});

    const QList<test::RecordedRequest> sent = requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].json()["messages"][1]["content"].is_array());
    EXPECT_TRUE(sent[0].body.contains(u"data:image/png;base64,"_s));
    // Without a picture the content goes back to being a plain string and not an array with one
    // part.
    EXPECT_TRUE(sent[1].json()["messages"][1]["content"].is_string());
}

TEST_F(ProjectLoopRun, aStopDuringTheThirdCallKeepsWhatWasPreparedBeforeIt)
{
    // The stop is tied to the status of turn 3 and delayed by 300 ms, so that the call is already
    // under way when it comes. That is far below the ten-second limits of the fixture, so the run
    // ends by the cancel and not by a timeout.
    onStatus = [](const QString &text) {
        if (text == u"Шаг 3…"_s) {
            QTimer::singleShot(300ms, [] { LocalLlm::cancel(); });
        }
    };
    const ProjectLoopResult result
        = run(_brief(PlannerMode::edit),
              {test::chatAnswer(
                   u"{\"tool\":\"write\",\"path\":\"menu.html\",\"content\":\"<nav>Меню</nav>\"}"_s),
               test::chatAnswer(u"{\"tool\":\"read\",\"path\":\"index.html\"}"_s),
               test::chatAnswer(
                   u"{\"tool\":\"write\",\"path\":\"late.html\",\"content\":\"<p>поздно</p>\"}"_s,
                   20000)});

    EXPECT_TRUE(result.stopped);
    // The comment tells the user that prepared files can still be approved. A run stopped with
    // nothing prepared gets a different text.
    EXPECT_EQ(result.comment,
              u"Сборка оборвалась. Нажмите «Разрешить», чтобы записать уже готовые файлы."_s);
    // Only turn 1 prepared a change. The late.html of the interrupted reply is in neither the
    // result nor the dialog.
    ASSERT_EQ(result.mutations.size(), 1);
    EXPECT_EQ(result.mutations[0].path, u"menu.html"_s);
    EXPECT_EQ(result.dialog, u"· Пишу menu.html\n· Читаю index.html"_s);
    EXPECT_FALSE(project.exists(u"menu.html"_s));
    EXPECT_FALSE(project.exists(u"late.html"_s));
}

TEST_F(ProjectLoopRun, aStopBeforeTheFirstCallAsksTheModelNothing)
{
    // A cancel given before the run still counts, because starting the loop does not clear it. The
    // fixture's run() must not reset LocalLlm either, or this test would lose its cancel.
    LocalLlm::cancel();
    const ProjectLoopResult result = run(PlannerMode::edit, {u"{\"tool\":\"done\"}"_s});

    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.comment, u"Запрос остановлен."_s);
    EXPECT_TRUE(result.mutations.isEmpty());
    EXPECT_TRUE(requests().isEmpty());
}

// An error of the engine is not a stop: it leaves the loop as an exception, so the caller gets no
// result, not even from the turns that went well.
TEST_F(ProjectLoopRun, aFailedModelCallLeavesTheRun)
{
    Json refused = {{"status", 500}, {"body", Json{{"error", Json{{"message", "model exploded"}}}}}};
    // EXPECT_THROW looks only at the type. The inner block checks that the server's message
    // survives and then throws again, so that the outer check still sees the exception.
    EXPECT_THROW(
        {
            try {
                run(_brief(PlannerMode::edit),
                    {test::chatAnswer(u"{\"tool\":\"tree\"}"_s), std::move(refused)});
            } catch (const LlmException &error) {
                EXPECT_TRUE(error.message().contains(u"model exploded"_s))
                    << error.message().toStdString();
                throw;
            }
        },
        LlmException);
}

TEST_F(ProjectLoopRun, changesThatLeaveTheProjectAreRefusedAndReportedToTheModel)
{
    QTemporaryDir outside;
    // The path out/evil.html looks like any path inside the project, so it can be refused only if
    // the link is followed to where it leads.
    project.symlink(u"out"_s, outside.path());
    const ProjectLoopResult result = run(
        PlannerMode::edit,
        {u"{\"tool\":\"write\",\"path\":\"../evil.html\",\"content\":\"<p>злой</p>\"}"_s,
         u"{\"tool\":\"write\",\"path\":\"out/evil.html\",\"content\":\"<p>злой</p>\"}"_s,
         u"{\"tool\":\"patch\",\"path\":\"/etc/hosts\",\"search\":\"localhost\",\"replace\":\"x\"}"_s,
         u"{\"tool\":\"write\",\"path\":\".env\",\"content\":\"KEY=1\"}"_s,
         u"{\"tool\":\"done\"}"_s});

    EXPECT_TRUE(result.mutations.isEmpty());
    // Four refusals in a row do not end the run, unlike four replies without a call. They are
    // answered in the journal, and the `done` is still reached.
    EXPECT_EQ(result.comment, u"Готово."_s);
    const QString last = users().last();
    // The journal names no path here, while the other refused calls are shown with theirs.
    EXPECT_TRUE(last.contains(u"Ход 1: write\nФайл недоступен."_s)) << last.toStdString();
    EXPECT_TRUE(last.contains(u"Ход 2: write out/evil.html\nФайл недоступен."_s));
    // The leading slash is dropped and the rest is looked up inside the project, so the answer is
    // a missing file and the system's own one is not touched.
    EXPECT_TRUE(last.contains(u"Ход 3: patch etc/hosts\nНет файла etc/hosts."_s));
    EXPECT_TRUE(last.contains(u"Ход 4: write .env\nФайл недоступен."_s));
    EXPECT_FALSE(QFileInfo::exists(outside.filePath(u"evil.html"_s)));
    // This is the place where ../evil.html would have landed: next to the project folder.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(project.root()).dir().filePath(u"evil.html"_s)));
}

TEST_F(ProjectLoopRun, runsOutAfterTwentyEightTurns)
{
    const QString tree = u"{\"tool\":\"tree\"}"_s;
    // The last scripted answer repeats, so the single tree call is given in every turn and the run
    // never sees a `done`.
    const ProjectLoopResult idle = run(PlannerMode::edit, {tree});
    EXPECT_EQ(requests().size(), ProjectLoop::maxTurns);
    EXPECT_FALSE(idle.stopped);
    EXPECT_EQ(idle.comment, u"Не удалось собрать правки."_s);
    // The statuses are checked before the second run, which appends its own to the same list.
    EXPECT_EQ(statuses.first(), u"Смотрит проект…"_s);
    EXPECT_TRUE(statuses.contains(u"Шаг 28…"_s));
    EXPECT_FALSE(statuses.contains(u"Шаг 29…"_s));

    // One write and then 27 tree calls use up the 28 turns. The closing comment depends on whether
    // anything was prepared: with a change waiting it says so, and without one it reports failure.
    const ProjectLoopResult busy
        = run(PlannerMode::edit,
              {u"{\"tool\":\"write\",\"path\":\"a.html\",\"content\":\"<p>a</p>\"}"_s, tree});
    EXPECT_EQ(requests().size(), ProjectLoop::maxTurns);
    EXPECT_EQ(busy.comment, u"Правки готовы."_s);
    EXPECT_EQ(busy.mutations.size(), 1);
}

TEST(ProjectLoop, takesTheAgentRoadOnlyForChangesToAnOpenOrdinaryProject)
{
    const test::TempProject site{{u"index.html"_s, menuPage}};
    const test::TempProject pictures{{u"logo.png"_s, "\x89PNG\r\n\x1a\n"}};
    // A folder with these paths is turned down even for a plain edit that the other projects would
    // accept.
    const test::TempProject own{{u"lib/runtime/local_llm.cpp"_s, "//"},
                                {u"runner/CMakeLists.txt"_s, "#"},
                                {u"README.md"_s, "x"}};
    const test::OpenProject siteOpen(site);
    const test::OpenProject picturesOpen(pictures);
    const test::OpenProject ownOpen(own);
    test::TempHome home;
    MemoryCredentialStore store;
    AppSettings settings(store, home.path() + u"/settings.json"_s);
    // A workspace in which no project was opened.
    const Workspace closed(settings);

    struct Case
    {
        PlannerMode mode;
        QString query;
        // A reference, so the open projects above have to outlive the table.
        const Workspace &workspace;
        bool uses;
    };
    // The mode alone does not decide. A question needs more than pictures in the project, while an
    // edit is accepted there. An edit that asks to start from scratch is treated like a create and
    // stays out of the loop, although its mode is still edit.
    const Case cases[] = {
        {PlannerMode::edit, u"Поправь меню"_s, siteOpen.workspace, true},
        {PlannerMode::extend, u"Добавь страницу"_s, siteOpen.workspace, true},
        {PlannerMode::ask, u"Что делает сайт?"_s, siteOpen.workspace, true},
        {PlannerMode::ask, u"Что здесь?"_s, picturesOpen.workspace, false},
        {PlannerMode::edit, u"Поправь меню"_s, picturesOpen.workspace, true},
        {PlannerMode::create, u"Сделай сайт"_s, siteOpen.workspace, false},
        {PlannerMode::edit, u"Переделай сайт с нуля"_s, siteOpen.workspace, false},
        {PlannerMode::edit, u"Поправь меню"_s, ownOpen.workspace, false},
        {PlannerMode::edit, u"Поправь меню"_s, closed, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(plannerModeName(c.mode).toStdString() + " " + c.query.toStdString());
        EXPECT_EQ(ProjectLoop::usesAgent(_brief(c.mode, c.query), c.workspace), c.uses);
    }
}

} // namespace
} // namespace hv
