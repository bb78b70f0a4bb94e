/*
 * Drives a Store through its public operations and checks what a screen would see: its getters,
 * the settings object, saved files and the number of changed signals. The tests fill the fixture's
 * settings first and then build the store, because panes and tone are taken over during
 * construction. Coroutine operations go through runTask; work that finishes later, such as the
 * session becoming ready, is waited for with spinUntil. Where a real reply or training run would
 * be needed, StoreTest and TrainStudioTest plant its traces directly: messages, pending changes,
 * images or a busy flag.
 */
#include "base/dialog_archive.h"
#include "state/store_fixture.h"
#include "training/train_studio.h"
#include "training/training_fixture.h"

#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::runTask;
using test::SignalLog;
using test::spinFor;
using test::spinUntil;
using test::TempProject;

// Adds nothing to the fixture but a suite name. GoogleTest constructs a new fixture object for
// each test, so its members do not carry over from one test to the next.
class StoreBasics : public test::StoreFixture
{};

TEST_F(StoreBasics, constructionTakesThePanesFromTheSettingsAndSetsTheTone)
{
    // Only the exact lower-case "light" gives the light tone; "Light" with a capital and a null
    // string both end up dark.
    const QList<std::pair<QString, bool>> themes{
        {u"light"_s, true},
        {u"dark"_s, false},
        {u"Light"_s, false},
        {QString(), false},
    };
    for (const auto &[theme, light] : themes) {
        settings->theme = theme;
        // The two panes get opposite values that swap between rows, so a store that mixed them up
        // or used a fixed default would fail in at least one row.
        settings->projectsOpen = light;
        settings->modelsOpen = !light;
        // Emptied before the old store goes, so the comparison below covers everything reported
        // while replacing it: exactly one tone, that of the new store.
        tones.clear();
        store.reset();
        Store &made = makeStore();
        EXPECT_EQ(tones, QList<bool>{light}) << theme.toStdString();
        EXPECT_EQ(made.isLight(), light);
        EXPECT_EQ(made.projectsOpen(), light);
        EXPECT_EQ(made.modelsOpen(), !light);
        EXPECT_EQ(made.center(), CenterMode::dialog);
        EXPECT_FALSE(made.settingsOpen());
        EXPECT_FALSE(made.busy());
        EXPECT_FALSE(made.sessionReady());
        EXPECT_TRUE(made.messages().isEmpty());
        EXPECT_FALSE(made.notice().has_value());
    }
}

TEST_F(StoreBasics, paneSwitchesNotifyOnceEachAndSaveTheSidePanes)
{
    Store &s = makeStore();
    SignalLog log(&s, &Store::changed);
    struct Step
    {
        // A pointer to a member function lets one loop run operations with different names; each
        // must take no arguments and return void.
        void (Store::*operation)();
        bool projects;
        bool models;
        bool settingsPane;
        CenterMode center;
    };
    // The rows build on each other: every step starts from the state the previous one left. Both
    // side panes begin open, so the first toggleProjects closes one. The settings pane lies over
    // the centre without changing it: opened over the editor, the centre stays editor, and
    // showTrain then both closes the pane and switches the centre.
    const QList<Step> steps{
        {&Store::toggleProjects, false, true, false, CenterMode::dialog},
        {&Store::toggleModels, false, false, false, CenterMode::dialog},
        {&Store::showSettings, false, false, true, CenterMode::dialog},
        {&Store::showEditor, false, false, false, CenterMode::editor},
        {&Store::toggleSettings, false, false, true, CenterMode::editor},
        {&Store::showTrain, false, false, false, CenterMode::train},
        {&Store::toggleSettings, false, false, true, CenterMode::train},
        {&Store::toggleSettings, false, false, false, CenterMode::train},
        {&Store::showDialog, false, false, false, CenterMode::dialog},
        {&Store::toggleModels, false, true, false, CenterMode::dialog},
    };
    int index = 0;
    for (const Step &step : steps) {
        log.clear();
        (s.*step.operation)();
        // One signal is expected even where two things change at once, as in showEditor, which
        // closes the settings pane and moves the centre from dialog to editor.
        EXPECT_EQ(log.count(), 1) << "step " << index;
        EXPECT_EQ(s.projectsOpen(), step.projects) << "step " << index;
        EXPECT_EQ(s.modelsOpen(), step.models) << "step " << index;
        EXPECT_EQ(s.settingsOpen(), step.settingsPane) << "step " << index;
        EXPECT_EQ(s.center(), step.center) << "step " << index;
        ++index;
    }
    // Projects were toggled once and end closed; models were toggled twice (open, closed, open)
    // and end open.
    EXPECT_FALSE(settings->projectsOpen);
    EXPECT_TRUE(settings->modelsOpen);
    const Json saved = savedSettings();
    // Each fallback is the opposite of the expected value, so a key missing from the saved file
    // fails the check instead of passing by default.
    EXPECT_EQ(saved.value("projectsOpen", true), false);
    EXPECT_EQ(saved.value("modelsOpen", false), true);
}

