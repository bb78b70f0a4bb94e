// The messages of the dialog: a finished conversation with prose, a list, a quote and file
// cards, and a reply caught while it streams with a card being written.

#include "screen_states.h"
#include "state/store.h"
#include "widgets/dialog/file_card.h"
#include "widgets/dialog/message_view.h"
#include "workbench/palette.h"

#include <QDateTime>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace hv::screens {
namespace {

constexpr int threadWidth = 820;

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
        column->addStretch(1);
    }

    MessageView &add(const AssistantMessage &message, bool live = false)
    {
        auto *view = new MessageView(_store, this);
        view->setMessage(message, live);
        auto *column = static_cast<QVBoxLayout *>(layout());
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
            card->toggle();
        }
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
    QString text = u"Добавлю страницу меню и ссылку на неё в шапке.\n\n```html menu.html\n"
                   u"<!doctype html>\n<html lang=\"ru\">\n<head>\n  <meta charset=\"utf-8\">\n"
                   u"  <title>Меню — Зерно</title>\n</head>\n<body>\n  <main>\n    <h1>Меню</h1>\n"
                   u"    <section>\n      <h2>Кофе</h2>\n      <ul>\n        <li>Эспрессо — 150 "
                   u"₽</li>\n"
                   u"        <li>Капучино — 220 ₽</li>\n"_s;
    AssistantMessage reply(u"assistant"_s, text, _idAt(10, 2), {}, true);
    MessageView &view = thread.add(reply, true);
    thread.resize(threadWidth, 640);
    thread.show();
    scene.settle(200);
    // The reply grows while the picture waits: the card follows its end.
    for (const QString &more :
         {u"        <li>Латте — 240 ₽</li>\n"_s, u"      </ul>\n    </section>\n"_s}) {
        reply.text += more;
        view.setMessage(reply, true);
        scene.settle(60);
    }
    scene.shoot(u"dialog-streaming-card-open"_s, &thread);

    // Folded by the user while it is written: the head pulses.
    if (auto *card = view.findChild<FileCard *>()) {
        card->toggle();
    }
    scene.settle(320);
    scene.shoot(u"dialog-streaming-card-folded"_s, &thread);

    AssistantMessage prose(u"assistant"_s,
                           u"## Готово\n\nСтраница меню добавлена. Теперь"_s,
                           _idAt(10, 3),
                           {},
                           true);
    Thread second(store);
    second.add(AssistantMessage(u"user"_s, u"Что дальше?"_s, _idAt(10, 3)));
    second.add(prose, true);
    second.resize(threadWidth, 300);
    second.show();
    scene.settle(400);
    scene.shoot(u"dialog-streaming-prose"_s, &second);
}

const Registration conversation(300, u"dialog-conversation"_s, &_conversation);
const Registration streaming(310, u"dialog-streaming"_s, &_streaming);

} // namespace
} // namespace hv::screens
