/*
 * Checks how a Hugging Face file listing becomes a download plan: which GGUF is chosen, how split
 * parts are gathered, which files of a plain repository are kept, and when a plan is refused. The
 * HubPlanChoice tests pass handmade lists straight to the helpers. The HubPlanning tests put such
 * lists behind the fixture's server with serveTree and then run HfHub::plan against it, so a tree
 * has to be served before its repository is planned. Refusals arrive as FormatError, and failureOf
 * turns them into text that the case tables can compare.
 */
#include "library/format_error.h"
#include "library/hf_hub.h"
#include "library_peers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// Decimal gigabyte, matching the sizes in the expected messages: three parts of 21.8 make 65.4,
// which is shown as 65 ГБ.
constexpr qint64 gb = 1'000'000'000;

// Keeps the entries in the order written. Order matters on both sides of a check: the input order
// shows whether a choice depends on the listing, and the expected lists are compared element by
// element.
QList<HubFile> _files(std::initializer_list<std::pair<const char *, qint64>> entries)
{
    QList<HubFile> files;
    for (const auto &[path, size] : entries) {
        files.append({QString::fromUtf8(path), size});
    }
    return files;
}

// Pins the ranking by outcome. The quantisation name goes before the size: Q4_K_M at 5 GB beats
// Q4_K_S at 4.8 GB, and Q4_K_S at 7 GB beats Q5_K_M at 6 GB. Lower-case names count as well, so
// m-q4_0 is found. With Q8_0 at 8 against F16 and BF16 at 3 each, the smaller size wins and F16,
// listed first, is taken.
TEST(HubPlanChoice, defaultVariantByTheRules)
{
    // An empty picked means that nothing may be chosen. That covers a tree holding just an mmproj
    // file and safetensors, and a family with a gap, such as parts 1 and 3 of 3. The mmproj and
    // mtp files lose to a plain Q8_0 even though they carry the preferred Q4_K_M in their names.
    const struct
    {
        QList<HubFile> tree;
        std::optional<QString> picked;
    } cases[] = {
        {_files({{"model-Q4_K_M.gguf", 5 * gb},
                 {"model-Q4_K_S.gguf", 48 * gb / 10},
                 {"model-Q8_0.gguf", 8 * gb}}),
         u"model-Q4_K_M.gguf"_s},
        {_files({{"model-Q8_0.gguf", 8 * gb},
                 {"model-Q4_K_M-00001-of-00002.gguf", 2 * gb},
                 {"model-Q4_K_M-00002-of-00002.gguf", 2 * gb}}),
         u"model-Q4_K_M-00001-of-00002.gguf"_s},
        // Part 2 listed first: the family's first part is still the one chosen.
        {_files({{"big/m-00002-of-00002.gguf", 1},
                 {"big/m-00001-of-00002.gguf", 1},
                 {"m-F16.gguf", 2}}),
         u"big/m-00001-of-00002.gguf"_s},
        {_files({{"m-Q5_K_M.gguf", 6 * gb}, {"m-Q4_K_S.gguf", 7 * gb}}), u"m-Q4_K_S.gguf"_s},
        {_files({{"m-Q8_0.gguf", 8}, {"m-Q5_K_M.gguf", 6}}), u"m-Q5_K_M.gguf"_s},
        {_files({{"m-q8_0.gguf", 8}, {"m_q4.gguf", 9}, {"m-q4_0.gguf", 7}}), u"m-q4_0.gguf"_s},
        {_files({{"m-Q8_0.gguf", 8}, {"m-F16.gguf", 3}, {"m-BF16.gguf", 3}}), u"m-F16.gguf"_s},
        {_files({{"mmproj-model-f16.gguf", 1}, {"model.safetensors", 9}}), std::nullopt},
        {_files({{"m-00001-of-00003.gguf", 9}, {"m-00003-of-00003.gguf", 9}}), std::nullopt},
        {_files({{"mmproj-Q4_K_M.gguf", 1}, {"x-mtp-Q4_K_M.gguf", 1}, {"m-Q8_0.gguf", 8}}),
         u"m-Q8_0.gguf"_s},
    };
    for (const auto &c : cases) {
        const std::optional<HubFile> picked = HfHub::pickGguf(c.tree);
        // Compares optionals, so a missing pick and a wrong pick both fail here without
        // dereferencing an empty result. The failure text names a case by its first path, so a
        // tree in the table must not be empty.
        EXPECT_EQ(picked ? std::optional<QString>(picked->path) : std::nullopt, c.picked)
            << c.tree.first().path.toStdString();
    }
}

