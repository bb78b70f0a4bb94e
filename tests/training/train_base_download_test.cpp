/*
 * Drives training runs whose base model is listed in the catalogue but has no weights on disk, so
 * the run has to fetch them first. The fixture points the hub client at a loopback server, lists a
 * single offer without weights and records each change of the studio's status line. A test scripts
 * the replies with serve(), starts the run and then reads the outcome from the studio, the
 * library, the server's request list and the shared fixture's doubles.
 */
#include "library/hub_request.h"
#include "support/scripted_http_server.h"
#include "train_run_fixture.h"
#include "training/train_studio.h"
#include "training_fixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// A run whose base is not on disk yet: the hub on a loopback server holds its repository.
class BaseDownload : public test::TrainRunFixture
{
protected:
    void SetUp() override
    {
        // The shared set-up goes first: makeLibrary() below needs the settings object and data
        // folder it creates, and replaces the library of one installed base that it builds.
        TrainRunFixture::SetUp();
        HubRequest::resetForTests();
        HubRequest::connection().host = server.baseUrl();
        HubRequest::connection().inactivity = std::chrono::seconds(3);
        missing.id = u"base-web-3b"_s;
        missing.name = u"Web 3B"_s;
        missing.shortName = u"Web"_s;
        missing.runtime = u"mlx"_s;
        missing.repoId = u"o/web"_s;
        // Folder relative to the models folder. The download has to land there, and the trainer's
        // --model argument is later compared with this same path.
        missing.filename = u"hub/o__web"_s;
        missing.sizeBytes = 1'000'000'000;
        makeLibrary({missing});
        TrainStudioTest::setExamples(studio, {TrainExample{u"1"_s, u"u"_s, u"a"_s, {}}});
        studio.setName(u"agent"_s);
        studio.setBase(missing.id);
        // Connected after the name and base are set, so that `statuses` begins with the run
        // itself. A missing status is recorded as an empty string, and equal neighbours collapse
        // into one.
        QObject::connect(&studio, &TrainStudio::changed, &studio, [this] {
            const QString line = studio.status().value_or(QString());
            if (statuses.isEmpty() || statuses.last() != line) {
                statuses.append(line);
            }
        });
    }
    void TearDown() override
    {
        // The hub connection is reached through static calls, so the host set here would otherwise
        // outlive this test and its server.
        HubRequest::resetForTests();
        TrainRunFixture::TearDown();
    }

    // The repository's tree and files; the weights arrive in `pieces` pieces `delayMs` apart.
    void serve(int pieces, int delayMs, int weightsStatus = 200)
    {
        // Captures the parameters by value because the handler runs long after serve() has
        // returned.
        server.setHandler([=, this](const test::HttpRequest &request) {
            if (request.target.startsWith("/api/models/o/web/tree/main")) {
                // The sizes are taken from the very bytes served below, so the listing and the
                // transfer agree.
                const Json entries = Json::array({
                    {{"type", "file"}, {"path", "config.json"}, {"size", config.size()}},
                    {{"type", "file"}, {"path", "model.safetensors"}, {"size", weights.size()}},
                });
                return test::HttpReply::json(json::dump(entries));
            }
            if (request.target.startsWith("/o/web/resolve/main/config.json")) {
                test::HttpReply reply;
                reply.chunks = {{config, 0}};
                return reply;
            }
            if (request.target.startsWith("/o/web/resolve/main/model.safetensors")) {
                if (weightsStatus != 200) {
                    return test::HttpReply::text(weightsStatus, "no");
                }
                test::HttpReply reply;
                // With 40000 bytes, 10 pieces give chunks of 4000 and 40 pieces give chunks of
                // 1000. `pieces` must lie between 1 and 40000: zero divides by zero, and a larger
                // value makes the step 0, so the loop would not end.
                const qsizetype piece = weights.size() / pieces;
                for (qsizetype at = 0; at < weights.size(); at += piece) {
                    reply.chunks.append({weights.mid(at, piece), delayMs});
                }
                return reply;
            }
            return test::HttpReply::text(404, "missing");
        });
    }

    // Counts requests for the weights file alone, so a second download of the same base would show
    // as 2.
    [[nodiscard]] int weightRequests() const
    {
        int count = 0;
        for (const test::HttpRequest &request : server.requests()) {
            count += request.target.startsWith("/o/web/resolve/main/model.safetensors") ? 1 : 0;
        }
        return count;
    }

    const QByteArray config = R"({"model_type": "qwen2", "hidden_size": 64})";
    const QByteArray weights = QByteArray(40000, 'w');
    test::ScriptedHttpServer server;
    ModelOffer missing;
    QStringList statuses;
};

