/*
 * Follows a model's reply from its raw text to the project's files and back. A reply is parsed
 * into a batch of file mutations, the batch waits as pending, and approval, decline or undo then
 * moves the disk, the open documents and the notice together. Other tests look at how a final text
 * is typed into its message, using a clock that the fixture steps by hand. A project has to be
 * opened first, since a reply counts only for the project generation it was started in. Several
 * tests put mutations straight into the pending list, so approval is checked without the parser.
 */
#include "agent/planner_brief.h"
#include "project/batch_journal.h"
#include "state/store_fixture.h"

#include <QPointer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

using test::runTask;
using test::SignalLog;
using test::spinFor;
using test::TempProject;

// Builds one file block as a model writes it: a marker line with the word and the path, the body,
// then the END marker. The newlines around the body are added here, so an empty body, as for
// MKDIR, leaves one empty line between the markers.
QString block(const QString &word, const QString &path, const QString &body)
{
    return u"%%%HALVETOR "_s + word + u' ' + path + u'\n' + body + u"\n%%%HALVETOR END\n"_s;
}

// Takes `after` ahead of `before`, the reverse of the order in FileMutation, because most callers
// give only the new text. With `before` left out the mutation claims that nothing was there,
// whatever the disk holds.
FileMutation change(const QString &path,
                    MutationKind kind,
                    const QString &after = {},
                    const QString &before = {})
{
    return FileMutation{path, kind, before, after, std::nullopt};
}

// Reduces a batch to strings such as "create:notes/plan.txt", so that one comparison checks kinds,
// paths and order at once. The texts are not part of it and need checks of their own.
QStringList mutationIds(const QList<FileMutation> &batch)
{
    QStringList ids;
    for (const FileMutation &mutation : batch) {
        ids.append(mutation.id());
    }
    return ids;
}

// Gives the review tests a store with a hand-driven clock and helpers to plant and look up
// messages. A test that calls makeStore() directly goes without that clock.
class StoreReview : public test::StoreFixture
{
protected:
    // A store over `project`, with a reveal that reads a clock advancing one frame per reading
    // and does not wait between frames.
    Store &openStore(const TempProject &project)
    {
        // This has to be set before makeStore() builds the store. The clock lambda captures the
        // fixture and not the values, so a test can change clockNow or clockStep later and the
        // running store follows.
        tuneOptions = [this](Store::Options &options) {
            options.revealTick = 0ms;
            options.revealClock = [this] {
                // A reading returns the time before the step is added: from 0 with the default
                // step the readings are 0, 16, 32.
                const std::chrono::milliseconds now = clockNow;
                clockNow += clockStep;
                return now;
            };
        };
        Store &s = makeStore();
        runTask(s.openProject(project.root()));
        settle(s);
        return s;
    }

    // Waits until the indexing and the studio's start have notified, so that the notifications
    // a test counts are its own.
    static void settle(Store &s)
    {
        // A failed ASSERT leaves only the function it stands in, which must return void. That is
        // why the wait sits here and not in openStore(), and why the calling test still goes on
        // after a failure.
        ASSERT_TRUE(test::spinUntil([&s] { return s.sessionReady(); }));
        spinFor(50);
    }

    // An assistant message that shows `shown`, streaming, as a reply road leaves it.
    QString addReply(Store &s, const QString &shown = {})
    {
        // The third argument is the id. It is left empty here and read back from the message,
        // while tests that need a particular id construct the message themselves. Appending
        // straight to the list also goes round the store's own methods.
        AssistantMessage message(u"assistant"_s, shown, {}, {}, true);
        StoreTest::messages(s).append(message);
        return message.id;
    }

    // Returns null when no message has the id. The pointer leads into the store's list, so look
    // the message up again after a step that may change the list instead of keeping the pointer.
    [[nodiscard]] static const AssistantMessage *find(Store &s, const QString &id)
    {
        for (const AssistantMessage &message : s.messages()) {
            if (message.id == id) {
                return &message;
            }
        }
        return nullptr;
    }

