/*
 * Drives a Store through single chat prompts and checks what reaches the message list, the saved
 * dialog, the notice line and the request bodies the scripted server received. A typical test
 * queues the server's replies, opens a store on a temporary project, sets the draft and runs the
 * task that submit returns. Tests that interrupt a reply hold on to that task, spin until the
 * wanted state shows, interrupt, and then run the task to its end. Loops over cases reset the
 * store at the end of each round, while the round's project folder still exists.
 */
#include "core/text.h"
#include "state/reply_fixture.h"
#include "training/training_fixture.h"

#include <QDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

using test::chatAnswer;
using test::runTask;
using test::SignalLog;
using test::spinFor;
using test::spinUntil;
using test::streamedReply;
using test::TempProject;

// A project with no text file: a question about it is answered by one plain completion.
const TempProject::Entry logo{u"logo.png"_s, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\0", 12)};

// Takes the first message to be the system prompt, so the body must hold at least one message; the
// role checks made with rolesOf confirm that order.
QString systemOf(const Json &body)
{
    return json::text(body["messages"][0]["content"]);
}

// Keeps the sending order, so one list comparison checks the number of messages and their sequence
// together.
QStringList rolesOf(const Json &body)
{
    QStringList roles;
    for (const Json &message : body["messages"]) {
        roles.append(json::text(message["role"]));
    }
    return roles;
}

// Adds nothing to the shared fixture; the subclass gives these tests a suite name of their own.
class StorePrompt : public test::ReplyFixture
{};

// Two prompts in one dialog: the first checks the reply, the saved copy and the request settings,
// the second checks that the finished pair is sent along as history.
TEST_F(StorePrompt, aQuestionIsAnsweredByOneStreamedCompletionSavedAndRememberedByTheNext)
{
    // Replies are used up in order: the two pieces belong to the first question, the single piece
    // to the second. The pieces must come out joined, with the space at the end of the first one
    // kept.
    serve({streamedReply({u"Это проект "_s, u"с логотипом."_s}, 30),
           streamedReply({u"Логотип лежит в корне."_s})});
    TempProject project{logo};
    Store &s = openStore(project);

    // The spaces around the question are deliberate: the stored message below must equal the
    // trimmed text.
    s.updateDraft(u"  Объясни, что это за проект  "_s);
    ASSERT_TRUE(s.canSubmit());
    runTask(s.submit());

    EXPECT_TRUE(s.draft().isEmpty());
    EXPECT_FALSE(s.busy());
    // A fatal check, because the lines below index into the list and would read past its end if a
    // message were missing.
    ASSERT_EQ(s.messages().size(), 2);
    EXPECT_EQ(s.messages()[0].text, u"Объясни, что это за проект"_s);
    EXPECT_TRUE(s.messages()[0].isUser());
    EXPECT_EQ(s.messages()[1].text, u"Это проект с логотипом."_s);
    EXPECT_FALSE(s.messages()[1].streaming);
    EXPECT_TRUE(s.pendingMutations().isEmpty());
    // Compares the saved copy as well as the store's memory, since a reply could show correctly
    // and still not be saved in its final form.
    const QList<AssistantMessage> saved = savedDialog(project);
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[1].text, u"Это проект с логотипом."_s);

    // A question that writes nothing: the small context, the plain temperature, the short rule
    // on file blocks, and no history before the first prompt.
    const QList<Json> first = chatBodies();
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0]["max_tokens"], 8192);
    EXPECT_DOUBLE_EQ(first[0]["temperature"].get<double>(), 0.3);
    EXPECT_TRUE(first[0]["stream"].get<bool>());
    // The system prompt names the project by its folder name, which differs between runs for a
    // temporary project, so the expected opening is built from the root.
    const QString name = QDir(project.root()).dirName();
    EXPECT_TRUE(systemOf(first[0]).startsWith(u"Ты локальный помощник по проекту «"_s + name
                                              + u"». Запрос идёт напрямую тебе."_s));
    EXPECT_TRUE(systemOf(first[0]).contains(u"Если нужно изменить файлы, выдай полное тело"_s));
    // This sentence belongs to prompts that ask for files to be written. Its absence shows that
    // the question was not taken for such a request.
    EXPECT_FALSE(systemOf(first[0]).contains(u"Пользователь просит создать или изменить"_s));
    EXPECT_EQ(rolesOf(first[0]), (QStringList{u"system"_s, u"user"_s}));

    // The next prompt carries the question and its answer, not the new prompt twice.
    s.updateDraft(u"Почему логотип в корне?"_s);
    runTask(s.submit());
    ASSERT_EQ(s.messages().size(), 4);
    EXPECT_EQ(s.messages()[3].text, u"Логотип лежит в корне."_s);
    const QList<Json> bodies = chatBodies();
    ASSERT_EQ(bodies.size(), 2);
    // Four entries: the system prompt, the finished question and answer, and the new prompt.
    // Counting the new prompt as history too would give a fifth.
    EXPECT_EQ(rolesOf(bodies[1]), (QStringList{u"system"_s, u"user"_s, u"assistant"_s, u"user"_s}));
    EXPECT_EQ(json::text(bodies[1]["messages"][1]["content"]), u"Объясни, что это за проект"_s);
    EXPECT_EQ(json::text(bodies[1]["messages"][2]["content"]), u"Это проект с логотипом."_s);
    EXPECT_EQ(savedDialog(project).size(), 4);
}

