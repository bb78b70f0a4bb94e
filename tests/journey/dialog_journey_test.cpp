// One request through the window: typed into the composer, streamed into the thread by the
// scripted chat server, approved in the review card and undone from the notice; then a request
// stopped from the composer, and a restart that shows the same dialog.

#include "../../runner/main_window.h"
#include "../../runner/register_plugins.h"
#include "agent/project_agent.h"
#include "agent/project_planner.h"
#include "base/app_paths.h"
#include "base/catalog.h"
#include "base/dialog_archive.h"
#include "core/json.h"
#include "library/loopback_hub.h"
#include "platform/memory_credential_store.h"
#include "runtime/fake_openai_server.h"
#include "runtime/local_llm.h"
#include "state/app_start.h"
#include "state/store.h"
#include "support/test_support.h"
#include "widgets/controls/fill_button.h"
#include "widgets/controls/text_link.h"
#include "widgets/dialog/composer.h"
#include "widgets/dialog/dialog_fixture.h"
#include "widgets/dialog/dialog_pane.h"
#include "widgets/dialog/dialog_thread.h"
#include "widgets/dialog/message_view.h"
#include "widgets/shell/halvetor_app.h"
#include "workbench/theme_fade.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::spinFor;
using test::spinUntil;

const QString siteRequest = u"Сделай сайт кофейни"_s;
const QString question = u"Объясни, что это за проект"_s;

// Every file of the site streamed in four pieces, far enough apart to be seen arriving.
Json _script(const QStringList &order)
{
    Json chat = Json::array();
    for (const QString &path : order) {
        QString text;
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
        const qsizetype quarter = text.size() / 4 + 1;
        for (qsizetype at = 0; at < text.size(); at += quarter) {
            if (at > 0) {
                events.push_back({{"delay", 60}});
            }
            events.push_back({{"delta", text.mid(at, quarter).toStdString()}});
        }
        events.push_back({{"done", true}});
        chat.push_back({{"events", std::move(events)}});
    }
    // Whatever else the build asks gets a short answer.
    chat.push_back({{"events", Json::array({Json{{"delta", "Готово."}}, Json{{"done", true}}})}});
    return Json{{"chat", std::move(chat)}};
}

// The window of one run of the program over the temporary home.
class AppRun
{
public:
    explicit AppRun(CredentialStore &credentials)
    {
        _plugins = registerGeneratedPlugins(_window);
        AppStart::Options options;
        options.credentials = &credentials;
        options.store.picker = _plugins.picker.get();
        options.store.applyTone = [this](bool light) { _fade.toward(light); };
        _run = test::runTask(AppStart::start(std::move(options)));
        _view = new HalvetorApp(_run->store(), _fade);
        _window.setCentralWidget(_view);
        _window.resize(1400, 880);
        _window.show();
        QApplication::setActiveWindow(&_window);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&_window));
        EXPECT_TRUE(spinUntil([this] { return _view->booted(); }));
        EXPECT_TRUE(spinUntil([this] { return _run->store().sessionReady(); }));
    }
    ~AppRun()
    {
        delete _window.takeCentralWidget();
        _run->shutdown();
    }
    AppRun(const AppRun &) = delete;
    AppRun &operator=(const AppRun &) = delete;

    [[nodiscard]] Store &store() const { return _run->store(); }
    [[nodiscard]] DialogPane &pane() const
    {
        auto *pane = _window.findChild<DialogPane *>();
        EXPECT_NE(pane, nullptr);
        return *pane;
    }
    [[nodiscard]] QList<MessageView *> shownMessages() const
    {
        QList<MessageView *> shown;
        for (MessageView *view : pane().thread().messageViews()) {
            if (view->isVisible()) {
                shown.append(view);
            }
        }
        return shown;
    }

private:
    MainWindow _window;
    Plugins _plugins;
    ThemeFade _fade;
    std::unique_ptr<AppStart> _run;
    HalvetorApp *_view = nullptr;
};

void _click(QWidget &widget)
{
    ASSERT_TRUE(widget.isVisible()) << widget.objectName().toStdString();
    QTest::mouseMove(&widget, widget.rect().center());
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, widget.rect().center());
}

// Clicks into the composer's field, types `text` and presses Enter.
void _type(DialogPane &pane, const QString &text)
{
    ComposerField &field = pane.composer().field();
    _click(field);
    ASSERT_TRUE(spinUntil([&field] { return field.edit().hasFocus(); }, 3000));
    test::typeText(&field.edit(), text);
    QTest::keyClick(&field.edit(), Qt::Key_Return);
}

