/*
 * Checks how a listing answer of the hub turns into the hits that are shown, from JSON text alone
 * and without a server. HfHub::parseHits reads the records, drops the unwanted ones and expands a
 * repository with GGUF files into one hit per complete variant, smallest first. Two slower
 * readings, one grouping split files family by family and one walking the decoded JSON tree,
 * compute the same results independently and are compared with it. The remaining tests pin down
 * the helpers this rests on: field fallbacks, quantisation tags, auxiliary files, format labels
 * and the link to the next page.
 */
#include "library/format_error.h"
#include "library/hf_hub.h"
#include "library_peers.h"

#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

QList<HubHit> _hits(const char *body)
{
    return HfHub::parseHits(QByteArray(body));
}

// One listing record of repository o/m with these siblings.
QByteArray _record(const QList<HubFile> &siblings)
{
    Json files = Json::array();
    for (const HubFile &file : siblings) {
        files.push_back({{"rfilename", file.path.toStdString()}, {"size", file.size}});
    }
    // The record is wrapped in a list because parseHits gives no hits for a bare object.
    return json::dump(Json::array({Json{{"id", "o/m"}, {"siblings", files}}}));
}

// The variants and their family bytes read family by family through splitFamily, the way the
// rules are written: slow for a long list, and plain to check.
QList<std::pair<QString, qint64>> _variantsFamilyByFamily(const QList<HubFile> &files)
{
    // Auxiliary files are removed before any grouping, so a projector can neither become a variant
    // nor add its bytes to one.
    QList<HubFile> kept;
    for (const HubFile &file : files) {
        if (file.path.toLower().endsWith(u".gguf"_s) && !HfHubTest::skipGguf(file.path)) {
            kept.append(file);
        }
    }
    QList<std::pair<QString, qint64>> variants;
    // Every part of a split file leads to the same family, so the pair of prefix and total is
    // remembered and the later parts are passed over. The total belongs to the key because one
    // prefix may be published in two splits, such as 2 parts and 3 parts.
    QSet<std::pair<QString, int>> seen;
    for (const HubFile &file : std::as_const(kept)) {
        if (const std::optional<SplitName> split = HfHub::parseSplit(file.path)) {
            if (seen.contains({split->prefix, split->total})) {
                continue;
            }
            seen.insert({split->prefix, split->total});
        }
        const QList<HubFile> family = HfHub::splitFamily(kept, file);
        // A variant goes by the path of its family's first file, which is part 1 even when the
        // listing names part 2 earlier. A family that lacks a part is dropped here.
        if (HfHub::splitFamilyComplete(family)) {
            variants.append({family.first().path, HfHubTest::familyBytes(kept, family.first())});
        }
    }
    // The sort has to be stable: variants of equal size must keep the listing's order, as the
    // cases with equal bytes expect.
    std::stable_sort(variants.begin(), variants.end(), [](const auto &a, const auto &b) {
        return a.second < b.second;
    });
    return variants;
}

QList<HubFile> _siblings(std::initializer_list<std::pair<const char *, qint64>> entries)
{
    QList<HubFile> files;
    for (const auto &[path, size] : entries) {
        files.append({QString::fromUtf8(path), size});
    }
    return files;
}

QStringList _keys(const QList<HubHit> &hits)
{
    QStringList keys;
    for (const HubHit &hit : hits) {
        keys.append(hit.key());
    }
    return keys;
}

