// The messages of the dialog: a finished conversation with prose, a list, a quote and file
// cards, and a reply caught while it streams with a card being written. Then the dialog pane in
// the window: the empty dialog of a new project, a streaming reply, the review card, the thread
// after approval and the composer with two images attached.

#include "agent/project_architect.h"
#include "base/app_settings.h"
#include "screen_states.h"
#include "state/store.h"
#include "state/store_fixture.h"
#include "state/store_reply_host.h"
#include "widgets/dialog/dialog_menu.h"
#include "widgets/dialog/dialog_thread.h"
#include "widgets/dialog/file_card.h"
#include "widgets/dialog/message_view.h"
#include "workbench/palette.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace hv::screens {
namespace {

constexpr int threadWidth = 820;

// Builds a message id from a fixed day and the given clock time, in microseconds since the epoch.
// The time is taken as local, so the same hour and minute come back on a machine in another time
// zone. Ids one minute apart, such as 9:41 and 9:42, differ by 60,000,000.
QString _idAt(int hour, int minute)
{
    const QDateTime moment(QDate(2025, 3, 14), QTime(hour, minute));
    return QString::number(moment.toMSecsSinceEpoch() * 1000);
}

// A column of message rows on the window's ground, as the dialog's thread shows them.
class Thread final : public QWidget
{
public:
    explicit Thread(Store &store)
        : _store(store)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 20, 24, 10);
        column->setSpacing(0);
        // This stretch stays the last item of the column and pushes the rows to the top when the
        // widget is taller than they are. add() relies on it being there.
        column->addStretch(1);
    }

    // Appends a row and returns its view, which the thread owns as a child, so the reference must
    // not be used after the thread is gone.
    MessageView &add(const AssistantMessage &message, bool live = false)
    {
        auto *view = new MessageView(_store, this);
        view->setMessage(message, live);
        // The cast holds because the constructor installs a QVBoxLayout and nothing replaces it.
        auto *column = static_cast<QVBoxLayout *>(layout());
        // Inserts before the closing stretch: the first view goes to index 0 while the count is 1,
        // the second to index 1 while it is 2.
        column->insertWidget(column->count() - 1, view);
        return *view;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::ink());
    }

private:
    Store &_store;
};

const QString _question = u"Сделай одностраничный сайт для кофейни «Зерно»: меню, часы работы и "
                          u"контакты. Стиль тёплый, без лишнего."_s;

// One reply that brings together a heading, a list, bold text, a quote and two fenced files. Each
// fence names its language and then its path, as in "html index.html".
const QString _answer = u"## План\n\n"
                        u"Сделаю одну страницу и отдельный файл стилей. На странице:\n\n"
                        u"- шапка с названием и **часами работы**;\n"
                        u"- меню из трёх разделов — кофе, чай, выпечка;\n"
                        u"- блок контактов с адресом и `tel:`-ссылкой.\n\n"
                        u"> Цвета взял из вашего логотипа: тёплый коричневый и сливочный.\n\n"
                        u"```html index.html\n"
                        u"<!doctype html>\n"
                        u"<html lang=\"ru\">\n"
                        u"<head>\n"
                        u"  <meta charset=\"utf-8\">\n"
                        u"  <title>Зерно</title>\n"
                        u"  <link rel=\"stylesheet\" href=\"css/style.css\">\n"
                        u"</head>\n"
                        u"<body>\n"
                        u"  <header><h1>Зерно</h1><p>Ежедневно 8:00–22:00</p></header>\n"
                        u"</body>\n"
                        u"</html>\n"
                        u"```\n\n"
                        u"```css css/style.css\n"
                        u"body { margin: 0; font-family: Georgia, serif; background: #f6efe6; }\n"
                        u"header { padding: 48px 24px; color: #3b2a1e; }\n"
                        u"```\n\n"
                        u"Откройте `index.html`, чтобы посмотреть."_s;

