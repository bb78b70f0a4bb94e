/*
 * Checks how AppLifecycle turns application phases and Qt quit requests into saves, project
 * refreshes, a runtime shutdown and an exit. Each store-based test opens a Store on a temporary
 * project, attaches an AppLifecycle whose hooks count their calls, then sends a phase or a quit. A
 * quit has two stages: files are written and the runtime is shut down at once, while the exit
 * waits for work in flight, at most for quitBound. Tests spin the event loop to let that later
 * stage happen.
 */
#include "workbench/app_lifecycle.h"

#include "base/app_paths.h"
#include "base/dialog_archive.h"
#include "library/model_library.h"
#include "state/reply_fixture.h"
#include "state/store_fixture.h"
#include "support/scripted_http_server.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

using test::TempProject;

class Lifecycle : public test::ReplyFixture
{
protected:
    // A store with `page.html` open and edited, not yet saved.
    Store &editedStore()
    {
        Store &made = openStore(project);
        made.openFile(QStringLiteral("page.html"));
        made.updateDocumentText(QStringLiteral("<p>edited</p>"), QStringLiteral("page.html"));
        return made;
    }

    TempProject project{{QStringLiteral("page.html"), "<p>first</p>"}};
    // Counted through a hook that captures the fixture, so each AppLifecycle is a local of its
    // test and is gone before this counter.
    int shutdowns = 0;
};

// Each phase runs on a fresh fixture, so one phase's save or shutdown can't make another's checks
// pass.
class LifecycleLoss
    : public Lifecycle
    , public ::testing::WithParamInterface<AppLifecycle::Phase>
{};

TEST_P(LifecycleLoss, savesTheDocumentsAndTheSessionAndStopsTheServerOnlyAtTheEnd)
{
    const AppLifecycle::Phase phase = GetParam();
    Store &edited = editedStore();
    AppLifecycle lifecycle(edited, {.shutdownRuntime = [this] { ++shutdowns; }});
    lifecycle.handle(phase);
    EXPECT_EQ(project.read(QStringLiteral("page.html")), "<p>edited</p>");
    EXPECT_FALSE(edited.showDirty());
    EXPECT_NE(savedSettings().dump().find("page.html"), std::string::npos)
        << "the editor session is stored with the open tab";
    // Only detached is the end. The other phases save as well but leave the runtime up, since the
    // application may come back from them.
    const bool end = phase == AppLifecycle::Phase::detached;
    EXPECT_EQ(shutdowns, end ? 1 : 0);
    lifecycle.handle(phase);
    EXPECT_EQ(shutdowns, end ? 1 : 0) << "the end comes once";
}

INSTANTIATE_TEST_SUITE_P(Phases,
                         LifecycleLoss,
                         ::testing::Values(AppLifecycle::Phase::inactive,
                                           AppLifecycle::Phase::hidden,
                                           AppLifecycle::Phase::paused,
                                           AppLifecycle::Phase::detached));

TEST_F(Lifecycle, aReturnRefreshesTheProjectOnlyOnceBooted)
{
    Store &opened = openStore(project);
    // Opened but not edited, so the outside change meets no unsaved text.
    opened.openFile(QStringLiteral("page.html"));
    AppLifecycle lifecycle(opened, {.shutdownRuntime = [this] { ++shutdowns; }});
    project.write(QStringLiteral("page.html"), "<p>changed outside</p>");

    lifecycle.handle(AppLifecycle::Phase::resumed);
    // Gives a refresh started too early the time to show itself; checked at once, the old text
    // would prove nothing.
    test::spinFor(100);
    EXPECT_EQ(opened.activeDocument()->text, QStringLiteral("<p>first</p>"));

    lifecycle.setBooted(true);
    lifecycle.handle(AppLifecycle::Phase::resumed);
    EXPECT_TRUE(test::spinUntil([&opened] {
        return opened.activeDocument()->text == QStringLiteral("<p>changed outside</p>");
    }));
    EXPECT_EQ(shutdowns, 0);
}

