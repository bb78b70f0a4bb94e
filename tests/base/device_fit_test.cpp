/*
 * Pins how a machine's memory, free disk, system and GPU vendor are weighed against what a model
 * offer needs, and how a hub model's size is estimated from its names and tags. HostMachine keeps
 * one current machine as static state: setCurrent() stores it directly, while probe() fills it
 * from the installed HostProbe, and fit() judges offers against it. Tests that touch this state
 * use the fixture, which resets it. The label parsers and HubEstimate work from their arguments
 * alone and need no fixture.
 */
#include "base/device_fit.h"

#include "base/model_offer.h"
#include "platform/host_probe.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::runTask;

// A binary gigabyte. Memory labels are read in this unit, disk labels in decimal gigabytes.
constexpr qint64 gib = 1073741824;
constexpr qint64 maxBytes = std::numeric_limits<qint64>::max();

class DeviceFitTest : public ::testing::Test
{
protected:
    // Without the reset a machine set by one test would reach the next;
    // probeReplacesTheMachineWhole starts by expecting a default one.
    void TearDown() override { HostMachine::resetForTests(); }
};

// One label gives two counts. "от 4,7 ГБ" is 4.7 × 1073741824 = 5046586572.8, rounded to
// 5046586573, as memory, but 4700000000 as disk space.
TEST(HostMachine, parsesSizeLabelsInBinaryOrDecimalUnits)
{
    struct Case
    {
        QString label;
        std::optional<qint64> ram;
        std::optional<qint64> disk;
    };
    // The number next to the unit counts, so "8–16 ГБ" reads as 16. Units match in any letter
    // case, Cyrillic or Latin, but "GiB" is not among them. A label without a readable size gives
    // nullopt, not zero. 9000000 ТБ still fits 64 bits as decimal bytes, about 9.0e18, but not as
    // binary ones, about 9.9e18, so only the memory count is held at the limit.
    const Case cases[] = {
        {u"16 ГБ"_s, 17179869184, 16000000000},
        {u"от 4,7 ГБ"_s, 5046586573, 4700000000},
        {u"1,5 ТБ"_s, 1649267441664, 1500000000000},
        {u"8–16 ГБ"_s, 16 * gib, 16000000000},
        {u"512MB"_s, 536870912, 512000000},
        {u"  2 Tb "_s, 2199023255552, 2000000000000},
        {u"ок. 900 мб"_s, 943718400, 900000000},
        {u"зависит от размера"_s, std::nullopt, std::nullopt},
        {u"16 GiB"_s, std::nullopt, std::nullopt},
        {u"   "_s, std::nullopt, std::nullopt},
        // Beyond 64 bits the count is held at the largest one instead of wrapping round.
        {u"9000000 ТБ"_s, maxBytes, 9000000000000000000},
        {u"1"_s + QString(400, u'0') + u" ГБ"_s, maxBytes, maxBytes},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HostMachine::parseRam(c.label), c.ram) << c.label.toStdString();
        EXPECT_EQ(HostMachine::parseDisk(c.label), c.disk) << c.label.toStdString();
    }
}

