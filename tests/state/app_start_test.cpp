/*
 * Starts the application through AppStart in a temporary home and checks what the start wired
 * together, and what shutdown takes apart again. A typical test writes settings.json into the data
 * root, runs the start, looks at paths, store, engines and gateway, then calls shutdown. Paths,
 * catalogue and gateway are process-wide state, so the fixture resets them around each test. Files
 * the start should read must be on disk before it runs, and the credential store, passed by
 * pointer, must outlive the run.
 */
#include "state/app_start.h"

#include "base/app_paths.h"
#include "base/app_settings.h"
#include "base/catalog.h"
#include "base/data_removal.h"
#include "base/device_fit.h"
#include "core/errors.h"
#include "library/model_library.h"
#include "platform/folder_lock.h"
#include "platform/memory_credential_store.h"
#include "project/workspace.h"
#include "runtime/engine_supervisor.h"
#include "runtime/fake_engines.h"
#include "runtime/fake_openai_server.h"
#include "runtime/local_llm.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::runTask;
using test::spinUntil;

// The home is a member, so it is made before SetUp and removed only after TearDown has finished
// with it.
class AppStartOrder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reset here as well as in TearDown, so a test does not depend on what ran earlier in the
        // same process.
        AppPaths::resetForTests();
        Catalog::resetForTests();
        LocalLlm::reset();
    }
    void TearDown() override
    {
        // Must come first: a background write still under way needs the paths that are reset below
        // and the folders that go with the home.
        EXPECT_TRUE(test::settleWorkers()) << "background writes before the folders go";
        LocalLlm::reset();
        Catalog::resetForTests();
        AppPaths::resetForTests();
        HostMachine::resetForTests();
    }

    test::TempHome home;
};

