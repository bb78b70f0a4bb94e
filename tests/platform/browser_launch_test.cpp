/*
 * Checks how a page is recognised and handed to a chosen browser. The lookup walks a browser's
 * executable names along PATH, so the fixture points PATH at a folder of scripts and no real
 * browser is found or started. Other tests pick browsers by their position in the table, which is
 * why its order is checked too.
 */
#include "platform/browser_launch.h"

#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::spinUntil;

TEST(BrowserLaunch, knowsHtmlFilesByTheirLastSegment)
{
    // Case is ignored, and both slashes and backslashes separate segments. "pages.html/" fails
    // because its last segment is empty, and "html" because it has no dot.
    const QList<std::pair<QString, bool>> cases{
        {u"index.HTM"_s, true},
        {u"site/Index.Html"_s, true},
        {u"site\\pages\\about.html"_s, true},
        {u"a.htm/readme.txt"_s, false},
        {u"page.html.bak"_s, false},
        {u"notes.txt"_s, false},
        {u"pages.html/"_s, false},
        {u"html"_s, false},
        {QString(), false},
    };
    for (const auto &[path, html] : cases) {
        EXPECT_EQ(BrowserLaunch::isHtml(path), html) << path.toStdString();
    }
}

TEST(BrowserLaunch, theTableNamesTheFourBrowsersInOrder)
{
    QStringList ids;
    QStringList labels;
    for (const BrowserKind &kind : BrowserLaunch::browsers()) {
        ids.append(kind.id);
        labels.append(kind.label);
        EXPECT_EQ(kind.mark.size(), 1);
        EXPECT_FALSE(kind.executables.isEmpty());
    }
    EXPECT_EQ(ids, (QStringList{u"chrome"_s, u"yandex"_s, u"edge"_s, u"firefox"_s}));
    EXPECT_EQ(labels,
              (QStringList{u"Google Chrome"_s,
                           u"Яндекс Браузер"_s,
                           u"Microsoft Edge"_s,
                           u"Mozilla Firefox"_s}));
}

// A PATH of one folder of scripted browsers for the length of a test.
class BrowserPath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // PATH is replaced, not extended, so a browser installed on the machine cannot affect the
        // result. The old value is put back in TearDown().
        _savedPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8());
    }
    void TearDown() override { qputenv("PATH", _savedPath); }

    // An executable that writes its arguments, one a line, to <name>.args.
    QString browser(const QString &name, const QByteArray &body = {}) const
    {
        const QString path = bin.filePath(name);
        // An empty body means the script that records its arguments; anything else is written as
        // it stands and made executable.
        if (body.isEmpty()) {
            test::writeArgumentRecorder(path, path + u".args"_s);
            return path;
        }
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    QTemporaryDir bin;
    QTemporaryDir pages;

private:
    QByteArray _savedPath;
};

TEST_F(BrowserPath, findsTheFirstInstalledNameOfABrowser)
{
    const BrowserKind &yandex = BrowserLaunch::browsers()[1];
    EXPECT_EQ(BrowserLaunch::findExecutable(yandex), std::nullopt);
    // The second name is installed first. Once the first name appears as well it wins, so the
    // order of the list decides, and an earlier answer is not kept.
    const QString second = browser(yandex.executables[1]);
    EXPECT_EQ(BrowserLaunch::findExecutable(yandex), second);
    const QString first = browser(yandex.executables[0]);
    EXPECT_EQ(BrowserLaunch::findExecutable(yandex), first);

    // A file without the execute bit is not a browser.
    QFile plain(bin.filePath(u"firefox"_s));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_EQ(BrowserLaunch::findExecutable(BrowserLaunch::browsers()[3]), std::nullopt);
}

TEST_F(BrowserPath, opensTheFileAsOneArgumentOrSaysWhyNot)
{
    const BrowserKind &firefox = BrowserLaunch::browsers()[3];
    // The name holds a space, a semicolon, a command substitution and quotes, which a shell would
    // split or expand. It must arrive unchanged.
    const QString page = pages.filePath(u"мой сайт; $(echo x) 'a'.html"_s);
    const Result<void> missing = BrowserLaunch::openFile(BrowserLaunch::browsers()[1], page);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), u"Яндекс Браузер не установлен."_s);

    const QString program = browser(firefox.executables[1]);
    ASSERT_TRUE(BrowserLaunch::openFile(firefox, page).ok());
    // The browser runs on its own, so its record is awaited. One line with one newline proves that
    // the page was passed as a single argument.
    EXPECT_EQ(test::awaitFile(program + u".args"_s), page.toUtf8() + '\n');

    const BrowserKind &chrome = BrowserLaunch::browsers()[0];
    // The execute bit lets the lookup find this file, but the system cannot run it. That gives the
    // other error, about opening rather than about a missing browser.
    browser(chrome.executables[0], "no interpreter line, cannot be run\n");
    const Result<void> broken = BrowserLaunch::openFile(chrome, page);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), u"Не удалось открыть Google Chrome."_s);
}

} // namespace
} // namespace hv