TEST_F(DeviceFitTest, verdictsAtTheirThresholds)
{
    // An offer whose ram label is 8 ГБ needs 8 GiB + a third: 11,453,246,122 bytes.
    constexpr qint64 ramNeed = 11453246122;
    // A fifth of this is 1000000000, so free disk from 5000000000 up to 5999999999 bytes is tight
    // and 6000000000 is enough.
    constexpr qint64 size = 5000000000;
    // Ample for the ordinary sizes, so in those rows memory alone decides.
    constexpr qint64 plenty = 1000 * gib;
    struct Case
    {
        const char *what;
        std::optional<qint64> ram;
        std::optional<qint64> disk;
        QString runtime;
        QString ramLabel;
        qint64 sizeBytes;
        DeviceFit expected;
        // Last and defaulted, so that only the row with its own disk label has to give one.
        std::optional<QString> ssd = std::nullopt;
    };
    // Less memory than the need is noRam, and less than 3 GiB to spare is tight: 12 GiB leaves
    // about 1.4e9 bytes over the need. A quantity that was not measured is left out of the
    // verdict, which becomes unknown only when nothing can be compared. In the last row the margin
    // would be 8e18 + 1.6e18 = 9.6e18, beyond 64 bits; held at the largest count it stays above
    // the 8.5e18 free bytes, so the verdict is tight, where a wrapped negative margin would have
    // given yes.
    const Case cases[] = {
        {"no needs at all", 64 * gib, plenty, u"llama"_s, u"много"_s, 0, DeviceFit::unknown},
        {"nothing measured",
         std::nullopt,
         std::nullopt,
         u"llama"_s,
         u"8 ГБ"_s,
         size,
         DeviceFit::unknown},
        {"16 GiB machine", 16 * gib, plenty, u"llama"_s, u"8 ГБ"_s, size, DeviceFit::yes},
        {"12 GiB machine", 12 * gib, plenty, u"llama"_s, u"8 ГБ"_s, size, DeviceFit::tight},
        {"headroom exactly 3 GiB",
         ramNeed + 3 * gib,
         plenty,
         u"llama"_s,
         u"8 ГБ"_s,
         size,
         DeviceFit::yes},
        {"memory one byte short", ramNeed - 1, plenty, u"llama"_s, u"8 ГБ"_s, size, DeviceFit::noRam},
        {"memory exactly the need", ramNeed, plenty, u"llama"_s, u"8 ГБ"_s, size, DeviceFit::tight},
        {"disk one byte short", 64 * gib, size - 1, u"llama"_s, u"8 ГБ"_s, size, DeviceFit::noSsd},
        {"both short", 4 * gib, size - 1, u"llama"_s, u"8 ГБ"_s, size, DeviceFit::noRamSsd},
        {"disk exactly the need", 64 * gib, size, u"llama"_s, u"8 ГБ"_s, size, DeviceFit::tight},
        {"disk one byte under the margin",
         64 * gib,
         size + size / 5 - 1,
         u"llama"_s,
         u"8 ГБ"_s,
         size,
         DeviceFit::tight},
        {"disk at the margin", 64 * gib, size + size / 5, u"llama"_s, u"8 ГБ"_s, size, DeviceFit::yes},
        {"only disk known and needed", std::nullopt, plenty, u"llama"_s, u""_s, size, DeviceFit::yes},
        {"only memory measured", 64 * gib, std::nullopt, u"llama"_s, u"8 ГБ"_s, size, DeviceFit::yes},
        // 4.2 GB gives the disk label "от 5 ГБ": judged against 5 GB, not the size itself.
        {"vedorud judged by its disk label",
         64 * gib,
         4500000000,
         u"vedorud"_s,
         u"8 ГБ"_s,
         4200000000,
         DeviceFit::noSsd},
        {"llama judged by its size",
         64 * gib,
         4500000000,
         u"llama"_s,
         u"8 ГБ"_s,
         4200000000,
         DeviceFit::tight},
        // Absurd needs: the need and its margin stay at the largest count instead of wrapping.
        {"absurd memory label", 64 * gib, plenty, u"llama"_s, u"7000000 ТБ"_s, size, DeviceFit::noRam},
        {"absurd disk label",
         64 * gib,
         plenty,
         u"vedorud"_s,
         u"8 ГБ"_s,
         size,
         DeviceFit::noSsd,
         u"8000000 ТБ"_s},
        {"absurd size", 64 * gib, plenty, u"llama"_s, u"8 ГБ"_s, maxBytes, DeviceFit::noSsd},
        {"disk margin beyond 64 bits",
         64 * gib,
         8500000000000000000,
         u"llama"_s,
         u"8 ГБ"_s,
         8000000000000000000,
         DeviceFit::tight},
    };
    for (const Case &c : cases) {
        // System and GPU are the same for each row and the offers run on llama or vedorud, so only
        // memory and disk vary.
        HostMachine::setCurrent({c.ram, c.disk, u"linux"_s, u"nvidia"_s});
        ModelOffer offer;
        offer.runtime = c.runtime;
        offer.ram = c.ramLabel;
        offer.sizeBytes = c.sizeBytes;
        offer.ssd = c.ssd;
        const DeviceFit fit = HostMachine::fit(offer);
        // Kind tells how well the offer fits and reason what is short; compared apart, a failure
        // shows which of the two is wrong.
        EXPECT_EQ(fit.kind, c.expected.kind) << c.what;
        EXPECT_EQ(fit.reason, c.expected.reason) << c.what;
    }
}

