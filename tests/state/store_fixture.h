/*
 * Gives store tests two things: static doors into the store's private state, and a fixture that
 * builds and dismantles the whole stack. The fixture resets the process-wide singletons,
 * initialises the paths and creates the settings; a test may then adjust settings, delays or
 * options before makeStore or openStore builds workspace, library and store on top. The store asks
 * its scripted picker for folders and files and reports tone changes into a list the test can
 * read. Teardown goes the opposite way, settling background workers around the store's
 * destruction.
 */
#pragma once

// What the store tests share: the way into private parts, and a store over the real workspace,
// model library and settings in a fresh data folder.

#include "agent/planner_brief.h"
#include "base/app_paths.h"
#include "base/app_settings.h"
#include "base/catalog.h"
#include "base/device_fit.h"
#include "library/loopback_hub.h"
#include "library/model_library.h"
#include "platform/file_picker.h"
#include "platform/memory_credential_store.h"
#include "project/workspace.h"
#include "runtime/local_llm.h"
#include "state/store.h"
#include "state/store_reply_host.h"
#include "support/scripted_http_server.h"
#include "support/test_support.h"
#include "training/train_studio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace hv {

// The accessors returning references hand out the live members, so a test's edits are what the
// store sees next, and the references end with the store.
struct StoreTest
{
    static QList<AssistantMessage> &messages(Store &store) { return store._messages; }
    static QList<FileMutation> &pendingMutations(Store &store) { return store._pendingMutations; }
    static QStringList &pendingImages(Store &store) { return store._pendingImages; }
    // Sets the flag alone; no work is started or stopped with it.
    static void setBusy(Store &store, bool busy) { store._busy = busy; }
    // The collaborators, for tests that put them into states no store action reaches.
    static TrainStudio &trainStudio(Store &store) { return store._studio(); }
    static Workspace &workspace(Store &store) { return store._workspace; }
    static ModelLibrary &library(Store &store) { return store._library; }
    static AssistantMessage *replyMessage(Store &store, quint64 generation, const QString &id)
    {
        return store._replyMessage(generation, id);
    }
    static bool isCurrent(const Store &store, quint64 generation)
    {
        return store._isCurrentProject(generation);
    }

    // The prompt road.
    using ReplyStream = Store::ReplyStream;
    static QString appendAssistant(Store &store, const QString &text, bool streaming)
    {
        return store._appendAssistant(text, streaming);
    }

    // The review of file changes.
    static QList<FileMutation> mutationsFromReply(const Store &store,
                                                  const QString &reply,
                                                  const PlannerBrief &brief,
                                                  const QString &request,
                                                  bool writes)
    {
        // Runs only the check and keeps its batch. The rest of the result is dropped, and the
        // store's pending mutations are left as they were.
        return ReplyRoad::checkReply(reply, brief, request, writes, nullptr, store._workspace).batch;
    }
    // The texts and the brief are taken by value because a coroutine may suspend after the
    // caller's arguments are gone. The store is a reference and must outlive the task.
    static QCoro::Task<void> finishReply(Store &store,
                                         quint64 generation,
                                         QString messageId,
                                         QString reply,
                                         PlannerBrief brief,
                                         QString request,
                                         bool writes)
    {
        // The host lives in this coroutine's frame. Returning the inner task instead of awaiting
        // it here would destroy the host while the reply road may still be using it.
        StoreReplyHost host(store, generation);
        auto finishing = ReplyRoad::finishReply(std::move(messageId),
                                                std::move(reply),
                                                std::move(brief),
                                                std::move(request),
                                                writes,
                                                nullptr,
                                                host,
                                                store._workspace);
        co_await std::move(finishing);
    }
    // Uses the project generation current at the call, whereas finishReply lets the test pass one,
    // including one that is out of date.
    static QCoro::Task<void> reveal(Store &store, const QString &messageId, const QString &text)
    {
        return store._reveal(store._projectGeneration, messageId, text);
    }

    // Open documents and the editor area.
    static void discardPreviews(Store &store) { store._editor.discardPreviews(); }
    static QStringList autosavePending(const Store &store)
    {
        QStringList paths;
        for (const auto &entry : store._editor._autosaveTimers) {
            paths.append(entry.first);
        }
        return paths;
    }
    // The pending autosaves fire at the next turn of the event loop.
    static void hurryAutosaves(Store &store)
    {
        // Restarting with zero only queues the timeout, so no autosave runs inside this loop; the
        // test must spin the event loop afterwards. Timers created later keep their normal delay.
        for (const auto &entry : store._editor._autosaveTimers) {
            entry.second->start(0);
        }
    }
};

namespace test {

// The platform's selectors, answering what the test put in.
class ScriptedPicker final : public FilePicker
{
public:
    // Nothing is awaited here, so the request is recorded and answered without a turn of the event
    // loop.
    [[nodiscard]] QCoro::Task<std::optional<QString>> pickFolder(QString title,
                                                                 QString startFolder) override
    {
        titles.append(title);
        startFolders.append(startFolder);
        std::optional<QString> answer = folder; // co_return of a member would move it
        co_return answer;
    }
    [[nodiscard]] QCoro::Task<QStringList> pickFiles(QString groupLabel,
                                                     QStringList extensions) override
    {
        titles.append(groupLabel);
        lastExtensions = extensions;
        QStringList answer = files;
        co_return answer;
    }