// Shoots the same finished conversation in both tones. The thread is rebuilt after each theme
// change, so the card has to be opened again each time.
void _conversation(Scene &scene)
{
    Store &store = scene.store();
    for (const bool light : {false, true}) {
        store.setLightTheme(light);
        scene.settle();
        Thread thread(store);
        thread.add(AssistantMessage(u"user"_s, _question, _idAt(9, 41)));
        MessageView &reply = thread.add(AssistantMessage(u"assistant"_s, _answer, _idAt(9, 42)));
        thread.add(AssistantMessage(u"user"_s, u"Спасибо!"_s, _idAt(9, 45)));
        // The first card opened by the user, the second left folded.
        if (auto *card = reply.findChild<FileCard *>()) {
            // findChild() yields a single card, and only that one is toggled.
            card->toggle();
        }
        // Measured after the card is toggled and all rows are added, so that the picture is as
        // tall as the conversation needs at this width.
        thread.resize(threadWidth, thread.layout()->totalHeightForWidth(threadWidth));
        thread.show();
        scene.settle(300);
        scene.shoot(light ? u"dialog-conversation-light"_s : u"dialog-conversation-dark"_s, &thread);
    }
    store.setLightTheme(false);
    scene.settle();
}

void _streaming(Scene &scene)
{
    Store &store = scene.store();
    Thread thread(store);
    thread.add(AssistantMessage(u"user"_s, u"Добавь страницу с меню."_s, _idAt(10, 2)));
    // The fence is opened but not closed, so the reply breaks off in the middle of the file, as a
    // stream does.
    QString text = u"Добавлю страницу меню и ссылку на неё в шапке.\n\n```html menu.html\n"
                   u"<!doctype html>\n<html lang=\"ru\">\n<head>\n  <meta charset=\"utf-8\">\n"
                   u"  <title>Меню — Зерно</title>\n</head>\n<body>\n  <main>\n    <h1>Меню</h1>\n"
                   u"    <section>\n      <h2>Кофе</h2>\n      <ul>\n        <li>Эспрессо — 150 "
                   u"₽</li>\n"
                   u"        <li>Капучино — 220 ₽</li>\n"_s;
    AssistantMessage reply(u"assistant"_s, text, _idAt(10, 2), {}, true);
    MessageView &view = thread.add(reply, true);
    // A fixed height, unlike in the finished conversation, where the thread is measured to fit its
    // rows.
    thread.resize(threadWidth, 640);
    thread.show();
    scene.settle(200);
    // The reply grows while the picture waits: the card follows its end.
    for (const QString &more :
         {u"        <li>Латте — 240 ₽</li>\n"_s, u"      </ul>\n    </section>\n"_s}) {
        reply.text += more;
        // The view is handed the whole reply so far and not just the added lines, so reply.text
        // has to keep accumulating.
        view.setMessage(reply, true);
        scene.settle(60);
    }
    scene.shoot(u"dialog-streaming-card-open"_s, &thread);

    // Folded by the user while it is written: the head pulses.
    if (auto *card = view.findChild<FileCard *>()) {
        // Folds the card in the view that has just been streaming, so this picture continues from
        // the previous one and depends on its state.
        card->toggle();
    }
    scene.settle(320);
    scene.shoot(u"dialog-streaming-card-folded"_s, &thread);

    // This reply breaks off in the middle of a sentence and has no fence, so it shows streaming
    // without a card.
    AssistantMessage prose(u"assistant"_s,
                           u"## Готово\n\nСтраница меню добавлена. Теперь"_s,
                           _idAt(10, 3),
                           {},
                           true);
    // A separate thread keeps the earlier messages out of this picture; the first one lives on
    // until the function returns.
    Thread second(store);
    second.add(AssistantMessage(u"user"_s, u"Что дальше?"_s, _idAt(10, 3)));
    second.add(prose, true);
    second.resize(threadWidth, 300);
    second.show();
    scene.settle(400);
    scene.shoot(u"dialog-streaming-prose"_s, &second);
}