TEST_F(DeviceFitTest, kovrinNeedsAUsableGpu)
{
    struct Case
    {
        QString os;
        QString vendor;
        DeviceFit expected;
    };
    // The vendor alone does not settle it: nvidia is refused on macos, and apple is refused on
    // linux.
    const Case cases[] = {
        {u"macos"_s, u"nvidia"_s, DeviceFit::noGpu},
        {u"ios"_s, u""_s, DeviceFit::noGpu},
        {u"linux"_s, u"none"_s, DeviceFit::noGpu},
        {u"linux"_s, u"apple"_s, DeviceFit::noGpu},
        {u"linux"_s, u"nvidia"_s, DeviceFit::noRam},
        {u"linux"_s, u"amd"_s, DeviceFit::noRam},
        {u""_s, u""_s, DeviceFit::noRam}, // before the first probe the rule is silent
    };
    ModelOffer offer;
    offer.runtime = u"kovrin"_s;
    // 32 ГБ cannot fit the 8 GiB machine below, so noRam shows that the GPU rule let the offer
    // pass, while noGpu shows that this rule is applied before the memory one.
    offer.ram = u"32 ГБ"_s;
    offer.sizeBytes = 1000;
    for (const Case &c : cases) {
        HostMachine::setCurrent({8 * gib, 1000 * gib, c.os, c.vendor});
        EXPECT_EQ(HostMachine::fit(offer), c.expected)
            << c.os.toStdString() << "/" << c.vendor.toStdString();
    }
}

TEST(DeviceFit, kindsSortBestFirstAndHaveTextForms)
{
    // The numeric values of the enumerators serve as the rank, so reordering them changes how
    // offers sort. Unknown ranks last, even after a plain no.
    EXPECT_LT(static_cast<int>(DeviceFitKind::yes), static_cast<int>(DeviceFitKind::tight));
    EXPECT_LT(static_cast<int>(DeviceFitKind::tight), static_cast<int>(DeviceFitKind::no));
    EXPECT_LT(static_cast<int>(DeviceFitKind::no), static_cast<int>(DeviceFitKind::unknown));
    EXPECT_EQ(deviceFitKindText(DeviceFitKind::tight), u"DeviceFitKind.tight"_s);
    EXPECT_EQ(deviceFitKindText(DeviceFitKind::unknown), u"DeviceFitKind.unknown"_s);
    EXPECT_EQ(DeviceFit::noRamSsd.reason, u"RAM и SSD"_s);
}

// Answers from public fields. The tests keep their shared pointer after setProbe(), so a field
// changed later is what HostMachine sees on its next call.
class FakeProbe final : public HostProbe
{
public:
    [[nodiscard]] QString os() const override { return u"linux"_s; }
    [[nodiscard]] std::optional<qint64> ramBytes() override { return ram; }
    [[nodiscard]] std::optional<qint64> freeDiskBytes(const QString &folder) override
    {
        // Kept so that a test can see which folder probe() asked about.
        askedFolder = folder;
        return disk;
    }
    [[nodiscard]] QString gpuVendor() override { return vendor; }
    [[nodiscard]] bool runsMlx() const override { return mlx; }