// Shows which source wins for each field. The licence comes from the record, then from cardData,
// then from a "license:" tag whose prefix may be in any case while its value keeps its own.
// lastModified falls back on createdAt, and a blank or non-text description falls back on the
// card's. For gated, true, "manual" and "auto" count as yes, while "no" and false do not.
TEST(HubHits, recordFieldsWithTheirFallbacks)
{
    const struct
    {
        const char *record;
        const char *license;
        bool gated;
        const char *lastModified;
        const char *description;
    } cases[] = {
        {R"({"id":"a/b","license":"mit","gated":true,"lastModified":"L","createdAt":"C"})",
         "mit",
         true,
         "L",
         ""},
        {R"({"id":"a/b","cardData":{"license":"apache-2.0","description":"  card  "},
             "gated":"manual","createdAt":"C"})",
         "apache-2.0",
         true,
         "C",
         "card"},
        {R"({"id":"a/b","tags":["gguf","License:Llama3"],"gated":"auto","description":" own ",
             "cardData":{"description":"card"}})",
         "Llama3",
         true,
         "",
         "own"},
        {R"({"id":"a/b","license":"","cardData":"not an object","gated":"no",
             "description":"   ","tags":["license:"]})",
         "",
         false,
         "",
         ""},
        {R"({"id":"a/b","gated":false,"description":5,"cardData":{"description":"  "}})",
         "",
         false,
         "",
         ""},
    };
    for (const auto &c : cases) {
        const HubHit hit = HubHit::fromMap(*json::parse(QByteArray(c.record)));
        EXPECT_EQ(hit.license, QString::fromUtf8(c.license)) << c.record;
        EXPECT_EQ(hit.gated, c.gated) << c.record;
        EXPECT_EQ(hit.lastModified, QString::fromUtf8(c.lastModified)) << c.record;
        EXPECT_EQ(hit.description, QString::fromUtf8(c.description)) << c.record;
        EXPECT_TRUE(hit.isRepository());
    }
}

// Text fields accept numbers and booleans as their plain text, and null becomes an empty string.
// Number fields drop their fraction, so 12.9 downloads become 12.
TEST(HubHits, valuesTakeTheirPlainTextAndNumbersAreMadeInteger)
{
    const HubHit hit = HubHit::fromMap(*json::parse(QByteArray(R"({
        "id": 42, "pipeline_tag": null, "downloads": 12.9, "tags": ["x", 7, true, null],
        "siblings": [{"rfilename": "model-00001-of-00002.safetensors", "size": 3000},
                     {"path": "sub/model-00002-of-00002.SafeTensors", "size": 2000.5},
                     {"rfilename": "tiny.safetensors", "size": 0},
                     {"rfilename": "config.json", "size": 99},
                     "not an object"]})")));
    EXPECT_EQ(hit.id, u"42"_s);
    EXPECT_EQ(hit.pipelineTag, QString());
    EXPECT_EQ(hit.downloads, 12);
    EXPECT_EQ(hit.tags, (QStringList{u"x"_s, u"7"_s, u"true"_s, QString()}));
    // The size of a repository is the sum of its safetensors files, whatever the case of the
    // extension and whether the name stands under rfilename or path: 3000 + 2000.5 + 0 gives 5000.
    // The 99 bytes of config.json are left out.
    EXPECT_EQ(hit.sizeBytes, 5000);
}

// A size or download count of the wrong kind is not skipped like an odd record: it fails the whole
// answer, even when a good record such as a/ok came before it. The user sees the same message as
// for a body that is not JSON.
TEST(HubHits, aNumberFieldOfAnotherKindFailsTheWholePage)
{
    const char *bodies[] = {
        R"([{"id":"a/ok"},{"id":"a/b","downloads":"many"}])",
        R"([{"id":"a/b","siblings":[{"rfilename":"m.gguf","size":"4 GB"}]}])",
        R"([{"id":"a/b","siblings":[{"rfilename":"m.safetensors","size":[1]}]}])",
        R"(not json)",
    };
    for (const char *body : bodies) {
        // The exception is caught by hand rather than with EXPECT_THROW so that its message can be
        // compared too.
        try {
            (void)_hits(body);
            ADD_FAILURE() << "no failure for " << body;
        } catch (const FormatError &error) {
            EXPECT_EQ(error.message(),
                      u"Hugging Face прислал ответ, который не удалось прочитать."_s);
        }
    }
}

// Valid JSON without usable records counts as an empty result, not as an error. Inside a list,
// elements that are not objects are passed over one by one.
TEST(HubHits, bodiesThatAreNotListsGiveNoHits)
{
    for (const char *body : {"{}", "\"text\"", "12", "null", "[1, \"a\", null, []]"}) {
        EXPECT_TRUE(_hits(body).isEmpty()) << body;
    }
}

// Seven of the ten records go: three for their pipeline, one for the "datasets/" prefix, two for
// an empty or absent id, and the second a/none as a repeat. A record without any pipeline stays,
// since the filter names what to exclude, not what to accept.
TEST(HubHits, excludedPipelinesDatasetsAndEmptyIdsAreDropped)
{
    const QList<HubHit> hits = _hits(R"([
        {"id":"a/image","pipeline_tag":"text-to-image"},
        {"id":"a/asr","pipeline_tag":"automatic-speech-recognition"},
        {"id":"a/table","pipeline_tag":"tabular-regression"},
        {"id":"datasets/a/b"},
        {"id":""},
        {"pipeline_tag":"text-generation"},
        {"id":"a/text","pipeline_tag":"text-generation"},
        {"id":"a/vision","pipeline_tag":"image-text-to-text"},
        {"id":"a/none"},
        {"id":"a/none"}])");
    EXPECT_EQ(_keys(hits), (QStringList{u"a/text"_s, u"a/vision"_s, u"a/none"_s}));
}

