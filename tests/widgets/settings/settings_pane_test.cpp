/*
 * Drives the settings screen the way a user does, by clicking and typing into widgets found by
 * their object names, and compares what it shows with the store, the settings, the saved file and
 * the credential store. The fixture's tests build the store first and then call show(), which
 * places the pane in a window. After an action settle() brings the pane up to date, and the remote
 * server's fields with it when they exist. Work that finishes later, such as saving a key, opening
 * a project or checking a connection, is waited for before its result is read. Two plain tests at
 * the start cover the list and text helpers without a store.
 */
#include "widgets/settings/settings_pane.h"

#include "base/app_paths.h"
#include "project/workspace.h"
#include "state/store_fixture.h"
#include "support/scripted_http_server.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/fill_button.h"
#include "widgets/controls/text_link.h"
#include "widgets/controls/wrapped_text.h"
#include "widgets/settings/choice_card.h"
#include "widgets/settings/remote_fields.h"
#include "widgets/settings/theme_card.h"
#include "widgets/settings/uninstall_dialog.h"
#include "workbench/animation_clock.h"
#include "workbench/palette.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

using test::HttpReply;
using test::runTask;
using test::ScriptedHttpServer;
using test::spinFor;
using test::spinUntil;
using test::TempProject;

// Keeps the window, the pane in it and the exit codes the store asked for. Options for the store
// are set up here through tuneOptions, so a test only has to call makeStore() and show().
class Settings : public test::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // The palette and the animation clock are shared by the whole process. They are reset both
        // before and after each test, so that a theme picked in one test does not colour the next.
        Palette::resetForTests();
        AnimationClock::resetForTests();
        // Comes after the reset, so that the manual mode is what the test starts with.
        AnimationClock::setManual(true);
        tuneOptions = [this](Store::Options &options) {
            // The exit is recorded instead of carried out. Without this the uninstall test would
            // end the test program itself.
            options.exitApplication = [this](int code) { exitCodes.append(code); };
        };
    }
    void TearDown() override
    {
        // The window goes before the base fixture is torn down, because the pane inside it was
        // built on the store and must not outlive it.
        window.reset();
        StoreFixture::TearDown();
        AnimationClock::resetForTests();
        Palette::resetForTests();
    }

    // The pane belongs to the window, so the raw pointer is good for as long as the window is. The
    // wait for exposure matters because the tests check visibility and send mouse and key events.
    SettingsPane &show(Store &made)
    {
        window = std::make_unique<QWidget>();
        window->resize(960, 1400);
        pane = new SettingsPane(made, window.get());
        pane->resize(window->size());
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
        return *pane;
    }
    // The order matters: the pane's refresh can create or drop the remote fields when the mode
    // changes, so they are asked for only after it. The second round of events delivers what the
    // refreshes have posted, such as new layouts.
    void settle()
    {
        QApplication::processEvents();
        pane->refreshNow();
        if (pane->remoteFields()) {
            pane->remoteFields()->refreshNow();
        }
        QApplication::processEvents();
    }
    // For widgets that must be there: the result is a reference, so the name has to exist. Use
    // shown() for a widget that may be absent.
    template<typename T = QWidget>
    T &find(const QString &name) const
    {
        T *found = window->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return *found;
    }
    // Clicks the middle of the widget and settles, so the caller can check the outcome in its next
    // line, unless the click started work that ends later.
    void click(const QString &name)
    {
        QWidget &widget = find(name);
        QTest::mouseClick(&widget, Qt::LeftButton, {}, widget.rect().center());
        settle();
    }
    // False both for a widget that does not exist and for one that is hidden, so a test need not
    // know which of the two the pane uses.
    [[nodiscard]] bool shown(const QString &name) const
    {
        const QWidget *widget = window->findChild<QWidget *>(name);
        return widget && widget->isVisible();
    }

    std::unique_ptr<QWidget> window;
    // Owned by the window through Qt's parent link; null until show() is called.
    SettingsPane *pane = nullptr;
    // Codes passed to the store's exit hook, in order. An empty list means that no exit was asked
    // for.
    QList<int> exitCodes;
};