    // The time the next reading will return; every reading moves it on by clockStep.
    std::chrono::milliseconds clockNow{0};
    // One frame by default. A larger step makes the reveal run out of time after few readings,
    // without a real wait.
    std::chrono::milliseconds clockStep{16};
};

TEST_F(StoreReview, aReplysBatchKeepsOnlyWritablePathsWithTheirFolders)
{
    TempProject project{{u"README.md"_s, "old"}, {u"Halvetor.app/"_s, {}}};
    Store &s = openStore(project);
    const QString reply = u"Сделал.\n"_s + block(u"CREATE"_s, u"notes/plan.txt"_s, u"план"_s)
                          + block(u"UPDATE"_s, u"README.md"_s, u"new"_s)
                          + block(u"CREATE"_s, u"../outside.txt"_s, u"x"_s)
                          + block(u"CREATE"_s, u"Halvetor.app/Contents/x.txt"_s, u"x"_s);

    const QList<FileMutation> batch
        = StoreTest::mutationsFromReply(s, reply, PlannerBrief{}, u"сделай"_s, false);
    EXPECT_EQ(mutationIds(batch),
              (QStringList{u"mkdir:notes"_s, u"create:notes/plan.txt"_s, u"update:README.md"_s}));

    // A plan that writes keeps the batch to its own paths, folders included.
    PlannerBrief plan;
    // The reply is the same as above, so the difference comes from the plan: README.md is writable
    // but no step names it, and it falls out of the batch.
    plan.mode = PlannerMode::edit;
    plan.steps = {PlannerStep{u"mkdir"_s, u"notes"_s, {}},
                  PlannerStep{u"write"_s, u"notes/plan.txt"_s, u"план"_s}};
    EXPECT_EQ(mutationIds(StoreTest::mutationsFromReply(s, reply, plan, u"сделай"_s, true)),
              (QStringList{u"mkdir:notes"_s, u"create:notes/plan.txt"_s}));
}

// The reply holds no marker block, only a python fence that names no file. The path can therefore
// come only from the plan's single write step, and the contents only from the fence.
TEST_F(StoreReview, aFenceWithoutAPathTakesTheOnePathThePlanWrites)
{
    TempProject project;
    Store &s = openStore(project);
    const QString body = u"def main():\n    print('здравствуй, мир, это программа')\n\nmain()\n"_s;
    const QString reply = u"Вот программа:\n```python\n"_s + body + u"```\n"_s;
    PlannerBrief plan;
    plan.mode = PlannerMode::create;
    // The step's text differs from the fence's on purpose: finding "здравствуй" in the result
    // shows that the fence's body was taken and not the plan's wording.
    plan.steps = {PlannerStep{u"write"_s, u"tools/hello.py"_s, u"привет"_s}};

    const QList<FileMutation> batch
        = StoreTest::mutationsFromReply(s, reply, plan, u"напиши программу"_s, true);
    ASSERT_FALSE(batch.isEmpty());
    // The last mutation is examined because a mkdir for "tools" may stand before the file.
    EXPECT_EQ(batch.last().path, u"tools/hello.py"_s);
    EXPECT_TRUE(batch.last().after.contains(u"здравствуй"_s));
}