// A family shares the base name, the part count and the gguf extension. Asked through part 2, the
// result still starts at part 1 and is sorted by part number. The near misses stay out: "A-"
// differs in case, "of-00004" has another count, and ".bin" has another extension.
TEST(HubPlanChoice, splitFamiliesAndTheirCompleteness)
{
    const QList<HubFile> tree = _files({{"a-00002-of-00003.gguf", 2},
                                        {"a-00001-of-00003.gguf", 1},
                                        {"A-00003-of-00003.gguf", 3},
                                        {"a-00003-of-00003.gguf", 3},
                                        {"a-00001-of-00004.gguf", 4},
                                        {"a-00001-of-00003.bin", 9},
                                        {"b.gguf", 5}});
    const QList<HubFile> family = HfHub::splitFamily(tree, tree[0]);
    EXPECT_EQ(family,
              _files({{"a-00001-of-00003.gguf", 1},
                      {"a-00002-of-00003.gguf", 2},
                      {"a-00003-of-00003.gguf", 3}}));
    EXPECT_TRUE(HfHub::splitFamilyComplete(family));
    // 1 + 2 + 3 = 6: the size of the whole family is returned whichever part is asked about.
    EXPECT_EQ(HfHubTest::familyBytes(tree, tree[1]), 6);
    // A file without a split suffix is a family of one.
    EXPECT_EQ(HfHub::splitFamily(tree, tree[6]), _files({{"b.gguf", 5}}));

    // Completeness needs each index from 1 to the count exactly once. Part 1 twice has the right
    // number of files but no part 2, and a part 3 of 2 spoils a family whose two real parts are
    // present. An empty list is not complete, one plain file is, and two plain files are not a
    // family.
    const struct
    {
        QList<HubFile> family;
        bool complete;
    } cases[] = {
        {{}, false},
        {_files({{"b.gguf", 1}}), true},
        {_files({{"b.gguf", 1}, {"c.gguf", 1}}), false},
        {_files({{"a-1-of-2.gguf", 1}, {"a-2-of-2.gguf", 1}}), true},
        {_files({{"a-1-of-2.gguf", 1}, {"a-1-of-2.gguf", 1}}), false},
        {_files({{"a-1-of-2.gguf", 1}}), false},
        {_files({{"a-1-of-2.gguf", 1}, {"a-2-of-2.gguf", 1}, {"a-3-of-2.gguf", 1}}), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(HfHub::splitFamilyComplete(c.family), c.complete) << c.family.size();
    }
}

TEST(HubPlanChoice, splitNames)
{
    const std::optional<SplitName> upper = HfHub::parseSplit(
        u"dir/Model-Q8_0-00002-of-00010.GGUF"_s);
    ASSERT_TRUE(upper);
    // The fields are the part index, the base name without its folder, the part count, and the
    // number of digits in that count. "00010" gives 10 and 5.
    EXPECT_EQ(*upper, (SplitName{2, u"Model-Q8_0"_s, 10, 5}));
    // Just the last split suffix is cut off; an earlier "-1-of-3" stays in the base name.
    EXPECT_EQ(HfHub::parseSplit(u"m-1-of-3-00001-of-00002.gguf"_s),
              (SplitName{1, u"m-1-of-3"_s, 2, 5}));
    // The digit count comes from the total and not from the index: "7" has one digit, "123" has
    // three, and 3 is expected.
    EXPECT_EQ(HfHub::parseSplit(u"m-7-of-123.gguf"_s), (SplitName{7, u"m"_s, 123, 3}));
    // Names that must not parse: no suffix, text after the extension, another extension, no base
    // name before the numbers, and numbers of eleven nines, which do not fit a 32-bit int.
    for (const QString &plain : {u"model.gguf"_s,
                                 u"m-00001-of-00002.gguf.part"_s,
                                 u"m-00001-of-00002.safetensors"_s,
                                 u"00001-of-00002.gguf"_s,
                                 u"m-99999999999-of-99999999999.gguf"_s}) {
        EXPECT_EQ(HfHub::parseSplit(plain), std::nullopt) << plain.toStdString();
    }
}

// The filter for repositories that are downloaded whole. Folders do not matter and letter case is
// ignored, as Tokenizer.Model shows. The extension alone does not decide: merges.txt is kept but
// notes.txt is not, and __init__.py is kept but modeling.py is not. A GGUF is left out here.
TEST(HubPlanChoice, filesOfARepositoryDownload)
{
    const std::pair<const char *, bool> cases[] = {
        {"README.md", false},
        {"pytorch_model.bin", false},
        {"onnx/model.onnx", false},
        {"tokenizer.json", true},
        {"sub/config.json", true},
        {"weights/model-00001-of-00002.safetensors", true},
        {"sub/notes.txt", false},
        {"merges.txt", true},
        {"Tokenizer.Model", true},
        {"images/logo.PNG", false},
        {"tiktoken.tiktoken", true},
        {"code/__init__.py", true},
        {"code/modeling.py", false},
        {".gitattributes", false},
        {"model.gguf", false},
    };
    for (const auto &[path, kept] : cases) {
        EXPECT_EQ(HfHubTest::keepRepoFile(QString::fromUtf8(path)), kept) << path;
    }
    // The filter keeps the listing order, so b.json stays ahead of a.json.
    EXPECT_EQ(HfHub::textRepoFiles(_files({{"README.md", 1}, {"b.json", 2}, {"a.json", 3}})),
              _files({{"b.json", 2}, {"a.json", 3}}));
    // The slash becomes two underscores, which makes the repository id a single folder name.
    EXPECT_EQ(HfHub::folderName(u"owner/model"_s), u"owner__model"_s);
}

TEST(HubPlanChoice, splitPartsOnDiskIgnoringLetterCase)
{
    QTemporaryDir dir;
    const auto at = [&dir](const char *name) { return dir.filePath(QString::fromUtf8(name)); };
    // A name without a split suffix has no sibling parts to look for, so the answer is true even
    // though the folder does not exist.
    EXPECT_TRUE(HfHub::splitPartsExist(at("missing/model.gguf")));

    test::sparseFile(at("m-00001-of-00003.gguf"), 5000);
    test::sparseFile(at("m-00002-of-00003.gguf"), 1000);
    // One byte short of the smallest size accepted for a part: 999 fails the check and 1000 passes
    // it below.
    test::sparseFile(at("m-00003-of-00003.gguf"), 999);
    EXPECT_FALSE(HfHub::splitPartsExist(at("m-00001-of-00003.gguf")));
    test::sparseFile(at("m-00003-of-00003.gguf"), 1000);
    // Asking through part 2 checks the same set as asking through part 1.
    EXPECT_TRUE(HfHub::splitPartsExist(at("m-00002-of-00003.gguf")));
    QFile::remove(at("m-00002-of-00003.gguf"));
    EXPECT_FALSE(HfHub::splitPartsExist(at("m-00001-of-00003.gguf")));

    // Upper-case names, as some repositories publish them.
    test::sparseFile(at("Big-Q8_0-00001-OF-00002.GGUF"), 2000);
    test::sparseFile(at("Big-Q8_0-00002-OF-00002.GGUF"), 2000);
    EXPECT_TRUE(HfHub::splitPartsExist(at("Big-Q8_0-00001-OF-00002.GGUF")));
    // A folder in the place of a part is no part.
    QDir().mkpath(at("f-1-of-2.gguf"));
    test::sparseFile(at("f-2-of-2.gguf"), 2000);
    // The named part is a proper file, so the refusal comes from its sibling: the path of part 1
    // exists but is a folder.
    EXPECT_FALSE(HfHub::splitPartsExist(at("f-2-of-2.gguf")));
}

class HubPlanning : public test::HubServerFixture
{
protected:
    // Publishes the files as the main tree of the repository, with each size under "lfs". The
    // directory entry at the end has no size and must be skipped by the planner, which each exact
    // comparison of files or totals confirms.
    void serveTree(const QByteArray &repo, const QList<HubFile> &files)
    {
        Json entries = Json::array();
        for (const HubFile &file : files) {
            entries.push_back({{"type", "file"},
                               {"path", file.path.toStdString()},
                               {"lfs", {{"size", file.size}}}});
        }
        entries.push_back({{"type", "directory"}, {"path", "sub"}});
        server.route("/api/models/" + repo + "/tree/main",
                     test::HttpReply::json(json::dump(entries)));
    }

    // Gives "ok" for a successful plan and the message for a refused one, so one table can hold
    // both outcomes. Just FormatError is caught; another exception escapes and fails the test. In
    // the tables below a maxBytes of 0 means no cap.
    QString failureOf(const QString &repo, const QString &filename, qint64 maxBytes)
    {
        try {
            (void)test::runTask(HfHub::plan(repo, filename, maxBytes));
            return u"ok"_s;
        } catch (const FormatError &error) {
            return error.message();
        }
    }
};

TEST_F(HubPlanning, namedPartOfAFamilyPlansTheWholeFamilyFromPartOne)
{
    serveTree("o/m",
              _files({{"m-Q8_0.gguf", 8},
                      {"q4/m-Q4_K_M-00002-of-00002.gguf", 20},
                      {"q4/m-Q4_K_M-00001-of-00002.gguf", 10}}));
    // The first name has another letter case, lacks the folder and points at part 2. The empty
    // name leaves the choice to the default ranking, where Q4_K_M beats Q8_0. Both must end in the
    // same plan.
    for (const QString &named : {u"M-Q4_K_M-00002-of-00002.gguf"_s, QString()}) {
        const HubPlan plan = test::runTask(HfHub::plan(u"o/m"_s, named));
        EXPECT_TRUE(plan.isGguf);
        EXPECT_EQ(plan.filename, u"m-Q4_K_M-00001-of-00002.gguf"_s);
        // The address keeps the folder "q4/" of the repository, while filename above is the bare
        // name.
        EXPECT_EQ(plan.url,
                  server.url(u"/o/m/resolve/main/q4/m-Q4_K_M-00001-of-00002.gguf"
                             "?download=true"_s));
        EXPECT_EQ(plan.totalBytes, 30);
        EXPECT_EQ(plan.files,
                  _files({{"q4/m-Q4_K_M-00001-of-00002.gguf", 10},
                          {"q4/m-Q4_K_M-00002-of-00002.gguf", 20}}));
    }
    // The folder in the request is not part of the match: "dir/m-q8_0.GGUF" finds the file at the
    // root. For a single file the files list stays empty, and filename, url and totalBytes
    // describe the download.
    const HubPlan single = test::runTask(HfHub::plan(u"o/m"_s, u"dir/m-q8_0.GGUF"_s));
    EXPECT_EQ(single.filename, u"m-Q8_0.gguf"_s);
    EXPECT_EQ(single.totalBytes, 8);
    EXPECT_TRUE(single.files.isEmpty());
}

// Even an exact name match does not select a file in an mmproj folder. The plan falls back to the
// default choice instead of failing.
TEST_F(HubPlanning, anAuxiliaryFileOfTheNamedNameIsPassedOver)
{
    serveTree("o/v", _files({{"mmproj/m-Q4_K_M.gguf", 1}, {"m-Q8_0.gguf", 8}}));
    const HubPlan plan = test::runTask(HfHub::plan(u"o/v"_s, u"m-Q4_K_M.gguf"_s));
    EXPECT_EQ(plan.filename, u"m-Q8_0.gguf"_s);
}

// An mmproj file does not make this a GGUF repository, so the plan covers the kept files.
// README.md and the mmproj file are left out, and the total is 40 + 900 = 940.
TEST_F(HubPlanning, repositoryPlanKeepsTheEngineFiles)
{
    serveTree("o/mlx",
              _files({{"README.md", 5},
                      {"config.json", 40},
                      {"model.safetensors", 900},
                      {"mmproj-model-f16.gguf", 70}}));
    const HubPlan plan = test::runTask(HfHub::plan(u"o/mlx"_s));
    EXPECT_FALSE(plan.isGguf);
    EXPECT_TRUE(plan.filename.isEmpty());
    EXPECT_TRUE(plan.url.isEmpty());
    EXPECT_EQ(plan.files, _files({{"config.json", 40}, {"model.safetensors", 900}}));
    EXPECT_EQ(plan.totalBytes, 940);
}

TEST_F(HubPlanning, refusals)
{
    // model_index.json marks an image or video model and outweighs the usable GGUF next to it.
    serveTree("o/img", _files({{"m-Q4_K_M.gguf", 5}, {"unet/model_index.json", 1}}));
    serveTree("o/empty", _files({{"README.md", 5}, {"model.bin", 9}}));
    serveTree("o/split",
              _files({{"s-00001-of-00003.gguf", 21800 * gb / 1000},
                      {"s-00002-of-00003.gguf", 21800 * gb / 1000},
                      {"s-00003-of-00003.gguf", 21800 * gb / 1000}}));
    // 41 GB is just over the 40 GB cap, so the same tree is refused with the default limit and
    // planned with 0.
    serveTree("o/one", _files({{"one-Q8_0.gguf", 41 * gb}}));
    serveTree("o/heavy", _files({{"config.json", 1}, {"model.safetensors", 41 * gb}}));
    const struct
    {
        const char *repo;
        qint64 maxBytes;
        QString message;
    } cases[] = {
        {"o/img",
         0,
         u"Это модель картинок или видео. В HALVETOR пока запускаются текстовые модели."_s},
        {"o/empty", 0, u"В репозитории нет GGUF или safetensors для локального запуска."_s},
        {"o/split",
         HfHub::defaultMaxBytes,
         u"Этот GGUF из 3 частей (65 ГБ). Из Hugging Face HALVETOR качает до 40 ГБ — возьмите "
         "однофайловый квант или скачайте части вручную в папку Models."_s},
        {"o/split", 0, u"ok"_s},
        {"o/one",
         HfHub::defaultMaxBytes,
         u"GGUF больше 40 ГБ — для загрузки из Hugging Face слишком тяжёлый."_s},
        {"o/one", 0, u"ok"_s},
        {"o/heavy",
         HfHub::defaultMaxBytes,
         u"Репозиторий больше 40 ГБ — для HALVETOR слишком тяжёлый."_s},
        {"o/heavy", 0, u"ok"_s},
        {"o/missing", 0, u"Не удалось прочитать o/missing (404)."_s},
    };
    // o/missing was never served, so its tree request ends in the 404 that the message reports.
    for (const auto &c : cases) {
        EXPECT_EQ(failureOf(QString::fromUtf8(c.repo), {}, c.maxBytes), c.message) << c.repo;
    }
}

// Sizes are the hub's word: a negative one is no size, and a sum past the largest number is
// over every cap, never a small total that slips under it.
TEST_F(HubPlanning, sizesThatWrapOrAreNegativeAreRefused)
{
    // This is 2^62, so two such sizes add up to 2^63, one more than qint64 can hold. The expected
    // 9223372037 ГБ is the largest qint64 divided by a billion and rounded, which shows that the
    // sum stops at the maximum instead of wrapping. With no cap to exceed, such a total is
    // reported as an unreadable answer.
    const qint64 huge = std::numeric_limits<qint64>::max() / 2 + 1;
    serveTree("o/wrap",
              _files({{"w-00001-of-00003.gguf", huge},
                      {"w-00002-of-00003.gguf", huge},
                      {"w-00003-of-00003.gguf", 10}}));
    serveTree("o/wraprepo",
              _files({{"config.json", 1}, {"a.safetensors", huge}, {"b.safetensors", huge}}));
    serveTree("o/negative", _files({{"n-Q4_K_M.gguf", -5}}));
    // The sum is 41 - 40 = 1 GB and would pass the cap, so sizes have to be checked one by one
    // before they are added.
    serveTree("o/negativepart",
              _files({{"p-00001-of-00002.gguf", 41 * gb}, {"p-00002-of-00002.gguf", -40 * gb}}));
    serveTree("o/negativerepo", _files({{"config.json", 1}, {"model.safetensors", -1}}));
    const QString unreadable = u"Hugging Face прислал ответ, который не удалось прочитать."_s;
    const struct
    {
        const char *repo;
        qint64 maxBytes;
        QString message;
    } cases[] = {
        {"o/wrap",
         HfHub::defaultMaxBytes,
         u"Этот GGUF из 3 частей (9223372037 ГБ). Из Hugging Face HALVETOR качает до 40 ГБ — "
         "возьмите однофайловый квант или скачайте части вручную в папку Models."_s},
        {"o/wrap", 0, unreadable},
        {"o/wraprepo",
         HfHub::defaultMaxBytes,
         u"Репозиторий больше 40 ГБ — для HALVETOR слишком тяжёлый."_s},
        {"o/wraprepo", 0, unreadable},
        {"o/negative", HfHub::defaultMaxBytes, unreadable},
        {"o/negativepart", HfHub::defaultMaxBytes, unreadable},
        {"o/negativepart", 0, unreadable},
        {"o/negativerepo", 0, unreadable},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(failureOf(QString::fromUtf8(c.repo), {}, c.maxBytes), c.message)
            << c.repo << " " << c.maxBytes;
    }
}

// A tree of thousands of split parts is planned in one pass over it.
TEST_F(HubPlanning, aTreeOfThousandsOfPartsIsPlanned)
{
    QList<HubFile> tree;
    for (int family = 0; family < 4000; ++family) {
        for (int index = 1; index <= 2; ++index) {
            // Part sizes fall from 4 GB in family 0 to 1 MB in family 3999. The names rank
            // equally, so the smallest family wins, and it is the last one listed: the scan has to
            // reach the end.
            tree.append({u"t%1-Q8_0-0000%2-of-00002.gguf"_s.arg(family).arg(index),
                         (4000 - family) * gb / 1000});
        }
    }
    serveTree("o/many", tree);
    const HubPlan plan = test::runTask(HfHub::plan(u"o/many"_s));
    EXPECT_EQ(plan.filename, u"t3999-Q8_0-00001-of-00002.gguf"_s);
    EXPECT_EQ(plan.totalBytes, 2 * gb / 1000);
    // The last two entries are the parts of family 3999, already in part order.
    EXPECT_EQ(plan.files, tree.mid(tree.size() - 2));
}

TEST_F(HubPlanning, treePathsThatWouldLeaveTheTargetFolderAreRefused)
{
    serveTree("o/esc",
              _files({{"config.json", 40},
                      {"../../evil.safetensors", 10},
                      {"model.safetensors", 9000}}));
    serveTree("o/abs", _files({{"config.json", 40}, {"/etc/x.safetensors", 10}}));
    // The two parts are listed under different paths and still have to form one family of two.
    serveTree("o/dots", _files({{"a/../m-00001-of-00002.gguf", 5}, {"m-00002-of-00002.gguf", 5}}));
    serveTree("o/flat", _files({{"../up/m-Q4_K_M.gguf", 5}}));
    // Repository files keep their relative paths on disk, so a path that climbs out with ".." or
    // starts at the root refuses the whole plan, not just that file. The cap is 0 here, so size
    // cannot be the cause.
    for (const char *repo : {"o/esc", "o/abs"}) {
        EXPECT_EQ(failureOf(QString::fromUtf8(repo), {}, 0),
                  u"Путь файла из Hugging Face ведёт за пределы папки моделей."_s)
            << repo;
    }
    // GGUF parts land under their base names, so only the name itself must be plain.
    const HubPlan flat = test::runTask(HfHub::plan(u"o/flat"_s));
    EXPECT_EQ(flat.filename, u"m-Q4_K_M.gguf"_s);
    const HubPlan dots = test::runTask(HfHub::plan(u"o/dots"_s));
    EXPECT_EQ(dots.files.size(), 2);
}

} // namespace
} // namespace hv
