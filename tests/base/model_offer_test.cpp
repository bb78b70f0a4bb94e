/*
 * Pins how a model offer is read from JSON, written back and turned into the labels and names
 * shown for it. fromJson() is lenient about absent keys and strict about types, and toJson()
 * writes a fixed key order that reads back to an equal offer. The remaining tests set fields
 * directly and check what is derived from them: sizes, names, purpose, and the vision and trained
 * marks.
 */
#include "base/model_offer.h"

#include "support/print_to.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// The text must be well-formed, as the parse result is dereferenced unchecked. A json::TypeError
// from fromJson() passes through, which the rejection test relies on.
ModelOffer _read(const char *text)
{
    return ModelOffer::fromJson(*json::parse(text));
}

TEST(ModelOffer, readsDefaultsFallbackKeysAndLooseValues)
{
    const ModelOffer bare = _read(R"({"id":"a"})");
    EXPECT_EQ(bare.name, u""_s);
    EXPECT_EQ(bare.sizeBytes, 0);
    EXPECT_EQ(bare.remoteURL, std::nullopt);
    EXPECT_FALSE(bare.recommended);
    EXPECT_EQ(bare.origin, u"catalog"_s);
    EXPECT_EQ(bare.runtime, u"llama"_s);
    EXPECT_EQ(bare.purpose, std::nullopt);

    // Null counts as absent, 1.9 is truncated to 1, and an unknown key is ignored. Origin takes
    // any text, but runtime must match exactly, so "MLX" becomes llama.
    const ModelOffer loose = _read(R"({"id":"b","name":null,"sizeBytes":1.9,"recommended":null,
        "remoteUrl":"https://h/x.gguf","mmprojUrl":"https://h/p.gguf","origin":"somewhere",
        "runtime":"MLX","purpose":" Code ","unknown":[1,2]})");
    EXPECT_EQ(loose.name, u""_s);
    EXPECT_EQ(loose.sizeBytes, 1);
    EXPECT_EQ(loose.remoteURL, u"https://h/x.gguf"_s);
    EXPECT_EQ(loose.mmprojURL, u"https://h/p.gguf"_s);
    EXPECT_EQ(loose.origin, u"somewhere"_s);
    EXPECT_EQ(loose.runtime, u"llama"_s);
    EXPECT_EQ(loose.purpose, u" Code "_s); // kept as written; purposeId normalises it
    EXPECT_EQ(loose.purposeId(), u"code"_s);

    // The exact key wins over the fallback spelling.
    EXPECT_EQ(_read(R"({"id":"c","remoteURL":"u1","remoteUrl":"u2"})").remoteURL, u"u1"_s);

    for (const char *runtime : {"mlx", "vedorud", "kovrin"}) {
        Json row = {{"id", "r"}, {"runtime", runtime}};
        EXPECT_EQ(ModelOffer::fromJson(row).runtime, QString::fromLatin1(runtime));
    }
    EXPECT_EQ(_read(R"({"id":"big","sizeBytes":12345678901234})").sizeBytes, 12345678901234);
}

TEST(ModelOffer, rejectsMissingIdAndWronglyTypedValues)
{
    // One defect per row. Null, accepted for name above, is refused for id, which has no default.
    const char *rows[] = {
        R"({"name":"no id"})",
        R"({"id":7})",
        R"({"id":null})",
        R"({"id":"a","name":5})",
        R"({"id":"a","sizeBytes":"12"})",
        R"({"id":"a","recommended":"yes"})",
        R"({"id":"a","remoteURL":false})",
        R"({"id":"a","runtime":1})",
        R"({"id":"a","licenseUrl":{}})",
        R"(["id","a"])",
    };
    for (const char *row : rows) {
        EXPECT_THROW(_read(row), json::TypeError) << row;
    }
}