// Takes a reply through finishReply() and checks what the user is then asked to approve: the
// pending batch, its labels and the message text. The second half sends a reply with no changes
// while the first batch is still pending.
TEST_F(StoreReview, aFinishedReplyMakesItsBatchPendingAndShowsItsAccount)
{
    TempProject project{{u"a.txt"_s, "a"}};
    Store &s = openStore(project);
    const QString id = addReply(s, u"Сделал"_s);
    const QString reply = u"Сделал две вещи.\n\n"_s + block(u"CREATE"_s, u"b.txt"_s, u"бэ"_s)
                          + block(u"MKDIR"_s, u"docs"_s, {});

    runTask(StoreTest::finishReply(
        s, s.projectGeneration(), id, reply, PlannerBrief{}, u"сделай"_s, false));
    // The order is that of the reply. No folder is added for b.txt, which lies in the project's
    // root.
    EXPECT_EQ(mutationIds(s.pendingMutations()), (QStringList{u"create:b.txt"_s, u"mkdir:docs"_s}));
    EXPECT_TRUE(s.hasMutations());
    EXPECT_EQ(s.mutationLabel(), u"1 файл., 1 пап."_s);
    EXPECT_EQ(s.permissionLabel(),
              u"Модель просит изменить 1 файл., 1 пап. в «"_s + QFileInfo(project.root()).fileName()
                  + u"». Запись только после разрешения."_s);
    const AssistantMessage *message = find(s, id);
    ASSERT_NE(message, nullptr);
    EXPECT_FALSE(message->streaming);
    EXPECT_TRUE(message->text.startsWith(u"Сделал две вещи."_s)) << message->text.toStdString();
    // The block is shown as a fence whose first line carries a language word, here "txt" as in the
    // file's extension, and the path. The protocol's markers must not reach the reader.
    EXPECT_TRUE(message->text.contains(u"```txt b.txt\nбэ\n```"_s)) << message->text.toStdString();
    EXPECT_FALSE(message->text.contains(u"%%%HALVETOR"_s));
    // Finishing a reply writes nothing; the file appears only once the batch is applied.
    EXPECT_FALSE(project.exists(u"b.txt"_s));

    // A reply without changes leaves nothing pending and shows its own text.
    const QString plain = addReply(s);
    runTask(StoreTest::finishReply(
        s, s.projectGeneration(), plain, u"Просто ответ."_s, PlannerBrief{}, u"?"_s, false));
    // The first reply's batch was never approved, so this also shows that a later reply replaces
    // the pending list, even with an empty one.
    EXPECT_FALSE(s.hasMutations());
    EXPECT_EQ(s.mutationLabel(), u"0 файл."_s);
    EXPECT_EQ(find(s, plain)->text, u"Просто ответ."_s);
}

// Here the application's folder is itself the open project, so no path in it can be written. The
// warning depends on whether the reply looks like an attempt to write: a code fence or a marker
// brings it, a plain answer does not.
TEST_F(StoreReview, aReplyThatTriesToWriteIntoTheApplicationsOwnFolderCarriesAWarning)
{
    TempProject disk{{u"Halvetor.app/"_s, {}}};
    Store &s = makeStore();
    runTask(s.openProject(disk.path(u"Halvetor.app"_s)));
    const QString warning = u"\n\nЗапись в HALVETOR запрещена. Откройте другой проект слева."_s;

    const QString fenced = addReply(s);
    runTask(StoreTest::finishReply(s,
                                   s.projectGeneration(),
                                   fenced,
                                   u"Вот:\n```js\nconsole.log(1)\n```"_s,
                                   PlannerBrief{},
                                   u"?"_s,
                                   false));
    EXPECT_TRUE(find(s, fenced)->text.endsWith(warning));
    EXPECT_FALSE(s.hasMutations());

    const QString marked = addReply(s);
    // The marker is in lower case and has no END line, and it still counts as an attempt to write.
    runTask(StoreTest::finishReply(s,
                                   s.projectGeneration(),
                                   marked,
                                   u"%%%halvetor create a.txt\nx"_s,
                                   PlannerBrief{},
                                   u"?"_s,
                                   false));
    EXPECT_TRUE(find(s, marked)->text.endsWith(warning));

    const QString plain = addReply(s);
    runTask(StoreTest::finishReply(
        s, s.projectGeneration(), plain, u"Ответ."_s, PlannerBrief{}, u"?"_s, false));
    EXPECT_EQ(find(s, plain)->text, u"Ответ."_s);
}

// The generation is taken before the switch and handed over after it, as happens when a reply ends
// late. The call must then leave both the pending list and the message alone.
TEST_F(StoreReview, aReplyOfAProjectLeftMeanwhileLandsNowhere)
{
    TempProject first;
    TempProject second;
    Store &s = openStore(first);
    const QString id = addReply(s);
    const quint64 generation = s.projectGeneration();
    runTask(s.openProject(second.root()));
    // The second project gets a message with the very same id. A lookup by id would succeed, so
    // only the outdated generation can keep the reply out.
    StoreTest::messages(s).append(AssistantMessage(u"assistant"_s, {}, id, {}, true));

    runTask(StoreTest::finishReply(
        s, generation, id, block(u"CREATE"_s, u"b.txt"_s, u"b"_s), PlannerBrief{}, u"?"_s, false));
    EXPECT_FALSE(s.hasMutations());
    EXPECT_EQ(find(s, id)->text, QString());
    EXPECT_TRUE(find(s, id)->streaming);
}