TEST(SettingsLists, recentsAreListedFromTwoAndAtMostSix)
{
    const auto paths = [](int count) {
        QStringList list;
        for (int i = 0; i < count; ++i) {
            list.append(u"/p/"_s + QString::number(i));
        }
        return list;
    };
    // A single recent project is not worth a list, so none and one both give an empty result. Two
    // are listed as they are, and of eight the first six are kept in their order.
    EXPECT_TRUE(SettingsPane::listedRecents({}).isEmpty());
    EXPECT_TRUE(SettingsPane::listedRecents(paths(1)).isEmpty());
    EXPECT_EQ(SettingsPane::listedRecents(paths(2)), paths(2));
    EXPECT_EQ(SettingsPane::listedRecents(paths(8)), paths(6));
    EXPECT_EQ(SettingsPane::lastSegment(u"/home/u/kofeinya"_s), u"kofeinya"_s);
    // A slash at the end does not count as an empty last segment, but the root folder has no other
    // name and stays a slash.
    EXPECT_EQ(SettingsPane::lastSegment(u"/home/u/kofeinya/"_s), u"kofeinya"_s);
    EXPECT_EQ(SettingsPane::lastSegment(u"/"_s), u"/"_s);
}

TEST(SettingsLists, aWrappedTextEndsInAnEllipsisAtItsLineLimit)
{
    WrappedText text(u"/home/someone/projects/a-very-long-folder-name/with/more/and/more/parts/"
                     u"inside/it/kofeinya"_s,
                     &Type::caption);
    // At 120 pixels the path needs more than two lines, so the limit cuts it and the last line
    // kept has to say so with an ellipsis. A limit of 0 further down means no limit, which proves
    // that the text really was cut.
    text.setMaxLines(2);
    const QStringList lines = text.linesAt(120);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(u"…"_s)) << lines.last().toStdString();
    text.setMaxLines(0);
    EXPECT_GT(text.linesAt(120).size(), 2);
}

TEST_F(Settings, theKeyFieldWaitsForTheCredentialStoreAndThenShowsItsKey)
{
    credentials.setEntry(QString(AppSettings::credentialEntry), u"sk-stored"_s);
    // The delay keeps the read of the stored key under way long enough to type into the field
    // while it still waits.
    credentials.setLatency(std::chrono::milliseconds(300));
    Store &made = makeStore();
    show(made);
    click(u"ChoiceCard.remote"_s);
    ASSERT_TRUE(pane->remoteFields());
    QLineEdit &key = find<QLineEdit>(u"RemoteFields.key"_s);
    QTest::keyClicks(&key, u"typed-early"_s);
    EXPECT_TRUE(key.isReadOnly());
    EXPECT_EQ(key.text(), QString()) << "nothing typed can land before the stored key is known";

    ASSERT_TRUE(test::spinUntil([&key] { return !key.isReadOnly(); }));
    EXPECT_EQ(key.text(), u"sk-stored"_s);
    // Moves the cursor to the end without selecting anything, so the keys are added to the stored
    // key, giving sk-stored-2, and do not replace it.
    key.end(false);
    QTest::keyClicks(&key, u"-2"_s);
    EXPECT_EQ(settings->remoteApiKey, u"sk-stored-2"_s);
    // The settings hold the new key at once, but it is written to the credential store in the
    // background. Only after settled() can the entry be compared.
    test::runTask(settings->settled());
    EXPECT_EQ(credentials.entry(QString(AppSettings::credentialEntry)), u"sk-stored-2"_s);
}

