// Install detection on sparse files at the thresholds of each engine.

#include "library/model_library.h"
#include "library_peers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// Decimal, so that tenths and hundredths stay exact in integer arithmetic: 159 * gigabyte / 100 is
// 1,590,000,000.
constexpr qint64 gigabyte = 1'000'000'000;

using Files = QList<std::pair<QString, qint64>>;

// Detection goes by names, places and file lengths, so sparse files can stand in for models of
// many gigabytes.
class InstallDetection : public test::LibraryFixture
{
protected:
    // Creates `files` (paths relative to the models folder) and probes the offer afresh.
    bool probe(const ModelOffer &offer, const Files &files = {})
    {
        // Files stay on disk after a probe. A later probe in the same test sees them too, which is
        // why the tables give each case its own folder and why some tests build up a model step by
        // step.
        for (const auto &[rel, size] : files) {
            test::sparseFile(models(rel), size);
        }
        return ModelLibraryTest::probe(*library, offer);
    }

    void SetUp() override
    {
        // The base fixture is prepared first, then the library is made on top of it.
        LibraryFixture::SetUp();
        makeLibrary();
    }
};

TEST_F(InstallDetection, ggufFilesAtTheSizeThresholds)
{
    // The rows sit on both sides of each limit. A model file needs at least 1000 bytes. If the
    // offer lists more than 10000 bytes, the file must also reach 90% of that: for 10001 the bound
    // is 9000.9, so 9000 fails, and for 4 GB it is 3.6 GB. An offer with a projector asks for only
    // 40% of its listed size, 1.6 GB of 4, but the projector must be there, hold 1000 bytes itself
    // and lie inside the models folder.
    const struct
    {
        const char *name;
        // Zero stands for an offer without a listed size, which leaves only the 1000-byte minimum.
        qint64 offerBytes;
        const char *projector; // nullptr: the offer lists none
        // The first entry must be the model file, because its path becomes the offer's filename.
        Files files;
        bool installed;
    } cases[] = {
        {"999 bytes", 0, nullptr, {{u"a/m.gguf"_s, 999}}, false},
        {"1000 bytes, no listed size", 0, nullptr, {{u"b/m.gguf"_s, 1000}}, true},
        {"size at most 10000 skips the ratio", 10000, nullptr, {{u"c/m.gguf"_s, 1000}}, true},
        {"size above 10000 asks for 90%", 10001, nullptr, {{u"d/m.gguf"_s, 9000}}, false},
        {"3.5 of 4 GB", 4 * gigabyte, nullptr, {{u"e/m.gguf"_s, 35 * gigabyte / 10}}, false},
        {"3.6 of 4 GB", 4 * gigabyte, nullptr, {{u"f/m.gguf"_s, 36 * gigabyte / 10}}, true},
        {"projector: 1.6 of 4 GB",
         4 * gigabyte,
         "g/mmproj.gguf",
         {{u"g/m.gguf"_s, 16 * gigabyte / 10}, {u"g/mmproj.gguf"_s, 1000}},
         true},
        {"projector: 1.59 of 4 GB",
         4 * gigabyte,
         "h/mmproj.gguf",
         {{u"h/m.gguf"_s, 159 * gigabyte / 100}, {u"h/mmproj.gguf"_s, 1000}},
         false},
        {"projector missing", 4 * gigabyte, "i/mmproj.gguf", {{u"i/m.gguf"_s, 4 * gigabyte}}, false},
        {"projector of 999 bytes",
         0,
         "j/mmproj.gguf",
         {{u"j/m.gguf"_s, 4000}, {u"j/mmproj.gguf"_s, 999}},
         false},
        {"projector name leaving the folder",
         0,
         "../k-mmproj.gguf",
         {{u"k/m.gguf"_s, 4000}, {u"../k-mmproj.gguf"_s, 4000}},
         false},
    };
    for (const auto &c : cases) {
        ModelOffer gguf
            = offer(QString::fromUtf8(c.name), u"llama"_s, c.files.first().first, c.offerBytes);
        // Left unset when the row has no projector, so the 90% rule applies.
        if (c.projector) {
            gguf.mmprojFilename = QString::fromUtf8(c.projector);
        }
        EXPECT_EQ(probe(gguf, c.files), c.installed) << c.name;
    }
}