// How the reveal shows a final text, by what the message shows before it.
TEST_F(StoreReview, theRevealTypesShortPlainTextsAndShowsTheRestWhole)
{
    // One way a reveal can go: `shown` is what the message holds beforehand, `text` is the final
    // text, and `typed` tells whether it should grow frame by frame or appear in one step.
    struct Case
    {
        const char *name;
        QString shown;
        QString text;
        bool typed;
    };
    const QString line = QString(300, u'я');
    // The cases sit on the edges of the rule: 1200 characters are still typed and 1201 are not.
    // The fenced text has only 314 characters, so its length is not what stops the typing. In the
    // last case 303 characters are already shown against a final 300, which leaves nothing to
    // type.
    const Case cases[] = {
        {"short plain text", u"я"_s, line, true},
        {"nothing shown yet", {}, QString(1200, u'ж'), true},
        {"too long", {}, QString(1201, u'ж'), false},
        {"with a fence", {}, u"Код:\n```\nx\n```"_s + line, false},
        {"not longer than shown", line + u"ещё"_s, line, false},
    };
    TempProject project;
    Store &s = openStore(project);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clockNow = 0ms;
        const QString id = addReply(s, c.shown);
        QStringList frames;
        QList<bool> streaming;
        // Copies the text and the streaming flag at each notification, which is what a screen
        // could draw at that moment.
        const QMetaObject::Connection watch = QObject::connect(&s, &Store::changed, &s, [&] {
            frames.append(find(s, id)->text);
            streaming.append(find(s, id)->streaming);
        });
        runTask(StoreTest::reveal(s, id, c.text));
        // The handler refers to id, frames and streaming, which end with this pass while the store
        // lives on. Left connected, it would touch dead variables in the next case.
        QObject::disconnect(watch);

        ASSERT_FALSE(frames.isEmpty());
        EXPECT_EQ(frames.last(), c.text);
        EXPECT_FALSE(streaming.last());
        if (!c.typed) {
            // Untyped text and the end of streaming arrive in a single notification, with no frame
            // between them.
            EXPECT_EQ(frames.size(), 1);
            continue;
        }
        // One frame every 16 ms for 1.4 s, each a longer prefix than the one before, the last
        // of them the whole text; then the end of streaming.
        const qsizetype typing = frames.size() - 1;
        // 1400 / 16 is 87.5, hence at most 88 frames. The lower bound also catches extra clock
        // readings: each one costs 16 ms, so two readings a frame would leave only about 44
        // frames.
        EXPECT_GE(typing, 80);
        EXPECT_LE(typing, 88);
        EXPECT_GT(frames.first().size(), c.shown.size());
        EXPECT_EQ(frames[typing - 1], c.text);
        for (qsizetype i = 0; i < typing; ++i) {
            EXPECT_TRUE(streaming[i]);
            EXPECT_TRUE(c.text.startsWith(frames[i]));
            // Strict growth is possible in both typed cases: 299 characters over 88 frames are
            // more than 3 a frame on average, and 1200 are more than 13. A frame that adds nothing
            // would be a needless repaint.
            if (i > 0) {
                EXPECT_LT(frames[i - 1].size(), frames[i].size());
            }
        }
    }
}