// With the projector left out one variant remains, and the hit shows the bytes of that file alone,
// without the projector's 600000000. Such sizes do not fit a signed 32-bit integer, so they have
// to stay qint64.
TEST(HubHits, singleFileRepositoryGivesOneVariantWithoutItsProjector)
{
    const QList<HubHit> hits = _hits(R"([{"id":"o/m","siblings":[
        {"rfilename":"model-Q4_K_M.gguf","size":4000000000},
        {"rfilename":"mmproj-f16.gguf","size":600000000}]}])");
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].filename, u"model-Q4_K_M.gguf"_s);
    EXPECT_EQ(hits[0].quant, u"Q4_K_M"_s);
    EXPECT_EQ(hits[0].sizeBytes, 4000000000);
    EXPECT_EQ(hits[0].key(), u"o/m::model-Q4_K_M.gguf"_s);
    EXPECT_EQ(hits[0].formatLabel(), u"Q4_K_M"_s);
}

// Each part of the Q8_0 file is as large as the whole Q4_K_M file. Sorting by the first part alone
// would give a tie and leave Q8_0 in front, while the family sum of 10000000000 bytes puts it
// last.
TEST(HubHits, variantsAreSortedByTheirFamilyBytes)
{
    const QList<HubHit> hits = _hits(R"([{"id":"o/a","siblings":[
        {"rfilename":"a-Q8_0-00001-of-00002.gguf","size":5000000000},
        {"rfilename":"a-Q8_0-00002-of-00002.gguf","size":5000000000},
        {"rfilename":"a-Q4_K_M.gguf","size":5000000000}]}])");
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(hits[0].filename, u"a-Q4_K_M.gguf"_s);
    EXPECT_EQ(hits[0].sizeBytes, 5000000000);
    EXPECT_EQ(hits[1].filename, u"a-Q8_0-00001-of-00002.gguf"_s);
    EXPECT_EQ(hits[1].quant, u"Q8_0"_s);
    EXPECT_EQ(hits[1].sizeBytes, 10000000000);
}

