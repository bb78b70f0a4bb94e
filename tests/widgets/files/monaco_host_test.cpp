/*
 * Checks the parts of the editor host that need no web view: the cursor arithmetic, the theme and
 * option data, the search for the page and worker files, and what the host shows while loading or
 * after a failed start. The first tests call plain functions and compare values, with temporary
 * folders in place of an installation. The last three build a `MonacoHost` on an open store and
 * follow its phase and its child widgets: it waits until it is painted, and ends in failure when
 * the web library is not found.
 */
#include "widgets/files/monaco_host.h"

#include "base/app_paths.h"
#include "state/store_fixture.h"
#include "widgets/files/editor_page.h"
#include "widgets/files/monaco_theme.h"
#include "widgets/files/web_surface_loader.h"
#include "workbench/animation_clock.h"

#include <QJsonArray>
#include <QLabel>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace hv::test {
namespace {

using namespace Qt::StringLiterals;

TEST(MonacoHostPosition, walksTheInsertedTextToTheCursorOffset)
{
    struct Case
    {
        int line;
        int column;
        QString text;
        qsizetype offset;
        EditorPosition expected;
    };
    const QList<Case> cases{
        {3, 5, u"abc"_s, 2, {3, 7}},
        {3, 5, u"<ul>\n    <li></li>"_s, 13, {4, 9}},
        {1, 1, u"a\n\nb"_s, 3, {3, 1}},
        {2, 4, u"abc"_s, -3, {2, 4}},    // clamped to the start
        {2, 4, u"ab\ncd"_s, 99, {3, 3}}, // clamped to the end
        {1, 1, QString(), 0, {1, 1}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.text.toStdString());
        EXPECT_EQ(positionAfter(test.line, test.column, test.text, test.offset), test.expected);
    }
}

TEST(MonacoTheme, definesBothThemesInTheFormsTheEditorTakes)
{
    // Rule colours are written without a hash sign, the editor's own colours with one and with an
    // optional alpha pair. Both take capitals only.
    const QRegularExpression foreground(u"^[0-9A-F]{6}$"_s);
    const QRegularExpression colour(u"^#[0-9A-F]{6}([0-9A-F]{2})?$"_s);
    for (const bool light : {false, true}) {
        SCOPED_TRACE(light);
        const QJsonObject theme = MonacoTheme::definition(light);
        EXPECT_EQ(theme.value(u"base"_s).toString(), light ? u"vs"_s : u"vs-dark"_s);
        EXPECT_TRUE(theme.value(u"inherit"_s).toBool());
        const QJsonArray rules = theme.value(u"rules"_s).toArray();
        const auto colourOf = [&rules](const QString &token) {
            for (const QJsonValue &rule : rules) {
                if (rule[u"token"_s].toString() == token) {
                    return rule[u"foreground"_s].toString();
                }
            }
            return QString();
        };
        // The base themes' more specific HTML tokens take the general rules' colours.
        EXPECT_FALSE(colourOf(u"attribute.value"_s).isEmpty());
        EXPECT_EQ(colourOf(u"attribute.value.html"_s), colourOf(u"attribute.value"_s));
        EXPECT_EQ(colourOf(u"attribute.value.xml"_s), colourOf(u"attribute.value"_s));
        EXPECT_EQ(colourOf(u"metatag.content.html"_s), colourOf(u"metatag"_s));
        for (const QJsonValue &rule : rules) {
            EXPECT_TRUE(foreground.match(rule[u"foreground"_s].toString()).hasMatch())
                << rule[u"token"_s].toString().toStdString();
        }
        EXPECT_EQ(rules[0][u"fontStyle"_s].toString(), u"italic"_s);
        const QJsonObject colours = theme.value(u"colors"_s).toObject();
        EXPECT_EQ(colours.size(), 23);
        for (auto it = colours.begin(); it != colours.end(); ++it) {
            EXPECT_TRUE(colour.match(it.value().toString()).hasMatch()) << it.key().toStdString();
        }
        EXPECT_EQ(colours.value(u"editor.background"_s).toString(),
                  light ? u"#F5F2EA"_s : u"#0B0C0D"_s);
    }
    // The first flag picks light or dark, the second the program's own themes over the ones built
    // into Monaco.
    EXPECT_EQ(MonacoTheme::themeId(true, false), u"vs"_s);
    EXPECT_EQ(MonacoTheme::themeId(false, false), u"vs-dark"_s);
    EXPECT_EQ(MonacoTheme::themeId(true, true), u"halvetor-light"_s);
    EXPECT_EQ(MonacoTheme::themeId(false, true), u"halvetor-dark"_s);
    const QJsonObject options = MonacoTheme::viewOptions(u"halvetor-dark"_s);
    EXPECT_EQ(options.value(u"theme"_s).toString(), u"halvetor-dark"_s);
    EXPECT_FALSE(options.value(u"tabFocusMode"_s).toBool()) << "Tab stays the editor's key";
}

TEST(EditorPageFolders, prefersTheInstalledCopy)
{
    QTemporaryDir prefix;
    const QString share = prefix.path() + u"/share/halvetor"_s;
    QDir().mkpath(share + u"/editor"_s);
    QDir().mkpath(share + u"/monaco/vs"_s);
    QDir().mkpath(prefix.path() + u"/bin"_s);
    // Opening for writing creates the file, and the temporary object closes it at once. Empty
    // files are enough for `find()` to succeed.
    QFile(share + u"/editor/editor.html"_s).open(QIODevice::WriteOnly);
    QFile(share + u"/monaco/vs/loader.js"_s).open(QIODevice::WriteOnly);
    AppPaths::setExecutableDir(prefix.path() + u"/bin"_s);
    const Result<EditorPageFolders> found = EditorPageFolders::find();
    // Taken back before the ASSERT below, which on failure would leave the test with the override
    // still set.
    AppPaths::setExecutableDir(QString());
    ASSERT_TRUE(found.ok()) << found.error().toStdString();
    EXPECT_EQ(found->page, share + u"/editor"_s);
    EXPECT_EQ(found->monaco, share + u"/monaco"_s);

    const WebSurface::Page page = found->surfacePage(QColor(Qt::black));
    // The empty key stands for the page's own folder. The `vs` key leads to the vs folder inside
    // `monaco`, not to `monaco` itself.
    EXPECT_EQ(page.folders.value(QString()), share + u"/editor"_s);
    EXPECT_EQ(page.folders.value(u"vs"_s), share + u"/monaco/vs"_s);
    EXPECT_EQ(page.entry, u"editor.html"_s);
}

TEST(EditorPageFolders, namesEachWorkerScriptByItsKind)
{
    QTemporaryDir monaco;
    QDir().mkpath(monaco.path() + u"/vs/assets"_s);
    // The kind is the part before `.worker-`, and what follows may itself hold a hyphen or an
    // underscore. editor.main.css is no worker, and old.worker.js has no hyphen after the word, so
    // both are left out.
    for (const QString &file : {u"editor.worker-Be8ye1pW.js"_s,
                                u"ts.worker-CMbG-7ft.js"_s,
                                u"css.worker-Hn_q6.js"_s,
                                u"editor.main.css"_s,
                                u"old.worker.js"_s}) {
        QFile(monaco.path() + u"/vs/assets/"_s + file).open(QIODevice::WriteOnly);
    }
    const EditorPageFolders folders{QString(), monaco.path()};
    EXPECT_EQ(folders.workerScripts(),
              (QJsonObject{{u"css"_s, u"vs/assets/css.worker-Hn_q6.js"_s},
                           {u"editor"_s, u"vs/assets/editor.worker-Be8ye1pW.js"_s},
                           {u"ts"_s, u"vs/assets/ts.worker-CMbG-7ft.js"_s}}));
    EXPECT_EQ(EditorPageFolders{}.workerScripts(), QJsonObject()) << "no folder, no workers";
}

class MonacoHostOffscreen : public StoreFixture
{
protected:
    void TearDown() override
    {
        // The override belongs to the loader and not to a host, so it must not outlive the test
        // that set it.
        WebSurfaceLoader::setLibraryForTests(std::nullopt);
        StoreFixture::TearDown();
    }
};

TEST_F(MonacoHostOffscreen, showsWhyWhenTheWebLibraryIsMissing)
{
    QTemporaryDir nowhere;
    WebSurfaceLoader::setLibraryForTests(nowhere.path() + u"/libHvWebView.so"_s);
    const Result<WebSurface *> made = WebSurfaceLoader::create(nullptr);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), u"Не найден модуль веб-просмотра HvWebView рядом с программой."_s);

    TempProject project{{u"a.js"_s, "a\n"}};
    Store &opened = openStore(project);
    MonacoHost shown(opened, u"g1"_s);
    EXPECT_EQ(shown.objectName(), u"MonacoHost"_s);
    EXPECT_EQ(MonacoHost::keyFor(u"g1"_s), u"group-g1"_s);
    shown.resize(400, 300);
    shown.show();
    // The host starts only once it is painted, so the failure comes out of the event loop and has
    // to be waited for.
    ASSERT_TRUE(spinUntil([&shown] { return shown.phase() == MonacoHost::Phase::failed; }));
    const auto *error = shown.findChild<QLabel *>(u"MonacoHostError"_s);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    // The loader's message appears unchanged under a fixed first line.
    EXPECT_EQ(
        error->text(),
        u"Редактор не загрузился.\nНе найден модуль веб-просмотра HvWebView рядом с программой."_s);
}