TEST(DialogJourney, aRequestStreamsIsApprovedUndoneStoppedAndSurvivesARestart)
{
    test::TempHome home;
    // The library's newest-models watch asks this server, never the real hub.
    test::LoopbackHub hub;
    QTemporaryDir projectDir;
    ASSERT_TRUE(projectDir.isValid());
    const QString root = QDir(projectDir.path()).filePath(u"zerno"_s);
    ASSERT_TRUE(QDir().mkpath(root));
    qputenv("HALVETOR_PROJECT", root.toUtf8());

    const QStringList order = ProjectAgent::orderWritePaths(
        ProjectPlanner::plan(siteRequest, {}, u"site"_s).writePaths());
    ASSERT_FALSE(order.isEmpty());
    test::FakeOpenAiServer server(_script(order));
    ASSERT_TRUE(server.started());
    QDir().mkpath(home.dataRoot());
    {
        QFile file(QDir(home.dataRoot()).filePath(u"settings.json"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        Json settings = Json::object();
        settings["inferenceMode"] = "remote";
        settings["remoteUrl"] = QString(server.baseUrl() + u"/v1"_s).toStdString();
        settings["remoteModel"] = "writer";
        file.write(json::dump(settings, 2));
    }
    MemoryCredentialStore credentials;
    QStringList dialogBefore;
    {
        AppRun run(credentials);
        Store &store = run.store();
        DialogPane &pane = run.pane();
        ASSERT_TRUE(pane.isVisible());
        EXPECT_TRUE(pane.emptyBody().isVisible());

        _type(pane, siteRequest);
        ASSERT_TRUE(spinUntil([&store] { return store.busy(); }, 3000));
        spinFor(30); // the screens refresh once the loop is back
        EXPECT_TRUE(store.draft().isEmpty());
        EXPECT_TRUE(pane.thread().isVisible());
        EXPECT_TRUE(pane.composer().showsStop());
        EXPECT_FALSE(pane.composer().field().edit().isEnabled());

        // The reply streams: its message is in the thread, live, and its text grows.
        bool sawLive = false;
        QStringList seenTexts;
        ASSERT_TRUE(spinUntil(
            [&] {
                const QList<MessageView *> shown = run.shownMessages();
                if (shown.size() == 2 && shown[1]->message().streaming) {
                    sawLive = true;
                    if (!seenTexts.contains(shown[1]->message().text)) {
                        seenTexts.append(shown[1]->message().text);
                    }
                }
                return !store.busy();
            },
            30000))
            << server.requests().size() << " requests; "
            << (store.messages().isEmpty() ? std::string()
                                           : store.messages().last().text.toStdString());
        EXPECT_TRUE(sawLive);
        EXPECT_GE(seenTexts.size(), 3) << "the reply grew in steps";
        spinFor(50);

        StatusColumn &status = pane.thread().status();
        ASSERT_TRUE(status.reviewCard().isVisible());
        EXPECT_TRUE(status.reviewCard().text().startsWith(u"Модель просит изменить "_s));
        for (const QString &path : order) {
            EXPECT_FALSE(QFileInfo::exists(root + u'/' + path)) << path.toStdString();
        }

        _click(status.approveButton());
        for (const QString &path : order) {
            EXPECT_TRUE(QFileInfo::exists(root + u'/' + path))
                << path.toStdString() << " " << store.notice().value_or(u"-"_s).toStdString() << " "
                << store.pendingMutations().size();
        }
        spinFor(50);
        EXPECT_FALSE(status.reviewCard().isVisible());
        ASSERT_TRUE(status.noticeRow().isVisible());
        EXPECT_TRUE(store.notice().value_or(QString()).startsWith(u"Записано: "_s));

        _click(status.undoLink());
        for (const QString &path : order) {
            EXPECT_FALSE(QFileInfo::exists(root + u'/' + path)) << path.toStdString();
        }
        spinFor(50);
        EXPECT_EQ(store.notice(), u"Последний пакет отменён"_s);

        // A stop from the composer while the reply has not sent a token.
        server.setScript(
            Json{{"chat", Json::array({Json{{"events", Json::array({Json{{"hang", true}}})}}})}});
        _type(pane, question);
        ASSERT_TRUE(
            spinUntil([&store] { return store.busy() && store.messages().size() == 4; }, 10000));
        spinFor(100);
        ASSERT_TRUE(pane.composer().showsStop());
        _click(pane.composer().send());
        ASSERT_TRUE(spinUntil([&store] { return !store.busy(); }, 10000));
        spinFor(50);
        ASSERT_EQ(store.messages().size(), 4);
        EXPECT_EQ(store.messages()[2].text, question);
        EXPECT_EQ(store.messages()[3].text, u"Запрос остановлен."_s);
        const QList<MessageView *> shown = run.shownMessages();
        ASSERT_EQ(shown.size(), 4);
        EXPECT_EQ(shown[3]->message().text, u"Запрос остановлен."_s);
        EXPECT_TRUE(pane.meta().savedMark().isVisible());
        for (const AssistantMessage &message : store.messages()) {
            dialogBefore.append(message.text);
        }
    }

    // The program starts again: its static parts begin afresh, as in a new process.
    AppPaths::resetForTests();
    Catalog::resetForTests();
    LocalLlm::reset();
    AppRun again(credentials);
    DialogPane &pane = again.pane();
    spinFor(50);
    EXPECT_FALSE(pane.emptyBody().isVisible());
    QStringList shownTexts;
    for (MessageView *view : again.shownMessages()) {
        shownTexts.append(view->message().text);
    }
    EXPECT_EQ(shownTexts, dialogBefore);
}

} // namespace
} // namespace hv