// Follows one run from its settings file to its end: start, a completion through the remote
// gateway, boot, shutdown, and then a completion that has to fail because nothing serves it any
// more.
TEST_F(AppStartOrder, theWholeOrderWiresSettingsModelsFolderAndGatewayAndUndoesItOnExit)
{
    // One scripted chat answer in the shape of the OpenAI API. The gateway has to dig the text out
    // of choices, message and content for the comparison below to hold.
    test::FakeOpenAiServer server(
        Json{{"chat",
              Json::array({Json{{"status", 200},
                                {"body",
                                 Json{{"choices",
                                       Json::array({Json{{"message",
                                                          Json{{"role", "assistant"},
                                                               {"content", "ответ"}}}}})}}}}})}});
    ASSERT_TRUE(server.started());
    test::TempProject project{{u"index.html"_s, "<html></html>"}};
    // A space and Cyrillic letters in the folder name make the check of the models path cover more
    // than plain ASCII.
    const QString models = home.path() + u"/Мои модели"_s;
    // Each value comes back in a check below: the light theme as a single true in tones, the
    // closed projects list in the store, and the address, key and model in the request the fake
    // server records.
    const Json written{
        {"projectRoot", project.root().toStdString()},
        {"projectsOpen", false},
        {"theme", "light"},
        {"inferenceMode", "remote"},
        {"remoteUrl", server.baseUrl().toStdString()},
        {"remoteApiKey", "sk-local-test"},
        {"remoteModel", "tiny"},
        {"modelsDir", models.toStdString()},
    };
    QDir().mkpath(home.dataRoot());
    {
        // The inner block closes the file, which flushes it, before the start reads it.
        QFile file(home.dataRoot() + u"/settings.json"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json::dump(written));
    }
    // Declared before the run, so it is destroyed after it; the options carry only its address.
    MemoryCredentialStore credentials;
    QList<bool> tones;
    AppStart::Options options;
    options.credentials = &credentials;
    options.store.applyTone = [&tones](bool light) { tones.append(light); };
    options.store.bootIndexDelay = std::chrono::milliseconds(10);
    options.store.studioLoadDelay = std::chrono::milliseconds(10);

    std::unique_ptr<AppStart> run = runTask(AppStart::start(std::move(options)));

    // Data folder, catalogue and the models folder the settings name.
    EXPECT_EQ(AppPaths::root(), home.dataRoot());
    EXPECT_FALSE(Catalog::all().isEmpty());
    EXPECT_TRUE(AppPaths::usesCustomModels());
    EXPECT_EQ(AppPaths::models(), models);
    // The test never makes this folder, so the start must have.
    EXPECT_TRUE(QFileInfo(models + u"/hub"_s).isDir());
    EXPECT_EQ(run->engines().serverLog(), AppPaths::runtime() + u"/server.log"_s);

    // The settings reached every service; the key moved into the credential store.
    EXPECT_FALSE(run->store().projectsOpen());
    // Comparing the whole list also proves that the tone was applied exactly once, with no dark
    // call before the light one.
    EXPECT_EQ(tones, QList<bool>{true});
    EXPECT_EQ(run->workspace().root(), project.root());
    EXPECT_EQ(credentials.entry(u"remoteApiKey"_s), u"sk-local-test"_s);
    // The key stood in the file as plain text and the file is rewritten in the background, so the
    // check polls. A file that cannot be opened at that moment counts as not yet done, not as
    // success.
    ASSERT_TRUE(spinUntil([&] {
        QFile file(AppPaths::settingsFile());
        return file.open(QIODevice::ReadOnly) && !file.readAll().contains("sk-local-test");
    }));

    // The gateway answers through the remote server of the settings, with the key.
    EXPECT_TRUE(LocalLlm::isRemote());
    EXPECT_TRUE(run->store().hasBackend());
    const QString answer = runTask(
        LocalLlm::complete(4096, {}, run->store().llmTarget(), 64, u"sys"_s, u"вопрос"_s, 0.3));
    EXPECT_EQ(answer, u"ответ"_s);
    const QList<test::RecordedRequest> requests = server.requests();
    ASSERT_FALSE(requests.isEmpty());
    // The key has left the settings file by now, yet it must still reach the request.
    EXPECT_EQ(requests.last().header(u"Authorization"_s), u"Bearer sk-local-test"_s);
    EXPECT_EQ(json::text(requests.last().json().at("model")), u"tiny"_s);

    // Boot is a step of its own after the start, and the session may become ready only after its
    // task has ended, hence the wait. The single file counted next is the project's index.html.
    runTask(run->store().boot());
    EXPECT_TRUE(spinUntil([&] { return run->store().sessionReady(); }));
    EXPECT_EQ(run->workspace().files().size(), 1);

    // Shutdown comes before the run is destroyed, so that the store can still be asked whether it
    // was disposed.
    run->shutdown();
    EXPECT_TRUE(run->store().disposed());
    EXPECT_FALSE(LocalLlm::isRemote()) << "the gateway no longer reads these settings";
    QFile weights(AppPaths::models() + u"/x.gguf"_s);
    ASSERT_TRUE(weights.open(QIODevice::WriteOnly));
    weights.write(QByteArray(2048, 'w'));
    // Closed explicitly because the object lives on: the bytes must be on disk before the
    // completion is given this file name.
    weights.close();
    LocalLlm::clearCancel(); // the store's disposal stopped whatever ran
    // With the remote settings gone, a file path as the target takes the local way, where no
    // engine is left. A try block is used instead of EXPECT_THROW because the message is compared
    // too.
    try {
        runTask(LocalLlm::complete(4096, {}, weights.fileName(), 64, u"s"_s, u"u"_s, 0.3));
        ADD_FAILURE() << "a completion without an engine host";
    } catch (const LlmException &error) {
        EXPECT_EQ(error.message(), u"Сервер модели не запущен."_s);
    }
    run.reset();
}

