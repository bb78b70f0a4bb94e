// Writes one picture per named state of the screens into a folder: the real window over a
// temporary home, a small project and the scripted chat server as the remote server. Run by
// scripts/screens under Xvfb; the pictures are for people to look at.

#include "../../runner/main_window.h"
#include "../../runner/register_plugins.h"
#include "core/json.h"
#include "editor_access.h"
#include "runtime/fake_openai_server.h"
#include "screen_states.h"
#include "state/app_start.h"
#include "state/store.h"
#include "support/test_support.h"
#include "widgets/files/monaco_bridge.h"
#include "widgets/files/monaco_host.h"
#include "widgets/shell/halvetor_app.h"
#include "workbench/animation_clock.h"
#include "workbench/theme_fade.h"
#include "workbench/type.h"
#include "workbench/workbench_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonValue>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv::screens {

namespace {

// Static Registration objects in the state files fill one list during start-up, and main later
// runs that list in order. Before that, main builds a temporary home, a project, a chat server and
// the real window, and draws the fresh window while no settings exist. Each chosen state then
// starts from a reset project and a parked pointer, and drives the window only through the Scene
// interface. WindowScene implements that interface; it steps the animation clock by hand, writes
// the pictures and counts failures, and the count decides the exit code.
QList<Entry> &_entries()
{
    // A function-local static is built on the first call, so a Registration in another source file
    // can append to it whatever order the files' statics are constructed in.
    static QList<Entry> list;
    return list;
}

class WindowScene final : public Scene
{
public:
    WindowScene(Store &store, QWidget &window, QString root, QString out)
        : _store(store)
        , _window(window)
        , _root(std::move(root))
        , _out(std::move(out))
    {}

    Store &store() override { return _store; }
    QWidget &window() override { return _window; }
    QString projectRoot() const override { return _root; }

    void settle(int ms) override
    {
        // Time goes in whole steps of 20 ms, rounded up: settle(90) makes five steps, 100 ms, and
        // settle(0) none. The clock is manual, so animations move on only by the advance made
        // here.
        for (int spent = 0; spent < ms; spent += 20) {
            AnimationClock::advance(20ms);
            test::spinFor(20);
        }
    }

    void editorsReady(int extraMs) override
    {
        // The views refresh on the next turns of the loop: the editors they make come then.
        settle(200);
        const QList<MonacoHost *> hosts = _window.findChildren<MonacoHost *>();
        for (MonacoHost *host : hosts) {
            // The waits below run the event loop, which may delete the host; the guard then turns
            // null instead of dangling.
            const QPointer<MonacoHost> guard(host);
            // Hosts on hidden pages are passed over, since they would only use up the time limit.
            if (!host->isVisibleTo(&_window)) {
                continue;
            }
            // An editor of a group without the focus may hold its document back.
            const bool active = host->active();
            // A deleted or failed host ends the wait at once as well, so `up` means only that
            // there is nothing more to wait for. The editor with the focus gets 120 s, the others
            // 15 s.
            const bool up = test::spinUntil(
                [&guard] {
                    return !guard || MonacoHostTest::settled(*guard)
                           || guard->phase() == MonacoHost::Phase::failed;
                },
                active ? 120000 : 15000);
            // An editor without the focus that runs out of time is skipped and not counted as a
            // failure, because it may be holding its document back.
            if (!guard || (!up && !active)) {
                continue;
            }
            // What gets here is either an active editor that timed out or any editor in the failed
            // phase. Both count as failures, and the remaining editors are still waited for.
            if (!up || guard->phase() == MonacoHost::Phase::failed) {
                std::fprintf(stderr,
                             "screens: an editor did not come up: %s\n",
                             qPrintable(guard->errorText()));
                ++failures;
                continue;
            }
            // The page's reply sets the flag whatever its arguments say. After 30 s without one
            // the picture is taken anyway.
            bool painted = false;
            MonacoHostTest::bridge(*guard)->send(u"painted"_s,
                                                 {},
                                                 [&painted](bool,
                                                            const QJsonValue &,
                                                            const QString &) { painted = true; });
            test::spinUntil([&painted, &guard] { return painted || !guard; }, 30000);
        }
        settle(extraMs);
    }

    // Puts the pointer on a spot of the window that nothing answers, so no hover shows.
    void parkPointer()
    {
        const QPoint spot = _quietSpot();
        QCursor::setPos(_window.mapToGlobal(spot));
        // The loop has to turn for the widgets to get the leave and enter events of the move.
        test::spinFor(40);
    }