TEST_F(Settings, aKeyTheCredentialStoreCannotKeepIsSaidUnderItsField)
{
    credentials.setAvailable(false);
    Store &made = makeStore();
    show(made);
    click(u"ChoiceCard.remote"_s);
    ASSERT_TRUE(pane->remoteFields());
    QLineEdit &key = find<QLineEdit>(u"RemoteFields.key"_s);
    // The field opens for typing even though the read has failed; until the read is over,
    // keystrokes would be lost.
    ASSERT_TRUE(test::spinUntil([&key] { return !key.isReadOnly(); }));
    const QString kept = u"Хранилище ключей недоступно: ключ сервера хранится только до закрытия "
                         u"программы."_s;
    // Each turn: whether the store takes the key, the keystrokes, whether the field says so.
    struct Turn
    {
        bool available;
        QString typed;
        bool said;
    };
    const Turn turns[] = {
        {false, QString(), true}, // the read found no store
        {true, u"sk-1"_s, false}, // the store came back and took the key
        {false, u"-2"_s, true},   // and went again
    };
    // The field is never cleared between turns, so the typed parts add up: nothing, then sk-1,
    // then sk-1-2. The first turn types nothing, and its notice comes from the failed read alone.
    for (const Turn &turn : turns) {
        credentials.setAvailable(turn.available);
        QTest::keyClicks(&key, turn.typed);
        test::runTask(settings->settled());
        ASSERT_TRUE(test::spinUntil([this, &turn] {
            return shown(u"RemoteFields.keyNotice"_s) == turn.said;
        })) << turn.typed.toStdString();
        // The text is looked up only when the notice is expected, since find() needs the widget to
        // exist.
        if (turn.said) {
            EXPECT_EQ(find<ElidedLabel>(u"RemoteFields.keyNotice"_s).text(), kept);
        }
    }
    EXPECT_EQ(settings->remoteApiKey, u"sk-1-2"_s) << "the key stays in memory for this run";
}

