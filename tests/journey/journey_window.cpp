/*
 * Runs the program inside the test process and prepares what it talks to. A journey writes the
 * settings that point at the scripted server, then builds an AppRun, which starts the program,
 * puts its view in a window and returns once that has booted. The accessors read the live store
 * and the visible widgets, so a test can compare the two. Destroying the AppRun shuts the program
 * down; resetForRestart then clears the process-wide state before another AppRun is built.
 */
#include "journey_window.h"

#include "agent/project_planner.h"
#include "base/app_paths.h"
#include "base/catalog.h"
#include "project/workspace.h"
#include "runtime/local_llm.h"
#include "state/app_start.h"
#include "state/store.h"
#include "support/test_support.h"
#include "widgets/dialog/dialog_pane.h"
#include "widgets/dialog/dialog_thread.h"
#include "widgets/dialog/message_view.h"
#include "widgets/files/monaco_host.h"
#include "widgets/shell/halvetor_app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv::test {

namespace {

constexpr std::chrono::minutes editorReadyLimit{2};

} // namespace

Json siteScript(const QStringList &order)
{
    Json chat = Json::array();
    for (const QString &path : order) {
        QString text;
        // The suffix alone picks the content; a path that is neither .css nor .js gets an HTML
        // page.
        if (path.endsWith(u".css"_s)) {
            text = u":root { --bg: #fffaf3; --ink: #222; --accent: #b5562b; }\n"
                   u"body { margin: 0; font-family: system-ui; }\n"
                   u".wrap { max-width: 1100px; margin: 0 auto; }\n"
                   u".site-header { background: var(--bg); }\n"
                   u".nav a { color: var(--ink); }\n.footer { padding: 24px; }\n"_s;
        } else if (path.endsWith(u".js"_s)) {
            text = u"document.querySelectorAll('.nav a').forEach((link) => {\n"
                   u"  link.addEventListener('click', () => link.classList.add('is-on'));\n"
                   u"});"_s;
        } else {
            // The label becomes both the title and the h1; the window journey looks for that
            // heading of index.html in the browser's document.
            const QString title = ProjectPlanner::pageLabel(path);
            text = u"<!DOCTYPE html>\n<html lang=\"ru\">\n<head><meta charset=\"utf-8\"><title>"_s
                   + title
                   + u"</title><link rel=\"stylesheet\" href=\"css/style.css\"></head>\n<body>\n"
                     u"<header class=\"site-header\"><div class=\"wrap\"><a class=\"logo\">Зерно"
                     u"</a><nav class=\"nav\"><a href=\"index.html\">Главная</a>"
                     u"<a href=\"about.html\">О нас</a><a href=\"services.html\">Услуги</a>"
                     u"<a href=\"contacts.html\">Контакты</a></nav></div></header>\n<main><h1>"_s
                   + title
                   + u"</h1><section class=\"section\"><p>Свежая обжарка каждый день, завтраки "
                     u"до полудня, телефон +7 900 000-00-00.</p></section></main>\n"
                     u"<footer class=\"footer\">Ул. Садовая, 5</footer>\n"
                     u"<script src=\"js/main.js\" defer></script>\n</body>\n</html>"_s;
        }
        Json events = Json::array();
        // Adding 1 keeps the count at four pieces or fewer and the step above zero. 102 characters
        // give a step of 26 and pieces of 26, 26, 26 and 24; a step of 25 would leave a fifth
        // piece, and a text under four characters would never advance.
        const qsizetype quarter = text.size() / 4 + 1;
        for (qsizetype at = 0; at < text.size(); at += quarter) {
            // The first piece comes at once; only the later ones wait.
            if (at > 0) {
                events.push_back({{"delay", 60}});
            }
            events.push_back({{"delta", text.mid(at, quarter).toStdString()}});
        }
        events.push_back({{"done", true}});
        chat.push_back({{"events", std::move(events)}});
    }
    chat.push_back({{"events", Json::array({Json{{"delta", "Готово."}}, Json{{"done", true}}})}});
    return Json{{"chat", std::move(chat)}};
}

void writeRemoteSettings(const QString &dataRoot, const QString &baseUrl)
{
    // Before the first start the data folder may not exist yet. A failed ASSERT leaves this
    // function only, not the test that called it.
    ASSERT_TRUE(QDir().mkpath(dataRoot));
    QFile file(QDir(dataRoot).filePath(u"settings.json"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    Json settings = Json::object();
    settings["inferenceMode"] = "remote";
    settings["remoteUrl"] = QString(baseUrl + u"/v1"_s).toStdString();
    settings["remoteModel"] = "writer";
    // The file is closed when the function returns, so the text is on disk before the caller
    // starts the program.
    file.write(json::dump(settings, 2));
}

void resetForRestart()
{
    // Clears only state held in the process; the files in the home stay, and the next run reads
    // them.
    AppPaths::resetForTests();
    Catalog::resetForTests();
    LocalLlm::reset();
}

// The checks here are EXPECT because a gtest ASSERT returns from its function and cannot be used
// in a constructor.
AppRun::AppRun(CredentialStore &credentials)
{
    // The web engine's first start takes far longer on a loaded or sanitized build than the
    // product's time-out allows for.
    MonacoHost::setDefaultReadyTimeout(editorReadyLimit);
    _plugins = registerGeneratedPlugins(_window);
    AppStart::Options options;
    options.credentials = &credentials;
    // A borrowed pointer: _plugins is declared before _run and so is destroyed after it.
    options.store.picker = _plugins.picker.get();
    options.store.applyTone = [this](bool light) { _fade.toward(light); };
    _run = runTask(AppStart::start(std::move(options)));
    _view = new HalvetorApp(_run->store(), _fade);
    // The window now owns the view; _view only points to it.
    _window.setCentralWidget(_view);
    _window.move(0, 0);
    _window.resize(1400, 880);
    _window.show();
    _window.activateWindow();
    QApplication::setActiveWindow(&_window);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&_window));
    EXPECT_TRUE(spinUntil([this] { return _view->booted(); }));
    // Without a project there is no editor session to wait for.
    if (_run->store().workspace().root()) {
        EXPECT_TRUE(spinUntil([this] { return _run->store().sessionReady(); }));
    }
}

AppRun::~AppRun()
{
    // Takes the view back from the window and deletes it while the store it was built on still
    // exists. Left to the window, the first member and so the last destroyed, it would outlive
    // _run.
    delete _window.takeCentralWidget();
    _run->shutdown();
    // The time-out is a process-wide default, so the long limit is taken back with the run.
    MonacoHost::setDefaultReadyTimeout({});
}

Store &AppRun::store() const
{
    return _run->store();
}

DialogPane &AppRun::pane() const
{
    auto *pane = _window.findChild<DialogPane *>();
    EXPECT_NE(pane, nullptr);
    return *pane;
}

// Keeps the thread's order and leaves out hidden views, so a test can index the result by message.
QList<MessageView *> AppRun::shownMessages() const
{
    QList<MessageView *> shown;
    for (MessageView *view : pane().thread().messageViews()) {
        if (view->isVisible()) {
            shown.append(view);
        }
    }
    return shown;
}

// Reads the texts from the widgets, not the store, so comparing them with saved texts checks what
// is on screen.
QStringList AppRun::shownTexts() const
{
    QStringList texts;
    for (MessageView *view : shownMessages()) {
        texts.append(view->message().text);
    }
    return texts;
}

} // namespace hv::test