TEST(HubHits, variantsMatchTheFamilyByFamilyReading)
{
    // The expected values are computed by the slow reading rather than written out. In the case
    // with two totals, for example, the split in two has 4 + 4 = 8 bytes and the split in three 1
    // + 1 + 1 = 3, so the split in three must come first.
    const QList<HubFile> cases[] = {
        _siblings({{"a-Q4_K_M.gguf", 5},
                   {"a-Q8_0-00002-of-00002.gguf", 3},
                   {"a-Q8_0-00001-of-00002.gguf", 3},
                   {"README.md", 1}}),
        // Part 1 twice and part 2 missing: no family.
        _siblings({{"d-00001-of-00002.gguf", 1}, {"sub/d-00001-of-00002.gguf", 1}, {"x.gguf", 0}}),
        // One prefix, two totals: two families.
        _siblings({{"m-00001-of-00002.gguf", 4},
                   {"m-00002-of-00002.gguf", 4},
                   {"m-00001-of-00003.gguf", 1},
                   {"m-00003-of-00003.gguf", 1},
                   {"m-00002-of-00003.gguf", 1}}),
        // The prefix is compared exactly, the extension and the "of" in any case.
        _siblings({{"M-00001-of-00002.gguf", 1},
                   {"m-00002-OF-00002.gguf", 1},
                   {"m-00001-of-00002.GGUF", 2},
                   {"M-00002-of-00002.gguf", 7}}),
        // Equal sizes keep the listing's order; projectors are no variants.
        _siblings({{"mmproj-f16.gguf", 9},
                   {"b-F16.gguf", 0},
                   {"b-BF16.gguf", 0},
                   {"b-Q2_K.gguf", 0},
                   {"b-mtp-Q2_K.gguf", 0}}),
        // Part numbers of another width, of 0, and beyond the total.
        _siblings({{"w-1-of-2.gguf", 1},
                   {"w-00002-of-00002.gguf", 1},
                   {"z-0-of-1.gguf", 1},
                   {"z-00001-of-00001.gguf", 2},
                   {"p-00003-of-00002.gguf", 1},
                   {"p-00001-of-00002.gguf", 1},
                   {"q.gguf", 3}}),
        _siblings({{"only-00001-of-00003.gguf", 1}, {"model.safetensors", 5}}),
    };
    for (const QList<HubFile> &siblings : cases) {
        SCOPED_TRACE(siblings.first().path.toStdString());
        const QList<std::pair<QString, qint64>> expected = _variantsFamilyByFamily(siblings);
        QStringList expectedPaths;
        QStringList expectedKeys;
        QList<qint64> expectedBytes;
        for (const auto &[path, bytes] : expected) {
            expectedPaths.append(path);
            // The key holds the file name without its folder, so the expected one is built from
            // the last section of the path.
            expectedKeys.append(u"o/m::"_s + path.section(u'/', -1));
            expectedBytes.append(bytes);
        }
        QStringList paths;
        for (const HubFile &variant : HfHub::ggufVariants(siblings)) {
            paths.append(variant.path);
        }
        EXPECT_EQ(paths, expectedPaths);

        const QList<HubHit> hits = HfHub::parseHits(_record(siblings));
        // Without a complete GGUF family the record is not lost: it stays as one repository hit,
        // whose key is the bare id.
        if (expected.isEmpty()) {
            EXPECT_EQ(_keys(hits), QStringList{u"o/m"_s});
            continue;
        }
        QList<qint64> bytes;
        for (const HubHit &hit : hits) {
            bytes.append(hit.sizeBytes);
        }
        EXPECT_EQ(_keys(hits), expectedKeys);
        EXPECT_EQ(bytes, expectedBytes);
    }
}