    void shoot(const QString &name, QWidget *widget) override
    {
        QWidget &target = widget ? *widget : _window;
        QApplication::processEvents();
        // With no widget of the program under the pointer, widgetAt gives null, _answers says
        // false and the pointer stays where it is.
        if (_answers(QApplication::widgetAt(QCursor::pos()))) {
            parkPointer();
        }
        // grab() renders the widget and its children only; menus and tooltips that are windows of
        // their own need shootScreen.
        _write(name, target.grab().toImage());
    }

    void shootAsIs(const QString &name, QWidget &widget) override
    {
        _write(name, widget.grab().toImage());
    }

    void shootPointed(const QString &name) override
    {
        QApplication::processEvents();
        _write(name, _window.grab().toImage());
    }

    void shootScreen(const QString &name) override
    {
        QApplication::processEvents();
        // The screen is read over the window's rectangle in global coordinates, so a popup that
        // reaches past the window's edge is cut there.
        const QRect area(_window.mapToGlobal(QPoint(0, 0)), _window.size());
        QScreen *screen = _window.screen();
        _write(name,
               screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage());
    }

    // Raised by editors that fail to come up and by pictures that cannot be saved; main turns
    // anything above zero into exit code 1.
    int failures = 0;

private:
    void _write(const QString &name, const QImage &picture)
    {
        // The name is used as the file name as it is, so two states that shoot the same name
        // overwrite each other. The suffix makes QImage choose the PNG format.
        const QString path = QDir(_out).filePath(name + u".png"_s);
        if (!picture.save(path)) {
            std::fprintf(stderr, "screens: cannot write %s\n", qPrintable(path));
            ++failures;
            return;
        }
        std::printf("%s\n", qPrintable(path));
    }

    // Whether the pointer resting on `widget` could change its look.
    static bool _answers(const QWidget *widget)
    {
        // The parents are asked too: a plain label inside a button answers, because the button
        // does.
        for (const QWidget *at = widget; at != nullptr; at = at->parentWidget()) {
            // The walk stops before the window itself is tested, so its own cursor or mouse
            // tracking does not make every spot count as answering.
            if (at->isWindow()) {
                break;
            }
            if (at->focusPolicy() != Qt::NoFocus || at->hasMouseTracking()
                || at->testAttribute(Qt::WA_Hover) || qobject_cast<const QAbstractButton *>(at)
                || at->cursor().shape() != Qt::ArrowCursor) {
                return true;
            }
        }
        return false;
    }

    // The first of a few spots (the bottom corners and edges first) where nothing answers.
    QPoint _quietSpot() const
    {
        const QRect area = _window.rect();
        // In window coordinates, two pixels in from the edges: a window of 1000 by 700 is tried
        // first at (500, 698).
        const QList<QPoint> spots{
            {area.width() / 2, area.height() - 2},
            {area.width() - 2, area.height() - 2},
            {2, area.height() - 2},
            {area.width() / 2, 2},
            {area.width() - 2, 2},
            {area.width() / 2, area.height() / 2},
        };
        for (const QPoint &spot : spots) {
            QWidget *under = _window.childAt(spot);
            if (under == nullptr || !_answers(under)) {
                return spot;
            }
        }
        // When all six spots answer, the first is used all the same, and a hover may show.
        return spots.first();
    }

    // Store and window are held by reference and must outlive the scene; main declares the scene
    // after both.
    Store &_store;
    QWidget &_window;
    QString _root;
    QString _out;
};

// The one source of the project's contents, for the first write and for each reset. States open
// these files by their relative paths, so renaming one here means changing the states too.
const QList<std::pair<QString, QByteArray>> &_projectFiles()
{
    static const QList<std::pair<QString, QByteArray>> files{
        {u"index.html"_s,
         "<!doctype html>\n<html lang=\"ru\">\n<head>\n  <meta charset=\"utf-8\">\n"
         "  <title>Кофейня</title>\n  <link rel=\"stylesheet\" href=\"css/style.css\">\n"
         "</head>\n<body>\n  <h1>Кофейня «Зерно»</h1>\n  <p>Свежая обжарка каждый день.</p>\n"
         "</body>\n</html>\n"},
        {u"css/style.css"_s, "body { margin: 0; font-family: sans-serif; }\nh1 { color: #6b4; }\n"},
        {u"app.py"_s,
         "def main():\n    print(\"Привет\")\n\n\nif __name__ == \"__main__\":\n    main()\n"},
        {u"README.md"_s, "# Кофейня\n\nСайт кофейни.\n"},
    };
    return files;
}

// Writes the project's files where their bytes differ; whether any did.
bool _writeProject(const QString &root)
{
    bool wrote = false;
    for (const auto &[relative, bytes] : _projectFiles()) {
        const QString path = QDir(root).filePath(relative);
        QFile current(path);
        // An unchanged file is not written again, so a reset with nothing to restore reports false
        // and spares the refresh from disk.
        if (current.open(QIODevice::ReadOnly) && current.readAll() == bytes) {
            continue;
        }
        current.close();
        // On the first run the css folder does not exist yet, and opening a file for writing does
        // not create its folder.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(bytes);
            wrote = true;
        }
    }
    return wrote;
}

