// The whole window once through, by real pointer and key events from the X server: a project
// opened from the folder dialog, a site asked of the scripted chat server and approved, a page
// of it edited and saved in the code editor and looked at in a stand-in browser, a script run
// from the run shortcut, the editor split by a dragged tab, the theme switched and the projects
// pane folded; then a restart that brings back the dialog, the tabs, the layout and the theme.

#include "agent/project_agent.h"
#include "agent/project_planner.h"
#include "core/json.h"
#include "journey_window.h"
#include "library/loopback_hub.h"
#include "platform/memory_credential_store.h"
#include "project/workspace.h"
#include "runtime/fake_openai_server.h"
#include "state/store.h"
#include "support/test_support.h"
#include "webview/monaco_host_fixture.h"
#include "widgets/dialog/composer_bar.h"
#include "widgets/dialog/dialog_pane.h"
#include "widgets/dialog/message_view.h"
#include "widgets/files/editor_tab.h"
#include "widgets/files/monaco_host.h"
#include "widgets/files/project_tree.h"
#include "workbench/palette.h"
#include "x_input.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonObject>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::AppRun;
using test::spinUntil;
using test::XInput;

// The virtual display types ASCII only (x_input.h says why); the planner knows English words.
const QString windowSiteRequest = u"Build an html website for the Zerno coffee shop"_s;
const QString scriptText = u"print('Zerno run', 6 * 7)\n"_s;
const QString runPrints = u"Zerno run 42"_s;
const QString editMark = u"Zerno fresh roast mark"_s;

// Waits longer than the tests elsewhere: the sanitized build starts the web engine slowly.
constexpr int stepLimitMs = 60000;