// The pane's states are set straight in the store, as a request would leave them; each state
// leaves the dialog empty and idle for the next.
void _leave(Store &store)
{
    // The busy flag, the pending lists and the draft are each reset here, because the scenes set
    // them one by one. Scenes call this both before they start and after they finish, so a state
    // added to a scene needs its reset here or in that scene.
    StoreTest::setBusy(store, false);
    StoreTest::pendingMutations(store).clear();
    StoreTest::pendingImages(store).clear();
    store.updateDraft(QString());
    store.clearDialog();
}

const QString _menuRequest = u"Добавь страницу меню со стилями."_s;

void _emptyNewProject(Scene &scene)
{
    Store &store = scene.store();
    _leave(store);
    store.showDialog();
    scene.settle(300);
    scene.shoot(u"dialog-pane-empty"_s);
}

void _streamingReply(Scene &scene)
{
    Store &store = scene.store();
    _leave(store);
    // A reference to the store's own list: what is appended here is at once part of the dialog,
    // without passing through a request.
    QList<AssistantMessage> &messages = StoreTest::messages(store);
    messages.append(AssistantMessage(u"user"_s, _menuRequest, _idAt(11, 20)));
    // Busy with no reply in the list yet is the waiting state of the first picture.
    StoreTest::setBusy(store, true);
    store.showDialog();
    scene.settle(300);
    scene.shoot(u"dialog-pane-waiting"_s);

    // The unfinished reply joins the question while the store is still busy, which turns waiting
    // into streaming.
    messages.append(AssistantMessage(u"assistant"_s,
                                     u"Добавлю страницу меню и ссылку на неё в шапке.\n\n"
                                     u"```html menu.html\n<!doctype html>\n<html lang=\"ru\">\n"
                                     u"<head>\n  <meta charset=\"utf-8\">\n  <title>Меню</title>\n"
                                     u"</head>\n<body>\n  <h1>Меню</h1>\n"_s,
                                     _idAt(11, 20),
                                     {},
                                     true));
    // The list was changed directly, so the dialog is shown again before the next picture.
    store.showDialog();
    scene.settle(400);
    scene.shoot(u"dialog-pane-streaming"_s);
    _leave(store);
}

void _reviewAndApproval(Scene &scene)
{
    Store &store = scene.store();
    _leave(store);
    // The same strings go into the message's fences and into the pending mutations below, so the
    // cards in the reply and the files to be approved have equal contents.
    const QString menu
        = u"<!doctype html>\n<html lang=\"ru\">\n<head>\n  <meta charset=\"utf-8\">\n"
          u"  <title>Меню</title>\n  <link rel=\"stylesheet\" href=\"css/menu.css\">\n"
          u"</head>\n<body>\n  <h1>Меню</h1>\n  <p>Эспрессо — 150 ₽</p>\n</body>\n"
          u"</html>"_s;
    const QString css = u"h1 { color: #6b4; }\np { font-size: 18px; }"_s;
    QList<AssistantMessage> &messages = StoreTest::messages(store);
    messages.append(AssistantMessage(u"user"_s, _menuRequest, _idAt(11, 20)));
    messages.append(AssistantMessage(u"assistant"_s,
                                     u"Добавлю страницу меню и её стили.\n\n```html menu.html\n"_s
                                         + menu + u"\n```\n\n```css css/menu.css\n"_s + css
                                         + u"\n```"_s,
                                     _idAt(11, 21)));
    // Both files are new, so they are queued as create. The paths must match those named in the
    // reply's fences.
    StoreTest::pendingMutations(store)
        = {FileMutation{u"menu.html"_s, MutationKind::create, {}, menu, std::nullopt},
           FileMutation{u"css/menu.css"_s, MutationKind::create, {}, css, std::nullopt}};
    store.persistDialog();
    store.showDialog();
    scene.settle(300);
    scene.shoot(u"dialog-pane-review"_s);

    // Applies the batch queued above, so the approved picture depends on the review state set up
    // before it.
    store.applyMutations();
    scene.settle(300);
    scene.shoot(u"dialog-pane-approved"_s);
    // Takes the applied files back before the dialog is cleared, so that later scenes can create
    // the same paths again.
    store.undoMutations();
    scene.settle(100);
    _leave(store);
}