// Covers two refusals that differ in what the user keeps: without a project the draft survives and
// no message appears, without a model the question enters the dialog and gets an explanation.
TEST_F(StorePrompt, aSendWithoutProjectOrModelNeverReachesAModel)
{
    // Unlike the tests that call openStore with a project, this one starts with no project open.
    Store &s = makeStore();

    // No project: the folder selector opens and the draft stays for later.
    picker.folder.reset();
    // The picker has been left without a folder, so the selector opened by submit gives the store
    // no project to go on with.
    s.updateDraft(u"Объясни проект"_s);
    runTask(s.submit());
    // The list must equal this single title, so the selector opened exactly once for the one
    // submit.
    EXPECT_EQ(picker.titles, QStringList{u"Открыть"_s});
    EXPECT_EQ(s.draft(), u"Объясни проект"_s);
    EXPECT_TRUE(s.messages().isEmpty());

    // A project but neither a model nor a server: the dialog says what is missing.
    TempProject project{logo};
    runTask(s.openProject(project.root()));
    s.updateDraft(u"Объясни проект"_s);
    runTask(s.submit());
    // The question is accepted this time: one user message and one assistant message that explains
    // the refusal.
    ASSERT_EQ(s.messages().size(), 2);
    EXPECT_EQ(s.messages()[1].text,
              u"Справа не выбрана установленная модель. Скачайте её и нажмите, чтобы "
              u"выбрать."_s);
    EXPECT_FALSE(s.busy());
    // The explanation is an ordinary message, so it is saved with the question.
    EXPECT_EQ(savedDialog(project).size(), 2);
}

// An image may be sent without text. The store then supplies the request's wording itself and, as
// the selected model has no projector, answers with a refusal.
TEST_F(StorePrompt, anImageWithoutTextAsksForTheDesignAndAModelThatCannotSeeRefusesIt)
{
    selectInstalledModel(); // a local GGUF model without a vision projector
    TempProject project{logo};
    Store &s = openStore(project);
    const QString image = project.path(u"logo.png"_s);
    // Puts the path straight into the store's pending list through the test access class, without
    // going through the interface a user would use.
    StoreTest::pendingImages(s).append(image);
    // The draft is empty here, so the pending image alone has to make the prompt submittable.
    ASSERT_TRUE(s.canSubmit());
    runTask(s.submit());

    EXPECT_TRUE(s.pendingImages().isEmpty());
    EXPECT_FALSE(s.busy());
    ASSERT_EQ(s.messages().size(), 2);
    EXPECT_EQ(s.messages()[0].text,
              u"Повторите этот дизайн в проекте: вёрстка, цвета, сетка, типографика. Сразу "
              u"файлы."_s);
    // The message keeps the image's path although the pending list has been emptied, so the dialog
    // still shows what was sent.
    EXPECT_EQ(s.messages()[0].images, QStringList{image});
    EXPECT_EQ(s.messages()[1].text,
              u"Эта модель не видит картинки. Скачайте и выберите «Qwen 2.5 VL» в разделе «Для "
              u"веба». VURUVA и обычный чат смотрят только текст."_s);
}