TEST(LifecyclePhases, qtsApplicationStatesStandForTheDesktops)
{
    EXPECT_EQ(AppLifecycle::phaseOf(Qt::ApplicationActive), AppLifecycle::Phase::resumed);
    EXPECT_EQ(AppLifecycle::phaseOf(Qt::ApplicationInactive), AppLifecycle::Phase::inactive);
    EXPECT_EQ(AppLifecycle::phaseOf(Qt::ApplicationHidden), AppLifecycle::Phase::hidden);
    EXPECT_EQ(AppLifecycle::phaseOf(Qt::ApplicationSuspended), AppLifecycle::Phase::paused);
}

// The key typed last and the store slow to take it: a quit must still leave everything saved.
class LifecycleQuit : public Lifecycle
{
protected:
    // The bound decides what a test proves: at 20 s an exit must come from finished work, at 100
    // ms it can come from the timeout. The exit hook only counts, so the test process lives on and
    // can notice a second call.
    AppLifecycle::Hooks hooks(std::chrono::milliseconds bound)
    {
        return {.shutdownRuntime = [this] { ++shutdowns; },
                .exit = [this] { ++exits; },
                .quitBound = bound};
    }

    // What Qt sends the application on a quit request.
    static void sendQuit()
    {
        QEvent quit(QEvent::Quit);
        // sendEvent delivers before it returns, so callers can check the immediate effects on the
        // next line.
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    }

    int exits = 0;
};

TEST_F(LifecycleQuit, theQuitRequestWaitsForTheSavesInFlight)
{
    Store &edited = editedStore();
    AppLifecycle lifecycle(edited, hooks(20s));
    // Long enough for the checks right after the quit to find the key still pending, and far below
    // the 20 s bound, so the exit can't be put down to the timeout.
    credentials.setLatency(300ms);
    settings->remoteApiKey = u"sk-typed"_s;

    sendQuit();
    EXPECT_TRUE(lifecycle.quitting()) << "the request is held back";
    EXPECT_EQ(exits, 0) << "the key is still on its way to the store";
    EXPECT_EQ(shutdowns, 1);
    EXPECT_EQ(project.read(u"page.html"_s), "<p>edited</p>");
    EXPECT_NE(savedSettings().dump().find("page.html"), std::string::npos)
        << "the settings file is written without waiting for the store";

    sendQuit(); // a second request while waiting changes nothing
    EXPECT_TRUE(test::spinUntil([this] { return exits > 0; }));
    EXPECT_EQ(credentials.entry(u"remoteApiKey"_s), u"sk-typed"_s);
    // Leaves room for a second exit, should the repeated request have queued one.
    test::spinFor(50);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(shutdowns, 1);
}

TEST_F(LifecycleQuit, aStoreThatDoesNotAnswerHoldsTheQuitOnlyForTheBound)
{
    Store &edited = editedStore();
    AppLifecycle lifecycle(edited, hooks(100ms));
    // The store needs 1500 ms, the bound is 100 ms and the wait below gives up at 1000 ms, so an
    // exit seen there can't have waited for the store.
    credentials.setLatency(1500ms);
    settings->remoteApiKey = u"sk-typed"_s;

    lifecycle.quit();
    EXPECT_TRUE(test::spinUntil([this] { return exits > 0; }, 1000));
    // The key is still absent, which shows the exit came before the store's answer. The session
    // doesn't depend on that store and is already on disk.
    EXPECT_EQ(credentials.entry(u"remoteApiKey"_s), std::nullopt);
    EXPECT_NE(savedSettings().dump().find("page.html"), std::string::npos);
    // The store's late answer comes before the fixture goes.
    test::runTask(settings->settled());
    // The late answer must not trigger the exit a second time.
    EXPECT_EQ(exits, 1);
}