TEST_F(InstallDetection, splitFirstPartCountsWithAllItsParts)
{
    // Two parts of 10 GB fail because the third is absent.
    const ModelOffer split
        = offer(u"split"_s, u"llama"_s, u"s/m-00001-of-00003.gguf"_s, 30 * gigabyte);
    EXPECT_FALSE(probe(split,
                       {{u"s/m-00001-of-00003.gguf"_s, 10 * gigabyte},
                        {u"s/m-00002-of-00003.gguf"_s, 10 * gigabyte}}));
    // The third part holds only 1000 bytes, so the sum is about 20 of the listed 30 GB. It still
    // counts as installed: for a split model the 90% rule is not applied to the sum, but every
    // part must exist with at least 1000 bytes.
    EXPECT_TRUE(probe(split, {{u"s/m-00003-of-00003.gguf"_s, 1000}}));
    // Rewrites the second part one byte under the minimum, which is enough to undo the install.
    EXPECT_FALSE(probe(split, {{u"s/m-00002-of-00003.gguf"_s, 999}}));

    // Parts published with an upper-case extension are found as well.
    const ModelOffer upper
        = offer(u"upper"_s, u"llama"_s, u"u/M-00001-of-00002.GGUF"_s, 8 * gigabyte);
    EXPECT_TRUE(probe(upper,
                      {{u"u/M-00001-of-00002.GGUF"_s, 4 * gigabyte},
                       {u"u/M-00002-of-00002.GGUF"_s, 4 * gigabyte}}));
}

TEST_F(InstallDetection, offerFilesOutsideTheModelsFolderAreNeverInstalled)
{
    // At 5000 bytes the file is large enough to pass as a model, so its size cannot be the reason
    // for a refusal.
    test::sparseFile(home.path() + u"/outside.gguf"_s, 5000);
    // A path that climbs out, an absolute path, an empty name and the models folder itself. The
    // explicit QString keeps the braced list to one type even where joining strings yields a
    // builder object.
    for (const QString &name :
         {u"../../../../outside.gguf"_s, QString(home.path() + u"/outside.gguf"_s), u""_s, u"."_s}) {
        const ModelOffer escaping = offer(u"escaping"_s, u"llama"_s, name);
        EXPECT_FALSE(probe(escaping)) << name.toStdString();
        // A refused name gives an empty path, so callers get nothing they could open.
        EXPECT_EQ(library->fileUrl(escaping), QString()) << name.toStdString();
    }
}

