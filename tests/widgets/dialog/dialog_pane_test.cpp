/*
 * Checks the dialog pane as a whole: the empty body and its button, the message thread with its
 * waiting row, the card that asks before files are written, and the controls that clear the
 * dialog. Each widget test opens or makes a store, builds a pane over it, changes the store
 * directly or by a click, and calls refreshNow() before reading what the pane shows. Clicks are
 * also checked by their effect on the store and on the project's files. The scroll and title rules
 * are tested as plain functions, without a pane.
 */
#include "widgets/dialog/dialog_pane.h"

#include "base/dialog_archive.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/fill_button.h"
#include "widgets/controls/icon_chip.h"
#include "widgets/controls/model_avatar.h"
#include "widgets/controls/text_link.h"
#include "widgets/controls/wrapped_text.h"
#include "widgets/dialog/dialog_fixture.h"
#include "widgets/dialog/dialog_menu.h"
#include "widgets/dialog/dialog_thread.h"
#include "widgets/dialog/message_view.h"

#include <QApplication>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::runTask;
using test::spinUntil;
using test::TempProject;

// Owns the pane under test. pane() may be called repeatedly, but the pane refers to its store, so
// a test that replaces the store must drop the pane first.
class Dialog : public test::DialogFixture
{
protected:
    // The pane is shown because isVisible() on a child is true only when its ancestors are visible
    // as well, and most checks here rest on it.
    DialogPane &pane(Store &made)
    {
        _pane = std::make_unique<DialogPane>(made);
        _pane->resize(900, 700);
        _pane->show();
        return *_pane;
    }
    // The pane goes before the base fixture's teardown, as it was built over a reference to the
    // store.
    void TearDown() override
    {
        _pane.reset();
        DialogFixture::TearDown();
    }

    std::unique_ptr<DialogPane> _pane;
};

TEST(DialogLayout, theThreadKeepsItsDistanceFromTheBottomAsItGrows)
{
    // The first argument is the scroll range's maximum and the second the distance to keep from
    // the bottom. 800 - 120 gives 680, while 100 - 400 would be negative and is held at 0.
    EXPECT_EQ(DialogThread::anchoredValue(500, 0), 500) << "at the bottom it stays there";
    EXPECT_EQ(DialogThread::anchoredValue(800, 120), 680);
    EXPECT_EQ(DialogThread::anchoredValue(100, 400), 0);
    EXPECT_EQ(DialogThread::anchoredValue(0, 0), 0);
    EXPECT_EQ(DialogHead::titleText(std::nullopt), u"Диалог с персонажем"_s);
    EXPECT_EQ(DialogHead::titleText(u"app.py"_s), u"Диалог с персонажем • app.py"_s);
}

