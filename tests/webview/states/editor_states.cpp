// Pictures of the code editor for people to look at: one editor group showing an HTML file in
// the dark and the light tone, and with the suggestion list open. Writes editor-dark.png,
// editor-light.png and editor-completion.png into the folder it is given. Needs a display: run it
// through tests/webview/run_on_display.sh.

#include "base/app_paths.h"
#include "base/app_settings.h"
#include "library/model_library.h"
#include "platform/memory_credential_store.h"
#include "project/workspace.h"
#include "state/store.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/temp_project.h"
#include "widgets/files/monaco_bridge.h"
#include "widgets/files/monaco_host.h"
#include "workbench/palette.h"

#include <QApplication>
#include <QDir>
#include <QScreen>

#include <cstdio>
#include <memory>

namespace hv {

struct MonacoHostTest
{
    static MonacoBridge *bridge(MonacoHost &host) { return host._bridge; }
    // True once the page is ready, no sync is under way and the path shown has caught up with the
    // path asked for. All three are needed: a ready page may still be showing an earlier file.
    static bool settled(const MonacoHost &host)
    {
        return host._ready && !host._syncing && host._shownPath == host._activePath;
    }
};

namespace {

using namespace Qt::StringLiterals;

const QByteArray page = R"html(<!DOCTYPE html>
<html lang="ru">
<head>
    <meta charset="UTF-8">
    <title>Кофейня «Зерно»</title>
    <link rel="stylesheet" href="style.css">
</head>
<body>
    <!-- Шапка с меню -->
    <header class="top">
        <nav>
            <a href="#menu">Меню</a>
            <a href="#about">О нас</a>
        </nav>
    </header>
    <main id="menu">
        <h1>Свежая обжарка каждый день</h1>
        <p class="lead">Эспрессо, фильтр и десерты от 180 ₽.</p>
        <button type="button" onclick="order(2)">Заказать</button>
    </main>
    <script>
        function order(count) {
            console.log("заказ", count);
        }
    </script>
</body>
</html>
)html";

// Waits until the editor has painted what it shows now, and a little longer for its widgets.
void _settle(MonacoHost &host, int extraMs)
{
    bool painted = false;
    // The page answers through the event loop, so the flag is set while spinUntil below is
    // running, not during this call.
    MonacoHostTest::bridge(host)->send(u"painted"_s,
                                       {},
                                       [&painted](bool, const QJsonValue &, const QString &) {
                                           painted = true;
                                       });
    test::spinUntil([&painted] { return painted; }, 30000);
    test::spinFor(extraMs);
}

// Takes the picture from the screen, so the window must be shown and uncovered. The format follows
// from the file's suffix. A failure is reported and returned rather than ending the run, so the
// other pictures still get their turn.
bool _write(MonacoHost &window, const QString &file)
{
    _settle(window, 800);
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    if (!shot.save(file)) {
        std::fprintf(stderr, "editor_states: cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

// Returns 0 only if all three pictures were written, otherwise 1, which becomes the exit code of
// the program.
int _run(const QString &folder)
{
    // The temporary home comes before AppPaths::init and the settings, which ask for their file
    // path afterwards. The objects below hold on to one another, so they are declared in order of
    // dependence and destroyed in reverse.
    test::TempHome home;
    test::TempProject project{{u"index.html"_s, page}};
    test::runTask(AppPaths::init());
    MemoryCredentialStore credentials;
    AppSettings settings(credentials, AppPaths::settingsFile());
    Workspace workspace(settings);
    ModelLibrary library(settings);
    Store::Options options;
    // Connects the store's tone to the palette, so that setLightTheme below can also change the
    // colours of the widgets.
    options.applyTone = [](bool light) { Palette::setLight(light); };
    Store store(workspace, library, settings, std::move(options));
    test::runTask(store.openProject(project.root()));
    test::spinUntil([&store] { return store.sessionReady(); }, 30000);
    store.openFile(u"index.html"_s);
    const QString group = store.focusedGroup().value_or(QString());

    auto host = std::make_unique<MonacoHost>(store, group);
    host->resize(960, 620);
    host->setActive(true);
    host->setActivePath(store.activeFor(group));
    host->show();
    // Without a settled editor there is nothing to picture, so this is the one failure that stops
    // the run early.
    if (!test::spinUntil([&host] { return MonacoHostTest::settled(*host); }, 60000)) {
        std::fprintf(stderr,
                     "editor_states: the editor did not come up: %s\n",
                     qPrintable(host->errorText()));
        return 1;
    }
    bool ok = _write(*host, folder + u"/editor-dark.png"_s);

    store.setLightTheme(true);
    _settle(*host, 500);
    // The call stands to the left of the && so that this picture is taken even if the previous one
    // failed.
    ok = _write(*host, folder + u"/editor-light.png"_s) && ok;

    store.setLightTheme(false);
    MonacoHostTest::bridge(*host)->send(u"setCursor"_s, {{u"line"_s, 17}, {u"column"_s, 9}});
    MonacoHostTest::bridge(*host)->send(u"replaceRange"_s,
                                        {{u"number"_s, 1},
                                         {u"range"_s,
                                          QJsonObject{{u"startLineNumber"_s, 17},
                                                      {u"startColumn"_s, 9},
                                                      {u"endLineNumber"_s, 17},
                                                      {u"endColumn"_s, 9}}},
                                         {u"text"_s, u"ul>li*3\n        "_s}});
    // The abbreviation has seven characters and starts at column 9, so column 16 is right behind
    // it, where completion has the whole of it to work on.
    MonacoHostTest::bridge(*host)->send(u"setCursor"_s, {{u"line"_s, 17}, {u"column"_s, 16}});
    // Focus comes before the request for suggestions, because the list belongs to an editor being
    // typed in.
    MonacoHostTest::bridge(*host)->send(u"focus"_s);
    host->showSuggestions();
    _settle(*host, 2000);
    ok = _write(*host, folder + u"/editor-completion.png"_s) && ok;
    // The editor goes first, while the store it was built on is still alive.
    host.reset();
    return ok ? 0 : 1;
}

} // namespace
} // namespace hv

int main(int argc, char **argv)
{
    // Qt takes this attribute into account only if it is set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString folder = arguments.size() > 1 ? arguments.at(1) : QDir::currentPath();
    // Creates missing parent folders as well, and an existing folder is no error.
    QDir().mkpath(folder);
    return hv::_run(folder);
}