// Covers the two ways typing is cut short. In both the message must still end up with the whole
// text.
TEST_F(StoreReview, theRevealShowsTheRestWholeOnceItsTimeIsUpOrTheUserStops)
{
    TempProject project;
    Store &s = openStore(project);
    const QString text = QString(500, u'ю');

    // A clock that jumps past the reveal's time after the first frame.
    clockStep = 1000ms;
    // Readings now lie 1000 ms apart, so the second one after the start is at 2000 ms, beyond the
    // 1.4 s that typing may take.
    const QString late = addReply(s);
    SignalLog lateLog(&s, &Store::changed);
    runTask(StoreTest::reveal(s, late, text));
    EXPECT_EQ(lateLog.count(), 3); // the first frame, the rest, the end of streaming
    EXPECT_EQ(find(s, late)->text, text);

    clockStep = 16ms;
    // The stop is a static call, not bound to a message, and it comes before the reveal begins. No
    // frame is typed: the one notification counted below carries both the rest of the text and the
    // end of streaming.
    LocalLlm::cancel();
    const QString stopped = addReply(s, u"ю"_s);
    SignalLog stoppedLog(&s, &Store::changed);
    runTask(StoreTest::reveal(s, stopped, text));
    EXPECT_EQ(stoppedLog.count(), 1);
    EXPECT_EQ(find(s, stopped)->text, text);
    EXPECT_FALSE(find(s, stopped)->streaming);
}

// A reveal is a task that waits between frames, and the project or the store may go during such a
// wait. When it resumes it has to notice this and end, without writing into what took the old
// message's place.
TEST_F(StoreReview, aRevealOutlivedByItsProjectOrItsStoreStopsQuietly)
{
    TempProject first;
    TempProject second;
    // Real waits between frames, so that the switch and the teardown come in the middle.
    tuneOptions = [](Store::Options &options) { options.revealTick = 5ms; };
    Store &s = makeStore();
    runTask(s.openProject(first.root()));
    const QString id = addReply(s);
    auto switched = StoreTest::reveal(s, id, QString(400, u'a'));
    spinFor(30);
    runTask(s.openProject(second.root()));
    // The same id in the new project makes a stray write visible: if the old reveal went on, this
    // text would be replaced by a run of "a".
    StoreTest::messages(s).append(AssistantMessage(u"assistant"_s, u"другой"_s, id, {}, true));
    runTask(std::move(switched));
    EXPECT_EQ(find(s, id)->text, u"другой"_s);

    const QString gone = addReply(s);
    auto orphaned = StoreTest::reveal(s, gone, QString(400, u'b'));
    spinFor(30);
    // From here on `s` refers to a destroyed store and must not be used. What remains to be shown
    // is that the waiting task can still be run to its end.
    store.reset();
    runTask(std::move(orphaned));
}

// Applies one change of each kind in a single batch and then takes it back. Undo must work from
// what was on disk when the batch was applied.
TEST_F(StoreReview, anApprovedBatchIsWrittenAndItsUndoPutsBackWhatWasOnDisk)
{
    TempProject project{{u"b.txt"_s, "b on disk"}, {u"keep.txt"_s, "keep"}};
    Store &s = openStore(project);
    // The change believes b.txt was empty: undo must not trust that.
    StoreTest::pendingMutations(s) = {change(u"src"_s, MutationKind::mkdir),
                                      change(u"src/a.txt"_s, MutationKind::create, u"a"_s),
                                      change(u"b.txt"_s, MutationKind::update, u"b new"_s),
                                      change(u"keep.txt"_s, MutationKind::delete_)};
    // Creating, updating and deleting count as files, and mkdir as a folder. The notice after
    // writing counts all four changes together.
    EXPECT_EQ(s.mutationLabel(), u"3 файл., 1 пап."_s);
    SignalLog log(&s, &Store::changed);
    s.applyMutations();
    EXPECT_GE(log.count(), 1);
    EXPECT_EQ(s.notice(), u"Записано: 4"_s);
    EXPECT_FALSE(s.hasMutations());
    EXPECT_TRUE(s.canUndo());
    EXPECT_EQ(project.read(u"src/a.txt"_s), "a");
    EXPECT_EQ(project.read(u"b.txt"_s), "b new");
    EXPECT_FALSE(project.exists(u"keep.txt"_s));

    s.undoMutations();
    EXPECT_EQ(s.notice(), u"Последний пакет отменён"_s);
    EXPECT_FALSE(s.canUndo());
    EXPECT_EQ(project.read(u"b.txt"_s), "b on disk");
    EXPECT_EQ(project.read(u"keep.txt"_s), "keep");
    // The folder goes together with its file, since neither existed before the batch.
    EXPECT_FALSE(project.exists(u"src"_s));
}