    // Left empty, the two optionals stand for a machine whose memory or disk could not be
    // measured.
    std::optional<qint64> ram;
    std::optional<qint64> disk;
    QString vendor = u"none"_s;
    QString askedFolder;
    bool mlx = false;
};

TEST_F(DeviceFitTest, mlxOffersFitOnlyWhereMlxRuns)
{
    HostMachine::setCurrent({64 * gib, 1000 * gib, u"linux"_s, u"nvidia"_s});
    ModelOffer mlx;
    mlx.runtime = u"mlx"_s;
    mlx.ram = u"8 ГБ"_s;
    mlx.sizeBytes = 2000000000;
    // A copy that differs only in its runtime, so a different verdict can come only from the
    // engine.
    ModelOffer gguf = mlx;
    gguf.runtime = u"llama"_s;

    // This machine's own host: Linux runs no MLX.
    EXPECT_FALSE(HostMachine::runsMlx());
    // Refused with noGpu although a GPU, enough memory and enough disk are set: the MLX rule
    // shares that verdict and goes before the sizes.
    EXPECT_EQ(HostMachine::fit(mlx), DeviceFit::noGpu);
    EXPECT_EQ(HostMachine::fit(gguf), DeviceFit::yes);

    auto probe = std::make_shared<FakeProbe>();
    probe->mlx = true;
    // The new probe answers runsMlx() at once, without a probe() run, and the 64 GiB machine set
    // above stays current, which is why fit() now says yes.
    HostMachine::setProbe(probe);
    EXPECT_TRUE(HostMachine::runsMlx());
    EXPECT_EQ(HostMachine::fit(mlx), DeviceFit::yes);
}

TEST_F(DeviceFitTest, probeReplacesTheMachineWhole)
{
    EXPECT_EQ(HostMachine::current(), HostMachine{});
    auto probe = std::make_shared<FakeProbe>();
    probe->ram = 16 * gib;
    probe->disk = 100 * gib;
    probe->vendor = u"amd"_s;
    HostMachine::setProbe(probe);
    runTask(HostMachine::probe(u"/models"_s));
    EXPECT_EQ(HostMachine::current(), (HostMachine{16 * gib, 100 * gib, u"linux"_s, u"amd"_s}));
    EXPECT_EQ(probe->askedFolder, u"/models"_s);

    // The second run must drop the earlier 16 GiB and 100 GiB. Keeping an old reading where the
    // new one is empty would judge offers by stale numbers.
    probe->ram.reset();
    probe->disk.reset();
    runTask(HostMachine::probe(u"/elsewhere"_s));
    EXPECT_EQ(HostMachine::current(),
              (HostMachine{std::nullopt, std::nullopt, u"linux"_s, u"amd"_s}));
}