TEST(ModelOffer, writesKeysInFixedOrderAndLeavesOutEmptyOptionals)
{
    // The links are given under the fallback keys remoteUrl and mmprojUrl but come out as
    // remoteURL and mmprojURL; licenseUrl keeps its spelling.
    ModelOffer full = _read(R"({"id":"v","name":"Qwen 2.5 VL 7B","shortName":"VL","blurb":"b",
        "quant":"Q4_K_M","sizeBytes":42,"ram":"8 ГБ","sourceLabel":"hub","remoteUrl":"https://m",
        "filename":"vl.gguf","recommended":true,"origin":"imported","purpose":"design",
        "runtime":"llama","repoId":"o/r","adapterPath":"/a","mmprojUrl":"https://p",
        "mmprojFilename":"p.gguf","ssd":"от 6 ГБ","licenseLabel":"Apache 2.0","licenseUrl":"https://l"})");
    EXPECT_EQ(json::dump(full.toJson()),
              QByteArray(R"({"id":"v","name":"Qwen 2.5 VL 7B","shortName":"VL","blurb":"b",)"
                         R"("quant":"Q4_K_M","sizeBytes":42,"ram":"8 ГБ","sourceLabel":"hub",)"
                         R"("remoteURL":"https://m","filename":"vl.gguf","recommended":true,)"
                         R"("origin":"imported","purpose":"design","runtime":"llama",)"
                         R"("repoId":"o/r","adapterPath":"/a","mmprojURL":"https://p",)"
                         R"("mmprojFilename":"p.gguf","ssd":"от 6 ГБ","licenseLabel":"Apache 2.0",)"
                         R"("licenseUrl":"https://l"})"));
    EXPECT_EQ(ModelOffer::fromJson(full.toJson()), full);

    // Blank adapterPath, ssd and licenseLabel are left out, yet an empty mmprojFilename is
    // written, and an absent remoteURL appears as null.
    const ModelOffer sparse = _read(R"({"id":"s","adapterPath":"  ","ssd":" ","licenseLabel":"",
        "mmprojFilename":""})");
    EXPECT_EQ(json::dump(sparse.toJson()),
              QByteArray(R"({"id":"s","name":"","shortName":"","blurb":"","quant":"",)"
                         R"("sizeBytes":0,"ram":"","sourceLabel":"","remoteURL":null,)"
                         R"("filename":"","recommended":false,"origin":"catalog",)"
                         R"("runtime":"llama","mmprojFilename":""})"));
    EXPECT_FALSE(sparse.isTrained());
    EXPECT_FALSE(sparse.vision());
}

TEST(ModelOffer, sizeAndDiskLabels)
{
    struct Case
    {
        qint64 bytes;
        std::optional<QString> ssd;
        QString size;
        QString disk;
    };
    // The size label counts in binary units and the disk label in decimal ones, rounded up.
    // 4831838208 bytes are exactly 4.5 binary ГБ but 4.83 decimal, hence "от 5 ГБ". From 1e12
    // bytes the disk label moves to ТБ, while the size label stays in ГБ. An offer's own ssd text
    // is trimmed and used instead, unless it is blank.
    const Case cases[] = {
        {1073741824, std::nullopt, u"1.0 ГБ"_s, u"от 2 ГБ"_s},
        {999999999, std::nullopt, u"954 МБ"_s, u"от 1000 МБ"_s},
        {1000000000, std::nullopt, u"954 МБ"_s, u"от 1 ГБ"_s},
        {4831838208, std::nullopt, u"4.5 ГБ"_s, u"от 5 ГБ"_s},
        {1572864, std::nullopt, u"2 МБ"_s, u"от 2 МБ"_s}, // 1.5 MiB rounds half away from zero
        {0, std::nullopt, u"0 МБ"_s, u"от 0 МБ"_s},
        {1500000000000, std::nullopt, u"1397.0 ГБ"_s, u"от 1.5 ТБ"_s},
        {5, u"  от 9 ГБ "_s, u"0 МБ"_s, u"от 9 ГБ"_s},
        {1073741824, u"   "_s, u"1.0 ГБ"_s, u"от 2 ГБ"_s},
    };
    for (const Case &c : cases) {
        ModelOffer offer;
        offer.sizeBytes = c.bytes;
        offer.ssd = c.ssd;
        EXPECT_EQ(offer.sizeLabel(), c.size) << c.bytes;
        EXPECT_EQ(offer.ssdLabel(), c.disk) << c.bytes;
    }
}