// Imitates a program that died in the middle of a batch: a journal is begun and never ended, and
// the project is left half written. Opening the project must put the old state back, tell the user
// and remove the journal.
TEST_F(StoreReview, aBatchCutOffBeforeItEndedIsPutBackWhenItsProjectOpensAgain)
{
    const QString restored = u"Прошлая запись изменений в проект прервалась на полпути, поэтому "
                             u"проект возвращён к тому виду, какой был до неё."_s;
    // The start with the last project, and a switch to it.
    for (const bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "at the start" : "at a switch");
        TempProject project{{u"b.txt"_s, "b on disk"}};
        const std::optional<QString> journals = BatchJournal::defaultFolder();
        ASSERT_TRUE(journals.has_value());
        // The journal is tied to the project's canonical path. The test must name the same path as
        // the store, with symbolic links resolved, or the store would find no journal for this
        // project.
        const BatchJournal journal(*journals, QDir(project.root()).canonicalPath());
        using Kind = BatchJournal::Entry::Kind;
        // The entries record the state before the batch: the old bytes for b.txt, and "absent" for
        // what the batch would create, which restoring therefore deletes.
        ASSERT_TRUE(journal
                        .begin({{u"b.txt"_s, Kind::file, "b on disk"},
                                {u"src"_s, Kind::absent, {}},
                                {u"src/a.txt"_s, Kind::absent, {}}})
                        .ok());
        project.write(u"b.txt"_s, "b half");
        project.write(u"src/a.txt"_s, "a");

        if (atStart) {
            settings->projectRoot = project.root();
            Store &s = makeStore();
            runTask(s.boot());
            EXPECT_EQ(s.notice(), restored);
        } else {
            Store &s = openStore(project);
            EXPECT_EQ(s.notice(), restored);
        }
        EXPECT_EQ(project.read(u"b.txt"_s), "b on disk");
        EXPECT_FALSE(project.exists(u"src"_s));
        // Were the journal to stay, the next opening would restore again and wipe out work done
        // since.
        EXPECT_FALSE(QFile::exists(journal.file()));

        // An approved batch leaves no journal behind.
        StoreTest::pendingMutations(*store) = {change(u"b.txt"_s, MutationKind::update, u"b new"_s)};
        store->applyMutations();
        EXPECT_EQ(project.read(u"b.txt"_s), "b new");
        EXPECT_TRUE(QDir(*journals).entryList(QDir::Files).isEmpty());
        store.reset();
        // The settings outlive the store. Clearing the root makes sure that the second pass
        // reaches its project only through openProject().
        settings->projectRoot.reset();
    }
}