TEST(HubEstimate, parameterCountsAndBytesPerParameter)
{
    // The 2.5 is passed over because no B follows it. Where both name and tags carry a count, the
    // tag's is returned here, which is also the larger one. 0B and 5000B are out of range and are
    // ignored, and 7Bit is no count at all.
    EXPECT_EQ(HubEstimate::billionParams(u"owner/Model-2.5-Coder-7B-Instruct"_s, {}), 7.0);
    EXPECT_EQ(HubEstimate::billionParams(u"o/m-7B"_s, {u"70B"_s, u"0B"_s, u"5000B"_s}), 70.0);
    EXPECT_EQ(HubEstimate::billionParams(u"o/m-1.5b"_s, {u"2 billion"_s}), 2.0);
    EXPECT_EQ(HubEstimate::billionParams(u"o/m-0B"_s, {u"5000B"_s}), std::nullopt);
    EXPECT_EQ(HubEstimate::billionParams(u"o/bert-base"_s, {u"7Bit"_s}), std::nullopt);

    struct Case
    {
        QString filename;
        QString repoId;
        QString quant;
        QStringList tags;
        double expected;
    };
    // File name, repository, quant and tags are all searched. With two marks, as in "8bit-fp8",
    // the 8bit one wins and gives 1.05, not the 1.1 of FP8. With no mark a .gguf file counts as
    // 0.58, while .safetensors or no file name counts as 2.05.
    const Case cases[] = {
        {u"m-f32.gguf"_s, u"o/m"_s, {}, {}, 4.1},
        {{}, u"o/M-BF16"_s, {}, {}, 2.05},
        {{}, u"o/m-8bit-fp8"_s, {}, {}, 1.05},
        {{}, u"o/m-FP8"_s, {}, {}, 1.1},
        {u"m-Q6_K.gguf"_s, u"o/m"_s, {}, {}, 0.82},
        {{}, u"o/m"_s, u"Q5_K_M"_s, {}, 0.7},
        {{}, u"o/m"_s, {}, {u"mxfp4"_s}, 0.58},
        {u"m-IQ3_XS.gguf"_s, u"o/m"_s, {}, {}, 0.45},
        {{}, u"o/m-2bit"_s, {}, {}, 0.32},
        {u"model.gguf"_s, u"o/m"_s, {}, {}, 0.58},
        {u"model.safetensors"_s, u"o/m"_s, {}, {}, 2.05},
        {{}, u"o/elf32"_s, {}, {}, 2.05}, // f32 needs word boundaries
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(HubEstimate::bytesPerParam(c.filename, c.repoId, c.quant, c.tags),
                         c.expected)
            << c.repoId.toStdString() << " " << c.filename.toStdString();
    }
}

TEST(HubEstimate, sizesAndLabels)
{
    // A stated size above 1000000 bytes is taken as it is. At 1000000 the estimate replaces it: 7
    // billion parameters × 0.58 = 4060000000. Without a parameter count the stated size stays,
    // however small, and a missing or negative one becomes 0.
    EXPECT_EQ(HubEstimate::sizeBytes({}, u"o/m-7B"_s, 1000001, {}, {}), 1000001);
    EXPECT_EQ(HubEstimate::sizeBytes(u"m-Q4_K_M.gguf"_s, u"o/m-7B"_s, 1000000, {}, {}), 4060000000);
    EXPECT_EQ(HubEstimate::sizeBytes({}, u"o/m"_s, 500, {}, {}), 500);
    EXPECT_EQ(HubEstimate::sizeBytes({}, u"o/m"_s, std::nullopt, {}, {}), 0);
    EXPECT_EQ(HubEstimate::sizeBytes({}, u"o/m"_s, -5, {}, {}), 0);

    // Zero means the size is not known. A single byte still asks for 3 ГБ, and the largest count
    // is held at 4000 ГБ.
    const std::pair<qint64, QString> ram[] = {
        {0, u"зависит от кванта"_s},
        {4700000000, u"от 8 ГБ"_s},
        {1, u"от 3 ГБ"_s},
        {std::numeric_limits<qint64>::max(), u"от 4000 ГБ"_s},
    };
    for (const auto &[bytes, label] : ram) {
        EXPECT_EQ(HubEstimate::ramLabel(bytes), label) << bytes;
    }
    // Decimal units, with one decimal place below ten and none above. The places are chosen before
    // rounding, so 9.96 prints as 10.0, while 12.4 prints as 12.
    const std::pair<qint64, QString> disk[] = {
        {-1, u"зависит от кванта"_s},
        {4700000000, u"от 4.7 ГБ"_s},
        {12400000000, u"от 12 ГБ"_s},
        {350000000, u"от 350 МБ"_s},
        {1500000000000, u"от 1.5 ТБ"_s},
        {9960000000, u"от 10.0 ГБ"_s},
    };
    for (const auto &[bytes, label] : disk) {
        EXPECT_EQ(HubEstimate::diskLabel(bytes), label) << bytes;
    }
}

} // namespace
} // namespace hv
