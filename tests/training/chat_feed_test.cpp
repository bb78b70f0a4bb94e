/*
 * Checks what a chat request is fed from training data and how the reply to it is completed. The
 * fixture lays out a trained agent's folder next to an open, empty project; the tests build a
 * ChatFeed from the studio and a selected model, then ask for its reference text and completed
 * batch. One test covers the trained agent, which reads its own folder, the other a plain model or
 * none, which falls back on the studio's examples.
 */
#include "training/chat_feed.h"

#include "base/app_settings.h"
#include "platform/memory_credential_store.h"
#include "project/workspace.h"
#include "training/agent_folder.h"
#include "training/train_studio.h"
#include "training_fixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

FileMutation created(const QString &path, const QString &after = {})
{
    return FileMutation{path, MutationKind::create, {}, after, std::nullopt};
}

FileMutation folder(const QString &path)
{
    return FileMutation{path, MutationKind::mkdir, {}, {}, std::nullopt};
}

// A copy carries its source path in the last field and no text of its own.
FileMutation copied(const QString &path, const QString &source)
{
    return FileMutation{path, MutationKind::create, {}, {}, source};
}

// An open project and a trained agent "cafe" as a run leaves it: its training data of a style
// sheet and a page, its layout, and the pictures both name in its assets.
class ChatFeedTest : public test::TrainingFixture
{
protected:
    void SetUp() override
    {
        TrainingFixture::SetUp();
        settings = std::make_unique<AppSettings>(credentials, home.path() + u"/settings.json"_s);
        workspace = std::make_unique<Workspace>(*settings);
        workspace->open(project.path(u"site"_s));

        agent.id = u"trained-cafe"_s;
        agent.runtime = u"mlx"_s;
        // The offer names the adapters folder and no other path; data, tree.json and assets lie
        // beside it.
        agent.adapterPath = training(u"cafe/adapters"_s);
        trainingData = training(u"cafe/data/train.jsonl"_s);
        test::writeFile(trainingData, TrainingJsonl::encode({sheet, page}));
        // The layout lists img/logo.png but not img/bg.png, which only the sheet names.
        test::writeFile(training(u"cafe/tree.json"_s),
                        R"({"dirs": ["css", "img"], "files": ["css/site.css", "img/logo.png",
                            "index.html"]})");
        test::writeFile(training(u"cafe/assets/img/bg.png"_s), "background picture");
        test::writeFile(training(u"cafe/assets/img/logo.png"_s), "logo picture");
    }
    void TearDown() override
    {
        // The workspace was built on the settings, so it is released before them, and both before
        // the base fixture tears down.
        workspace->detachWatch();
        workspace.reset();
        settings.reset();
        TrainingFixture::TearDown();
    }

    // Seen from css/site.css, img/bg.png means css/img/bg.png, while the page's img/logo.png means
    // img/logo.png at the root. The completed batch is therefore expected to have pictures in both
    // places.
    const TrainExample sheet{u"1"_s,
                             u"Напиши полный файл `css/site.css` проекта «cafe»."_s,
                             u"body { background: url('img/bg.png'); margin: 0; padding: 0; }"_s,
                             {}};
    const TrainExample
        page{u"2"_s,
             u"Напиши полный файл `index.html` проекта «cafe»."_s,
             u"<!doctype html><html><head><link rel=\"stylesheet\" href=\"css/site.css\"></head>"
             "<body><img src=\"img/logo.png\"></body></html>"_s,
             {}};
    // Links css/site.css without supplying it, so the batch has a gap to fill. The page itself is
    // present and must not be replaced by the example's.
    const FileMutation reply
        = created(u"index.html"_s,
                  u"<html><link rel=\"stylesheet\" href=\"css/site.css\"><p>Кофе</p>"_s);

    test::TempProject project{{u"site/"_s, {}}};
    MemoryCredentialStore credentials;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<Workspace> workspace;
    ModelOffer agent;
    QString trainingData;
    TrainStudio studio;
};