// Changes are written in order and the writing stops at the first failure. What was written can be
// undone, and the rest, starting with the failed change itself, stays pending for another
// approval.
TEST_F(StoreReview, aBatchWhoseThirdWriteFailsKeepsTheRestPendingAndUndoesOnlyWhatItWrote)
{
    TempProject project{{u"one.txt"_s, "one before"}, {u"three/inside.txt"_s, "a folder"}};
    Store &s = openStore(project);
    const QList<FileMutation> batch{change(u"one.txt"_s, MutationKind::update, u"one after"_s),
                                    change(u"two.txt"_s, MutationKind::create, u"two"_s),
                                    change(u"three"_s, MutationKind::create, u"three"_s),
                                    change(u"four.txt"_s, MutationKind::create, u"four"_s)};
    StoreTest::pendingMutations(s) = batch;
    s.applyMutations();

    ASSERT_TRUE(s.notice().has_value());
    EXPECT_EQ(s.notice(), u"Не удалось записать «three»: на этом месте папка."_s);
    EXPECT_EQ(s.notice(), s.workspace().lastError());
    EXPECT_EQ(project.read(u"one.txt"_s), "one after");
    EXPECT_EQ(project.read(u"two.txt"_s), "two");
    EXPECT_FALSE(project.exists(u"four.txt"_s));
    // With two of four written, mid(2) leaves "three" and "four.txt".
    EXPECT_EQ(s.pendingMutations(), batch.mid(2));
    ASSERT_TRUE(s.canUndo());

    s.undoMutations();
    EXPECT_EQ(s.notice(), u"Последний пакет отменён"_s);
    EXPECT_EQ(project.read(u"one.txt"_s), "one before");
    EXPECT_FALSE(project.exists(u"two.txt"_s));
    EXPECT_EQ(project.read(u"three/inside.txt"_s), "a folder");

    // Once the obstacle is gone, approving again writes what was left.
    project.remove(u"three/inside.txt"_s);
    project.remove(u"three"_s);
    s.applyMutations();
    EXPECT_EQ(s.notice(), u"Записано: 2"_s);
    EXPECT_EQ(project.read(u"three"_s), "three");
    EXPECT_EQ(project.read(u"four.txt"_s), "four");
    // This change left the pending list when it was first written, so the second approval does not
    // repeat it after the undo.
    EXPECT_EQ(project.read(u"one.txt"_s), "one before");
}

// Undo meets a folder where it should write a file. It must report the workspace's error and leave
// the folder's contents alone.
TEST_F(StoreReview, anUndoThatCannotPutAFileBackSaysSo)
{
    TempProject project{{u"b.txt"_s, "b on disk"}};
    Store &s = openStore(project);
    StoreTest::pendingMutations(s) = {change(u"b.txt"_s, MutationKind::update, u"b new"_s)};
    s.applyMutations();
    // Something else put a folder where the file was.
    project.remove(u"b.txt"_s);
    project.write(u"b.txt/inside.txt"_s, "in the way");

    s.undoMutations();
    ASSERT_TRUE(s.notice().has_value());
    EXPECT_EQ(s.notice(), u"Не удалось вернуть «b.txt»: на этом месте папка."_s);
    EXPECT_EQ(s.notice(), s.workspace().lastError());
    EXPECT_EQ(project.read(u"b.txt/inside.txt"_s), "in the way");
}

// The batch is planted directly, past the check made on replies, so approval has to refuse by
// itself. A refusal also drops the batch and leaves nothing to undo.
TEST_F(StoreReview, theApplicationsOwnFolderIsRefusedAtApproval)
{
    TempProject disk{{u"Halvetor.app/Info.plist"_s, "plist"}};
    Store &s = makeStore();
    runTask(s.openProject(disk.path(u"Halvetor.app"_s)));
    StoreTest::pendingMutations(s) = {change(u"Info.plist"_s, MutationKind::update, u"x"_s)};
    s.applyMutations();
    EXPECT_EQ(s.notice(), u"Нельзя менять файлы HALVETOR. Выберите другой проект слева."_s);
    EXPECT_FALSE(s.hasMutations());
    EXPECT_FALSE(s.canUndo());
    EXPECT_EQ(disk.read(u"Halvetor.app/Info.plist"_s), "plist");
}