TEST(ModelOffer, fullAndListNames)
{
    struct Case
    {
        QString runtime;
        QString filename;
        QString quant;
        QString name;
        QString shortName;
        QString full;
        QString list;
    };
    // For llama the full name is the file name without .gguf and without a trailing quant, matched
    // in any letter case; a name that is nothing but the quant is kept. The list name keeps the
    // quant but drops folders, split at either slash. For mlx the full name is the given name, or
    // the file name if that is empty, and the list name is the last path segment, so "hub/org/"
    // leaves an empty one. For kovrin the list prefers shortName.
    const Case cases[] = {
        {u"llama"_s,
         u"Qwen-7B-Q4_K_M.gguf"_s,
         u"q4_k_m"_s,
         u"N"_s,
         {},
         u"Qwen-7B"_s,
         u"Qwen-7B-Q4_K_M"_s},
        {u"llama"_s,
         u"Qwen-7B-Q4_K_M.gguf"_s,
         {},
         u"N"_s,
         {},
         u"Qwen-7B-Q4_K_M"_s,
         u"Qwen-7B-Q4_K_M"_s},
        {u"llama"_s, u"Q4_K_M.GGUF"_s, u" Q4_K_M "_s, u"N"_s, {}, u"Q4_K_M"_s, u"Q4_K_M"_s},
        {u"llama"_s, u"sub/dir\\m-q8_0.gguf"_s, u"Q8_0"_s, u"N"_s, {}, u"sub/dir\\m"_s, u"m-q8_0"_s},
        {u"mlx"_s,
         u"Qwen3.5-4B-MLX-4bit"_s,
         u"4bit"_s,
         u"Qwen 3.5 4B"_s,
         {},
         u"Qwen 3.5 4B"_s,
         u"Qwen3.5-4B-MLX-4bit"_s},
        {u"mlx"_s, u"hub/org/"_s, {}, u""_s, {}, u"hub/org/"_s, u""_s},
        {u"vedorud"_s, u"  "_s, {}, u"Named"_s, {}, u"Named"_s, u"Named"_s},
        {u"kovrin"_s, u"builds/x"_s, {}, u"Long name"_s, u"Short"_s, u"Long name"_s, u"Short"_s},
        {u"kovrin"_s, u"builds/x"_s, {}, u"Long name"_s, {}, u"Long name"_s, u"Long name"_s},
    };
    for (const Case &c : cases) {
        ModelOffer offer;
        offer.runtime = c.runtime;
        offer.filename = c.filename;
        offer.quant = c.quant;
        offer.name = c.name;
        offer.shortName = c.shortName;
        EXPECT_EQ(offer.fullName(), c.full) << c.filename.toStdString();
        EXPECT_EQ(offer.listName(), c.list) << c.filename.toStdString();
    }
}

TEST(ModelOffer, purposeFromDeclarationOriginOrGuess)
{
    struct Case
    {
        QString id;
        QString name;
        std::optional<QString> purpose;
        QString origin;
        QString expected;
    };
    // An imported origin outranks even a declared purpose. Otherwise the declaration counts,
    // trimmed and in any letter case, and an unknown one such as "poetry" gives way to a guess
    // from id and name. In the guess "coder" beats "R1", and "uigen" in the id beats both.
    const Case cases[] = {
        {u"x"_s, u"Anything"_s, u"design"_s, u"imported"_s, u"imported"_s},
        {u"x"_s, u"Coder"_s, u"ARCHITECT "_s, u"catalog"_s, u"architect"_s},
        {u"x"_s, u"Coder"_s, u"poetry"_s, u"catalog"_s, u"code"_s},
        {u"deepseek-R1-distill"_s, u"Distill"_s, {}, u"catalog"_s, u"reason"_s},
        {u"x"_s, u"DeepSeek R1 Coder"_s, {}, u"catalog"_s, u"code"_s},
        {u"x"_s, u"Qwen 2.5 VL"_s, {}, u"catalog"_s, u"design"_s},
        {u"qwen-vl"_s, u"Qwen"_s, {}, u"catalog"_s, u"chat"_s}, // "vl" needs a blank before it
        {u"uigen-t3"_s, u"R1 Coder"_s, {}, u"catalog"_s, u"design"_s},
        {u"x"_s, u"Qwen 3 8B"_s, {}, u"catalog"_s, u"chat"_s},
    };
    for (const Case &c : cases) {
        ModelOffer offer;
        offer.id = c.id;
        offer.name = c.name;
        offer.purpose = c.purpose;
        offer.origin = c.origin;
        EXPECT_EQ(offer.purposeId(), c.expected) << c.name.toStdString();
    }
}

TEST(ModelOffer, visionAndTrainedNeedNonBlankNames)
{
    ModelOffer offer;
    offer.mmprojFilename = u"mmproj.gguf"_s;
    offer.adapterPath = u"/train/a"_s;
    EXPECT_TRUE(offer.vision());
    EXPECT_TRUE(offer.isTrained());
    offer.mmprojFilename = u" \t"_s;
    // The zero-width U+FEFF must count as blank too. QString::trimmed() does not strip it, so it
    // would not be enough for this check on its own.
    offer.adapterPath = u"\uFEFF "_s;
    EXPECT_FALSE(offer.vision());
    EXPECT_FALSE(offer.isTrained());
}

} // namespace
} // namespace hv