// A llama.cpp server that an earlier run left running is ended when the first local prompt
// starts this run's own server; the prompt is answered by that server.
TEST_F(AppStartOrder, theFirstLocalPromptEndsTheServerAnEarlierRunLeft)
{
    test::TempProject project{{u"index.html"_s, "<html></html>"}};
    // The selected id matches the imported entry, and its filename matches the weights written
    // below. No modelsDir is named, so those weights go into the default Models folder.
    const Json written{
        {"projectRoot", project.root().toStdString()},
        {"inferenceMode", "local"},
        {"selectedId", "local-gguf"},
        {"imported",
         Json::array({Json{{"id", "local-gguf"},
                           {"name", "local model"},
                           {"shortName", "local"},
                           {"filename", "local.gguf"},
                           {"origin", "imported"}}})},
    };
    QDir().mkpath(home.dataRoot());
    {
        QFile file(home.dataRoot() + u"/settings.json"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json::dump(written));
    }
    {
        QDir().mkpath(home.dataRoot() + u"/Models"_s);
        QFile weights(home.dataRoot() + u"/Models/local.gguf"_s);
        ASSERT_TRUE(weights.open(QIODevice::WriteOnly));
        weights.write(QByteArray(4096, 'w'));
    }
    const Json reply{{"status", 200},
                     {"events", Json::array({Json{{"delta", "Готово."}}, Json{{"done", true}}})}};
    const test::FakeEngineFile server(home.dataRoot() + u"/Runtime/llama-b10702/bin/llama-server"_s,
                                      Json{{"chat", Json::array({reply, reply, reply})}});

    MemoryCredentialStore credentials;
    AppStart::Options options;
    options.credentials = &credentials;
    options.store.bootIndexDelay = std::chrono::milliseconds(10);
    options.store.studioLoadDelay = std::chrono::milliseconds(10);
    std::unique_ptr<AppStart> run = runTask(AppStart::start(std::move(options)));
    // Shortened before the prompt is submitted, because that is when the server is started and its
    // health is polled.
    run->engines().timings().healthPoll = std::chrono::milliseconds(50);

    runTask(run->store().boot());
    ASSERT_TRUE(spinUntil([&] { return run->store().sessionReady(); }));
    // The leftover: the same engine file, as an earlier run started it.
    qint64 stray = 0;
    // Started after boot, so it is the prompt that has to end this process, not the start. It is
    // detached, so no QProcess object ends it, and its pid is kept for the checks and the cleanup.
    ASSERT_TRUE(QProcess::startDetached(
        u"python3"_s,
        {server.path(), u"--host"_s, u"127.0.0.1"_s, u"--port"_s, u"0"_s, u"-m"_s, u"stray.gguf"_s},
        QString(),
        &stray));
    // The fake engine records its launches. Without this wait the prompt could be sent before the
    // leftover is up, and there would be nothing to end.
    ASSERT_TRUE(spinUntil([&] { return server.launches().size() == 1; }, 30000));

    run->store().updateDraft(u"Объясни проект"_s);
    ASSERT_TRUE(run->store().canSubmit());
    runTask(run->store().submit(), std::chrono::seconds(120));
    // A pid above zero that differs from the leftover's shows that the run started a server of its
    // own instead of taking over the old one.
    const qint64 own = run->engines().currentPid();
    EXPECT_GT(own, 0);
    EXPECT_NE(own, stray);
    ASSERT_FALSE(run->store().messages().isEmpty());
    EXPECT_TRUE(spinUntil([&] { return !test::processAlive(stray); }, 3000))
        << "the leftover server still runs";
    EXPECT_TRUE(test::processAlive(own));

    run->shutdown();
    EXPECT_TRUE(spinUntil([&] { return !test::processAlive(own); }, 5000));
    // Cleanup for the failing case: the expectation above does not stop the test, and a detached
    // process would otherwise outlive it.
    if (test::processAlive(stray)) {
        ::kill(pid_t(stray), SIGKILL);
    }
    run.reset();
}

TEST_F(AppStartOrder, aSecondInstanceSaysSoAndTouchesNothing)
{
    // The first instance holds its data folder; one holding the older product's folder before it
    // moves into place counts as well.
    for (const QString &held : {home.dataRoot(), QString(home.path() + u"/.local/share/Murvo"_s)}) {
        SCOPED_TRACE(held.toStdString());
        // Clears both candidate folders, so the second pass does not find what the first one left.
        QDir(home.path() + u"/.local/share"_s).removeRecursively();
        QDir().mkpath(held);
        {
            QFile file(held + u"/settings.json"_s);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(R"({"modelsDir": ""})");
        }
        // Held until the end of the loop body, so the start below meets a locked folder.
        const FolderLock first = FolderLock::acquire(held);
        ASSERT_EQ(first.outcome(), FolderLock::Outcome::held);
        // Listed after the lock is taken, so whatever the lock itself puts there does not count as
        // a change.
        const QStringList before = QDir(held).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        MemoryCredentialStore credentials;
        AppStart::Options options;
        options.credentials = &credentials;
        try {
            runTask(AppStart::start(std::move(options)));
            ADD_FAILURE() << "the second instance started";
        } catch (const AlreadyRunning &error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), AlreadyRunning::text());
            EXPECT_EQ(errorText(error), AlreadyRunning::text());
            EXPECT_FALSE(AlreadyRunning::text().contains(u'\n'));
            EXPECT_EQ(error.channel(), held + u"/.instance"_s) << "beside the lock it met";
        }
        // Paths that were never set up throw, which shows that the start gave up before choosing a
        // data folder. The cast drops the unused result.
        EXPECT_THROW(static_cast<void>(AppPaths::root()), StateError) << "no data folder set up";
        EXPECT_EQ(QDir(held).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        // Both folders are checked in each pass, since the start could also have made its Runtime
        // in the one that was not locked.
        EXPECT_FALSE(QFileInfo::exists(home.dataRoot() + u"/Runtime"_s));
        EXPECT_FALSE(QFileInfo::exists(home.path() + u"/.local/share/Murvo/Runtime"_s));
    }
}