// a.txt goes through three texts: "a on disk", then "a edited" when approval first saves the
// editor's change, then "a from the model". The two live drafts become ordinary documents holding
// the written text.
TEST_F(StoreReview, approvalWritesEditsFirstAndTurnsTheDraftsIntoDocuments)
{
    TempProject project{{u"a.txt"_s, "a on disk"}, {u"page.html"_s, "<p>old</p>"}};
    Store &s = openStore(project);
    s.openFile(u"a.txt"_s);
    s.updateDocumentText(u"a edited"_s, u"a.txt"_s);
    s.showLiveDraft(u"new.html"_s, u"<p>нов"_s);
    s.showLiveDraft(u"page.html"_s, u"<p>черн"_s);
    StoreTest::pendingMutations(s)
        = {change(u"new.html"_s, MutationKind::create, u"<p>новая</p>"_s),
           change(u"page.html"_s, MutationKind::update, u"<p>страница</p>"_s),
           change(u"a.txt"_s, MutationKind::update, u"a from the model"_s)};
    s.applyMutations();

    EXPECT_EQ(s.notice(), u"Записано: 3"_s);
    // The save that the edit had queued must be used up by now, as its text is no longer the one
    // that belongs in the file.
    EXPECT_TRUE(StoreTest::autosavePending(s).isEmpty());
    for (const OpenDocument &document : s.documents()) {
        SCOPED_TRACE(document.path.toStdString());
        EXPECT_FALSE(document.preview);
        EXPECT_FALSE(document.dirty());
        EXPECT_EQ(document.text.toUtf8(), project.read(document.path));
    }
    // One document for each path: the drafts were turned into documents, not joined by second
    // ones.
    EXPECT_EQ(s.documents().size(), 3);

    // The editor's edit reached the disk before the batch, so undo brings back the edit.
    s.undoMutations();
    EXPECT_EQ(project.read(u"a.txt"_s), "a edited");
    EXPECT_EQ(project.read(u"page.html"_s), "<p>old</p>");
    EXPECT_FALSE(project.exists(u"new.html"_s));
    // Undo has to reach the open document as well as the file, or the editor would go on showing
    // the model's text.
    const auto a = std::find_if(s.documents().begin(),
                                s.documents().end(),
                                [](const OpenDocument &d) { return d.path == u"a.txt"_s; });
    ASSERT_NE(a, s.documents().end());
    EXPECT_EQ(a->text, u"a edited"_s);
}

// "blocked" is a folder on disk, so the second write fails. Its draft must stay a preview with the
// draft's own text, as its change is still waiting for approval.
TEST_F(StoreReview, aPartialApprovalTurnsOnlyTheWrittenDraftsIntoDocuments)
{
    TempProject project{{u"blocked/inside.txt"_s, "x"}};
    Store &s = openStore(project);
    s.showLiveDraft(u"first.txt"_s, u"fir"_s);
    s.showLiveDraft(u"blocked"_s, u"blo"_s);
    StoreTest::pendingMutations(s) = {change(u"first.txt"_s, MutationKind::create, u"first"_s),
                                      change(u"blocked"_s, MutationKind::create, u"blocked"_s)};
    s.applyMutations();

    ASSERT_EQ(s.pendingMutations().size(), 1);
    ASSERT_EQ(s.documents().size(), 2);
    EXPECT_EQ(s.documents()[0].path, u"first.txt"_s);
    EXPECT_FALSE(s.documents()[0].preview);
    EXPECT_EQ(s.documents()[0].text, u"first"_s);
    EXPECT_TRUE(s.documents()[1].preview);
    EXPECT_EQ(s.documents()[1].text, u"blo"_s);
}

// After a decline no draft may remain. A file that is on disk falls back to its disk text, and one
// that never existed has nothing to show, so its document closes.
TEST_F(StoreReview, aDeclineDropsDraftsOfNewFilesAndShowsTheDiskTextOfTheOthers)
{
    TempProject project{{u"page.html"_s, "<p>old</p>"}};
    Store &s = openStore(project);
    s.showLiveDraft(u"new.html"_s, u"<p>нов"_s);
    s.showLiveDraft(u"page.html"_s, u"<p>черн"_s);
    StoreTest::pendingMutations(s)
        = {change(u"new.html"_s, MutationKind::create, u"<p>новая</p>"_s),
           change(u"page.html"_s, MutationKind::update, u"<p>страница</p>"_s)};
    s.declineMutations();

    EXPECT_EQ(s.notice(), u"Запись отклонена"_s);
    EXPECT_FALSE(s.hasMutations());
    ASSERT_EQ(s.documents().size(), 1);
    EXPECT_EQ(s.documents()[0].path, u"page.html"_s);
    EXPECT_FALSE(s.documents()[0].preview);
    EXPECT_EQ(s.documents()[0].text, u"<p>old</p>"_s);
    EXPECT_FALSE(project.exists(u"new.html"_s));
    EXPECT_FALSE(s.canUndo());
}

} // namespace
} // namespace hv