TEST_F(InstallDetection, mlxFolders)
{
    // The config must be larger than 20 bytes and the weights larger than 1000, so 20 and 1000
    // themselves fail. Both may lie up to two folders down, and the weights' extension may be in
    // upper case. The folders blobs, .cache, xet and .huggingface are skipped, xet here one level
    // down, and a file named as an index does not count as weights.
    const struct
    {
        const char *name;
        Files files;
        bool installed;
    } cases[] = {
        {"config and weights", {{u"config.json"_s, 21}, {u"model.safetensors"_s, 1001}}, true},
        {"config of 20 bytes", {{u"config.json"_s, 20}, {u"model.safetensors"_s, 1001}}, false},
        {"weights of 1000 bytes", {{u"config.json"_s, 21}, {u"model.safetensors"_s, 1000}}, false},
        {"weights two levels down",
         {{u"config.json"_s, 21}, {u"a/b/model.safetensors"_s, 5000}},
         true},
        {"weights three levels down",
         {{u"config.json"_s, 21}, {u"a/b/c/model.safetensors"_s, 5000}},
         false},
        {"config two levels down, weights upper case",
         {{u"x/y/config.json"_s, 500}, {u"W.SAFETENSORS"_s, 5000}},
         true},
        {"weights only in ignored folders",
         {{u"config.json"_s, 21},
          {u"blobs/model.safetensors"_s, 5000},
          {u".cache/model.safetensors"_s, 5000},
          {u"sub/xet/model.safetensors"_s, 5000},
          {u".huggingface/model.safetensors"_s, 5000}},
         false},
        {"an index is no weights",
         {{u"config.json"_s, 21}, {u"model.index.safetensors"_s, 5000}},
         false},
        {"no config", {{u"model.safetensors"_s, 5000}}, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        // A numbered folder for each case keeps the files of one row from completing the next. The
        // first row's folder, mlx/0, is used again after the loop.
        const QString folder = u"mlx/"_s + QString::number(n++);
        Files files;
        for (const auto &[rel, size] : c.files) {
            files.append({folder + u'/' + rel, size});
        }
        EXPECT_EQ(probe(offer(QString::fromUtf8(c.name), u"mlx"_s, folder), files), c.installed)
            << c.name;
    }
    EXPECT_FALSE(probe(offer(u"missing"_s, u"mlx"_s, u"mlx/none"_s)));
    // This file exists from the first case, but the offer must name a folder, not the weights
    // inside it.
    EXPECT_FALSE(probe(offer(u"file"_s, u"mlx"_s, u"mlx/0/model.safetensors"_s)));
}

TEST_F(InstallDetection, mlxScanFollowsNoLinks)
{
    // A complete model that both links point into. The last check finds it ready, so the two
    // refusals before it come from the links alone.
    test::sparseFile(models(u"real/config.json"_s), 500);
    test::sparseFile(models(u"real/model.safetensors"_s), 5000);
    QDir().mkpath(models(u"linked"_s));
    // The linked config has 500 bytes at its target and would pass the size check if links were
    // followed.
    ASSERT_TRUE(QFile::link(models(u"real/config.json"_s), models(u"linked/config.json"_s)));
    test::sparseFile(models(u"linked/model.safetensors"_s), 5000);
    EXPECT_FALSE(ModelLibraryTest::mlxReady(models(u"linked"_s)));

    QDir().mkpath(models(u"viaFolder"_s));
    test::sparseFile(models(u"viaFolder/config.json"_s), 500);
    // The weights would be one level down, well within the depth limit, if the scan entered linked
    // folders.
    ASSERT_TRUE(QFile::link(models(u"real"_s), models(u"viaFolder/weights"_s)));
    EXPECT_FALSE(ModelLibraryTest::mlxReady(models(u"viaFolder"_s)));
    EXPECT_TRUE(ModelLibraryTest::mlxReady(models(u"real"_s)));
}

TEST_F(InstallDetection, vedorudFolders)
{
    // Two layouts are accepted. With a first shard named out-00000.safetensors, 20 bytes of config
    // are enough and the shard may even be empty. Without it the MLX rules hold, where the config
    // needs more than 20 bytes. A listed size adds a floor of 85%, measured over the config and
    // shard together: 20 + 84980 is exactly 85,000 of 100,000, and one byte less fails.
    const struct
    {
        const char *name;
        qint64 offerBytes;
        Files files;
        bool installed;
    } cases[] = {
        {"config of 20 bytes and first shard",
         0,
         {{u"config.json"_s, 20}, {u"out-00000.safetensors"_s, 0}},
         true},
        {"config of 19 bytes",
         0,
         {{u"config.json"_s, 19}, {u"out-00000.safetensors"_s, 5000}},
         false},
        {"20-byte config is too small for the MLX layout",
         0,
         {{u"config.json"_s, 20}, {u"model.safetensors"_s, 5000}},
         false},
        {"MLX layout", 0, {{u"config.json"_s, 21}, {u"model.safetensors"_s, 5000}}, true},
        {"85% of the listed size",
         100000,
         {{u"config.json"_s, 20}, {u"out-00000.safetensors"_s, 84980}},
         true},
        {"under 85% of the listed size",
         100000,
         {{u"config.json"_s, 20}, {u"out-00000.safetensors"_s, 84979}},
         false},
    };
    int n = 0;
    for (const auto &c : cases) {
        // Again one folder per row, since leftover files would add to the measured size as well.
        const QString folder = u"vedorud/"_s + QString::number(n++);
        Files files;
        for (const auto &[rel, size] : c.files) {
            files.append({folder + u'/' + rel, size});
        }
        EXPECT_EQ(probe(offer(QString::fromUtf8(c.name), u"vedorud"_s, folder, c.offerBytes), files),
                  c.installed)
            << c.name;
    }
}

TEST_F(InstallDetection, folderBytesCountNoLinks)
{
    test::sparseFile(models(u"sum/a"_s), 100);
    // A hidden file in a subfolder, which must be counted.
    test::sparseFile(models(u"sum/sub/.b"_s), 50);
    test::sparseFile(models(u"big"_s), 100000);
    // Following this link would add 100,000 bytes to the sum, and following the folder link below
    // would count the 50 bytes of .b twice. The expected 150 is 100 + 50, each real file once.
    ASSERT_TRUE(QFile::link(models(u"big"_s), models(u"sum/link"_s)));
    ASSERT_TRUE(QFile::link(models(u"sum/sub"_s), models(u"sum/folderLink"_s)));
    EXPECT_EQ(ModelLibraryTest::dirBytes(models(u"sum"_s)), 150);
    // A folder that does not exist counts as 0 bytes and is no error.
    EXPECT_EQ(ModelLibraryTest::dirBytes(models(u"none"_s)), 0);
}

TEST_F(InstallDetection, trainedAgentsNeedTheirAdapterAndTheirBase)
{
    // The adapter lies outside the models folder, where an ordinary offer's file would be refused.
    const QString adapter = home.path() + u"/Training/agent"_s;
    ModelOffer trained = offer(u"agent"_s, u"mlx"_s, u"base"_s);
    // The blanks on both sides check that the path is trimmed before use.
    trained.adapterPath = u"  "_s + adapter + u"  "_s;
    // The base is complete here, so the missing adapter alone makes the answer false.
    EXPECT_FALSE(probe(trained, {{u"base/config.json"_s, 100}, {u"base/w.safetensors"_s, 5000}}));
    // Ten bytes are enough: the 1000-byte minimum for weights does not apply to the adapter.
    test::sparseFile(adapter + u"/adapters.safetensors"_s, 10);
    // The base files are still there from the probe above, so nothing needs to be created.
    EXPECT_TRUE(probe(trained));
    // With the adapter still in place, removing the base must turn the answer back to false.
    QDir(models(u"base"_s)).removeRecursively();
    EXPECT_FALSE(probe(trained));
}

TEST_F(InstallDetection, kovrinIsJudgedOnlyByItsEngine)
{
    const ModelOffer kovrin = offer(u"kovrin"_s, u"kovrin"_s, u"k/build"_s);
    // The file is present and large enough for the other engines, yet without an engine test the
    // answer stays false.
    test::sparseFile(models(u"k/build"_s), 5000);
    EXPECT_FALSE(probe(kovrin)); // no engine test given

    QStringList asked;
    // Makes the library again, this time with a test that records each offer it is asked about and
    // accepts one filename.
    makeLibrary([&asked](const ModelOffer &offer) {
        asked.append(offer.id);
        return offer.filename == u"k/ready"_s;
    });
    EXPECT_FALSE(probe(kovrin));
    // No file k/ready was created, so the engine's word counts even against the disk.
    EXPECT_TRUE(probe(offer(u"kovrin2"_s, u"kovrin"_s, u"k/ready"_s)));
    // One question per probe, in order. The offer probed before the engine test was given left no
    // entry.
    EXPECT_EQ(asked, (QStringList{u"kovrin"_s, u"kovrin2"_s}));
}

TEST_F(InstallDetection, answersAreCachedUntilARescanOrAnInvalidation)
{
    const ModelOffer gguf = offer(u"cached"_s, u"llama"_s, u"cached.gguf"_s);
    // The first question stores its answer. The file created next goes unnoticed until the rescan
    // drops what was stored.
    EXPECT_FALSE(library->isInstalled(gguf));
    test::sparseFile(models(u"cached.gguf"_s), 5000);
    EXPECT_FALSE(library->isInstalled(gguf));
    library->rescan();
    EXPECT_TRUE(library->isInstalled(gguf));

    // A running download hides the model although its file is on disk, and marks the id as busy.
    // Ending the download brings the answer back to true.
    ModelLibraryTest::markDownloading(*library, gguf.id);
    EXPECT_FALSE(library->isInstalled(gguf));
    EXPECT_TRUE(library->isBusy(gguf.id));
    ModelLibraryTest::endDownload(*library, gguf.id);
    EXPECT_TRUE(library->isInstalled(gguf));

    // The reverse case: the file is gone, but the stored answer stays true.
    QFile::remove(models(u"cached.gguf"_s));
    EXPECT_TRUE(library->isInstalled(gguf));
    // Invalidating one id leaves the answers for other ids alone, so this offer still reads as
    // installed until its own id is named.
    ModelLibraryTest::invalidate(*library, u"other"_s);
    EXPECT_TRUE(library->isInstalled(gguf));
    ModelLibraryTest::invalidate(*library, gguf.id);
    EXPECT_FALSE(library->isInstalled(gguf));
    test::sparseFile(models(u"cached.gguf"_s), 5000);
    // Without an id, the stored answers are dropped for every offer.
    ModelLibraryTest::invalidate(*library);
    EXPECT_TRUE(library->isInstalled(gguf));
}

TEST_F(InstallDetection, fileUrlIsTheModelsFolderPath)
{
    const ModelOffer gguf = offer(u"url"_s, u"llama"_s, u"hub/o__m/m.gguf"_s);
    // The path is given before the file exists and is the same afterwards, so it says where the
    // model belongs, not whether it is installed. It is compared as a plain path, with no URL
    // scheme in front.
    EXPECT_EQ(library->fileUrl(gguf), models(u"hub/o__m/m.gguf"_s));
    test::sparseFile(models(u"hub/o__m/m.gguf"_s), 5000);
    EXPECT_EQ(library->fileUrl(gguf), models(u"hub/o__m/m.gguf"_s));
}

} // namespace
} // namespace hv
