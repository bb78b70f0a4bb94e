// Writes one picture per named state of the screens into a folder: the real window over a
// temporary home, a small project and the scripted chat server as the remote server. Run by
// scripts/screens under Xvfb; the pictures are for people to look at.

#include "../../runner/main_window.h"
#include "../../runner/register_plugins.h"
#include "core/json.h"
#include "runtime/fake_openai_server.h"
#include "screen_states.h"
#include "state/app_start.h"
#include "state/store.h"
#include "support/test_support.h"
#include "widgets/shell/halvetor_app.h"
#include "workbench/animation_clock.h"
#include "workbench/theme_fade.h"
#include "workbench/type.h"
#include "workbench/workbench_style.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv::screens {

namespace {

QList<Entry> &_entries()
{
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
        for (int spent = 0; spent < ms; spent += 20) {
            AnimationClock::advance(20ms);
            test::spinFor(20);
        }
    }

    void shoot(const QString &name, QWidget *widget) override
    {
        QWidget &target = widget ? *widget : _window;
        QApplication::processEvents();
        const QImage picture = target.grab().toImage();
        const QString path = QDir(_out).filePath(name + u".png"_s);
        if (!picture.save(path)) {
            std::fprintf(stderr, "screens: cannot write %s\n", qPrintable(path));
            ++failures;
            return;
        }
        std::printf("%s\n", qPrintable(path));
    }

    int failures = 0;

private:
    Store &_store;
    QWidget &_window;
    QString _root;
    QString _out;
};

void _writeProject(const QString &root)
{
    const QList<std::pair<QString, QByteArray>> files{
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
    for (const auto &[relative, bytes] : files) {
        const QString path = QDir(root).filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(bytes);
        }
    }
}

void _writeSettings(const QString &dataRoot, const QString &serverUrl)
{
    QDir().mkpath(dataRoot);
    Json settings = Json::object();
    settings["inferenceMode"] = "remote";
    settings["remoteUrl"] = serverUrl.toStdString();
    settings["remoteModel"] = "qwen-coder";
    QFile file(QDir(dataRoot).filePath(u"settings.json"_s));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(json::dump(settings, 2));
    }
}

} // namespace

Registration::Registration(int order, QString name, State state)
{
    _entries().append({order, std::move(name), std::move(state)});
}

QList<Entry> registered()
{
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
    const QString out
        = QDir(arguments.size() > 1 ? arguments.at(1) : u"build/screens"_s).absolutePath();
    const QString only = arguments.size() > 2 ? arguments.at(2) : QString();
    QDir().mkpath(out);

    hv::test::TempHome home;
    QTemporaryDir projectDir;
    const QString root = QDir(projectDir.path()).filePath(u"kofeinya"_s);
    QDir().mkpath(root);
    hv::screens::_writeProject(root);
    qputenv("HALVETOR_PROJECT", root.toUtf8());
    hv::test::FakeOpenAiServer server(hv::Json{{"chat", hv::Json::array()}});
    if (!server.started()) {
        std::fputs("screens: the scripted chat server did not start\n", stderr);
        return 1;
    }
    hv::screens::_writeSettings(home.dataRoot(), server.baseUrl());

    QApplication::setFont(hv::Type::font(hv::Type::systemFamilies(), 13));
    hv::AnimationClock::setManual(true);
    hv::MainWindow window;
    hv::Plugins plugins = hv::registerGeneratedPlugins(window);
    hv::ThemeFade fade;
    hv::AppStart::Options options;
    options.store.picker = plugins.picker.get();
    options.store.applyTone = [&fade](bool light) { fade.toward(light); };
    std::unique_ptr<hv::AppStart> run = hv::test::runTask(hv::AppStart::start(std::move(options)));
    hv::WorkbenchStyle::apply();
    auto *view = new hv::HalvetorApp(run->store(), fade);
    window.setCentralWidget(view);
    window.show();
    hv::test::spinUntil([view] { return view->booted(); });
    hv::test::spinUntil([&run] { return run->store().sessionReady(); });

    hv::screens::WindowScene scene(run->store(), window, root, out);
    for (const hv::screens::Entry &entry : hv::screens::registered()) {
        if (!only.isEmpty() && !entry.name.contains(only)) {
            continue;
        }
        entry.state(scene);
    }
    delete window.takeCentralWidget();
    run->shutdown();
    return scene.failures == 0 ? 0 : 1;
}