// Thousands of split parts in one record, as anyone may publish: 3000 complete families of two
// parts and 2000 families that lack their second part.
TEST(HubHits, aListingOfThousandsOfSplitPartsIsReadInOnePass)
{
    QList<HubFile> siblings;
    const auto part = [](int family, int index) {
        // The family number is padded to four digits and the part number follows the literal
        // zeros, so part(42, 1) is "f0042-Q4_K_M-00001-of-00002.gguf". The fixed width keeps all
        // prefixes different.
        return u"f%1-Q4_K_M-0000%2-of-00002.gguf"_s.arg(family, 4, 10, QChar(u'0')).arg(index);
    };
    for (int family = 0; family < 5000; ++family) {
        // Sizes fall as the listing goes on, so the sorted result has to be the exact reverse of
        // the listing. A reading that kept the listing's order would fail at the first hit.
        siblings.append({part(family, 1), 5000 - family});
        if (family < 3000) {
            siblings.append({part(family, 2), 5000 - family});
        }
    }
    ASSERT_EQ(siblings.size(), 8000);
    const QList<HubHit> hits = HfHub::parseHits(_record(siblings));
    ASSERT_EQ(hits.size(), 3000);
    // Smallest family first: the listing's last complete family.
    for (int at = 0; at < hits.size(); ++at) {
        // Position 0 is family 2999 with 2 * (5000 - 2999) = 4002 bytes, and position 2999 is
        // family 0 with 10000. The assertions stop at the first mismatch instead of reporting
        // thousands.
        const int family = 2999 - at;
        ASSERT_EQ(hits[at].filename, part(family, 1)) << at;
        ASSERT_EQ(hits[at].sizeBytes, 2 * (5000 - family)) << at;
    }
    EXPECT_EQ(hits.first().quant, u"Q4_K_M"_s);

    // The smallest files of all belong to incomplete families, such as family 4999 with a single
    // byte. The choice must pass over them and take part 1 of the smallest complete family.
    const std::optional<HubFile> picked = HfHub::pickGguf(siblings);
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->path, part(2999, 1));
}

// The hits of a listing read from its whole tree, record by record, each record's siblings
// taken from the record's own member; "error" when reading fails.
QStringList _hitsFromTheTree(const QByteArray &body)
{
    QStringList described;
    try {
        const Json decoded = hub_json::decode(body);
        if (!decoded.is_array()) {
            return described;
        }
        QSet<QString> keys;
        for (const Json &record : decoded) {
            if (!record.is_object()) {
                continue;
            }
            const HubHit hit = HubHit::fromMap(record);
            // This filter is narrower than the one in parseHits: it knows one excluded pipeline
            // and the empty id, which is enough for the bodies compared below. A new case with
            // another excluded pipeline or a dataset id would need the same rule here, or the two
            // readings would differ.
            if (hit.id.isEmpty() || hit.pipelineTag == u"text-to-image"_s) {
                continue;
            }
            // For a record without GGUF variants expandGguf gives back the repository hit itself,
            // which is why o/h appears in the expected lists.
            for (const HubHit &variant : HfHub::expandGguf(hit, hub_json::siblingFiles(record))) {
                if (!keys.contains(variant.key())) {
                    keys.insert(variant.key());
                    // Key, bytes, quantisation and licence are joined with blanks, and empty
                    // values keep their blank. A plain repository therefore reads "o/h 0" followed
                    // by two blanks. _described has to build its lines in the same way.
                    described.append(variant.key() + u' ' + QString::number(variant.sizeBytes)
                                     + u' ' + variant.quant + u' ' + variant.license);
                }
            }
        }
    } catch (const FormatError &) {
        // Hits collected before the failure are thrown away, because a listing either reads as a
        // whole or not at all.
        return {u"error"_s};
    }
    return described;
}

QStringList _described(const QByteArray &body)
{
    QStringList described;
    try {
        for (const HubHit &hit : HfHub::parseHits(body)) {
            described.append(hit.key() + u' ' + QString::number(hit.sizeBytes) + u' ' + hit.quant
                             + u' ' + hit.license);
        }
    } catch (const FormatError &error) {
        // The message is checked here as well, so every failing body in the comparison also proves
        // that the user gets the common wording.
        EXPECT_EQ(error.message(), hub_json::unreadableAnswer());
        return {u"error"_s};
    }
    return described;
}