// The pending batch of the review card: menu.html and its stylesheet.
void _pendingBatch(Store &store, const QString &target = u"menu.html"_s)
{
    const QString menu = u"<!doctype html>\n<html lang=\"ru\">\n<body>\n  <h1>Меню</h1>\n</body>\n"
                         u"</html>"_s;
    QList<AssistantMessage> &messages = StoreTest::messages(store);
    messages.append(AssistantMessage(u"user"_s, _menuRequest, _idAt(11, 20)));
    messages.append(AssistantMessage(u"assistant"_s,
                                     u"Добавлю страницу меню.\n\n```html "_s + target + u"\n"_s
                                         + menu + u"\n```"_s,
                                     _idAt(11, 21)));
    // Assignment replaces whatever was pending, so the batch holds just this one file.
    StoreTest::pendingMutations(store) = {
        FileMutation{target, MutationKind::create, {}, menu, std::nullopt}};
    store.persistDialog();
    store.showDialog();
}

// The review card in the light tone, then the notices its actions leave: declined, undone and a
// write the project refuses.
void _reviewNotices(Scene &scene)
{
    Store &store = scene.store();
    _leave(store);
    _pendingBatch(store);
    // Only the review card is shot in the light tone; the theme goes back to dark before the
    // notices.
    store.setLightTheme(true);
    scene.settle();
    scene.shoot(u"dialog-pane-review-light"_s);
    store.setLightTheme(false);
    scene.settle();

    // Each notice gets a batch of its own, because declining, undoing or failing uses up the
    // state, and _leave() clears what remains before the next one.
    store.declineMutations();
    scene.settle(300);
    scene.shoot(u"dialog-notice-declined"_s);
    _leave(store);

    _pendingBatch(store);
    store.applyMutations();
    scene.settle(300);
    // Undo has something to take back only because the batch was applied just before.
    store.undoMutations();
    scene.settle(300);
    scene.shoot(u"dialog-notice-undone"_s);
    _leave(store);

    // The path climbs out of the project folder, so applying it ends in the error notice and not
    // in a written file.
    _pendingBatch(store, u"../menu.html"_s);
    store.applyMutations();
    scene.settle(300);
    scene.shoot(u"dialog-notice-error"_s);
    _leave(store);
    scene.settle(100);
}

// The empty dialog in remote mode without a server address.
void _noServer(Scene &scene)
{
    Store &store = scene.store();
    _leave(store);
    // A copy of the address, taken before it is emptied, so that it can be put back after the
    // picture. A return added in between would leave later scenes without a server.
    const QString url = store.settings().remoteUrl;
    store.setRemoteUrl(QString());
    store.showDialog();
    scene.settle(300);
    scene.shoot(u"dialog-pane-no-server"_s);
    store.setRemoteUrl(url);
    scene.settle(300);
}

void _composerImages(Scene &scene)
{
    Store &store = scene.store();
    _leave(store);
    // The folder and its files are deleted when this object goes out of scope, so the images must
    // be out of the store before the function ends.
    QTemporaryDir folder;
    QStringList paths;
    const QList<QColor> colours{QColor(0xB5, 0x56, 0x2B), QColor(0x3B, 0x6E, 0x8F)};
    for (int i = 0; i < colours.size(); ++i) {
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(colours.at(i));
        QPainter painter(&image);
        painter.fillRect(QRect(0, 0, 320, 40), Qt::white);
        painter.fillRect(QRect(24, 70, 180, 20), QColor(255, 255, 255, 160));
        // The painter has to finish with the image before it is saved.
        painter.end();
        // The files count from 1: shot-1.png and shot-2.png.
        const QString path = QDir(folder.path()).filePath(u"shot-%1.png"_s.arg(i + 1));
        image.save(path);
        paths.append(path);
    }
    // The composer is given paths and not image data, so the files must exist while the picture is
    // taken.
    StoreTest::pendingImages(store) = paths;
    store.updateDraft(u"Сделай такую же шапку"_s);
    store.showDialog();
    scene.settle(300);
    scene.shoot(u"dialog-pane-composer-images"_s);
    _leave(store);
    // Shows the cleared composer and lets it settle while the folder still exists, so the pane
    // lets go of the images before their files are deleted.
    store.showDialog();
    scene.settle(100);
}

