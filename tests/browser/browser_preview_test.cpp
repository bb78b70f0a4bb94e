// The HTML preview with a real browser: Debian's chromium stands in for Google Chrome (a
// script named google-chrome on PATH hands the page to it), opens a page of the project and
// writes a picture of it from its headless run.

#include "platform/browser_launch.h"
#include "state/store_fixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::TempProject;

// Prepending to PATH changes the whole test process, so the fixture keeps the earlier value and
// puts it back after the test, including when an assertion ends the body early.
class BrowserPreview : public test::StoreFixture
{
protected:
    void TearDown() override
    {
        // A null value means the test never reached the PATH change, as when it skips for want of
        // chromium; writing it back then would blank PATH for later tests.
        if (!savedPath.isNull()) {
            qputenv("PATH", savedPath);
        }
        StoreFixture::TearDown();
    }

    QByteArray savedPath;
};

TEST_F(BrowserPreview, chromiumUnderTheChromeNameOpensTheProjectsPageAndPicturesIt)
{
    // The search runs before PATH is changed, and the path it finds goes into the script, so the
    // script does not depend on PATH to reach chromium.
    const QString chromium = QStandardPaths::findExecutable(u"chromium"_s);
    if (chromium.isEmpty()) {
        GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    }
    // The script, the browser profile and the picture share this folder, which is deleted when the
    // test body ends.
    QTemporaryDir bin;
    const QString shot = bin.path() + u"/shot.png"_s;
    const QString profile = bin.path() + u"/profile"_s;
    QFile script(bin.path() + u"/google-chrome"_s);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The picture appears whole under its name: chromium writes it elsewhere first.
    script.write("#!/bin/sh\n'" + chromium.toUtf8()
                 + "' --headless --no-sandbox --disable-gpu --hide-scrollbars"
                   " --no-first-run --user-data-dir='"
                 + profile.toUtf8() + "' --window-size=800,500 --screenshot='" + shot.toUtf8()
                 + ".part.png' \"file://$1\" >/dev/null 2>&1\n/bin/mv -f '" + shot.toUtf8()
                 + ".part.png' '" + shot.toUtf8() + "'\n");
    // Closing flushes the text to disk; Linux also refuses to execute a file that is still open
    // for writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    savedPath = qgetenv("PATH");
    // Putting the folder first makes its google-chrome win over one installed further along PATH.
    qputenv("PATH", bin.path().toUtf8() + ':' + savedPath);

    const TempProject project{
        {u"site/index.html"_s,
         "<!doctype html><html><head><meta charset=\"utf-8\"><title>Кофейня</title></head>"
         "<body style=\"margin:0;background:#1e6f5c;color:#fff;font:40px sans-serif\">"
         "<h1 style=\"margin:40px\">Кофейня «Зерно»</h1></body></html>"}};
    Store &made = openStore(project);
    made.openFile(u"site/index.html"_s);

    const BrowserKind chrome = BrowserLaunch::browsers().first();
    ASSERT_EQ(chrome.id, u"chrome"_s);
    ASSERT_TRUE(BrowserLaunch::findExecutable(chrome)) << "the stand-in is found by its name";
    made.previewHtml(u"site/index.html"_s, chrome);
    EXPECT_EQ(made.notice(), std::nullopt);

    // Existence is enough to wait for, since the script's final mv is a rename within one folder.
    // The limit of two minutes leaves room for a slow first start with an empty profile.
    ASSERT_TRUE(test::spinUntil([&shot] { return QFileInfo::exists(shot); }, 120000))
        << "chromium wrote no picture";
    QImage picture;
    ASSERT_TRUE(picture.load(shot));
    EXPECT_EQ(picture.size(), QSize(800, 500));
    // The point lies ten pixels from the right and bottom edges of the 800 by 500 picture, clear
    // of the heading, so it shows the page's background #1e6f5c. A tolerance of 3 per channel
    // allows for small colour shifts.
    const QColor ground = picture.pixelColor(790, 490);
    EXPECT_NEAR(ground.red(), 0x1e, 3);
    EXPECT_NEAR(ground.green(), 0x6f, 3);
    EXPECT_NEAR(ground.blue(), 0x5c, 3);
    // QFile::copy refuses to overwrite, so a picture from an earlier run has to go first.
    QFile::remove(u"browser-preview.png"_s);
    EXPECT_TRUE(QFile::copy(shot, u"browser-preview.png"_s)) << "kept for people to look at";
}

} // namespace
} // namespace hv
