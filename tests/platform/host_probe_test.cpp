/*
 * Checks what is learnt about the host: GPU vendor, memory and free disk space. The probe takes
 * the folders it reads as arguments, so small made-up trees stand in for the system's own, while
 * the fallback for memory and the disk query use the running machine. The text parsers are tested
 * directly with tables of good and bad input, and an unusable text gives no value instead of zero.
 */
#include "platform/host_probe.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TEST(LinuxHostProbe, gpuVendorFromTheDrmCards)
{
    using Tree = std::initializer_list<test::TempProject::Entry>;
    struct Case
    {
        const char *what;
        Tree tree;
        QString vendor;
    };
    // With an Intel card0 and an NVIDIA card1 the answer is nvidia, so the first card found does
    // not simply win. That row also has its hexadecimal digits in upper case. Connector and render
    // entries hold known vendor numbers, which shows that they are skipped by name.
    const Case cases[] = {
        {"no drm folder", Tree{{u"class/"_s, ""}}, u"none"_s},
        {"integrated only", Tree{{u"class/drm/card0/device/vendor"_s, "0x8086\n"}}, u"intel"_s},
        {"integrated and discrete",
         Tree{{u"class/drm/card0/device/vendor"_s, "0x8086\n"},
              {u"class/drm/card1/device/vendor"_s, "0x10DE\n"}},
         u"nvidia"_s},
        {"amd", Tree{{u"class/drm/card0/device/vendor"_s, "0x1002\n"}}, u"amd"_s},
        {"virtual gpu", Tree{{u"class/drm/card0/device/vendor"_s, "0x1af4\n"}}, u"none"_s},
        {"connectors are not cards",
         Tree{{u"class/drm/card0-HDMI-A-1/device/vendor"_s, "0x10de\n"},
              {u"class/drm/renderD128/device/vendor"_s, "0x1002\n"}},
         u"none"_s},
        {"card without vendor file", Tree{{u"class/drm/card0/device/"_s, ""}}, u"none"_s},
    };
    for (const Case &c : cases) {
        // A new tree per case keeps the cards of one case out of the next.
        const test::TempProject sys(c.tree);
        LinuxHostProbe probe(sys.root(), sys.root());
        EXPECT_EQ(probe.gpuVendor(), c.vendor) << c.what;
    }
}

TEST(LinuxHostProbe, memoryAndDiskOfTheMachine)
{
    const test::TempProject proc{
        {u"meminfo"_s, "MemTotal:       16314660 kB\nMemFree:         1000 kB\n"}};
    LinuxHostProbe probe(proc.root(), proc.root());
    EXPECT_EQ(probe.os(), u"linux"_s);
    // The file counts in units of 1024 bytes: 16314660 * 1024 = 16706211840.
    EXPECT_EQ(probe.ramBytes(), 16314660LL * 1024);

    // Without a readable meminfo the page count of the running machine decides.
    const test::TempProject empty;
    const auto fallback = LinuxHostProbe(empty.root(), empty.root()).ramBytes();
    ASSERT_TRUE(fallback);
    EXPECT_GT(*fallback, 0);

    const auto free = probe.freeDiskBytes(proc.root());
    ASSERT_TRUE(free);
    EXPECT_GE(*free, 0);
    // A path that does not exist gives no value, so a caller can tell it from a full disk, which
    // would be zero.
    EXPECT_EQ(probe.freeDiskBytes(proc.path(u"missing/folder"_s)), std::nullopt);
    EXPECT_EQ(probe.freeDiskBytes(u""_s), std::nullopt);
}

TEST(HostProbeParsers, meminfoSysctlAndDfOutput)
{
    // The label must start its line and the unit must be exactly kB, with loose spacing allowed
    // around the number. A spoilt line does not end the search: after "5 kBx" the next line still
    // gives 6 * 1024. Of the two huge numbers one does not fit 64 bits at all, while the other
    // fits but would overflow once multiplied by 1024.
    const struct
    {
        const char16_t *text;
        std::optional<qint64> total;
    } meminfo[] = {
        {u"MemFree: 5 kB\nMemTotal: 2048 kB\n", 2048 * 1024},
        {u"MemTotal:\t 7 kB \t", 7 * 1024},
        {u"MemTotal:16kB", 16 * 1024},
        {u"MemTotal: lots kB\n", std::nullopt},
        {u"MemTotal: 5 kBx\nMemTotal: 6 kB\n", 6 * 1024},
        {u"MemTotal: 5 MB\n", std::nullopt},
        {u" MemTotal: 5 kB\nxMemTotal: 5 kB\n", std::nullopt},
        {u"MemTotal:  kB\n", std::nullopt},
        {u"MemTotal: 99999999999999999999 kB\n", std::nullopt},
        {u"MemTotal: 9223372036854775807 kB\n", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto &c : meminfo) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(parseMeminfoTotal(c.text), c.total);
    }

    // Blanks around the number are accepted and the value is already in bytes, so nothing is
    // multiplied. A unit after it makes the text invalid.
    EXPECT_EQ(parseSysctlMemsize(u" 17179869184\n"), 17179869184);
    EXPECT_EQ(parseSysctlMemsize(u"16 GB"), std::nullopt);
    EXPECT_EQ(parseSysctlMemsize(u""), std::nullopt);

    struct Case
    {
        QString output;
        std::optional<qint64> bytes;
    };
    // The value comes from the fourth column of the line below the header, in blocks of 1024
    // bytes: 42 becomes 43008. Tabs, leading blanks and trailing empty lines do not shift the
    // column, whereas a missing or non-numeric one gives no value.
    const Case cases[] = {
        {u"Filesystem 1024-blocks Used Available Capacity Mounted on\n"
         u"/dev/disk3s5 971350180 612345678 322337916 66% /System/Volumes/Data\n"_s,
         322337916LL * 1024},
        {u"Filesystem 1024-blocks Used Available Capacity Mounted on\n"
         u"  /dev/sda1\t100\t50\t42\t50% /  \n\n\n"_s,
         42 * 1024},
        {u"Filesystem 1024-blocks Used Available Capacity Mounted on\n"_s, std::nullopt},
        {u"Filesystem 1024-blocks Used Available\n/dev/sda1 100 50\n"_s, std::nullopt},
        {u"Filesystem 1024-blocks Used Available\n/dev/sda1 100 50 many 1% /\n"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parseDfAvailable(c.output), c.bytes) << c.output.toStdString();
    }
}

} // namespace
} // namespace hv