TEST_F(ChatFeedTest, aTrainedAgentIsFedItsOwnExamplesAndItsBatchIsCompletedInOrder)
{
    // This example is a decoy: an agent with its own training data must not be fed the studio's.
    TrainStudioTest::setExamples(studio, {TrainExample{u"s"_s, u"своё"_s, u"ответ"_s, {}}});
    const ChatFeed feed(studio, agent);
    EXPECT_TRUE(feed.trained());
    EXPECT_EQ(feed.examples(), TrainStudio::readChatJsonl(trainingData));
    EXPECT_TRUE(feed.webExamples());

    const std::optional<QString> reference = feed.referenceFor(u"Сайт кофейни"_s, *workspace);
    ASSERT_TRUE(reference);
    EXPECT_TRUE(reference->startsWith(u"Эталоны только для школы вёрстки."_s));
    EXPECT_TRUE(reference->contains(
        u"\n\nСтруктура эталона. Создай все папки и файлы:\nПапки:\ncss/\nimg/\n"_s));
    EXPECT_TRUE(reference->contains(u"\n### "_s + sheet.user + u"\n```\n"_s + sheet.assistant));
    EXPECT_FALSE(reference->contains(u"своё"_s));

    // The sheet the page links goes after the batch, the layout's folders before it, the
    // pictures of the examples, the reply and the layout last, also beside the sheet.
    const QString assets = training(u"cafe/assets/img/"_s);
    // One mutation grows to eight: two folders, the reply, the linked sheet with its text from the
    // example, and two pictures at two places each. The lists are compared whole, so order counts.
    const QList<FileMutation> expected{folder(u"css"_s),
                                       folder(u"img"_s),
                                       reply,
                                       created(u"css/site.css"_s, sheet.assistant),
                                       copied(u"css/img/bg.png"_s, assets + u"bg.png"_s),
                                       copied(u"img/bg.png"_s, assets + u"bg.png"_s),
                                       copied(u"css/img/logo.png"_s, assets + u"logo.png"_s),
                                       copied(u"img/logo.png"_s, assets + u"logo.png"_s)};
    EXPECT_EQ(feed.completeBatch({reply}, *workspace), expected);

    // The reply is completed from the examples its request was fed, whatever the agent's
    // training data says by then.
    test::writeFile(trainingData, TrainingJsonl::encode({TrainExample{u"3"_s, u"a"_s, u"b"_s, {}}}));
    EXPECT_EQ(feed.completeBatch({reply}, *workspace), expected);
    // The third argument hands over the examples already fed, so even a feed built after the file
    // changed gives the same batch.
    EXPECT_EQ(ChatFeed(studio, agent, feed.examples()).completeBatch({reply}, *workspace), expected);
}

TEST_F(ChatFeedTest, anyOtherModelGetsTheStudiosExamplesOnlyByTheCueAndKeepsItsBatch)
{
    TrainStudioTest::setExamples(studio, {sheet, page});
    // A layout is set so that the unchanged batch below shows it isn't applied, though the reply
    // lacks css/site.css.
    TrainStudioTest::setLayout(studio, EtalonLayout{{u"css"_s}, {u"css/site.css"_s}});
    // The cue is trimmed and matched without regard to case: it is found in "Сайт для КАФЕ" but
    // not in "Сделай лендинг".
    studio.setUserDraft(u" Кафе "_s);
    ModelOffer plain;
    plain.id = u"coder-7b"_s;
    plain.runtime = u"mlx"_s;

    for (const std::optional<ModelOffer> &selected :
         {std::optional<ModelOffer>(plain), std::optional<ModelOffer>()}) {
        const ChatFeed feed(studio, selected);
        EXPECT_FALSE(feed.trained());
        EXPECT_EQ(feed.examples(), studio.examples());
        EXPECT_FALSE(feed.webExamples());
        EXPECT_EQ(feed.referenceFor(u"Сделай лендинг"_s, *workspace), std::nullopt);
        const std::optional<QString> called = feed.referenceFor(u"Сайт для КАФЕ"_s, *workspace);
        ASSERT_TRUE(called);
        EXPECT_TRUE(called->startsWith(u"Эталоны на запрос «Кафе»."_s));
        EXPECT_EQ(feed.completeBatch({reply}, *workspace), QList<FileMutation>{reply});
    }

    // A trained agent with nothing to feed: no block.
    TrainStudioTest::setExamples(studio, {});
    // Both sources are now empty: the studio has no examples and the agent's file is gone.
    QFile::remove(trainingData);
    EXPECT_EQ(ChatFeed(studio, agent).referenceFor(u"Сайт"_s, *workspace), std::nullopt);
}

} // namespace
} // namespace hv
