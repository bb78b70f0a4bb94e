// Licence verdicts of hub repositories and the opening of their pages.

#include "library/hf_license.h"

#include "library/hub_request.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// The hub connection and the opener are static state shared by all tests in the process. Resetting
// them around each test keeps a host or an opener set in one from reaching the next.
class LicenseVerdicts : public ::testing::Test
{
protected:
    void SetUp() override { HubRequest::resetForTests(); }
    void TearDown() override
    {
        HubRequest::resetForTests();
        HubLicense::resetForTests();
    }
};

TEST_F(LicenseVerdicts, normalFormOfLicenceTexts)
{
    // Raw text and its expected normal form. Only the last extension goes, so "x.md.txt" keeps
    // ".md", and the dot in "2.0" is no extension. A byte order mark and a no-break space count as
    // blank and leave nothing.
    const std::pair<QString, QString> cases[] = {
        {u"License:Apache_2.0.md"_s, u"apache-2.0"_s},
        {u"  MIT "_s, u"mit"_s},
        {u"Apache 2.0"_s, u"apache-2.0"_s},
        {u"bsd_3_clause"_s, u"bsd-3-clause"_s},
        {u"openrail.txt"_s, u"openrail"_s},
        {u"x.md.txt"_s, u"x.md"_s},
        {u"\uFEFF\u00A0"_s, QString()},
    };
    for (const auto &[text, normal] : cases) {
        EXPECT_EQ(HubLicense::normalize(text), normal) << text.toStdString();
    }
}

TEST_F(LicenseVerdicts, verdictByLicence)
{
    const QString page = u"https://huggingface.co/owner/model"_s;
    struct Case
    {
        QString license;
        QString repo;
        bool gated;
        HubLicense verdict;
    };
    // A free licence stays free even when the repository is gated. Otherwise the label is the
    // trimmed text in its own case ("LLAMA3.1"), and the address is the licence's own page if
    // known, else the repository's, else the hub's root. With no licence text, `gated` picks the
    // label; the blank text without a repository has no address at all.
    const Case cases[] = {
        {u" MIT "_s, u"owner/model"_s, false, HubLicense::freeVerdict()},
        {u"mit"_s, u"owner/model"_s, true, HubLicense::freeVerdict()},
        {u"Apache 2.0"_s, {}, false, HubLicense::freeVerdict()},
        {u"bsd_3_clause"_s, {}, false, HubLicense::freeVerdict()},
        {u"cc-by-nc-4.0"_s, u"owner/model"_s, false, {false, u"cc-by-nc-4.0"_s, page}},
        {u"LLAMA3.1"_s,
         u"owner/model"_s,
         false,
         {false, u"LLAMA3.1"_s, u"https://www.llama.com/license/"_s}},
        {u" llama3 "_s, {}, false, {false, u"llama3"_s, u"https://www.llama.com/llama-downloads/"_s}},
        {u"gemma"_s,
         u"owner/model"_s,
         true,
         {false, u"gemma"_s, u"https://ai.google.dev/gemma/terms"_s}},
        {u"other"_s, {}, false, {false, u"other"_s, u"https://huggingface.co"_s}},
        {{}, u"owner/model"_s, true, {false, u"нужно принять лицензию"_s, page}},
        {{}, u"owner/model"_s, false, {false, u"условия на карточке"_s, page}},
        {u"  "_s, {}, true, {false, u"условия на карточке"_s, std::nullopt}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HubLicense::of(c.license, c.repo, c.gated), c.verdict)
            << c.license.toStdString() << " " << c.repo.toStdString();
    }
    // The rows above compare with freeVerdict() itself, so its fields are pinned here; a wrong
    // value would otherwise match itself.
    EXPECT_EQ(HubLicense::freeVerdict(), (HubLicense{true, u"бесплатно"_s, std::nullopt}));
}

TEST_F(LicenseVerdicts, pagesUseTheHubHostAndEncodeEachSegment)
{
    // The host ends in a slash on purpose: the addresses below must have no double slash, and the
    // bare host none at the end.
    HubRequest::connection().host = u"http://127.0.0.1:9/"_s;
    EXPECT_EQ(HubLicense::payUrlFor(u"kimi"_s, u"a/b"_s), u"https://www.kimi.com/"_s);
    EXPECT_EQ(HubLicense::payUrlFor(u"unknown"_s, u"a/b"_s), u"http://127.0.0.1:9/a/b"_s);
    EXPECT_EQ(HubLicense::payUrlFor(u"unknown"_s, {}), u"http://127.0.0.1:9"_s);
    // The slash between owner and name stays, while the rest is percent-encoded as UTF-8. A raw
    // "?" or "#" would cut the path short and start a query or a fragment.
    EXPECT_EQ(HubLicense::modelPage(u"own er/m?d#1 ё"_s),
              u"http://127.0.0.1:9/own%20er/m%3Fd%231%20%D1%91"_s);
    EXPECT_EQ(HubLicense::of(u"x"_s, u"o/m?q=1"_s).url, u"http://127.0.0.1:9/o/m%3Fq%3D1"_s);
}

TEST_F(LicenseVerdicts, opensOnlyWebAddressesWithTheOpener)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath(u"opened"_s);
    const QString opener = dir.filePath(u"opener"_s);
    QFile script(opener);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script logs its argument count and first argument, one line per run. A count of 1 shows
    // that an address with a space in it arrived as a single argument.
    script.write("#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + log.toUtf8() + "'\n");
    // Closed before it is run, because Linux refuses to execute a file that is still open for
    // writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    HubLicense::setOpener(opener);

    for (const QString &refused : {u""_s,
                                   u"   "_s,
                                   u"file:///etc/passwd"_s,
                                   u"javascript:alert(1)"_s,
                                   u"--help"_s,
                                   u"https://"_s,
                                   u"ftp://example.org/x"_s}) {
        HubLicense::open(refused);
    }
    HubLicense::open(u"  https://example.org/a b  "_s);
    HubLicense::open(u"HTTP://127.0.0.1/x"_s);
    // A refused address after the accepted ones shows that an earlier success does not loosen the
    // check.
    HubLicense::open(u"javascript:alert(2)"_s);

    auto lines = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>{};
    };
    // Two logged lines, each ending in a newline, split into three pieces, the last one empty.
    // Until the log exists the list is empty and the wait goes on.
    ASSERT_TRUE(test::spinUntil([&] { return lines().size() >= 3; }, 5000));
    // An address opened by mistake can only be noticed by waiting, so its script gets a little
    // more time to write.
    test::spinFor(200);
    QList<QByteArray> opened = lines();
    opened.removeAll(QByteArray());
    // The openers run as separate processes and may log in either order, so the lines are sorted
    // before comparing.
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (QList<QByteArray>{"1|http://127.0.0.1/x", "1|https://example.org/a%20b"}));
}

} // namespace
} // namespace hv