TEST_F(Settings, everySettingReachesTheStoreAndTheSettingsFile)
{
    Store &made = makeStore();
    show(made);
    EXPECT_TRUE(find<ChoiceCard>(u"ChoiceCard.local"_s).selected());
    EXPECT_FALSE(pane->remoteFields());
    EXPECT_EQ(find<ElidedLabel>(u"SettingsPane.localModel"_s).text(),
              u"Не выбрана. Скачайте модель справа."_s);

    click(u"ChoiceCard.remote"_s);
    EXPECT_EQ(settings->inferenceMode, u"remote"_s);
    ASSERT_TRUE(pane->remoteFields());
    EXPECT_FALSE(shown(u"SettingsPane.localModel"_s));
    QTest::keyClicks(&find<QLineEdit>(u"RemoteFields.url"_s), u"http://127.0.0.1:9"_s);
    QTest::keyClicks(&find<QLineEdit>(u"RemoteFields.key"_s), u"sk-secret"_s);
    QTest::keyClicks(&find<QLineEdit>(u"RemoteFields.model"_s), u"qwen"_s);
    EXPECT_EQ(settings->remoteUrl, u"http://127.0.0.1:9"_s) << "every keystroke is saved";
    EXPECT_EQ(settings->remoteApiKey, u"sk-secret"_s);
    EXPECT_EQ(settings->remoteModel, u"qwen"_s);

    click(u"ThemeCard.light"_s);
    EXPECT_EQ(settings->theme, u"light"_s);
    EXPECT_EQ(tones.last(), true);
    EXPECT_TRUE(find<ThemeCard>(u"ThemeCard.light"_s).selected());
    EXPECT_FALSE(find<ThemeCard>(u"ThemeCard.dark"_s).selected());

    // What was typed and clicked so far must already be in the file, as nothing here asks for it
    // to be saved.
    const Json saved = savedSettings();
    EXPECT_EQ(saved.value("inferenceMode", std::string()), "remote");
    EXPECT_EQ(saved.value("remoteUrl", std::string()), "http://127.0.0.1:9");
    EXPECT_EQ(saved.value("remoteModel", std::string()), "qwen");
    EXPECT_EQ(saved.value("theme", std::string()), "light");
    QFile file(AppPaths::settingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The raw bytes are searched, not one field of the parsed settings, so the key would be found
    // under whatever name it had been written.
    EXPECT_FALSE(file.readAll().contains("sk-secret")) << "the key lives in the credential store";

    // The key shows as dots and nothing of it can be copied out.
    QLineEdit &key = find<QLineEdit>(u"RemoteFields.key"_s);
    EXPECT_EQ(key.echoMode(), QLineEdit::Password);
    EXPECT_NE(key.displayText(), key.text());
    key.selectAll();
    // Emptied first, so that the check below judges only what this copy command put there.
    QApplication::clipboard()->clear();
    QTest::keyClick(&key, Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(QApplication::clipboard()->text().contains(u"secret"_s));

    // Local mode lets the fields go; back in remote mode they come from the saved settings.
    click(u"ChoiceCard.local"_s);
    EXPECT_EQ(settings->inferenceMode, u"local"_s);
    QApplication::processEvents();
    EXPECT_FALSE(pane->remoteFields());
    click(u"ChoiceCard.remote"_s);
    ASSERT_TRUE(pane->remoteFields());
    EXPECT_EQ(find<QLineEdit>(u"RemoteFields.url"_s).text(), u"http://127.0.0.1:9"_s);
    EXPECT_EQ(find<QLineEdit>(u"RemoteFields.model"_s).text(), u"qwen"_s);
}

TEST_F(Settings, theConnectionCheckShowsItsProgressAndItsAnswerInItsColour)
{
    ScriptedHttpServer server;
    HttpReply slow = HttpReply::json("{}");
    // The answer is held back for 300 ms, so the button can be seen in its running state before
    // the result comes.
    slow.chunks.first().delayMs = 300;
    server.route("/health", slow);
    quint16 closedPort = 0;
    {
        // Listening without naming a port makes the system pick a free one. The probe closes at
        // the end of this block, which leaves a port number that nobody listens on, and a
        // connection to it is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    Store &made = makeStore();
    // Remote mode is set before the pane is shown, so the fields are there from its first refresh.
    made.setInferenceRemote(true);
    show(made);
    ASSERT_TRUE(pane->remoteFields());
    RemoteFields &fields = *pane->remoteFields();
    EXPECT_EQ(fields.check().width(), fields.check().sizeHint().width())
        << "without a result the button keeps its own width";
    EXPECT_EQ(fields.check().mapTo(&fields, QPoint()).x(), 0)
        << "and stands at the start of the row";
    struct Case
    {
        QString url;
        QString result;
        bool answers;
    };
    const QList<Case> cases{
        {server.baseUrl(), u"Сервер отвечает."_s, true},
        {u"http://127.0.0.1:%1"_s.arg(closedPort), u"Нет связи с сервером."_s, false},
        {QString(), u"Укажите адрес сервера."_s, false},
    };
    for (const Case &c : cases) {
        fields.url().clear();
        QTest::keyClicks(&fields.url(), c.url);
        if (c.url.isEmpty()) {
            // Typing an empty string sends no keys, and QLineEdit does not report clear() as an
            // edit by the user. The empty address is therefore given to the store directly.
            made.setRemoteUrl(QString());
        }
        click(u"RemoteFields.check"_s);
        // Only the slow server is sure to be still unanswered when the click returns. The other
        // two cases can be over by then, so their running state is not checked.
        if (c.answers) {
            EXPECT_EQ(fields.check().label(), u"Проверяю…"_s);
            EXPECT_FALSE(fields.check().tapEnabled()) << "a running check ignores taps";
        }
        ASSERT_TRUE(spinUntil([&made] { return !made.pinging(); }, 10000));
        // The end of the check is seen in the store; the pane needs a refresh before its label and
        // result show it.
        settle();
        EXPECT_EQ(fields.check().label(), u"Проверить связь"_s);
        EXPECT_EQ(fields.result().text(), c.result) << c.url.toStdString();
        EXPECT_TRUE(fields.result().isVisible());
        EXPECT_EQ(fields.check().width(), fields.check().sizeHint().width());
        // The colour is worked out from the text of the result alone: sage for the answer of a
        // live server, the danger colour for a failed check and for a missing address.
        EXPECT_EQ(RemoteFields::resultColor(fields.result().text()),
                  c.answers ? Palette::sage() : Palette::danger());
    }
    // The remote card is already the chosen one, and a click on it still has to drop the result.
    click(u"ChoiceCard.remote"_s);
    EXPECT_FALSE(made.pingResult()) << "a mode card forgets the last check";
}

// The recent projects' rows are kept by path: when the oldest project leaves the list, the rows
// of the others move up as they are.
TEST_F(Settings, aRecentProjectsRowIsKeptByItsPath)
{
    // One project more than the workspace remembers, so that opening the last one pushes the
    // oldest out.
    const qsizetype count = Workspace::maxRecents + 1;
    std::vector<std::unique_ptr<TempProject>> projects;
    for (qsizetype i = 0; i < count; ++i) {
        // Held by pointer, so the projects stay where they are while the vector grows.
        projects.push_back(std::make_unique<TempProject>(
            std::initializer_list<TempProject::Entry>{{u"a.txt"_s, "a\n"}}));
    }
    Store &made = makeStore();
    show(made);
    // Opens all but the last project. The list runs from the oldest to the newest, so row 1 now
    // stands for projects[1].
    for (qsizetype i = 0; i + 1 < count; ++i) {
        runTask(made.openProject(projects[i]->root()));
    }
    settle();
    // A QPointer turns null when its widget is deleted, which is how a row that was kept is told
    // from one that was built again.
    const QPointer<QWidget> second = window->findChild<QWidget *>(u"SettingsPane.recent.1"_s);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->toolTip(), projects[1]->root());

    // Now projects[0] drops out and projects[1] comes first. Its widget must be the same one with
    // the same tooltip, renamed from recent.1 to recent.0, and the name recent.1 passes to the row
    // of projects[2].
    runTask(made.openProject(projects[count - 1]->root()));
    settle();
    ASSERT_EQ(made.workspace().recents().first(), projects[1]->root());
    ASSERT_TRUE(second) << "the row was deleted and built anew";
    EXPECT_EQ(second->toolTip(), projects[1]->root());
    EXPECT_EQ(second->objectName(), u"SettingsPane.recent.0"_s);
    const auto *next = window->findChild<QWidget *>(u"SettingsPane.recent.1"_s);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->toolTip(), projects[2]->root());
    // The names alone do not prove the order on the screen, so the positions are compared as well.
    EXPECT_LT(second->y(), next->y());
    EXPECT_FALSE(window->findChild<QWidget *>(u"SettingsPane.recent.6"_s)) << "six at most";
}

TEST_F(Settings, theProjectCardAndTheRecentsFollowTheWorkspace)
{
    std::vector<std::unique_ptr<TempProject>> projects;
    // Eight projects are two more than the list may show, so the limit of six is really put to
    // use.
    for (int i = 0; i < 8; ++i) {
        projects.push_back(std::make_unique<TempProject>(
            std::initializer_list<TempProject::Entry>{{u"a.txt"_s, "a\n"}}));
    }
    Store &made = makeStore();
    show(made);
    EXPECT_EQ(find<ElidedLabel>(u"SettingsPane.projectTitle"_s).text(), u"Папка не открыта"_s);
    EXPECT_FALSE(shown(u"SettingsPane.recents"_s));

    runTask(made.openProject(projects[0]->root()));
    settle();
    EXPECT_FALSE(shown(u"SettingsPane.recents"_s)) << "one recent project is no list";
    EXPECT_EQ(find<ElidedLabel>(u"SettingsPane.projectTitle"_s).text(),
              SettingsPane::lastSegment(projects[0]->root()));
    EXPECT_EQ(find<WrappedText>(u"SettingsPane.projectPath"_s).text(), projects[0]->root());

    for (int i = 1; i < 8; ++i) {
        runTask(made.openProject(projects[i]->root()));
    }
    settle();
    ASSERT_TRUE(shown(u"SettingsPane.recents"_s));
    EXPECT_TRUE(shown(u"SettingsPane.recent.5"_s));
    EXPECT_FALSE(window->findChild<QWidget *>(u"SettingsPane.recent.6"_s)) << "six at most";

    // Copied before the click, because opening a project may change the list it comes from.
    const QString first = made.workspace().recents().first();
    click(u"SettingsPane.recent.0"_s);
    // The click only starts the opening; the title can be checked once the workspace has the new
    // root.
    ASSERT_TRUE(spinUntil([&made, &first] { return made.workspace().root() == first; }));
    settle();
    EXPECT_EQ(find<ElidedLabel>(u"SettingsPane.projectTitle"_s).text(),
              SettingsPane::lastSegment(first));
    click(u"SettingsPane.recent.0"_s);
    EXPECT_TRUE(spinUntil([&made, &first] { return made.workspace().root() == first; }))
        << "the open project's row opens it again";

    click(u"SettingsPane.pickProject"_s);
    EXPECT_EQ(picker.titles.last(), u"Открыть"_s);
}

TEST_F(Settings, theModelsCardOffersTheDefaultFolderOnlyWhileACustomOneIsSet)
{
    QTemporaryDir custom;
    Store &made = makeStore();
    show(made);
    EXPECT_EQ(find<ElidedLabel>(u"SettingsPane.modelsTitle"_s).text(), u"Папка по умолчанию"_s);
    EXPECT_FALSE(shown(u"SettingsPane.modelsDefault"_s));
    EXPECT_EQ(find<QLabel>(u"SettingsPane.modelsPath"_s).text(), made.modelsFolderPath());

    runTask(made.setModelsFolder(custom.path()));
    settle();
    EXPECT_EQ(find<ElidedLabel>(u"SettingsPane.modelsTitle"_s).text(), u"Своя папка"_s);
    EXPECT_EQ(find<QLabel>(u"SettingsPane.modelsPath"_s).text(), made.modelsFolderPath());
    ASSERT_TRUE(shown(u"SettingsPane.modelsDefault"_s));
    click(u"SettingsPane.modelsDefault"_s);
    // The way back to the default folder is started by the click and ends later. The link may be
    // checked only after the paths have stopped using the custom folder.
    ASSERT_TRUE(spinUntil([] { return !AppPaths::usesCustomModels(); }));
    settle();
    EXPECT_FALSE(shown(u"SettingsPane.modelsDefault"_s));
}

TEST_F(Settings, theRemovalQuestionGoesAheadOnlyOnAnAnswer)
{
    Store &made = makeStore();
    show(made);
    // The one that shows: an answered one hides at once and goes later.
    const auto dialog = [this]() -> UninstallDialog * {
        // Looks through the dialogs afresh at each call, since answered ones may still be children
        // of the window. Null means that no question is open.
        for (UninstallDialog *shown : window->findChildren<UninstallDialog *>()) {
            if (shown->isVisible()) {
                return shown;
            }
        }
        return nullptr;
    };
    // A way to turn the question down, with a name for the failure message. The point (4, 4) of
    // the last one lies in the dialog's corner, outside its card.
    struct Dismissal
    {
        const char *name;
        std::function<void(UninstallDialog &)> act;
    };
    const QList<Dismissal> dismissals{
        {"Отмена", [](UninstallDialog &d) { QTest::mouseClick(&d.cancel(), Qt::LeftButton); }},
        {"Esc", [](UninstallDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"outside",
         [](UninstallDialog &d) { QTest::mouseClick(&d, Qt::LeftButton, {}, QPoint(4, 4)); }},
    };
    for (const Dismissal &dismissal : dismissals) {
        click(u"SettingsPane.uninstall"_s);
        ASSERT_TRUE(dialog()) << dismissal.name;
        EXPECT_LE(dialog()->card().width(), UninstallDialog::maxWidth);
        dismissal.act(*dialog());
        // The dialog must be hidden as soon as the click or key has been handled, without waiting
        // for the event loop.
        EXPECT_FALSE(dialog()) << dismissal.name;
    }
    // Gives a removal started by mistake time to show itself; checked at once, the two lines below
    // could pass too early.
    spinFor(100);
    EXPECT_TRUE(exitCodes.isEmpty());
    EXPECT_TRUE(QFileInfo(AppPaths::root()).isDir());

    click(u"SettingsPane.uninstall"_s);
    ASSERT_TRUE(dialog());
    QTest::mouseClick(&dialog()->programOnly(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([this] { return !exitCodes.isEmpty(); }));
    EXPECT_EQ(exitCodes, QList<int>{0});
    EXPECT_TRUE(QFileInfo(AppPaths::root()).isDir()) << "only the program goes";

    // Forgets the code of the first removal. Otherwise the wait below would end at once, before
    // the second one had done anything.
    exitCodes.clear();
    click(u"SettingsPane.uninstall"_s);
    ASSERT_TRUE(dialog());
    QTest::mouseClick(&dialog()->programAndData(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([this] { return !exitCodes.isEmpty(); }));
    // Checked as soon as the exit is asked for, so the data folder has to be gone by then, not
    // merely due to go.
    EXPECT_FALSE(QFileInfo::exists(AppPaths::root())) << "the data goes with it";
}

} // namespace
} // namespace hv