// A question asked with two screenshots and the answer under it.
void _messagesWithImages(Scene &scene)
{
    Store &store = scene.store();
    _leave(store);
    // The message refers to files in this folder, so it has to outlive the picture; _leave()
    // clears the dialog before the folder is removed.
    QTemporaryDir folder;
    QStringList paths;
    const QList<QColor> colours{QColor(0x2F, 0x4A, 0x3A), QColor(0xE8, 0xD9, 0xC0)};
    for (int i = 0; i < colours.size(); ++i) {
        QImage image(640, 400, QImage::Format_RGB32);
        image.fill(colours.at(i));
        QPainter painter(&image);
        painter.fillRect(QRect(0, 0, 640, 64), QColor(0x6B, 0x44, 0x23));
        painter.fillRect(QRect(48, 120, 300, 28), QColor(255, 255, 255, 180));
        painter.fillRect(QRect(48, 170, 220, 18), QColor(255, 255, 255, 120));
        painter.end();
        const QString path = QDir(folder.path()).filePath(u"screen-%1.png"_s.arg(i + 1));
        image.save(path);
        paths.append(path);
    }
    QList<AssistantMessage> &messages = StoreTest::messages(store);
    // Here the images belong to a sent message, as its fourth argument, and not to the composer's
    // pending list.
    messages.append(AssistantMessage(u"user"_s,
                                     u"Сделай такую же шапку, как на этих экранах."_s,
                                     _idAt(12, 5),
                                     paths));
    messages.append(AssistantMessage(u"assistant"_s,
                                     u"На экранах тёмно-коричневая шапка во всю ширину с "
                                     u"названием слева и светлым текстом. Сделаю такую же."_s,
                                     _idAt(12, 6)));
    store.showDialog();
    scene.settle(600);
    scene.shoot(u"dialog-pane-images"_s);
    _leave(store);
}

// A request that needs the architect model before it can plan the files: its card.
void _architectCard(Scene &scene)
{
    Store &store = scene.store();
    _leave(store);
    // Remembered so that the models panel can be put back as it was, should the steps below open
    // or close it.
    const bool modelsOpen = store.modelsOpen();
    const std::optional<ModelOffer> offer = ProjectArchitect::offerOf(store.library().offers());
    // Without an architect model among the library's offers there is no card to show, so the scene
    // ends without a picture. _leave() has already run, and nothing else has been changed.
    if (!offer) {
        return;
    }
    const QString request = u"Собери сайт кофейни из пяти страниц с общим меню."_s;
    // The host is tied to the project's current generation, so it is created right where it is
    // used.
    StoreReplyHost host(store, store.projectGeneration());
    QList<AssistantMessage> &messages = StoreTest::messages(store);
    messages.append(AssistantMessage(u"user"_s, request, _idAt(13, 10)));
    // The store is told which model and request are waiting before the message that offers the
    // download is added.
    host.awaitArchitect(*offer, request);
    host.appendMessage(ProjectArchitect::downloadRequest(*offer), false);
    store.showDialog();
    scene.settle(400);
    scene.shoot(u"dialog-pane-architect"_s);
    // The waiting request is set through the host and is cleared through it as well, before the
    // common reset.
    host.clearArchitect();
    // toggleModels() only flips the panel, so it is called just when the state differs from the
    // remembered one; an unconditional call could open a panel that was closed.
    if (store.modelsOpen() != modelsOpen) {
        store.toggleModels();
    }
    _leave(store);
    scene.settle(300);
}