TEST_F(LifecycleQuit, aReplyStreamingAtTheQuitIsSavedAsFarAsItCame)
{
    // The dialog is written at the first repaint and then not again for a long while.
    tuneOptions = [](Store::Options &options) {
        options.streamRepaint = 1ms;
        // With an hour between dialog saves, the complete partial text can reach the archive only
        // through the quit's own save.
        options.dialogSaveGap = 3600s;
    };
    serve({test::streamedReply({u"Начало "_s, u"ответа"_s}, 300, true)});
    // The length is given because the data holds zero bytes: 8 bytes of signature and 4 zeros make
    // 12. Without it QByteArray would stop at the first zero.
    const TempProject pictures{{u"logo.png"_s, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\0", 12)}};
    Store &s = openStore(pictures);
    AppLifecycle lifecycle(s, hooks(20s));
    s.updateDraft(u"Объясни, что это за проект"_s);
    auto answering = s.submit();
    // Message 0 is the question and message 1 the reply. Waiting for both pieces puts the quit
    // after the last text but before the reply has ended.
    ASSERT_TRUE(test::spinUntil(
        [&] { return s.messages().size() == 2 && s.messages()[1].text == u"Начало ответа"_s; }));

    sendQuit();
    EXPECT_TRUE(test::spinUntil([this] { return exits > 0; }));
    EXPECT_TRUE(answering.isReady()) << "the loop ends only after the reply";
    const QList<AssistantMessage> saved = DialogArchive::load(pictures.root());
    // Asserted, not just expected, because the next line indexes the second message.
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[1].text, u"Начало ответа"_s);
}

TEST_F(LifecycleQuit, aQuitAfterTheStoreIsDisposedPassesThrough)
{
    Store &edited = editedStore();
    AppLifecycle lifecycle(edited, hooks(20s));
    edited.dispose();
    sendQuit();
    // A disposed store has nothing left to wait for, so the event isn't held and the exit hook
    // stays unused.
    EXPECT_FALSE(lifecycle.quitting());
    EXPECT_EQ(exits, 0);
}

TEST_F(LifecycleQuit, aQuitDuringTheRemovalEndsTheProgramOnlyAsTheRemovalEnds)
{
    // The removal ends through the store's own exitApplication, apart from the lifecycle's exit
    // hook. Recording its codes keeps the test process alive and shows how often it was called.
    QList<int> removalExits;
    tuneOptions = [&removalExits](Store::Options &options) {
        options.exitApplication = [&removalExits](int code) { removalExits.append(code); };
    };
    // A download on its way: the removal cancels it and waits for its end before anything goes.
    test::ScriptedHttpServer files;
    const ModelOffer offer = importStalledOffer(files);
    Store &opened = openStore(project);
    auto download = library->startDownload(offer);
    // The removal must find the download running, or it would have nothing to cancel and wait for.
    ASSERT_TRUE(test::spinUntil([this] { return library->isDownloading(u"slow"_s); }));
    const QString root = AppPaths::root();
    // Starts as true, so the check below passes only if the exit hook ran and found the root gone.
    bool rootAtExit = true;
    AppLifecycle lifecycle(opened,
                           {.shutdownRuntime = [this] { ++shutdowns; },
                            .exit =
                                [this, &root, &rootAtExit] {
                                    ++exits;
                                    rootAtExit = QFileInfo::exists(root);
                                },
                            .quitBound = 20s});
    {
        // The inner scope closes the file before the removal starts, so its content is on disk and
        // no handle is left open.
        QFile chat(root + u"/Chats/kept-until-the-end.json"_s);
        ASSERT_TRUE(chat.open(QIODevice::WriteOnly));
        chat.write("[]");
    }
    auto removal = opened.uninstallProduct(true);
    ASSERT_TRUE(opened.removing()) << "the removal waits for the work it stopped";

    // A logout's quit, now and again once the store is disposed in the middle of the removal.
    sendQuit();
    EXPECT_TRUE(lifecycle.quitting()) << "held back";
    // Also stops once the removal is over, so the wait can't miss a disposal that passes quickly.
    EXPECT_TRUE(test::spinUntil([&opened] { return opened.disposed() || !opened.removing(); }));
    // On its own, a quit after disposal passes through; here the first one is still held, and
    // together they must give a single exit.
    sendQuit();
    EXPECT_TRUE(test::spinUntil([this] { return exits > 0; }));
    EXPECT_FALSE(rootAtExit) << "the program ends only as the removal has ended";
    EXPECT_FALSE(opened.removing());
    EXPECT_EQ(removalExits, QList<int>{0});
    // Both tasks run to their end while the local server and the store they work with still exist.
    test::runTask(std::move(removal));
    test::runTask(std::move(download));
    EXPECT_EQ(exits, 1);
}

} // namespace
} // namespace hv