TEST_F(StoreBasics, workingWhileAReplyOrATrainingRuns)
{
    Store &s = makeStore();
    struct Case
    {
        bool reply;
        bool training;
    };
    for (const Case c :
         {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        // Sets the flags without a reply or a run behind them, which gives all four combinations
        // cheaply. busy() follows the reply alone, while working() is true when either flag is.
        StoreTest::setBusy(s, c.reply);
        TrainStudioTest::setBusy(StoreTest::trainStudio(s), c.training);
        EXPECT_EQ(s.busy(), c.reply) << c.reply << c.training;
        EXPECT_EQ(s.working(), c.reply || c.training) << c.reply << c.training;
    }
    // Lowers both flags again so that the store is not torn down while claiming work that never
    // existed.
    StoreTest::setBusy(s, false);
    TrainStudioTest::setBusy(StoreTest::trainStudio(s), false);
}

TEST_F(StoreBasics, backendGettersFollowTheModeTheAddressAndTheSelection)
{
    struct Case
    {
        QString name;
        bool selected;
        QString mode;
        QString url;
        QString model;
        bool remoteReady;
        bool hasBackend;
        QString label;
        QString readout;
        QString target; // "<file>" for the selected model's weights
        QString title;
    };
    const QList<Case> cases{
        {u"nothing"_s,
         false,
         u"local"_s,
         {},
         {},
         false,
         false,
         u"модель"_s,
         u"нет модели"_s,
         {},
         u"Выберите модель"_s},
        {u"local model"_s,
         true,
         u"local"_s,
         {},
         {},
         false,
         true,
         u"local"_s,
         u"local"_s,
         u"<file>"_s,
         u"Откройте проект"_s},
        {u"remote named"_s,
         false,
         u"remote"_s,
         u"127.0.0.1:9"_s,
         u"  qwen  "_s,
         true,
         true,
         u"qwen"_s,
         u"qwen"_s,
         u"qwen"_s,
         u"Откройте проект"_s},
        {u"remote unnamed"_s,
         false,
         u"remote"_s,
         u"http://127.0.0.1:9/"_s,
         u" "_s,
         true,
         true,
         u"модель"_s,
         u"нет модели"_s,
         u"server"_s,
         u"Откройте проект"_s},
        {u"remote without address"_s,
         false,
         u"remote"_s,
         u"ftp://x"_s,
         u"qwen"_s,
         false,
         false,
         u"модель"_s,
         u"нет модели"_s,
         {},
         u"Подключите сервер"_s},
        // The local model still counts while the remote address is unusable.
        {u"bad address, local model"_s,
         true,
         u"remote"_s,
         u"::"_s,
         u"qwen"_s,
         false,
         true,
         u"local"_s,
         u"local"_s,
         u"<file>"_s,
         u"Откройте проект"_s},
        // A selected model names the backend even in remote mode; the readout names the server's.
        {u"remote and local"_s,
         true,
         u"remote"_s,
         u"127.0.0.1:9"_s,
         u"qwen"_s,
         true,
         true,
         u"local"_s,
         u"qwen"_s,
         u"qwen"_s,
         u"Откройте проект"_s},
    };
    for (const Case &c : cases) {
        // The settings object is shared by the rows, so the selection of an earlier row has to be
        // removed before this one decides whether to install a model.
        settings->imported.clear();
        settings->selectedId.reset();
        if (c.selected) {
            selectInstalledModel();
        }
        settings->inferenceMode = c.mode;
        settings->remoteUrl = c.url;
        settings->remoteModel = c.model;
        store.reset();
        Store &s = makeStore();
        const std::string name = c.name.toStdString();
        // remoteMode() repeats the setting even when the address is unusable; whether the server
        // can be used is told by remoteReady() alone.
        EXPECT_EQ(s.remoteMode(), c.mode == u"remote"_s) << name;
        EXPECT_EQ(s.remoteReady(), c.remoteReady) << name;
        EXPECT_EQ(s.hasBackend(), c.hasBackend) << name;
        EXPECT_EQ(s.backendLabel(), c.label) << name;
        EXPECT_EQ(s.modelReadout(), c.readout) << name;
        // The models folder belongs to the running test, so its path cannot stand in the table and
        // is put in place of the marker here.
        const QString target = c.target == u"<file>"_s ? AppPaths::models() + u"/local.gguf"_s
                                                       : c.target;
        EXPECT_EQ(s.llmTarget(), target) << name;
        EXPECT_EQ(s.emptyTitle(), c.title) << name;
    }
}

TEST_F(StoreBasics, emptyDialogTextsAndHintsFollowTheProject)
{
    TempProject project{{u"site/index.html"_s, "<html></html>"}};
    Store &s = makeStore();
    EXPECT_EQ(s.emptyCaption(),
              u"Справа каталог. GGUF — llama.cpp, MLX — Apple Silicon, Vedorud — "
              u"эксперты с SSD, Kovrin — Qwen 3.8 Flash Next 125B."_s);
    // The settings change under a living store and no new one is built, so the texts have to be
    // worked out from the settings at each call.
    settings->inferenceMode = u"remote"_s;
    EXPECT_EQ(s.emptyCaption(), u"В настройках укажите адрес сервера — ответы пойдут туда."_s);
    settings->remoteUrl = u"127.0.0.1:9"_s;
    EXPECT_EQ(s.emptyCaption(), u"Слева откройте папку. Дальше можно спрашивать про весь проект."_s);
    EXPECT_EQ(s.dialogFileHint(), std::nullopt);
    EXPECT_TRUE(s.dialogIsEmpty());
    EXPECT_FALSE(s.dialogPersisted());

    runTask(s.openProject(project.root()));
    EXPECT_EQ(s.emptyTitle(), u"Начните диалог"_s);
    EXPECT_EQ(s.emptyCaption(), u"Напишите, что сделать. Ответ появится здесь по буквам."_s);
    EXPECT_EQ(s.dialogFileHint(), QFileInfo(project.root()).fileName());
    // The hint shows only the last part of the path: site/index.html becomes index.html.
    workspace->setSelectedPath(u"site/index.html"_s);
    EXPECT_EQ(s.dialogFileHint(), u"index.html"_s);
    // A path of blanks counts as no selection, and the hint goes back to the project folder's
    // name.
    workspace->setSelectedPath(u"  "_s);
    EXPECT_EQ(s.dialogFileHint(), QFileInfo(project.root()).fileName());

    StoreTest::messages(s).append(AssistantMessage(u"user"_s, u"привет"_s));
    EXPECT_FALSE(s.dialogIsEmpty());
    EXPECT_TRUE(s.dialogPersisted());
    StoreTest::messages(s).clear();
    // With the messages cleared again, the busy flag alone keeps the dialog from counting as
    // empty, so the empty-state texts do not show while a reply is awaited.
    StoreTest::setBusy(s, true);
    EXPECT_FALSE(s.dialogIsEmpty());
}

TEST_F(StoreBasics, typingNotifiesOnlyWhenSendingBecomesPossibleOrImpossible)
{
    TempProject project{{u"a.txt"_s, "a"}};
    selectInstalledModel();
    Store &s = makeStore();
    runTask(s.openProject(project.root()));
    spinUntil([&] { return s.sessionReady(); });
    // The log starts only after the session is ready; signals from opening the project would
    // otherwise spoil the counts below.
    SignalLog log(&s, &Store::changed);
    // The counts are running totals. Blanks, including U+FEFF, leave sending impossible, so the
    // total stays 0; " п" makes it possible (1), further letters change nothing, the tab makes it
    // impossible again (2) and the empty text adds nothing.
    const QList<std::pair<QString, int>> typing{
        {u" "_s, 0},
        {u"\uFEFF"_s, 0},
        {u" п"_s, 1},
        {u" пр"_s, 1},
        {u"привет"_s, 1},
        {u"\t"_s, 2},
        {QString(), 2},
    };
    for (const auto &[text, count] : typing) {
        s.updateDraft(text);
        // The draft is kept exactly as typed, blanks included, also when no signal goes out.
        EXPECT_EQ(s.draft(), text);
        EXPECT_EQ(log.count(), count) << text.toStdString();
    }
    // Busy or without a project nothing can be sent, however the draft reads.
    s.updateDraft(u"текст"_s);
    EXPECT_TRUE(s.canSubmit());
    StoreTest::setBusy(s, true);
    EXPECT_FALSE(s.canSubmit());
    StoreTest::setBusy(s, false);
    s.updateDraft(QString());
    // An attached image is enough to send, even with an empty draft.
    StoreTest::pendingImages(s).append(u"/tmp/a.png"_s);
    EXPECT_TRUE(s.canSubmit());
}

TEST_F(StoreBasics, bootFallsBackToLocalLoadsTheDialogAndIndexesTheProject)
{
    TempProject project{{u"index.html"_s, "<html></html>"}, {u"css/style.css"_s, "body{}"}};
    settings->projectRoot = project.root();
    settings->inferenceMode = u"remote"_s;
    // Remote mode with an address that cannot be used is the state boot() has to leave: it
    // switches to local and saves that choice.
    settings->remoteUrl = u"not an address"_s;
    DialogArchive::save({AssistantMessage(u"user"_s, u"прошлый вопрос"_s)}, project.root());

    Store &s = makeStore();
    // Construction alone loads no dialog; the archived message appears only after boot().
    EXPECT_TRUE(s.messages().isEmpty());
    runTask(s.boot());
    EXPECT_EQ(settings->inferenceMode, u"local"_s);
    ASSERT_EQ(s.messages().size(), 1);
    EXPECT_EQ(s.messages()[0].text, u"прошлый вопрос"_s);
    EXPECT_TRUE(spinUntil([&] { return s.sessionReady(); }));
    EXPECT_EQ(workspace->files().size(), 2);
    EXPECT_EQ(savedSettings().value("inferenceMode", ""), "local");

    // A second boot does nothing.
    StoreTest::messages(s).clear();
    // The archive still holds the message, so a boot that ran again would bring it back into the
    // cleared list.
    runTask(s.boot());
    EXPECT_TRUE(s.messages().isEmpty());
}

TEST_F(StoreBasics, aClickOnTheSelectedRowOnlyFoldsItAnotherRowSwitchesTheProject)
{
    TempProject first{{u"a.txt"_s, "a"}};
    TempProject second{{u"b.txt"_s, "b"}};
    DialogArchive::save({AssistantMessage(u"user"_s, u"про второй"_s)}, second.root());
    Store &s = makeStore();
    runTask(s.openProject(first.root()));
    StoreTest::messages(s).append(AssistantMessage(u"user"_s, u"про первый"_s));
    // A planted pending change, like the message above, shows whether a click reset the project's
    // state: it must survive folding and go away on a real switch.
    StoreTest::pendingMutations(s).append(
        FileMutation{u"a.txt"_s, MutationKind::update, {}, {}, std::nullopt});
    const quint64 generation = s.projectGeneration();
    ASSERT_TRUE(workspace->expandedProject().has_value());

    // The trailing slash makes the text differ from the stored root, yet the click must still be
    // taken as one on the open project.
    runTask(s.clickProject(first.root() + u'/'));
    EXPECT_FALSE(workspace->expandedProject().has_value());
    EXPECT_EQ(s.messages().size(), 1);
    EXPECT_EQ(s.pendingMutations().size(), 1);
    EXPECT_EQ(s.projectGeneration(), generation);
    // Folding does not write the dialog either; the file for the first project appears only once
    // the project is left.
    EXPECT_FALSE(QFileInfo::exists(DialogArchive::fileFor(first.root())));

    // A real switch saves the old dialog, loads the archived one of the new project, drops the
    // pending changes and raises the generation.
    runTask(s.clickProject(second.root()));
    EXPECT_EQ(workspace->root(), second.root());
    EXPECT_EQ(workspace->selectedProject(), second.root());
    ASSERT_EQ(s.messages().size(), 1);
    EXPECT_EQ(s.messages()[0].text, u"про второй"_s);
    EXPECT_TRUE(s.pendingMutations().isEmpty());
    EXPECT_GT(s.projectGeneration(), generation);
    // The project left behind kept its dialog.
    EXPECT_EQ(DialogArchive::load(first.root()).size(), 1);
    EXPECT_TRUE(spinUntil([&] { return s.sessionReady(); }));
}

// The leaving project's dialog cannot be written (the dialogs' folder is a file): every way
// of switching stays in the project, keeps the dialog and says why on the notice line.
TEST_F(StoreBasics, aSwitchWhoseDialogCannotBeSavedStaysAndSaysSo)
{
    TempProject first{{u"a.txt"_s, "a"}};
    TempProject second{{u"b.txt"_s, "b"}};
    const std::pair<const char *, std::function<QCoro::Task<void>(Store &)>> switches[] = {
        {"openProject", [&second](Store &s) { return s.openProject(second.root()); }},
        {"clickProject", [&second](Store &s) { return s.clickProject(second.root()); }},
        {"pickProject",
         [this, &second](Store &s) {
             picker.folder = second.root();
             return s.pickProject();
         }},
    };
    Store &s = openStore(first);
    StoreTest::messages(s).append(AssistantMessage(u"user"_s, u"про первый"_s));
    // The folder has to be gone before a file can take its name. Both steps are asserted, because
    // with a usable folder the save would succeed and the test would prove nothing.
    ASSERT_TRUE(QDir(AppPaths::chats()).removeRecursively());
    QFile blocker(AppPaths::chats());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    for (const auto &[name, doSwitch] : switches) {
        SignalLog log(&s, &Store::changed);
        // The failed save has to end as a notice: an exception leaving the coroutine would fail
        // here, and the three checks of root and messages show that nothing was half switched.
        EXPECT_NO_THROW(runTask(doSwitch(s))) << name;
        EXPECT_EQ(workspace->root(), first.root()) << name;
        ASSERT_EQ(s.messages().size(), 1) << name;
        EXPECT_EQ(s.messages()[0].text, u"про первый"_s) << name;
        ASSERT_TRUE(s.notice().has_value()) << name;
        EXPECT_TRUE(s.notice()->startsWith(u"Проект не открыт: "_s)) << name;
        EXPECT_GE(log.count(), 1) << name;
    }
}

// Nothing in these tests leaves the machine: the library's newest-models watch, which starts on
// its own a while after the store is built, asks the fixture's loopback hub.
TEST_F(StoreBasics, theNewestModelsWatchAsksTheLoopbackHub)
{
    makeStore();
    // The short delay makes the first request come soon, and the period of an hour keeps a second
    // round out of the test.
    library->setHubTimings(
        {.watchDelay = std::chrono::milliseconds(20), .watchPeriod = std::chrono::hours(1)});
    ASSERT_TRUE(spinUntil([this] { return !hub.server.requests().isEmpty(); }));
    EXPECT_TRUE(hub.server.requests().first().target.startsWith("/api/models?"))
        << hub.server.requests().first().target.toStdString();
    // Waits for the watch to finish, so the test does not end with its request still under way.
    EXPECT_TRUE(spinUntil([this] { return !library->watching(); }));
}

TEST_F(StoreBasics, pickingAFolderOpensItACancelledPickerDoesNothing)
{
    TempProject project{{u"a.txt"_s, "a"}};
    Store &s = makeStore();
    // No folder has been set on the picker double yet, which stands for a cancelled dialog. The
    // title shows that the picker was asked all the same.
    runTask(s.pickProject());
    EXPECT_EQ(picker.titles, QStringList{u"Открыть"_s});
    EXPECT_FALSE(workspace->root().has_value());

    picker.folder = project.root();
    runTask(s.pickProject());
    EXPECT_EQ(workspace->root(), project.root());
    EXPECT_EQ(settings->projectRoot, project.root());
}

TEST_F(StoreBasics, changesOfTheWorkspaceLibraryAndStudioAreForwardedUntilDisposal)
{
    TempProject project{{u"a.txt"_s, "a"}};
    Store &s = makeStore();
    runTask(s.openProject(project.root()));
    spinUntil([&] { return s.sessionReady(); });
    SignalLog log(&s, &Store::changed);

    // One change from each of the three sources must give three signals in total, neither
    // swallowed nor doubled.
    workspace->toggleFolder(u"dir"_s);
    library->rescan();
    Q_EMIT StoreTest::trainStudio(s).changed();
    EXPECT_EQ(log.count(), 3);
    ASSERT_TRUE(workspace->isWatching());

    s.dispose();
    EXPECT_TRUE(s.disposed());
    EXPECT_FALSE(workspace->isWatching());
    EXPECT_TRUE(LocalLlm::cancelled());
    EXPECT_FALSE(s.training().studio().busy());
    // Cleared after dispose(), so only later changes count. The sources still work, and
    // toggleSettings is the store's own operation, yet neither may produce a signal any more.
    log.clear();
    workspace->toggleFolder(u"dir"_s);
    library->rescan();
    s.toggleSettings();
    EXPECT_EQ(log.count(), 0);
}

TEST_F(StoreBasics, aVanishedProjectLeavesTheDialogOnScreenWhileNoDocumentsAreOpen)
{
    // A directory of the test's own, since it is deleted while the project is open.
    QTemporaryDir gone;
    Store &s = makeStore();
    runTask(s.openProject(gone.path()));
    spinUntil([&] { return s.sessionReady(); });
    StoreTest::messages(s).append(AssistantMessage(u"user"_s, u"вопрос"_s));
    SignalLog log(&s, &Store::changed);

    ASSERT_TRUE(QDir(gone.path()).removeRecursively());
    // The workspace learns of the loss here: refresh() finds the folder missing and drops the
    // root, while the messages stay.
    runTask(workspace->refresh());
    EXPECT_FALSE(workspace->root().has_value());
    EXPECT_GE(log.count(), 1);
    EXPECT_EQ(s.messages().size(), 1);
}

} // namespace
} // namespace hv