// The listing is read in one pass without a tree of its siblings; what it gives is what the
// whole tree gives, however the records and their siblings are written.
TEST(HubHits, oneReadingGivesWhatTheWholeTreeGives)
{
    // The expected lines are written out, so the two readings cannot agree on a shared mistake.
    // The o/c case is the subtle one: its first siblings member has the size "big", which would
    // fail the answer, but the later member replaces it. A reader in one pass must therefore not
    // fail on a bad size before it knows that no other siblings member follows.
    const struct
    {
        const char *body;
        QStringList expected;
    } cases[] = {
        {R"([{"id":"o/a","license":"mit","siblings":[
              {"rfilename":"a-Q8_0-00002-of-00002.gguf","size":3},
              {"rfilename":"a-Q8_0-00001-of-00002.gguf","size":3},
              {"rfilename":"a-Q4_K_M.gguf","size":5},{"rfilename":"README.md","size":1}]}])",
         {u"o/a::a-Q4_K_M.gguf 5 Q4_K_M mit"_s, u"o/a::a-Q8_0-00001-of-00002.gguf 6 Q8_0 mit"_s}},
        // Members after the siblings, nested values inside the record and inside a sibling,
        // siblings that are no objects, a name under "path" and one that is no string.
        {R"([{"siblings":[{"path":"sub/p-Q4_0.gguf","size":2,"lfs":{"size":[9],"x":{}}},
              [1,2],"x",null,{"rfilename":{"n":"odd.gguf"},"size":4},{"size":9}],
              "cardData":{"license":"apache-2.0","list":[{"a":[]},[],{}]},"id":"o/b",
              "tags":["gguf",["x"]]}])",
         {u"o/b::p-Q4_0.gguf 2 Q4_0 apache-2.0"_s}},
        // A repeated "siblings" member counts with its last value, as a repeated key does.
        {R"([{"id":"o/c","siblings":[{"rfilename":"c-Q4_0.gguf","size":"big"}],
              "siblings":[{"rfilename":"c-Q8_0.gguf","size":7}]}])",
         {u"o/c::c-Q8_0.gguf 7 Q8_0 "_s}},
        {R"([{"id":"o/d","siblings":[{"rfilename":"d-Q4_0.gguf","size":1}],"siblings":"none",
              "license":"x","license":"y"}])",
         {u"o/d 0  y"_s}},
        {R"([{"id":"o/e","siblings":{"rfilename":"e.gguf"}},
              {"id":"o/f","siblings":[{"rfilename":"m.safetensors","size":8.5},
                                      {"rfilename":"m.SafeTensors","size":2}]}])",
         {u"o/e 0  "_s, u"o/f 10  "_s}},
        // Records that are no objects, dropped records, the same record twice.
        {R"([1,"o/x",[{"id":"o/in"}],{"id":"o/g","pipeline_tag":"text-to-image"},{"id":""},
              {"id":"o/h"},{"id":"o/h"}])",
         {u"o/h 0  "_s}},
        {R"({"id":"o/top","siblings":[]})", {}},
        {R"([])", {}},
        // A size that is no number fails the answer, wherever its record is.
        {R"([{"id":"o/ok"},{"id":"o/i","siblings":[{"rfilename":"i.gguf","size":true}]}])",
         {u"error"_s}},
        {R"([{"id":"o/j","siblings":[{"rfilename":"j.gguf","size":{"v":1}}]}])", {u"error"_s}},
        {R"([{"id":"o/k","siblings":[{"rfilename":"k.gguf","size":1}]})", {u"error"_s}},
        {R"([{"id":"o/l","siblings":[]}] [])", {u"error"_s}},
    };
    for (const auto &c : cases) {
        const QByteArray body(c.body);
        SCOPED_TRACE(c.body);
        EXPECT_EQ(_hitsFromTheTree(body), c.expected);
        EXPECT_EQ(_described(body), c.expected);
    }
    // A NUL byte, and nesting deeper than any answer of the hub, are refused as by the decoder.
    const QByteArray nul("[{\"id\":\"o/m\"}]\0[]", 16);
    // The brackets are balanced, so this is well-formed JSON, and the depth alone has to cause the
    // refusal.
    const QByteArray deep = QByteArray(300, '[') + QByteArray(300, ']');
    for (const QByteArray &body : {nul, deep}) {
        EXPECT_EQ(_hitsFromTheTree(body), QStringList{u"error"_s});
        EXPECT_EQ(_described(body), QStringList{u"error"_s});
    }
}