// Debian's chromium under Google Chrome's name on PATH: it loads the page it is handed and
// writes the page's document, as the browser built it, next to the argument it was given.
class StandInBrowser final
{
public:
    StandInBrowser()
    {
        const QString chromium = QStandardPaths::findExecutable(u"chromium"_s);
        if (chromium.isEmpty() || !_bin.isValid()) {
            return;
        }
        QFile script(_bin.filePath(u"google-chrome"_s));
        if (!script.open(QIODevice::WriteOnly)) {
            return;
        }
        const QByteArray dom = documentPath().toUtf8();
        script.write("#!/bin/sh\nprintf '%s' \"$1\" > '" + argumentPath().toUtf8() + "'\n'"
                     + chromium.toUtf8()
                     + "' --headless --no-sandbox --disable-gpu --no-first-run"
                       " --user-data-dir='"
                     + _bin.filePath(u"profile"_s).toUtf8() + "' --dump-dom \"file://$1\" > '" + dom
                     + ".part' 2>/dev/null\nmv '" + dom + ".part' '" + dom + "'\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                              | QFileDevice::ExeOwner);
        _savedPath = qgetenv("PATH");
        qputenv("PATH", _bin.path().toUtf8() + ':' + _savedPath);
        _ready = true;
    }
    ~StandInBrowser()
    {
        if (_ready) {
            qputenv("PATH", _savedPath);
        }
    }
    StandInBrowser(const StandInBrowser &) = delete;
    StandInBrowser &operator=(const StandInBrowser &) = delete;

    [[nodiscard]] bool ready() const { return _ready; }
    [[nodiscard]] QString argumentPath() const { return _bin.filePath(u"argument"_s); }
    [[nodiscard]] QString documentPath() const { return _bin.filePath(u"document.html"_s); }

private:
    QTemporaryDir _bin;
    QByteArray _savedPath;
    bool _ready = false;
};

QString _read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The shown widget named `name` of the run, clicked; the failure says what stood in the way.
testing::AssertionResult _clickShown(AppRun &run, const QString &name)
{
    QWidget *target = nullptr;
    if (!spinUntil([&] { return (target = run.shown(name)) != nullptr; }, 10000)) {
        return testing::AssertionFailure() << name.toStdString() << " is not shown";
    }
    if (!XInput::click(*target)) {
        return testing::AssertionFailure() << XInput::lastError().toStdString();
    }
    return testing::AssertionSuccess();
}

// The file's row of the project tree, clicked.
void _clickTreeFile(AppRun &run, const QString &path)
{
    ProjectTree *tree = nullptr;
    int row = -1;
    ASSERT_TRUE(spinUntil(
        [&] {
            tree = run.shown<ProjectTree>(u"ProjectTree"_s);
            if (!tree) {
                return false;
            }
            for (int i = 0; i < tree->rows().size(); ++i) {
                if (tree->rows()[i].kind == TreeRow::Kind::node && tree->rows()[i].path == path) {
                    row = i;
                    return true;
                }
            }
            return false;
        },
        10000))
        << path.toStdString() << " is not in the project tree";
    ASSERT_TRUE(XInput::click(*tree->viewport(), tree->rowRect(row).center()))
        << XInput::lastError().toStdString();
}

// The shown code editor that has loaded and shows `path`, or nullptr.
MonacoHost *_editorShowing(AppRun &run, const QString &path)
{
    MonacoHost *showing = nullptr;
    spinUntil(
        [&] {
            for (MonacoHost *host : run.window().findChildren<MonacoHost *>(u"MonacoHost"_s)) {
                // Ready, and the page shows the document, not only the host's wish.
                if (host->isVisible() && host->phase() == MonacoHost::Phase::ready
                    && host->activePath() == path && !MonacoHostTest::syncing(*host)
                    && MonacoHostTest::shownPath(*host) == path) {
                    showing = host;
                    return true;
                }
            }
            return false;
        },
        stepLimitMs);
    return showing;
}

// Whether the editor's page answered after drawing two more frames: by then it has taken in the
// input events and the focus that came before the question.
bool _pagePainted(MonacoHost &host)
{
    bool answered = false;
    MonacoHostTest::bridge(host)->send(u"painted"_s,
                                       {},
                                       [&answered](bool ok, const QJsonValue &, const QString &) {
                                           answered = ok;
                                       });
    return spinUntil([&answered] { return answered; }, 10000);
}

// Asks the editor's page `op` and waits for its answer; nothing when it does not answer.
std::optional<QJsonValue> _askPage(MonacoHost &host, const QString &op)
{
    std::optional<QJsonValue> answer;
    MonacoHostTest::bridge(host)
        ->send(op, {}, [&answer](bool ok, const QJsonValue &result, const QString &error) {
            answer = ok ? result : QJsonValue(error);
        });
    spinUntil([&answer] { return answer.has_value(); }, 10000);
    return answer;
}

QString _pageText(MonacoHost &host)
{
    return _askPage(host, u"look"_s).value_or(QJsonValue()).toObject().value(u"text"_s).toString();
}

// Clicks into the first line of the editor and presses End, until the page shows the cursor at
// that line's end: the first click on a page that has not had the focus may not reach it.
testing::AssertionResult _cursorToEndOfFirstLine(MonacoHost &host, QWidget &view, int lineEnd)
{
    constexpr int attempts = 3;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (!XInput::click(view, QPoint(view.width() / 2, 8))
            || !spinUntil([&view] { return view.isAncestorOf(QApplication::focusWidget()); }, 10000)
            || !_pagePainted(host) || !XInput::key(u"End"_s)) {
            return testing::AssertionFailure() << "no focus: " << XInput::lastError().toStdString();
        }
        const bool atEnd = spinUntil(
            [&] {
                const QJsonObject cursor
                    = _askPage(host, u"getSelection"_s).value_or(QJsonValue()).toObject();
                return cursor.value(u"startLineNumber"_s).toInt() == 1
                       && cursor.value(u"startColumn"_s).toInt() == lineEnd;
            },
            3000);
        if (atEnd) {
            if (attempt > 1) {
                std::cout << "the editor took the keys after click " << attempt << '\n';
            }
            return testing::AssertionSuccess();
        }
    }
    return testing::AssertionFailure() << "the editor took no keys after " << attempts << " clicks";
}

