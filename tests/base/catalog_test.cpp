/*
 * Checks that the model catalogue is loaded whole or not at all, and that the shipped list keeps
 * the rules its offers depend on. The catalogue is static state: load() or loadFrom() returns a
 * task, runTask() carries it through, and all() then reads the rows. Because that state outlives a
 * test, the fixture clears it each time.
 */
#include "base/catalog.h"

#include "base/app_paths.h"
#include "support/test_support.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::runTask;

class CatalogTest : public ::testing::Test
{
protected:
    // Rows left behind would break the shipped catalogue test, which expects an empty list before
    // it calls load().
    void TearDown() override { Catalog::resetForTests(); }
};

TEST_F(CatalogTest, loadsAllRowsOrNone)
{
    // The three bad row files put a valid row first, so a loader that kept rows until the first
    // error would be caught with one row instead of none.
    const test::TempProject files{
        {u"good.json"_s, R"([{"id":"a"},{"id":"b","runtime":"mlx"}])"},
        {u"no-id.json"_s, R"([{"id":"a"},{"name":"lacks id"}])"},
        {u"bad-type.json"_s, R"([{"id":"a"},{"id":"b","sizeBytes":"big"}])"},
        {u"not-object.json"_s, R"([{"id":"a"},"b"])"},
        {u"not-array.json"_s, R"({"id":"a"})"},
        {u"broken.json"_s, R"([{"id":"a"})"},
    };
    runTask(Catalog::loadFrom(files.path(u"good.json"_s)));
    ASSERT_EQ(Catalog::all().size(), 2);
    EXPECT_EQ(Catalog::all()[1].runtime, u"mlx"_s);

    for (const QString &name : {u"no-id.json"_s,
                                u"bad-type.json"_s,
                                u"not-object.json"_s,
                                u"not-array.json"_s,
                                u"broken.json"_s,
                                u"missing.json"_s}) {
        // Filling the catalogue again before each bad file makes the empty result meaningful: the
        // failed load must have removed the two good rows.
        runTask(Catalog::loadFrom(files.path(u"good.json"_s)));
        runTask(Catalog::loadFrom(files.path(name)));
        EXPECT_TRUE(Catalog::all().isEmpty()) << name.toStdString();
    }
}

TEST_F(CatalogTest, shippedCatalogueLoadsWholeWithArchitectAndVisionOffers)
{
    QFile asset(AppPaths::resourcesDir() + u"/assets/catalog.json"_s);
    ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
    // Parsed separately from the loader to get the expected row count. One rejected row would
    // empty the catalogue, and the size comparison below would show it.
    const Json rows = *json::parse(asset.readAll());

    EXPECT_TRUE(Catalog::all().isEmpty());
    runTask(Catalog::load());
    const QList<ModelOffer> offers = Catalog::all();
    ASSERT_EQ(offers.size(), static_cast<qsizetype>(rows.size()));

    QSet<QString> ids;
    for (const ModelOffer &offer : offers) {
        EXPECT_FALSE(ids.contains(offer.id)) << "duplicate id " << offer.id.toStdString();
        ids.insert(offer.id);
        EXPECT_GT(offer.sizeBytes, 0) << offer.id.toStdString();
        EXPECT_FALSE(offer.blurb.isEmpty()) << offer.id.toStdString();
        EXPECT_TRUE(offer.repoId) << offer.id.toStdString();
        if (offer.runtime == u"llama"_s) {
            // The GGUF road downloads remoteURL into filename: they must name the same file.
            ASSERT_TRUE(offer.remoteURL) << offer.id.toStdString();
            EXPECT_TRUE(offer.filename.endsWith(u".gguf"_s));
            // Contains rather than ends with, so a query after the file name is accepted.
            EXPECT_TRUE(offer.remoteURL->contains(u"/resolve/main/"_s + offer.filename))
                << offer.id.toStdString();
        }
    }

    // The pointer leads into offers, so it stays valid only while that list lives and is not
    // changed.
    const auto find = [&](const QString &id) -> const ModelOffer * {
        for (const ModelOffer &offer : offers) {
            if (offer.id == id) {
                return &offer;
            }
        }
        return nullptr;
    };
    const ModelOffer *architect = find(u"mlx-qwen35-4b-4bit"_s);
    ASSERT_TRUE(architect);
    EXPECT_EQ(architect->runtime, u"mlx"_s);
    EXPECT_EQ(architect->name, u"Qwen 3.5 4B"_s);
    EXPECT_EQ(architect->purposeId(), u"architect"_s);
    const ModelOffer *ggufArchitect = find(u"qwen35-4b-q4"_s);
    ASSERT_TRUE(ggufArchitect);
    EXPECT_EQ(ggufArchitect->runtime, u"llama"_s);
    EXPECT_EQ(ggufArchitect->purposeId(), u"architect"_s);

    // Found by part of its display name, not by id, so the first match in catalogue order is the
    // one checked.
    const auto vision = std::find_if(offers.begin(), offers.end(), [](const ModelOffer &offer) {
        return offer.name.contains(u"Qwen 2.5 VL"_s);
    });
    ASSERT_NE(vision, offers.end());
    EXPECT_EQ(vision->purposeId(), u"design"_s);
    EXPECT_TRUE(vision->vision());
    ASSERT_TRUE(vision->mmprojURL);
    EXPECT_TRUE(vision->mmprojURL->contains(*vision->mmprojFilename));
}

} // namespace
} // namespace hv