TEST(HubHits, incompleteFamilyIsNoVariant)
{
    // The listing lacks part 2: only the complete Q4 family and the single file count.
    const QList<HubHit> mixed = _hits(R"([{"id":"o/a","siblings":[
        {"rfilename":"sub/a-Q8_0-00001-of-00003.gguf","size":10},
        {"rfilename":"sub/a-Q8_0-00003-of-00003.gguf","size":10},
        {"rfilename":"a-Q4_0.gguf"}]}])");
    ASSERT_EQ(mixed.size(), 1);
    EXPECT_EQ(mixed[0].filename, u"a-Q4_0.gguf"_s);
    EXPECT_EQ(mixed[0].sizeBytes, 0); // variants of a many-file listing keep the family bytes

    // The lone part 1 gives no variant, so the repository hit remains. It shows the 7000 bytes of
    // the safetensors file and the label HF, which is left when there is no quantisation and
    // neither GGUF nor MLX applies.
    const QList<HubHit> only = _hits(R"([{"id":"o/b","siblings":[
        {"rfilename":"b-00001-of-00002.gguf","size":10},
        {"rfilename":"model.safetensors","size":7000}]}])");
    ASSERT_EQ(only.size(), 1);
    EXPECT_TRUE(only[0].isRepository());
    EXPECT_EQ(only[0].sizeBytes, 7000);
    EXPECT_EQ(only[0].formatLabel(), u"HF"_s);
}

// A variant whose size the listing does not state would show 0 bytes, so the repository's 5000
// from the safetensors file are kept instead. The label is GGUF although the tags say mlx.
TEST(HubHits, singleFileWithoutSizeKeepsTheRepositoryBytes)
{
    const QList<HubHit> hits = _hits(R"([{"id":"o/m","tags":["mlx"],"siblings":[
        {"rfilename":"m.safetensors","size":5000},{"rfilename":"x.gguf"}]}])");
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].filename, u"x.gguf"_s);
    EXPECT_EQ(hits[0].quant, QString());
    EXPECT_EQ(hits[0].sizeBytes, 5000);
    EXPECT_EQ(hits[0].formatLabel(), u"GGUF"_s);
}

// Repeats are recognised by the key of id and file name. Going by the id alone would lose the Q8_0
// variant together with the second record.
TEST(HubHits, sameRecordTwiceGivesOneHitButBothVariantsStay)
{
    const char *record = R"({"id":"o/m","siblings":[{"rfilename":"m-Q4_K_M.gguf","size":2},
                                                     {"rfilename":"m-Q8_0.gguf","size":3}]})";
    const QByteArray body = "[" + QByteArray(record) + "," + QByteArray(record) + "]";
    EXPECT_EQ(_keys(HfHub::parseHits(body)),
              (QStringList{u"o/m::m-Q4_K_M.gguf"_s, u"o/m::m-Q8_0.gguf"_s}));
}

// The order is a quantisation that is not blank, then GGUF, then MLX. The id alone gives MLX here,
// the added tag turns it into GGUF, two blanks as quantisation change nothing, and a real tag such
// as IQ2_XXS replaces both words.
TEST(HubHits, formatLabelFallsBackOnTheWords)
{
    HubHit hit;
    hit.id = u"owner/Model-MLX-4bit"_s;
    EXPECT_EQ(hit.formatLabel(), u"MLX"_s);
    hit.tags = {u"GGUF"_s};
    EXPECT_EQ(hit.formatLabel(), u"GGUF"_s);
    hit.quant = u"  "_s;
    EXPECT_EQ(hit.formatLabel(), u"GGUF"_s);
    hit.quant = u"IQ2_XXS"_s;
    EXPECT_EQ(hit.formatLabel(), u"IQ2_XXS"_s);
}