TEST_F(MonacoHostOffscreen, theLoadingSpinnerTurnsOnTheAnimationClock)
{
    TempProject project{{u"a.js"_s, "a\n"}};
    Store &opened = openStore(project);
    // Set before the host is built, so that the spinner turns only by `advance()`.
    AnimationClock::setManual(true);
    MonacoHost shown(opened, u"g1"_s);
    shown.resize(400, 300);
    shown.show();
    auto *spinner = shown.findChild<QWidget *>(u"MonacoHostLoading"_s);
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->size(), QSize(22, 22));
    const QImage start = spinner->grab().toImage();
    // 900 / 4 = 225 ms is a quarter turn. The next step makes 225 + 675 = 900 ms, which brings the
    // arc back to where it began, so the picture has to match the first one exactly.
    AnimationClock::advance(std::chrono::milliseconds(225));
    const QImage quarter = spinner->grab().toImage();
    AnimationClock::advance(std::chrono::milliseconds(675));
    const QImage turned = spinner->grab().toImage();
    AnimationClock::resetForTests();
    EXPECT_NE(quarter, start) << "a quarter turn moves the arc";
    EXPECT_EQ(turned, start) << "one whole turn is 900 ms";
}

TEST_F(MonacoHostOffscreen, startsNothingBeforeItIsFirstPainted)
{
    TempProject project{{u"a.js"_s, "a\n"}};
    Store &opened = openStore(project);
    MonacoHost hidden(opened, u"g1"_s);
    // The host is never shown here. The 100 ms give anything queued by the constructor time to
    // run, so a start without a paint would be noticed.
    spinFor(100);
    EXPECT_EQ(hidden.phase(), MonacoHost::Phase::waiting);
    EXPECT_EQ(hidden.findChild<QWidget *>(u"MonacoHostView"_s), nullptr);
}

} // namespace
} // namespace hv::test