// What the code editors show, for a failure's message.
std::string _editors(AppRun &run)
{
    QStringList lines{u"active "_s + run.store().activePath().value_or(u"-"_s)};
    for (MonacoHost *host : run.window().findChildren<MonacoHost *>(u"MonacoHost"_s)) {
        lines.append(u"host "_s + host->groupId() + (host->isVisible() ? u" shown"_s : u" hidden"_s)
                     + u" phase "_s + QString::number(static_cast<int>(host->phase())) + u" path "_s
                     + host->activePath().value_or(u"-"_s) + u" "_s + host->errorText());
    }
    return lines.join(u"; "_s).toStdString();
}

const OpenDocument *_document(const Store &store, const QString &path)
{
    for (const OpenDocument &document : store.documents()) {
        if (document.path == path) {
            return &document;
        }
    }
    return nullptr;
}

// Runs the project's active file as a person does: today the run shortcut on the keyboard;
// the run button takes its place here once the file pane has it.
void _runActiveFile(AppRun &run)
{
    Q_UNUSED(run);
    ASSERT_TRUE(XInput::key(u"ctrl+r"_s)) << XInput::lastError().toStdString();
}

// The editor groups' tabs, in the split's order from left to right.
QList<QStringList> _layout(const Store &store)
{
    QList<QStringList> layout;
    const SplitNodePtr &root = store.splitRoot();
    if (!root) {
        return layout;
    }
    for (const QString &id : root->leafIds()) {
        layout.append(QStringList());
        for (const OpenDocument &document : store.tabsFor(id)) {
            layout.last().append(document.path);
        }
    }
    return layout;
}

std::string _describe(const QList<QStringList> &layout)
{
    QStringList groups;
    for (const QStringList &tabs : layout) {
        groups.append(u'[' + tabs.join(u", "_s) + u']');
    }
    return groups.join(u' ').toStdString();
}

int _shownCount(AppRun &run, const QString &name)
{
    int count = 0;
    for (QWidget *widget : run.window().findChildren<QWidget *>(name)) {
        count += widget->isVisible() ? 1 : 0;
    }
    return count;
}

QStringList _tabPaths(AppRun &run)
{
    QStringList paths;
    for (EditorTab *tab : run.window().findChildren<EditorTab *>(u"EditorTab"_s)) {
        if (tab->isVisible()) {
            paths.append(tab->path());
        }
    }
    return paths;
}