// The overrides are named with designated initializers, which C++ requires in the order the fields
// are declared. A field that is not named keeps the value of the original hit.
TEST(HubHits, copyWithReplacesOnlyTheGivenFields)
{
    HubHit hit;
    hit.id = u"o/m"_s;
    hit.description = u"d"_s;
    hit.sizeBytes = 5;
    const HubHit copy = hit.copyWith({.description = u"перевод"_s, .sizeBytes = 9});
    EXPECT_EQ(copy.description, u"перевод"_s);
    EXPECT_EQ(copy.sizeBytes, 9);
    EXPECT_EQ(copy.id, hit.id);
    EXPECT_EQ(copy.filename, hit.filename);
}

// Tags are found in any case and returned in capitals. The UD- prefix belongs to the tag and the
// split suffix does not, and bf16 must not be read as F16. When a name holds two tags the last one
// counts, so Q2_K followed by Q5_K_S gives Q5_K_S.
TEST(HubHits, quantisationTags)
{
    const std::pair<const char *, const char *> cases[] = {
        {"org/model-Q4_K_M.gguf", "Q4_K_M"},
        {"model-UD-Q4_K_XL.gguf", "UD-Q4_K_XL"},
        {"model-q8_0-00001-of-00002.gguf", "Q8_0"},
        {"model-bf16.gguf", "BF16"},
        {"Qwen2.5-7B-Instruct-iq4_xs.gguf", "IQ4_XS"},
        {"model-f16.gguf", "F16"},
        {"model-Q4_0.gguf", "Q4_0"},
        {"model-q6_k.gguf", "Q6_K"},
        {"model.gguf", ""},
        {"Qwen-Q2_K-then-Q5_K_S.gguf", "Q5_K_S"},
    };
    for (const auto &[path, quant] : cases) {
        EXPECT_EQ(HfHub::quantLabel(QString::fromUtf8(path)), QString::fromUtf8(quant)) << path;
    }
}

// The check ignores case and the folder in front of the name. The word "encoder" is not enough to
// skip a file: text-encoder-Q4.gguf stays a model file.
TEST(HubHits, auxiliaryFiles)
{
    const std::pair<const char *, bool> cases[] = {
        {"mmproj-model-f16.gguf", true},
        {"sub/MMPROJ.gguf", true},
        {"model-MTP-Q4.gguf", true},
        {"vision-encoder-mm.gguf", true},
        {"text-encoder-Q4.gguf", false},
        {"model-Q4_K_M.gguf", false},
    };
    for (const auto &[path, skipped] : cases) {
        EXPECT_EQ(HfHubTest::skipGguf(QString::fromUtf8(path)), skipped) << path;
    }
}

// The link with rel="next" is found at any place in the header, with any spacing and in any case,
// but the value has to be quoted. An absent or blank header gives no value, just like a header
// without a next link.
TEST(HubHits, nextPageLink)
{
    const std::pair<std::optional<QString>, std::optional<QString>> cases[] = {
        {u"<https://h/api/models?p=0>; rel=\"prev\", <https://h/api/models?p=2>; rel=\"next\""_s,
         u"https://h/api/models?p=2"_s},
        {u"  <https://h/x?cursor=a>  ;  REL=\"Next\"  "_s, u"https://h/x?cursor=a"_s},
        {u"<https://h/x>; rel=\"prev\""_s, std::nullopt},
        {u"<https://h/x>; rel=next"_s, std::nullopt},
        {u"   "_s, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &[header, next] : cases) {
        EXPECT_EQ(HfHub::nextLink(header), next) << header.value_or(u"(none)"_s).toStdString();
    }
}

} // namespace
} // namespace hv