// Every state starts from the same project: unsaved edits are dropped, the files get their
// first bytes back and the open documents are read again.
void _resetProject(Store &store, const QString &root)
{
    // A copy, so that the loop does not walk the store's own list while updateDocumentText changes
    // documents.
    const QList<OpenDocument> documents = store.documents();
    for (const OpenDocument &document : documents) {
        if (document.dirty() && !document.preview) {
            store.updateDocumentText(document.savedText, document.path);
        }
    }
    // The edits are dropped first: a refresh that meets unsaved edits in a file changed on disk
    // would raise the conflict notice.
    if (_writeProject(root)) {
        test::runTask(store.refreshFromDisk());
    }
}

} // namespace

Registration::Registration(int order, QString name, State state)
{
    _entries().append({order, std::move(name), std::move(state)});
}

QList<Entry> registered()
{
    // A copy is sorted, and the shared list keeps its registration order. The sort is stable, so
    // entries of equal order stay as they were registered.
    QList<Entry> list = _entries();
    std::stable_sort(list.begin(), list.end(), [](const Entry &a, const Entry &b) {
        return a.order < b.order;
    });
    return list;
}

} // namespace hv::screens

int main(int argc, char **argv)
{
    hv::prepareWebViewBeforeApplication();
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // The first argument is the output folder, build/screens under the current directory by
    // default; the second is a filter on state names.
    const QString out
        = QDir(arguments.size() > 1 ? arguments.at(1) : u"build/screens"_s).absolutePath();
    const QString only = arguments.size() > 2 ? arguments.at(2) : QString();
    QDir().mkpath(out);

    hv::test::TempHome home;
    QTemporaryDir projectDir;
    const QString root = QDir(projectDir.path()).filePath(u"kofeinya"_s);
    QDir().mkpath(root);
    hv::screens::_writeProject(root);
    hv::test::FakeOpenAiServer server(hv::Json{{"chat", hv::Json::array()}});
    if (!server.started()) {
        std::fputs("screens: the scripted chat server did not start\n", stderr);
        return 1;
    }

    QApplication::setFont(hv::Type::font(hv::Type::systemFamilies(), 13));
    // Set before the window is built, so that its animations wait for settle() from the start.
    hv::AnimationClock::setManual(true);
    hv::MainWindow window;
    hv::Plugins plugins = hv::registerGeneratedPlugins(window);
    hv::ThemeFade fade;
    hv::AppStart::Options options;
    // A raw pointer: `plugins` keeps the ownership and has to live as long as the run. The same
    // goes for `fade`, which the lambda below holds by reference.
    options.store.picker = plugins.picker.get();
    options.store.applyTone = [&fade](bool light) { fade.toward(light); };
    // Unsaved edits stay unsaved while a state is pictured; the next state drops them.
    options.store.autosaveDelay = 3600s;
    std::unique_ptr<hv::AppStart> run = hv::test::runTask(hv::AppStart::start(std::move(options)));
    hv::WorkbenchStyle::apply();
    auto *view = new hv::HalvetorApp(run->store(), fade);
    // The window takes ownership of the view here and gives it back at takeCentralWidget below.
    window.setCentralWidget(view);
    window.show();
    hv::test::spinUntil([view] { return view->booted(); });

    // A fresh profile first; then the scripted server and the small project, as a user sets them.
    hv::screens::WindowScene scene(run->store(), window, root, out);
    // Has to come before the remote settings and the project are put into the store, or the
    // profile would no longer be fresh.
    hv::screens::drawFreshWindow(scene, only);
    hv::Store &store = run->store();
    store.setInferenceRemote(true);
    store.setRemoteUrl(server.baseUrl());
    store.setRemoteModel(u"qwen-coder"_s);
    hv::test::runTask(store.openProject(root));
    hv::test::spinUntil([&store] { return store.sessionReady(); });
    for (const hv::screens::Entry &entry : hv::screens::registered()) {
        // The filter is a case-sensitive part of the registered name, not of a picture's name:
        // "shell" picks shell, shell-help, shell-folder-dialog and shell-notice, while
        // "shell-notice-train" picks no state.
        if (!only.isEmpty() && !entry.name.contains(only)) {
            continue;
        }
        hv::screens::_resetProject(run->store(), root);
        scene.parkPointer();
        entry.state(scene);
    }
    // The view works on the run's store, so it is deleted before the run shuts down.
    delete window.takeCentralWidget();
    run->shutdown();
    return scene.failures == 0 ? 0 : 1;
}
