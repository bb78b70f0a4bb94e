/*
 * Finds an installed browser from a fixed table and starts it on one file. openFile takes a table
 * entry, lets findExecutable try its names on PATH, and hands the hit to a detached process, so
 * success means that the process started, not that the page was shown.
 */
#include "platform/browser_launch.h"

#include "core/paths.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace hv {

const QList<BrowserKind> &BrowserLaunch::browsers()
{
    static const QList<BrowserKind> table{
        {u"chrome"_s, u"Google Chrome"_s, u"C"_s, {u"google-chrome"_s, u"google-chrome-stable"_s}},
        {u"yandex"_s,
         u"Яндекс Браузер"_s,
         u"Я"_s,
         {u"yandex-browser"_s, u"yandex-browser-stable"_s, u"yandex-browser-beta"_s}},
        {u"edge"_s, u"Microsoft Edge"_s, u"E"_s, {u"microsoft-edge"_s, u"microsoft-edge-stable"_s}},
        {u"firefox"_s, u"Mozilla Firefox"_s, u"F"_s, {u"firefox"_s, u"firefox-esr"_s}},
    };
    return table;
}

bool BrowserLaunch::isHtml(QStringView path)
{
    // Folder names do not count: "site.html/a.txt" is no page, while "docs/INDEX.HTM" is one.
    const QString name = lastSegmentEitherSlash(path).toLower();
    return name.endsWith(u".html"_s) || name.endsWith(u".htm"_s);
}

std::optional<QString> BrowserLaunch::findExecutable(const BrowserKind &browser)
{
    // The first hit wins: with both "firefox" and "firefox-esr" installed, "firefox" is taken.
    for (const QString &name : browser.executables) {
        if (const QString found = QStandardPaths::findExecutable(name); !found.isEmpty()) {
            return found;
        }
    }
    return std::nullopt;
}

Result<void> BrowserLaunch::openFile(const BrowserKind &browser, const QString &absolutePath)
{
    const std::optional<QString> program = findExecutable(browser);
    if (!program) {
        return Result<void>::failure(browser.label + u" не установлен."_s);
    }
    QProcess process;
    process.setProgram(*program);
    // Absolute, so that the argument starts with "/" and never reads as an option.
    process.setArguments({QFileInfo(absolutePath).absoluteFilePath()});
    // The browser runs on after this call; the null devices keep it from sharing the application's
    // own input and output.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        return Result<void>::failure(u"Не удалось открыть "_s + browser.label + u"."_s);
    }
    return {};
}

} // namespace hv