TEST(WindowJourney, aSiteIsAskedEditedPreviewedRunAndTheWindowComesBackAfterARestart)
{
    if (const std::optional<QString> missing = XInput::missing()) {
        GTEST_SKIP() << missing->toStdString();
    }
    StandInBrowser browser;
    if (!browser.ready()) {
        GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    }
    test::TempHome home;
    test::LoopbackHub hub;
    QTemporaryDir projectDir;
    ASSERT_TRUE(projectDir.isValid());
    const QString root = QDir(projectDir.path()).filePath(u"zerno"_s);
    ASSERT_TRUE(QDir().mkpath(root));
    {
        QFile script(root + u"/app.py"_s);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(scriptText.toUtf8());
    }

    const QStringList order = ProjectAgent::orderWritePaths(
        ProjectPlanner::plan(windowSiteRequest, {u"app.py"_s}, u"zerno"_s).writePaths());
    ASSERT_TRUE(order.contains(u"index.html"_s)) << order.join(u' ').toStdString();
    test::FakeOpenAiServer server(test::siteScript(order));
    ASSERT_TRUE(server.started());
    test::writeRemoteSettings(home.dataRoot(), server.baseUrl());

    MemoryCredentialStore credentials;
    QStringList dialogBefore;
    QStringList tabsBefore;
    QList<QStringList> layoutBefore;
    std::optional<QString> activeBefore;
    bool lightBefore = false;
    {
        AppRun run(credentials);
        Store &store = run.store();
        ASSERT_FALSE(store.workspace().root().has_value());

        // The project: the folder dialog from its shortcut, the path pasted into it. Typed key by
        // key, the dialog's completion list opens and closes under the field at each key, and on
        // a busy machine the list's keyboard grab, reported late, takes the focus from the field
        // for a moment after the list has closed: the dialog then writes the names it selected
        // while completing ("a" "b") over the typed path. A paste is one change of the text.
        // A click on the brand bar's wordmark, which does nothing, puts the pointer over the
        // window.
        auto *bar = run.shown(u"BrandBar"_s);
        auto *wordmark = run.shown(u"HalvetorWordmark"_s);
        ASSERT_TRUE(bar && wordmark);
        ASSERT_TRUE(XInput::click(*bar, wordmark->mapTo(bar, wordmark->rect().center())))
            << XInput::lastError().toStdString();
        ASSERT_TRUE(XInput::key(u"ctrl+o"_s)) << XInput::lastError().toStdString();
        QFileDialog *picker = nullptr;
        QLineEdit *pathField = nullptr;
        ASSERT_TRUE(spinUntil(
            [&picker, &pathField] {
                picker = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                pathField = picker ? picker->findChild<QLineEdit *>(u"fileNameEdit"_s) : nullptr;
                return picker && picker->isVisible() && pathField && pathField->hasFocus();
            },
            10000))
            << "no folder dialog gave its path field the keyboard";
        QGuiApplication::clipboard()->setText(root);
        ASSERT_TRUE(XInput::key(u"ctrl+v"_s)) << XInput::lastError().toStdString();
        ASSERT_TRUE(spinUntil([&] { return pathField->text() == root; }, 10000))
            << pathField->text().toStdString();
        ASSERT_TRUE(XInput::key(u"Return"_s)) << XInput::lastError().toStdString();
        ASSERT_TRUE(
            spinUntil([&store,
                       &root] { return store.workspace().root() == root && store.sessionReady(); },
                      stepLimitMs))
            << store.notice().value_or(u"-"_s).toStdString();

        // The site: asked in the composer, streamed, approved in the review card.
        ASSERT_TRUE(_clickShown(run, u"ComposerField.edit"_s));
        auto *composer = run.shown<QWidget>(u"ComposerField.edit"_s);
        ASSERT_TRUE(spinUntil([composer] { return composer->hasFocus(); }, 5000));
        ASSERT_TRUE(XInput::type(windowSiteRequest)) << XInput::lastError().toStdString();
        ASSERT_TRUE(spinUntil([&store] { return store.draft() == windowSiteRequest; }, 10000))
            << store.draft().toStdString();
        ASSERT_TRUE(XInput::key(u"Return"_s)) << XInput::lastError().toStdString();
        ASSERT_TRUE(
            spinUntil([&store] { return store.hasMutations() && !store.busy(); }, stepLimitMs))
            << server.requests().size() << " requests; "
            << (store.messages().isEmpty() ? std::string()
                                           : store.messages().last().text.toStdString());
        EXPECT_EQ(store.messages().first().text, windowSiteRequest);
        ASSERT_TRUE(_clickShown(run, u"ReviewCard.approve"_s));
        ASSERT_TRUE(spinUntil(
            [&] {
                for (const QString &path : order) {
                    if (!QFileInfo::exists(root + u'/' + path)) {
                        return false;
                    }
                }
                return !store.hasMutations();
            },
            10000))
            << store.notice().value_or(u"-"_s).toStdString();

        // The index page: opened from the tree, edited in the code editor, saved with its chord.
        _clickTreeFile(run, u"index.html"_s);
        MonacoHost *editor = _editorShowing(run, u"index.html"_s);
        ASSERT_NE(editor, nullptr) << "the code editor did not show index.html: " << _editors(run);
        auto *view = editor->findChild<QWidget *>(u"MonacoHostView"_s);
        ASSERT_NE(view, nullptr);
        const QString firstLine = _pageText(*editor).section(u'\n', 0, 0);
        ASSERT_TRUE(_cursorToEndOfFirstLine(*editor, *view, static_cast<int>(firstLine.size()) + 1));
        ASSERT_TRUE(XInput::key(u"Return"_s)) << XInput::lastError().toStdString();
        ASSERT_TRUE(XInput::type(editMark)) << XInput::lastError().toStdString();
        ASSERT_TRUE(spinUntil(
            [&store] {
                const OpenDocument *page = _document(store, u"index.html"_s);
                return page && page->text.contains(editMark) && page->dirty();
            },
            10000))
            << "the typed text did not reach the document: "
            << (_document(store, u"index.html"_s)
                    ? _document(store, u"index.html"_s)->text.left(200).toStdString()
                    : std::string("-"))
            << "; focus "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "none")
            << "; view enabled " << view->isEnabled() << "; " << _editors(run)
            << "; page: " << _pageText(*editor).left(300).toStdString();
        ASSERT_TRUE(XInput::key(u"ctrl+s"_s)) << XInput::lastError().toStdString();
        ASSERT_TRUE(spinUntil(
            [&] {
                const OpenDocument *page = _document(store, u"index.html"_s);
                return page && !page->dirty() && _read(root + u"/index.html"_s).contains(editMark);
            },
            10000))
            << "the edit was not saved";

        // The saved page in the stand-in for Google Chrome, from the preview bar.
        ASSERT_TRUE(_clickShown(run, u"BrowserMark.chrome"_s));
        ASSERT_TRUE(
            spinUntil([&browser] { return QFileInfo::exists(browser.documentPath()); }, 90000))
            << "the browser wrote no document; notice: "
            << store.notice().value_or(u"-"_s).toStdString();
        EXPECT_EQ(_read(browser.argumentPath()), root + u"/index.html"_s);
        const QString dom = _read(browser.documentPath());
        EXPECT_TRUE(dom.contains(editMark)) << dom.toStdString();
        EXPECT_TRUE(dom.contains(u"<h1>Главная</h1>"_s)) << dom.toStdString();
        EXPECT_EQ(store.notice(), std::nullopt);

        // The script: opened from the tree and run.
        _clickTreeFile(run, u"app.py"_s);
        ASSERT_NE(_editorShowing(run, u"app.py"_s), nullptr) << _editors(run);
        _runActiveFile(run);
        ASSERT_TRUE(
            spinUntil([&store] { return !store.running() && store.runOutput().contains(runPrints); },
                      stepLimitMs))
            << "run output: " << store.runOutput().toStdString()
            << "; notice: " << store.notice().value_or(u"-"_s).toStdString();

        // The layout: the script's tab dragged to the editor's right edge opens a second group.
        EditorTab *scriptTab = nullptr;
        for (EditorTab *tab : run.window().findChildren<EditorTab *>(u"EditorTab"_s)) {
            if (tab->isVisible() && tab->path() == u"app.py"_s) {
                scriptTab = tab;
            }
        }
        ASSERT_NE(scriptTab, nullptr);
        auto *filePane = run.shown<QWidget>(u"FilePane"_s);
        ASSERT_NE(filePane, nullptr);
        ASSERT_TRUE(XInput::drag(*scriptTab,
                                 scriptTab->rect().center(),
                                 *filePane,
                                 QPoint(filePane->width() - 24, filePane->height() / 2)))
            << XInput::lastError().toStdString();
        // The site's files opened as tabs when they were written; the script's tab moves.
        ASSERT_TRUE(spinUntil(
            [&] {
                const QList<QStringList> layout = _layout(store);
                return layout.size() == 2 && layout[0].contains(u"index.html"_s)
                       && !layout[0].contains(u"app.py"_s) && layout[1] == QStringList{u"app.py"_s};
            },
            10000))
            << _describe(_layout(store));
        ASSERT_TRUE(spinUntil([&] { return _shownCount(run, u"FilePane"_s) == 2; }, 10000));

        // The theme from the brand bar, the projects pane folded away.
        lightBefore = store.isLight();
        ASSERT_TRUE(_clickShown(run, u"ThemeChip"_s));
        ASSERT_TRUE(spinUntil(
            [&] { return store.isLight() != lightBefore && Palette::isLight() != lightBefore; },
            10000));
        ASSERT_TRUE(_clickShown(run, u"PaneFoldButton.left"_s));
        ASSERT_TRUE(
            spinUntil([&] { return !store.projectsOpen() && run.shown(u"Rail.left"_s); }, 10000));

        for (const AssistantMessage &message : store.messages()) {
            dialogBefore.append(message.text);
        }
        tabsBefore = _tabPaths(run);
        tabsBefore.sort();
        layoutBefore = _layout(store);
        activeBefore = store.activePath();
        EXPECT_TRUE(tabsBefore.contains(u"index.html"_s) && tabsBefore.contains(u"app.py"_s))
            << tabsBefore.join(u' ').toStdString();
        EXPECT_EQ(activeBefore, u"app.py"_s);
        // What the next start reads has reached the disk.
        const QString settingsFile = QDir(home.dataRoot()).filePath(u"settings.json"_s);
        ASSERT_TRUE(spinUntil(
            [&] {
                const std::optional<Json> saved = json::parse(_read(settingsFile).toUtf8());
                return saved && saved->is_object() && saved->value("projectsOpen", true) == false
                       && saved->value("theme", std::string()) == (lightBefore ? "dark" : "light");
            },
            10000))
            << _read(settingsFile).toStdString();
    }

    test::resetForRestart();
    AppRun again(credentials);
    Store &store = again.store();
    EXPECT_EQ(store.workspace().root(), root);
    QStringList dialogAfter;
    for (const AssistantMessage &message : store.messages()) {
        dialogAfter.append(message.text);
    }
    EXPECT_EQ(dialogAfter, dialogBefore);
    const auto sortedTabs = [&again] {
        QStringList paths = _tabPaths(again);
        paths.sort();
        return paths;
    };
    EXPECT_TRUE(spinUntil([&] { return sortedTabs() == tabsBefore; }, 10000))
        << _tabPaths(again).join(u' ').toStdString();
    EXPECT_EQ(_layout(store), layoutBefore) << _describe(_layout(store));
    EXPECT_TRUE(spinUntil([&] { return _shownCount(again, u"FilePane"_s) == 2; }, 10000))
        << "both editor groups are shown";
    EXPECT_EQ(store.activePath(), activeBefore);
    EXPECT_NE(_editorShowing(again, *activeBefore), nullptr)
        << "the editor shows the active tab: " << _editors(again);
    EXPECT_FALSE(store.projectsOpen());
    EXPECT_NE(again.shown(u"Rail.left"_s), nullptr) << "the projects pane stays folded";
    EXPECT_EQ(store.isLight(), !lightBefore);
    EXPECT_TRUE(spinUntil([&] { return Palette::isLight() == !lightBefore; }, 10000));

    // The editor was the centre, and is again; the dialog is one mode tab away, as it was.
    EXPECT_EQ(store.center(), CenterMode::editor);
    ASSERT_TRUE(_clickShown(again, u"ModeTab.dialog"_s));
    EXPECT_TRUE(spinUntil([&] { return again.shownTexts() == dialogBefore; }, 10000))
        << "the dialog pane shows the dialog: "
        << again.shownTexts().join(u"\n---\n"_s).toStdString();
}

} // namespace
} // namespace hv