TEST_F(BaseDownload, aMissingBaseIsDownloadedFirstAndShowsItsShare)
{
    // Ten chunks 40 ms apart stretch the transfer to roughly 0.4 s, which gives the status line
    // time to show intermediate shares.
    serve(10, 40);
    test::runTask(studio.start(*library));

    EXPECT_EQ(studio.error(), std::nullopt);
    EXPECT_TRUE(library->isInstalled(missing));
    ASSERT_GE(statuses.size(), 3);
    EXPECT_EQ(statuses[0], u"Скачиваю «Web 3B»…"_s);
    const QStringList shares = statuses.filter(u"Скачиваю «Web 3B» · "_s);
    EXPECT_FALSE(shares.isEmpty()) << statuses.join(u" | "_s).toStdString();
    for (const QString &share : shares) {
        // Takes the text after "· " and drops its last character, so a share written "37%" would
        // give 37.
        const int percent = share.section(u"· "_s, 1).chopped(1).toInt();
        EXPECT_GE(percent, 0);
        EXPECT_LE(percent, 99);
    }
    EXPECT_TRUE(statuses.contains(u"Готовлю среду MLX…"_s));
    EXPECT_EQ(trainerCalls().size(), 1);
    EXPECT_EQ(optionOf(trainerCalls()[0], u"--model"_s), AppPaths::models() + u"/hub/o__web"_s);
    EXPECT_EQ(library->selectedId(), u"trained-agent"_s);
}

TEST_F(BaseDownload, aFailedDownloadShowsTheLibrarysLineAndPreparesNothing)
{
    // Status 500 replaces only the weights; the listing and config.json are still served.
    serve(1, 0, 500);
    test::runTask(studio.start(*library));
    ASSERT_TRUE(library->errors().contains(missing.id));
    EXPECT_EQ(studio.error(), library->errors().value(missing.id));
    EXPECT_EQ(studio.status(), std::nullopt);
    EXPECT_FALSE(studio.busy());
    EXPECT_EQ(mlx.ensured, 0);
    EXPECT_TRUE(trainerCalls().isEmpty());
}

TEST_F(BaseDownload, aMachineWithoutMlxEndsTheRunBeforeAnythingIsFetchedStoppedOrWritten)
{
    serve(1, 0);
    HostMachine::setProbe(nullptr); // this machine as it is: no Apple silicon
    // Installed only to count stops: the run must be refused before it touches the chat engine.
    test::ChatEngineDouble chat;
    LocalLlm::setEngineHost(&chat);
    test::runTask(studio.start(*library));
    // The engine host is a pointer to a local object, so it is cleared before `chat` goes out of
    // scope.
    LocalLlm::setEngineHost(nullptr);

    EXPECT_EQ(studio.error(), u"Для MLX и обучения LoRA нужен Mac с Apple Silicon."_s);
    EXPECT_EQ(studio.status(), std::nullopt);
    EXPECT_FALSE(studio.busy());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(library->isBusy(missing.id));
    EXPECT_FALSE(QFileInfo::exists(AppPaths::models() + u"/hub/o__web"_s));
    EXPECT_EQ(mlx.ensured, 0);
    EXPECT_EQ(chat.stops, 0);
    EXPECT_FALSE(QFileInfo::exists(AppPaths::training() + u"/agent"_s));
    EXPECT_TRUE(trainerCalls().isEmpty());
    // The base picker calls such a base what it is here.
    EXPECT_EQ(HostMachine::fit(missing), DeviceFit::noGpu);
}

TEST_F(BaseDownload, aStoppedDownloadEndsQuietlyWithTheStopsLine)
{
    // Forty chunks 100 ms apart take about 4 s, long enough to stop the run in the middle of the
    // transfer.
    serve(40, 100);
    QCoro::Task<void> run = studio.start(*library);
    ASSERT_TRUE(test::spinUntil([this] { return library->isBusy(missing.id); }));
    EXPECT_TRUE(studio.busy());
    // What the store's stop does while the studio is busy.
    studio.stop();
    library->cancelDownload(missing.id);
    // The run is still suspended in its download after both calls; it is driven to its end before
    // the final state is checked.
    test::runTask(std::move(run));

    EXPECT_EQ(studio.status(), u"Обучение остановлено."_s);
    EXPECT_EQ(studio.error(), std::nullopt);
    EXPECT_FALSE(studio.busy());
    EXPECT_FALSE(library->isBusy(missing.id));
    EXPECT_FALSE(library->isInstalled(missing));
    EXPECT_EQ(mlx.ensured, 0);
    EXPECT_TRUE(trainerCalls().isEmpty());
}

TEST_F(BaseDownload, aDownloadAlreadyUnderWayIsWaitedForNotStartedAgain)
{
    serve(10, 40);
    // The task runs up to its first suspension inside this call, so the library already counts as
    // busy when it returns.
    QCoro::Task<void> downloading = library->startDownload(missing);
    ASSERT_TRUE(library->isBusy(missing.id));
    test::runTask(studio.start(*library));
    test::runTask(std::move(downloading));
    EXPECT_EQ(weightRequests(), 1);
    EXPECT_EQ(studio.error(), std::nullopt);
    EXPECT_EQ(trainerCalls().size(), 1);
}

} // namespace
} // namespace hv