TEST_F(AppStartOrder, theFirstInstanceHoldsTheDataFolderUntilItEnds)
{
    MemoryCredentialStore credentials;
    AppStart::Options options;
    options.credentials = &credentials;
    int raised = 0;
    options.raiseWindow = [&raised] { ++raised; };
    std::unique_ptr<AppStart> run = runTask(AppStart::start(std::move(options)));
    // Taking the lock again is refused even within the same process, so the test needs no second
    // one to see that it is busy.
    EXPECT_EQ(FolderLock::acquire(home.dataRoot()).outcome(), FolderLock::Outcome::busy);
    const QString channel = home.dataRoot() + u"/.instance"_s;
    EXPECT_TRUE(runTask(AppStart::raiseRunning(channel)));
    // The request arrives through the channel while events are processed, so the count is polled
    // instead of read at once.
    EXPECT_TRUE(spinUntil([&raised] { return raised == 1; }));
    run->shutdown();
    EXPECT_FALSE(QFileInfo::exists(channel)) << "a start from now on finds nobody to raise";
    run.reset();
    // Checked only after the run is destroyed, so the test does not claim that shutdown alone
    // frees the folder.
    EXPECT_EQ(FolderLock::acquire(home.dataRoot()).outcome(), FolderLock::Outcome::held);
}

TEST_F(AppStartOrder, aRemovalCutShortIsToldByTheNextStart)
{
    QDir().mkpath(home.dataRoot() + u"/Chats"_s);
    {
        QFile file(home.dataRoot() + u"/Chats/left.json"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[]");
    }
    // The record names two folders but only the data root exists, with a chat file in it. The
    // notice must therefore list that one alone.
    DataRemoval::beginRecord({home.dataRoot(), home.path() + u"/.local/share/Murvo"_s});
    MemoryCredentialStore credentials;
    AppStart::Options options;
    options.credentials = &credentials;
    std::unique_ptr<AppStart> run = runTask(AppStart::start(std::move(options)));
    ASSERT_TRUE(run->store().notice().has_value());
    EXPECT_EQ(*run->store().notice(),
              u"Удаление данных в прошлый раз прервалось, не закончившись. Осталось: "_s
                  + home.dataRoot()
                  + u". Удалите оставшееся вручную или запустите удаление снова."_s);
    EXPECT_FALSE(QFileInfo::exists(DataRemoval::recordPath())) << "told once";
    run->shutdown();
}

// The file system root is refused as a models folder. The start goes on with Models under the data
// root, and the settings keep the refused value instead of being overwritten.
TEST_F(AppStartOrder, aRefusedModelsFolderInTheSettingsStartsWithTheDefaultOne)
{
    QDir().mkpath(home.dataRoot());
    {
        QFile file(home.dataRoot() + u"/settings.json"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"modelsDir": "/"})");
    }
    MemoryCredentialStore credentials;
    AppStart::Options options;
    options.credentials = &credentials;
    std::unique_ptr<AppStart> run = runTask(AppStart::start(std::move(options)));
    EXPECT_FALSE(AppPaths::usesCustomModels());
    EXPECT_EQ(AppPaths::models(), home.dataRoot() + u"/Models"_s);
    EXPECT_EQ(run->settings().modelsDir, u"/"_s) << "the setting is the user's to change";
    run->shutdown();
}

TEST_F(AppStartOrder, aDataFolderThatCannotBeMadeFailsTheStart)
{
    // A file where the data root's parent folder must be.
    QDir().mkpath(home.path() + u"/.local"_s);
    // A plain file with the name of a needed folder stops any attempt to make folders below it.
    QFile blocker(home.path() + u"/.local/share"_s);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    MemoryCredentialStore credentials;
    AppStart::Options options;
    options.credentials = &credentials;
    // Only the failure is required, not its type. No run comes back, so there is nothing to shut
    // down, and the gateway must still be as SetUp left it.
    EXPECT_ANY_THROW(runTask(AppStart::start(std::move(options))));
    EXPECT_FALSE(LocalLlm::isRemote());
}

} // namespace
} // namespace hv