// Three ways for a completion to fail, told apart by how much text came first. In each one the
// failure ends up in the assistant message and the notice line stays empty.
TEST_F(StorePrompt, aFailedCompletionBecomesTheAssistantMessage)
{
    // One complete file block, closed by its END marker. The third case sends it whole and then
    // breaks off inside the next marker.
    const QString block = u"Готово.\n%%%HALVETOR CREATE notes.txt\nпервая строка\n"
                          u"%%%HALVETOR END\n"_s;
    // An empty startsWith or endsWith matches every text, so a case leaves empty the side it
    // doesn't check.
    struct Case
    {
        const char *name;
        Json reply;
        QString startsWith;
        QString endsWith;
        QStringList pending;
    };
    // In the third case the stream closes after "%%%HALVETOR CRE". The finished notes.txt must
    // still be offered as one pending change, and the cut marker must not produce a second one.
    const QList<Case> cases{
        {"nothing arrived",
         Json{{"status", 500}, {"body", Json{{"error", Json{{"message", "engine crashed"}}}}}},
         u"Модель «writer» не ответила.\n"_s,
         {},
         {}},
        {"a partial reply without files",
         Json{{"events", Json::array({{{"delta", "Сначала посмотрим"}}, {{"close", true}}})}},
         u"Сначала посмотрим\n\n"_s,
         {},
         {}},
        {"a partial reply with one whole file",
         Json{{"events",
               Json::array({{{"delta", block.toStdString()}},
                            {{"delta", "%%%HALVETOR CRE"}},
                            {{"close", true}}})}},
         {},
         u"\n\nОтвет оборвался. Нажмите «Разрешить», чтобы записать уже готовые файлы."_s,
         {u"create:notes.txt"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        serve({c.reply});
        TempProject project{logo};
        Store &s = openStore(project);
        s.updateDraft(u"Объясни, что это за проект"_s);
        runTask(s.submit());

        EXPECT_FALSE(s.busy());
        EXPECT_FALSE(s.notice().has_value());
        ASSERT_EQ(s.messages().size(), 2);
        const AssistantMessage &reply = s.messages()[1];
        EXPECT_FALSE(reply.streaming);
        EXPECT_TRUE(reply.text.startsWith(c.startsWith)) << reply.text.toStdString();
        EXPECT_TRUE(reply.text.endsWith(c.endsWith)) << reply.text.toStdString();
        // Demands more than the fixed wording. In the second case the prefix has 19 characters, 17
        // of them from the model, so the reply needs at least 20: something has to follow the
        // blank line.
        EXPECT_GT(reply.text.size(), c.startsWith.size() + c.endsWith.size());
        QStringList pending;
        for (const FileMutation &mutation : s.pendingMutations()) {
            pending.append(mutation.id());
        }
        // Compares the whole list, so the first two cases also prove that a failure without a
        // finished file offers nothing to write.
        EXPECT_EQ(pending, c.pending);
        EXPECT_EQ(savedDialog(project).size(), 2);
        // Releases the store before the project declared in this round is destroyed, and leaves
        // the fixture ready for the next openStore.
        store.reset();
    }
}

// Stops a reply before and after its first text. With no text the stop message stands in for the
// answer; with some text that text stays as it is, without a stop message added.
TEST_F(StorePrompt, aStopEndsTheReplyAndTheNextRequestRunsAgain)
{
    struct Case
    {
        const char *name;
        QStringList deltas;
        QString shown;
    };
    // The second case is shown as "Начало ответа": the two pieces joined, the inner space kept.
    const QList<Case> cases{
        {"before the first token", {}, u"Запрос остановлен."_s},
        {"mid-stream", {u"Начало "_s, u"ответа"_s}, u"Начало ответа"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The second reply is queued now for the request sent after the stop, so that one store
        // serves both.
        serve({streamedReply(c.deltas, 20, true), streamedReply({u"Второй ответ."_s})});
        TempProject project{logo};
        Store &s = openStore(project);
        s.updateDraft(u"Объясни, что это за проект"_s);
        // The task is kept rather than run to its end, so that the test can act while the reply is
        // under way.
        auto answering = s.submit();
        // Waits for the request to reach the server, for the assistant row to exist and for all
        // the pieces to show. Without pieces the joined text is empty, so the still empty row
        // satisfies the last condition.
        ASSERT_TRUE(spinUntil([&] {
            return !chatBodies().isEmpty() && s.messages().size() == 2
                   && s.messages()[1].text == trimmed(c.deltas.join(QString()));
        }));
        // The reply must still be running after its last piece, otherwise the stop below would act
        // on a finished request and prove nothing.
        EXPECT_TRUE(s.busy());
        s.stop();
        // The stop only asks for the end. The state is final once the task has run out, so the
        // checks come after this.
        runTask(std::move(answering));

        EXPECT_FALSE(s.busy());
        ASSERT_EQ(s.messages().size(), 2);
        EXPECT_EQ(s.messages()[1].text, c.shown);
        EXPECT_FALSE(s.messages()[1].streaming);
        EXPECT_FALSE(s.notice().has_value());
        const QList<AssistantMessage> saved = savedDialog(project);
        ASSERT_EQ(saved.size(), 2);
        EXPECT_EQ(saved[1].text, c.shown);

        // The stop is sticky for the request it ended, not for the next one.
        s.updateDraft(u"Объясни ещё раз"_s);
        runTask(s.submit());
        ASSERT_EQ(s.messages().size(), 4);
        EXPECT_EQ(s.messages()[3].text, u"Второй ответ."_s);
        store.reset();
    }
}

// A busy training run blocks submit without a message or a request. The draft stays, so the same
// prompt can go out once the run is over.
TEST_F(StorePrompt, nothingIsSentWhileATrainingRunIsBusy)
{
    serve({streamedReply({u"Ответ."_s})});
    TempProject project{logo};
    Store &s = openStore(project);
    // Sets the busy flag directly through the test access classes, so no training has to run.
    TrainStudioTest::setBusy(StoreTest::trainStudio(s), true);
    s.updateDraft(u"Объясни, что это за проект"_s);
    runTask(s.submit());
    EXPECT_EQ(s.draft(), u"Объясни, что это за проект"_s);
    EXPECT_TRUE(s.messages().isEmpty());
    EXPECT_TRUE(chatBodies().isEmpty());

    TrainStudioTest::setBusy(StoreTest::trainStudio(s), false);
    // The draft is not set again: this send works because the blocked one left it in place.
    runTask(s.submit());
    EXPECT_TRUE(s.draft().isEmpty());
    ASSERT_EQ(s.messages().size(), 2);
    EXPECT_EQ(s.messages()[1].text, u"Ответ."_s);
}

// Gives the dialog messages, a saved file and a notice, then checks that one clear removes all of
// them and notifies once.
TEST_F(StorePrompt, clearingTheDialogEmptiesItAndDeletesItsFile)
{
    serve({streamedReply({u"Ответ."_s})});
    TempProject project{logo};
    Store &s = openStore(project);
    s.updateDraft(u"Объясни, что это за проект"_s);
    runTask(s.submit());
    ASSERT_EQ(savedDialog(project).size(), 2);
    // A change is added by hand and declined, as declining is what leaves a notice for the clear
    // to remove.
    StoreTest::pendingMutations(s).append(
        FileMutation{u"a.txt"_s, MutationKind::create, {}, u"a"_s, std::nullopt});
    s.declineMutations();
    ASSERT_TRUE(s.notice().has_value());
    // Remembered to show that clearing the dialog does not count as a change of project.
    const quint64 generation = s.projectGeneration();

    // Connected after the setup, so the count covers the clears alone and not the notifications of
    // the reply or the decline.
    SignalLog log(&s, &Store::changed);
    s.clearDialog();
    EXPECT_EQ(log.count(), 1);
    EXPECT_TRUE(s.messages().isEmpty());
    EXPECT_TRUE(s.pendingMutations().isEmpty());
    EXPECT_FALSE(s.notice().has_value());
    EXPECT_TRUE(s.dialogIsEmpty());
    EXPECT_FALSE(s.dialogPersisted());
    // The file itself must be gone, not merely hold an empty dialog.
    EXPECT_FALSE(QFileInfo::exists(DialogArchive::fileFor(project.root())));
    EXPECT_EQ(s.projectGeneration(), generation);

    // Clearing an empty dialog changes nothing but still tells the screens.
    s.clearDialog();
    EXPECT_EQ(log.count(), 2);
    EXPECT_TRUE(s.messages().isEmpty());
}

// Clearing while a reply runs empties the list at once, but the request still has to wind down.
// When it does, its stop message becomes the one entry of the dialog, and the text cleared away
// does not return.
TEST_F(StorePrompt, clearingDuringAReplyStopsItAndKeepsOnlyTheStopMessage)
{
    struct Case
    {
        const char *name;
        QStringList deltas;
    };
    const QList<Case> cases{
        {"before the first token", {}},
        {"mid-stream", {u"Начало "_s, u"ответа"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        serve({streamedReply(c.deltas, 20, true)});
        TempProject project{logo};
        Store &s = openStore(project);
        s.updateDraft(u"Объясни, что это за проект"_s);
        auto answering = s.submit();
        ASSERT_TRUE(spinUntil([&] {
            return !chatBodies().isEmpty() && s.messages().size() == 2
                   && s.messages()[1].text == trimmed(c.deltas.join(QString()));
        }));
        const quint64 generation = s.projectGeneration();
        s.clearDialog();
        // Checked before the task runs on: the list empties within the call, not when the request
        // ends.
        EXPECT_TRUE(s.messages().isEmpty());
        // The request is still winding down: the thread stays, with its waiting row.
        EXPECT_FALSE(s.dialogIsEmpty());
        runTask(std::move(answering));

        EXPECT_EQ(s.projectGeneration(), generation);
        EXPECT_FALSE(s.busy());
        // One message and not two: the question is gone for good, and what remains comes from the
        // assistant. The text is the same in both cases, even when part of an answer had already
        // shown.
        ASSERT_EQ(s.messages().size(), 1);
        EXPECT_FALSE(s.messages()[0].isUser());
        EXPECT_EQ(s.messages()[0].text, u"Запрос остановлен."_s);
        EXPECT_TRUE(s.pendingMutations().isEmpty());
        const QList<AssistantMessage> saved = savedDialog(project);
        ASSERT_EQ(saved.size(), 1);
        EXPECT_EQ(saved[0].text, u"Запрос остановлен."_s);
        store.reset();
    }
}

// Resending appends a fresh copy of the question and leaves the old pair where it was. The second
// request therefore carries the first exchange as history.
TEST_F(StorePrompt, resendAsksTheSameUserMessageAgainAtTheEnd)
{
    serve({streamedReply({u"Первый ответ."_s}), streamedReply({u"Второй ответ."_s})});
    TempProject project{logo};
    Store &s = openStore(project);
    s.updateDraft(u"Объясни, что это за проект"_s);
    runTask(s.submit());
    ASSERT_EQ(s.messages().size(), 2);

    // An assistant message is never sent again.
    runTask(s.resend(s.messages()[1]));
    // Still the one request from the submit above, so the call with an assistant message ended
    // without asking the model.
    EXPECT_EQ(chatBodies().size(), 1);

    // Taken as a copy, because resending adds to the message list while the original is still
    // needed for the comparisons below.
    const AssistantMessage question = s.messages()[0];
    runTask(s.resend(question));
    ASSERT_EQ(s.messages().size(), 4);
    EXPECT_EQ(s.messages()[0].id, question.id);
    EXPECT_TRUE(s.messages()[2].isUser());
    EXPECT_EQ(s.messages()[2].text, question.text);
    // The repeated question is a new message with its own id, so the two can be told apart
    // although their text is equal.
    EXPECT_NE(s.messages()[2].id, question.id);
    EXPECT_EQ(s.messages()[3].text, u"Второй ответ."_s);
    const QList<Json> bodies = chatBodies();
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(rolesOf(bodies[1]), (QStringList{u"system"_s, u"user"_s, u"assistant"_s, u"user"_s}));
}

// Leaves a project while its reply is still streaming. The old request must not write to the new
// project's messages, notice or dialog file, and the new project must be able to send at once.
TEST_F(StorePrompt, aProjectSwitchMidReplyLeavesTheNewProjectAlone)
{
    // The first reply shows its piece and stays unfinished; the second waits for the prompt sent
    // in the other project.
    serve({streamedReply({u"Начало"_s}, 0, true), streamedReply({u"Ответ новому проекту."_s})});
    TempProject first{logo};
    TempProject second{logo};
    Store &s = openStore(first);
    s.updateDraft(u"Объясни, что это за проект"_s);
    auto answering = s.submit();
    ASSERT_TRUE(
        spinUntil([&] { return s.messages().size() == 2 && s.messages()[1].text == u"Начало"_s; }));

    // The switch completes first and the old task is run out afterwards, so the old reply ends at
    // a time when the second project is already open.
    runTask(s.openProject(second.root()));
    runTask(std::move(answering));
    spinFor(100); // a late repaint or save would land now

    EXPECT_TRUE(s.messages().isEmpty());
    EXPECT_FALSE(s.busy());
    EXPECT_FALSE(s.notice().has_value());
    EXPECT_FALSE(QFileInfo::exists(DialogArchive::fileFor(second.root())));
    // The project left keeps what it had when it was left, without a stop message.
    const QList<AssistantMessage> left = savedDialog(first);
    ASSERT_EQ(left.size(), 2);
    // The piece that had shown before the switch is what the first project's file holds.
    EXPECT_EQ(left[1].text, u"Начало"_s);

    // The new project answers its own request.
    s.updateDraft(u"Объясни, что это за проект"_s);
    runTask(s.submit());
    ASSERT_EQ(s.messages().size(), 2);
    EXPECT_EQ(s.messages()[1].text, u"Ответ новому проекту."_s);
}

// Checks the shutdown order with an agent's step outstanding: dispose the store, wait for its
// replies to end, then destroy the store, the workspace and the library.
TEST_F(StorePrompt, aReplyInFlightEndsWithItsStoreBeforeTheWorkspaceGoes)
{
    // The agent's first step answers only after the store has been disposed.
    serve({chatAnswer(u"{\"tool\":\"read\",\"path\":\"index.html\"}"_s, 400),
           chatAnswer(u"{\"tool\":\"done\",\"comment\":\"Поздно.\"}"_s)});
    TempProject project{{u"index.html"_s, "<h1>Кофейня</h1>\n"}};
    Store &s = openStore(project);
    s.updateDraft(u"Поправь заголовок в index.html на «Кофейня у моря»"_s);
    auto answering = s.submit();
    // Waits until the request is on its way, so that dispose meets a step whose answer has yet to
    // come.
    ASSERT_TRUE(spinUntil([&] { return !chatBodies().isEmpty(); }));

    // What the reply showed is saved as the stop saves it.
    s.dispose();
    const QList<AssistantMessage> saved = savedDialog(project);
    ASSERT_EQ(saved.size(), 2);
    // No answer has arrived yet, so the text saved is the progress line shown while the agent
    // looks at the files.
    EXPECT_EQ(saved[1].text, u"Смотрю файлы для правки…"_s);

    // The owner of the workspace lets the reply end first; nothing of it runs after that (a
    // late step would read the freed workspace, which the address sanitizer reports).
    runTask(s.repliesEnded());
    // The task must already be finished here, before anything it might use is destroyed.
    EXPECT_TRUE(answering.isReady());
    store.reset();
    workspace.reset();
    library.reset();
    // Gives a leftover step time to run, so that it would show up here and not after the test.
    spinFor(200);
    // The task ended earlier; running it now just collects its result.
    runTask(std::move(answering));
}

// Two ways to end a session in the middle of a stream. Both must write the text shown so far, even
// though the usual save interval has not passed.
TEST_F(StorePrompt, aReplyStreamingAtTheEndIsSavedAsFarAsItCame)
{
    struct Case
    {
        const char *name;
        // Hides the difference between the two endings: stopping for a quit is a task that has to
        // be run to its end, disposal is a plain call.
        std::function<void(Store &)> end;
    };
    const QList<Case> cases{
        {"the quit", [](Store &s) { runTask(s.stopForQuit()); }},
        {"the disposal", [](Store &s) { s.dispose(); }},
    };
    // The dialog is written at the first repaint and then not again for a long while.
    tuneOptions = [](Store::Options &options) {
        // A repaint every millisecond makes the first save come early, and the gap of an hour
        // keeps later repaints from saving. The full text can then reach the file through the
        // ending itself.
        options.streamRepaint = 1ms;
        options.dialogSaveGap = 3600s;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        serve({streamedReply({u"Начало "_s, u"ответа"_s}, 300, true)});
        TempProject project{logo};
        Store &s = openStore(project);
        s.updateDraft(u"Объясни, что это за проект"_s);
        auto answering = s.submit();
        ASSERT_TRUE(spinUntil([&] {
            return s.messages().size() == 2 && s.messages()[1].text == u"Начало ответа"_s;
        }));

        c.end(s);
        // Read right after the ending and before waiting for the replies, so the save can't be
        // left to the unwinding task.
        const QList<AssistantMessage> saved = savedDialog(project);
        ASSERT_EQ(saved.size(), 2);
        EXPECT_EQ(saved[1].text, u"Начало ответа"_s);
        runTask(s.repliesEnded());
        EXPECT_TRUE(answering.isReady());
        // The unwinding task must not add a stop message to the file as a third entry.
        EXPECT_EQ(savedDialog(project).size(), 2);
        store.reset();
    }
}

// If the question can't be saved, the request goes no further: the model is not asked, the
// question stays in the list and the notice names the folder.
TEST_F(StorePrompt, aDialogThatCannotBeSavedEndsTheRequestOnTheNoticeLine)
{
    // This reply is there to be left unused; the empty list of request bodies at the end confirms
    // it.
    serve({chatAnswer(u"не должен звучать"_s)});
    TempProject project{logo};
    // A plain file where the dialogs' folder belongs: every save of the dialog fails.
    ASSERT_TRUE(QDir(AppPaths::chats()).removeRecursively());
    {
        // The inner block closes the file before the store opens; what matters is that a file now
        // occupies the folder's path.
        QFile blocker(AppPaths::chats());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    Store &s = openStore(project);
    s.updateDraft(u"Объясни, что это за проект"_s);
    runTask(s.submit());

    EXPECT_FALSE(s.busy());
    ASSERT_TRUE(s.notice().has_value());
    EXPECT_TRUE(s.notice()->contains(AppPaths::chats())) << s.notice()->toStdString();
    ASSERT_EQ(s.messages().size(), 1);
    EXPECT_TRUE(s.messages()[0].isUser());
    EXPECT_TRUE(chatBodies().isEmpty());
}

// Paints a reply by hand to separate three rates: the message text changes at once, the changed
// signal comes once per repaint interval, and the save waits for its own gap.
TEST_F(StorePrompt, aStreamingMessageRepaintsOncePerIntervalAndSavesAtMostOncePerGap)
{
    struct Case
    {
        const char *name;
        std::chrono::microseconds gap;
        QString savedAfterSecondRepaint;
    };
    // Both cases save at the first repaint. At the second, an hour's gap keeps "часть 5" in the
    // file, while a gap of zero lets "часть 6" through.
    const QList<Case> cases{
        {"a gap not yet passed", std::chrono::hours(1), u"часть 5"_s},
        {"a gap passed", std::chrono::microseconds(0), u"часть 6"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tuneOptions = [&c](Store::Options &options) {
            options.streamRepaint = 40ms;
            options.dialogSaveGap = c.gap;
        };
        TempProject project{logo};
        Store &s = openStore(project);
        // Waits for the session to be ready before the messages are put in by hand.
        ASSERT_TRUE(spinUntil([&] { return s.sessionReady(); }));
        StoreTest::messages(s).append(AssistantMessage(u"user"_s, u"вопрос"_s));
        // Adds an empty assistant message marked as streaming; its id tells the stream below which
        // message to paint.
        const QString id = StoreTest::appendAssistant(s, QString(), true);
        SignalLog log(&s, &Store::changed);
        {
            StoreTest::ReplyStream stream(s, s.projectGeneration(), id);
            // Five paints without returning to the event loop: the text already reads "часть 5",
            // no signal has gone out, and a single one follows for all five.
            for (int part = 1; part <= 5; ++part) {
                stream.paint(u"часть "_s + QString::number(part));
            }
            EXPECT_EQ(s.messages()[1].text, u"часть 5"_s);
            EXPECT_EQ(log.count(), 0);
            ASSERT_TRUE(spinUntil([&] { return log.count() == 1; }));
            // Three times the 40 ms interval, enough for a repeated repaint to show itself if the
            // first one did not settle the matter.
            spinFor(120);
            EXPECT_EQ(log.count(), 1);
            // The fallback message has empty text, so a file with fewer than two messages fails
            // the comparison instead of reading out of range.
            EXPECT_EQ(savedDialog(project).value(1, AssistantMessage(u""_s, u""_s)).text,
                      u"часть 5"_s);

            stream.paint(u"часть 6"_s);
            ASSERT_TRUE(spinUntil([&] { return log.count() == 2; }));
            EXPECT_EQ(savedDialog(project).value(1, AssistantMessage(u""_s, u""_s)).text,
                      c.savedAfterSecondRepaint);

            // A repaint still pending when the reply ends is dropped with its stream.
            stream.paint(u"часть 7"_s);
            stream.cancel();
        }
        // Again three intervals: the count must stay at two, so "часть 7" caused no signal after
        // the cancel.
        spinFor(120);
        EXPECT_EQ(log.count(), 2);
        store.reset();
    }
}

} // namespace
} // namespace hv