    // Left unset, pickFolder answers with no folder. A set value stays for later calls until the
    // test changes it.
    std::optional<QString> folder;
    QStringList files;
    // Shared by both pickers, while startFolders grows only with pickFolder. After one folder pick
    // and one file pick, titles holds two entries and startFolders one, so their indexes need not
    // match.
    QStringList titles;
    QStringList startFolders;
    QStringList lastExtensions;
};

class StoreFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Singletons survive from test to test in one process, so they are cleared before the
        // paths are initialised and the settings file is located.
        AppPaths::resetForTests();
        Catalog::resetForTests();
        LocalLlm::reset();
        runTask(AppPaths::init());
        settings = std::make_unique<AppSettings>(credentials, AppPaths::settingsFile());
        // LocalLlm receives a raw pointer, which is why TearDown resets it before destroying the
        // settings.
        LocalLlm::setSettings(settings.get());
    }
    void TearDown() override
    {
        // EXPECT rather than ASSERT, so a timeout is reported and the remaining teardown still
        // runs.
        EXPECT_TRUE(test::settleWorkers()) << "background work before the store goes";
        // The store goes first because it was built on the workspace, library and settings
        // released below.
        store.reset();
        EXPECT_TRUE(test::settleWorkers()) << "the store's last writes before the folders go";
        library.reset();
        workspace.reset();
        LocalLlm::reset();
        settings.reset();
        AppPaths::resetForTests();
        HostMachine::resetForTests();
    }

    // An imported GGUF model whose weights lie in the models folder, selected in the settings.
    void selectInstalledModel()
    {
        ModelOffer offer;
        offer.id = QStringLiteral("local-gguf");
        offer.name = QStringLiteral("local model");
        offer.shortName = QStringLiteral("local");
        offer.filename = QStringLiteral("local.gguf");
        offer.origin = QStringLiteral("imported");
        settings->imported.append(offer);
        settings->selectedId = offer.id;
        // The name must equal the offer's filename for the two to belong together.
        QFile weights(AppPaths::models() + QStringLiteral("/local.gguf"));
        // ASSERT returns from this helper only, not from the calling test, and needs a void
        // function.
        ASSERT_TRUE(weights.open(QIODevice::WriteOnly));
        // Filler bytes without a GGUF header: the file exists and has a size, but cannot be loaded
        // as a model.
        weights.write(QByteArray(4096, 'w'));
    }

    // An imported offer "slow" whose file `server` never sends, so that its download runs until
    // it is cancelled.
    ModelOffer importStalledOffer(test::ScriptedHttpServer &server)
    {
        test::HttpReply stalled;
        stalled.neverAnswer = true;
        server.route("/files/slow.gguf", stalled);
        ModelOffer offer;
        offer.id = QStringLiteral("slow");
        offer.name = QStringLiteral("slow model");
        offer.filename = QStringLiteral("slow.gguf");
        offer.origin = QStringLiteral("imported");
        offer.remoteURL = server.url(QStringLiteral("/files/slow.gguf"));
        offer.sizeBytes = 100000;
        // The list keeps its own copy, so changing the returned offer does not change the
        // settings.
        settings->imported.append(offer);
        return offer;
    }

    // Call once per test: a second call would replace the workspace and library while the earlier
    // store still stands on them.
    Store &makeStore()
    {
        workspace = std::make_unique<Workspace>(*settings);
        library = std::make_unique<ModelLibrary>(*settings);
        Store::Options options;
        options.studioLoadDelay = std::chrono::milliseconds(10);
        options.bootIndexDelay = std::chrono::milliseconds(10);
        options.picker = &picker;
        options.autosaveDelay = autosaveDelay;
        options.liveDraftDelay = liveDraftDelay;
        options.applyTone = [this](bool light) { tones.append(light); };
        // Runs last, so it overrides the values above: with autosaveDelay at 400 ms, a hook that
        // sets 0 gives the store 0. An empty hook is skipped, since calling it would throw.
        if (tuneOptions) {
            tuneOptions(options);
        }
        store = std::make_unique<Store>(*workspace, *library, *settings, std::move(options));
        return *store;
    }

    // A store with the project open, indexed and its editor session ready.
    Store &openStore(const TempProject &project)
    {
        Store &made = makeStore();
        runTask(made.openProject(project.root()));
        // Opening can finish before the session is ready, hence the extra wait. A failure is
        // recorded, yet the store is still returned.
        EXPECT_TRUE(spinUntil([&made] { return made.sessionReady(); }));
        return made;
    }

    // What the settings file holds now, once the background saves have landed.
    [[nodiscard]] Json savedSettings() const
    {
        // Without this wait the read could catch the file before a queued save.
        runTask(settings->settled());
        QFile file(AppPaths::settingsFile());
        // A file that cannot be opened and one that does not parse both give a default Json, so
        // the result does not tell them apart.
        return file.open(QIODevice::ReadOnly) ? json::parse(file.readAll()).value_or(Json())
                                              : Json();
    }

    // Declared first, so it exists before SetUp runs and is destroyed after the other members.
    TempHome home;
    // The library's newest-models watch asks this server, never the real hub.
    LoopbackHub hub;
    MemoryCredentialStore credentials;
    ScriptedPicker picker;
    QList<bool> tones;
    // Changes the store's options before makeStore builds it.
    std::function<void(Store::Options &)> tuneOptions;
    // Both delays are read in makeStore; changing them afterwards has no effect on the built
    // store.
    std::chrono::milliseconds autosaveDelay{400};
    std::chrono::milliseconds liveDraftDelay{50};
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<ModelLibrary> library;
    std::unique_ptr<Store> store;
};

} // namespace test
} // namespace hv