TEST_F(Dialog, theEmptyBodySaysWhatIsMissingAndOffersTheButtonThatHelps)
{
    struct Case
    {
        const char *name;
        bool project;
        QString mode;
        QString url;
        QString title;
        QString button; // the tooltip, or empty for none
    };
    // The rows fix the precedence when several things are missing. An unusable server decides the
    // title even without a project, but the button then offers the folder first; the server
    // settings come once a project is open. A missing model gets a title and no button.
    const QList<Case> cases{
        {"no project, backend",
         false,
         u"remote"_s,
         u"http://127.0.0.1:9/v1"_s,
         u"Откройте проект"_s,
         u"Открыть папку"_s},
        {"project, backend", true, u"remote"_s, u"http://127.0.0.1:9/v1"_s, u"Начните диалог"_s, {}},
        {"project, unusable server",
         true,
         u"remote"_s,
         u"не адрес"_s,
         u"Подключите сервер"_s,
         u"Настройки сервера"_s},
        {"no project, unusable server",
         false,
         u"remote"_s,
         u"не адрес"_s,
         u"Подключите сервер"_s,
         u"Открыть папку"_s},
        {"project, no model", true, u"local"_s, {}, u"Выберите модель"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are written before the store is made, so that each store starts with the
        // backend of its case.
        settings->inferenceMode = c.mode;
        settings->remoteUrl = c.url;
        TempProject project{{u"a.txt"_s, "a"}};
        Store &s = c.project ? openStore(project) : makeStore();
        DialogPane &view = pane(s);
        EXPECT_TRUE(view.emptyBody().isVisible());
        EXPECT_FALSE(view.thread().isVisible());
        EXPECT_EQ(view.emptyDialog().title().text(), c.title);
        EXPECT_EQ(view.emptyDialog().caption().text(), s.emptyCaption());
        // The button's visibility is checked in both directions, so a button left over where none
        // is expected fails as well.
        EXPECT_EQ(view.emptyDialog().button().isVisible(), !c.button.isEmpty());
        if (!c.button.isEmpty()) {
            EXPECT_EQ(view.emptyDialog().button().toolTip(), c.button);
        }
        EXPECT_FALSE(view.head().clearControl().active());
        EXPECT_FALSE(view.meta().savedMark().isVisible());
        // The next pass makes a new store, so the pane that refers to the old one is destroyed
        // first.
        _pane.reset();
        store.reset();
    }
}

TEST_F(Dialog, theOpenFolderButtonAndTheSettingsButtonCallTheStore)
{
    settings->inferenceMode = u"remote"_s;
    settings->remoteUrl = u"не адрес"_s;
    TempProject project{{u"a.txt"_s, "a"}};
    Store &s = makeStore();
    DialogPane &view = pane(s);
    // The fixture's picker answers with this folder in place of a real system dialog and records
    // the title it was asked with.
    picker.folder = project.root();
    click(view.emptyDialog().button());
    // The folder is opened asynchronously, so the workspace's root is awaited before the pane is
    // refreshed.
    ASSERT_TRUE(spinUntil([&s] { return s.workspace().root().has_value(); }));
    EXPECT_EQ(picker.titles, QStringList{u"Открыть"_s});
    view.refreshNow();
    // With a project open the unusable server is the remaining obstacle, so the same button now
    // leads to the settings.
    EXPECT_EQ(view.emptyDialog().button().toolTip(), u"Настройки сервера"_s);
    click(view.emptyDialog().button());
    EXPECT_TRUE(s.settingsOpen());
}

TEST_F(Dialog, theWaitingRowShowsUntilTheReplyHasAMessageOfItsOwn)
{
    // Must come before openStore(), so that the store is opened with the remote backend; the model
    // label checked further down takes its name, writer, from here.
    useRemoteBackend();
    TempProject project{{u"a.txt"_s, "a"}};
    Store &s = openStore(project);
    DialogPane &view = pane(s);
    StatusColumn &status = view.thread().status();

    // A request that has just begun: the thread, not the empty body, even without messages.
    StoreTest::setBusy(s, true);
    view.refreshNow();
    EXPECT_TRUE(view.thread().isVisible());
    EXPECT_TRUE(status.waitingRow().isVisible());
    EXPECT_TRUE(view.head().clearControl().active());

    // The user's own message does not count as a reply, so the waiting row stays below it.
    StoreTest::messages(s).append(AssistantMessage(u"user"_s, u"Сделай сайт"_s));
    view.refreshNow();
    EXPECT_TRUE(status.waitingRow().isVisible());
    ASSERT_EQ(view.thread().messageViews().size(), 1);

    // The last argument marks the message as still streaming. A partial reply is enough to replace
    // the waiting row, and its avatar is live until the streaming ends.
    StoreTest::messages(s).append(AssistantMessage(u"assistant"_s, u"Пишу"_s, {}, {}, true));
    view.refreshNow();
    EXPECT_FALSE(status.waitingRow().isVisible());
    QList<MessageView *> views = view.thread().messageViews();
    ASSERT_EQ(views.size(), 2);
    EXPECT_TRUE(views[1]->findChild<ModelAvatar *>()->live());
    // Kept to compare by address: the later refresh must update the existing view and not build a
    // new one for the same message.
    MessageView *first = views[0];

    // The end of a reply shows in two places, the store's busy state and the message's streaming
    // mark, so both are changed before the refresh.
    StoreTest::setBusy(s, false);
    StoreTest::messages(s).last().streaming = false;
    view.refreshNow();
    views = view.thread().messageViews();
    EXPECT_EQ(views[0], first) << "a message keeps its view";
    EXPECT_FALSE(views[1]->findChild<ModelAvatar *>()->live());
    EXPECT_FALSE(status.waitingRow().isVisible());
    EXPECT_TRUE(view.meta().savedMark().isVisible());
    EXPECT_EQ(view.meta().modelLabel().text(), u"Модель: writer"_s);

    // The stop link of the waiting row.
    StoreTest::setBusy(s, true);
    // With the reply removed the user's message is last again, which brings the waiting row and
    // its stop link back.
    StoreTest::messages(s).removeLast();
    view.refreshNow();
    ASSERT_TRUE(status.waitingRow().isVisible());
    LocalLlm::clearCancel();
    click(status.stopLink());
    EXPECT_TRUE(LocalLlm::cancelled());
    StoreTest::setBusy(s, false);
}

TEST_F(Dialog, theReviewCardApprovesDeclinesAndTheNoticeUndoes)
{
    TempProject project{{u"a.txt"_s, "a"}};
    Store &s = openStore(project);
    StoreTest::messages(s).append(AssistantMessage(u"user"_s, u"Сделай сайт"_s));
    // One folder and three files, which the card counts separately as 3 and 1. The folder comes
    // before the file created inside it.
    const QList<FileMutation> batch{
        {u"css"_s, MutationKind::mkdir, {}, {}, std::nullopt},
        {u"index.html"_s, MutationKind::create, {}, u"<html></html>"_s, std::nullopt},
        {u"css/style.css"_s, MutationKind::create, {}, u"body{}"_s, std::nullopt},
        {u"about.html"_s, MutationKind::create, {}, u"<p>о нас</p>"_s, std::nullopt},
    };
    StoreTest::pendingMutations(s) = batch;
    DialogPane &view = pane(s);
    StatusColumn &status = view.thread().status();
    ASSERT_TRUE(status.reviewCard().isVisible());
    EXPECT_EQ(status.reviewCard().text(),
              u"Модель просит изменить 3 файл., 1 пап. в «"_s + s.workspace().name()
                  + u"». Запись только после разрешения."_s);
    EXPECT_FALSE(status.noticeRow().isVisible());

    // The write is complete when the click returns, so the files are read without waiting; the
    // card and the notice need the refresh.
    click(status.approveButton());
    EXPECT_TRUE(project.exists(u"css/style.css"_s));
    EXPECT_EQ(project.read(u"about.html"_s), QByteArray("<p>о нас</p>"));
    view.refreshNow();
    EXPECT_FALSE(status.reviewCard().isVisible());
    ASSERT_TRUE(status.noticeRow().isVisible());
    // The notice counts every mutation in the batch, folder included: 1 + 3 = 4.
    EXPECT_EQ(s.notice(), u"Записано: 4"_s);
    ASSERT_TRUE(status.undoLink().isVisible());

    // Undoing also removes the folder the batch had made, which leaves the project as it was and
    // lets the same batch be used again below.
    click(status.undoLink());
    EXPECT_FALSE(project.exists(u"index.html"_s));
    EXPECT_FALSE(project.exists(u"css"_s));
    view.refreshNow();
    EXPECT_EQ(s.notice(), u"Последний пакет отменён"_s);
    EXPECT_FALSE(status.undoLink().isVisible());

    StoreTest::pendingMutations(s) = batch;
    view.refreshNow();
    click(status.declineLink());
    view.refreshNow();
    EXPECT_EQ(s.notice(), u"Запись отклонена"_s);
    EXPECT_FALSE(status.reviewCard().isVisible());
    // The undo had already removed this file, so its absence now shows that declining wrote
    // nothing.
    EXPECT_FALSE(project.exists(u"index.html"_s));
}

TEST_F(Dialog, theHeadAndTheMenuClearTheDialog)
{
    TempProject project{{u"app.py"_s, "print(1)\n"}};
    Store &s = openStore(project);
    DialogPane &view = pane(s);
    QApplication::setActiveWindow(&view);

    // The menu's row is live on an empty dialog; clearing it changes nothing visible.
    click(view.head().moreChip());
    auto *menu = view.findChild<DialogMenu *>();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    // The menu is modal but does not block the caller, so the test can go on and click its row.
    EXPECT_TRUE(menu->isModal());
    click(menu->clearRow());
    EXPECT_FALSE(menu->isVisible());
    EXPECT_TRUE(s.messages().isEmpty());

    StoreTest::messages(s).append(AssistantMessage(u"user"_s, u"Вопрос"_s));
    StoreTest::messages(s).append(AssistantMessage(u"assistant"_s, u"Ответ"_s));
    // Writes the archive to disk, so that the check after clearing covers the removal of a file
    // that was there.
    s.persistDialog();
    view.refreshNow();
    ASSERT_TRUE(view.head().clearControl().active());
    click(view.head().clearControl());
    EXPECT_TRUE(s.messages().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(DialogArchive::fileFor(project.root())));
    view.refreshNow();
    EXPECT_TRUE(view.emptyBody().isVisible());
    EXPECT_FALSE(view.head().clearControl().active());

    StoreTest::messages(s).append(AssistantMessage(u"user"_s, u"Ещё вопрос"_s));
    view.refreshNow();
    click(view.head().moreChip());
    // The menu opened earlier may still be a hidden child of the pane, so a plain findChild()
    // could return the wrong one. The loop picks a visible menu and leaves null if there is none.
    menu = nullptr;
    for (DialogMenu *open : view.findChildren<DialogMenu *>()) {
        menu = open->isVisible() ? open : menu;
    }
    ASSERT_NE(menu, nullptr);
    click(menu->clearRow());
    EXPECT_TRUE(s.messages().isEmpty());
}

} // namespace
} // namespace hv