// The dialog's menu open over the window.
void _dialogMenu(Scene &scene)
{
    Store &store = scene.store();
    _leave(store);
    _pendingBatch(store);
    // The batch is used only for its two messages. Dropping the mutation leaves a conversation
    // without a pending review behind the menu.
    StoreTest::pendingMutations(store).clear();
    scene.settle(300);
    DialogMenu *menu = DialogMenu::openOver(&scene.window(), store);
    scene.settle(300);
    // This scene uses shootScreen() where the others here use shoot(), as the menu lies over the
    // window.
    scene.shootScreen(u"dialog-menu"_s);
    if (menu) {
        // Closed before the dialog is cleared, so the menu does not stay open over the next scene.
        menu->close();
    }
    scene.settle(200);
    _leave(store);
}

// A long dialog: the pane opens on its newest turns, then shows turns from the middle, where the
// thread built only the rows around them.
void _longDialog(Scene &scene)
{
    Store &store = scene.store();
    _leave(store);
    QList<AssistantMessage> &messages = StoreTest::messages(store);
    // Makes 1000 pairs of question and answer. Even indexes are the user's and odd ones the
    // assistant's, and i / 2 + 1 gives both halves of a pair the same section number: 0 and 1 give
    // 1, 1998 and 1999 give 1000.
    for (int i = 0; i < 2000; ++i) {
        // Adding the index keeps the ids distinct and rising in the order of the messages.
        const QString id = QString::number(1700000000000000LL + i);
        if (i % 2 == 0) {
            messages.append(
                AssistantMessage(u"user"_s, u"Добавь раздел "_s + QString::number(i / 2 + 1), id));
        } else {
            messages.append(AssistantMessage(u"assistant"_s,
                                             u"Добавил раздел **"_s + QString::number(i / 2 + 1)
                                                 + u"**.\n\n- разметка\n- стили\n\n```css "
                                                   u"style.css\n.section { margin: 0 auto; }\n"
                                                   u"```\n\nГотово."_s,
                                             id));
        }
    }
    store.showDialog();
    scene.settle(300);
    scene.shoot(u"dialog-pane-long-end"_s);
    if (auto *thread = scene.window().findChild<DialogThread *>()) {
        // Scrolls to the top of message 1000, which is even and so a user's turn, the one that
        // asks for section 501.
        thread->verticalScrollBar()->setValue(thread->messageRect(1000).top());
    }
    scene.settle(300);
    scene.shoot(u"dialog-pane-long-middle"_s);
    _leave(store);
}

const Registration conversation(300, u"dialog-conversation"_s, &_conversation);
const Registration streaming(310, u"dialog-streaming"_s, &_streaming);
const Registration paneEmpty(320, u"dialog-pane-empty"_s, &_emptyNewProject);
// A scene may take pictures under names other than its own: this one also shoots
// "dialog-pane-waiting".
const Registration paneStreaming(330, u"dialog-pane-streaming"_s, &_streamingReply);
const Registration paneReview(340, u"dialog-pane-review"_s, &_reviewAndApproval);
const Registration paneComposer(350, u"dialog-pane-composer"_s, &_composerImages);
// Besides the three notices, this scene also shoots "dialog-pane-review-light".
const Registration notices(360, u"dialog-notice"_s, &_reviewNotices);
const Registration noServer(370, u"dialog-pane-no-server"_s, &_noServer);
const Registration paneLong(380, u"dialog-pane-long"_s, &_longDialog);
const Registration paneImages(385, u"dialog-pane-images"_s, &_messagesWithImages);
const Registration architect(390, u"dialog-pane-architect"_s, &_architectCard);
const Registration menu(395, u"dialog-menu"_s, &_dialogMenu);

} // namespace
} // namespace hv::screens
