/*
 * Checks how a single message is shown: the bubble and its time, the blocks made from the text,
 * the thinking dots, images, the resend control, file cards and selection by pointer. The fixture
 * places free-standing views over one store and gives them their height itself, since no thread
 * lays them out. A streaming reply is played by changing the message's text and passing it to
 * setMessage() again; the view then rebuilds only the blocks affected and keeps its cards. The
 * palette and the animation clock are shared state and are reset around the tests.
 */
#include "widgets/dialog/message_view.h"

#include "state/store_fixture.h"
#include "widgets/controls/pressable.h"
#include "widgets/controls/thinking_dots.h"
#include "widgets/dialog/code_text.h"
#include "widgets/dialog/file_card.h"
#include "widgets/dialog/formatted_line.h"
#include "widgets/dialog/message_block.h"
#include "workbench/animation_clock.h"
#include "workbench/palette.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

using test::TempProject;

// An id of a fixed moment, 09:05 local time.
QString _idAt(int hour, int minute)
{
    // The moment is built in local time and the view shows local time, so the expected texts hold
    // in any time zone.
    const QDateTime moment(QDate(2024, 5, 17), QTime(hour, minute));
    // Message ids count microseconds, hence the milliseconds times 1000.
    return QString::number(moment.toMSecsSinceEpoch() * 1000);
}

class Messages : public test::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        Palette::resetForTests();
        AnimationClock::resetForTests();
        AnimationClock::setManual(true);
    }
    void TearDown() override
    {
        // The views are built on a reference to the store, so they go before the base fixture is
        // torn down.
        views.clear();
        AnimationClock::resetForTests();
        StoreFixture::TearDown();
    }

    MessageView &show(const AssistantMessage &message, bool live = false, int width = 760)
    {
        // A store is made only when there is none yet. A test that needs a project therefore calls
        // openStore() before its first show().
        Store &made = store ? *store : makeStore();
        auto view = std::make_unique<MessageView>(made);
        view->setMessage(message, live);
        // The height depends on the message, so the message has to be set before this.
        view->resize(width, view->heightForWidth(width));
        view->show();
        views.push_back(std::move(view));
        return *views.back();
    }
    // Gives the view the height its present content needs at its current width. Tests call it
    // after a card opens, an image arrives or the width changes, because the views here have no
    // owner that would do it.
    static void fit(MessageView &view)
    {
        view.resize(view.width(), view.heightForWidth(view.width()));
    }
    template<typename T>
    static QList<T *> visible(QWidget &root)
    {
        // Leaves out children that exist but are hidden, which findChildren() alone would count.
        // The question is put relative to root, so it does not depend on whether root itself is on
        // the screen.
        QList<T *> found;
        for (T *child : root.findChildren<T *>()) {
            if (child->isVisibleTo(&root)) {
                found.append(child);
            }
        }
        return found;
    }
    // Brings a nested child into root's coordinates, the ones bubbleRect() and timeRect() use, so
    // that their edges can be compared.
    static QRectF boxIn(QWidget &root, QWidget *child)
    {
        return {QPointF(child->mapTo(&root, QPoint(0, 0))), QSizeF(child->size())};
    }

    std::vector<std::unique_ptr<MessageView>> views;
};

TEST(MessageViewLayout, bubbleWidthsKeepTheirBoundsWhereTheRowHasRoom)
{
    struct Case
    {
        bool user;
        double row;
        double widest;
    };
    // User rows: 1000 − 168 = 832. At 400 and 300 that would give 232 and 132, but a lower bound
    // takes over and is cut to the room in the row, 164 px less than its width: 236 and 136.
    // Assistant rows: 0.94 × 1000 − 36 = 904, while at 300 the 246 gives way to 300 − 36 = 264. At
    // 3000 the formulas give 2832 for the user and 2784 for the assistant, and the caps of 2000
    // and 1900 hold.
    const Case cases[] = {
        {true, 1000, 832},
        {false, 1000, 904}, // W − 168 and 0.94 W − 36
        {true, 300, 136},
        {false, 300, 264}, // the lower bounds yield to the row
        {true, 400, 236},
        {false, 3000, 1900},
        {true, 3000, 2000},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(MessageView::bubbleWidthLimit(c.user, c.row), c.widest)
            << (c.user ? "user " : "assistant ") << c.row;
    }
}

TEST_F(Messages, aFinishedReplyShowsItsTimeAndTheCheckAUserMessageTheTimeAlone)
{
    MessageView &reply = show(AssistantMessage(u"assistant"_s, u"Готово."_s, _idAt(9, 5)));
    EXPECT_EQ(reply.timeText(), u"09:05"_s);
    EXPECT_TRUE(reply.showsCheck());
    EXPECT_NE(reply.findChild<QWidget *>(u"ModelAvatar"_s), nullptr);
    // A null result means that a reply has no such control at all, not even a hidden one.
    EXPECT_EQ(reply.findChild<QWidget *>(u"ResendButton"_s), nullptr);

    MessageView &user = show(AssistantMessage(u"user"_s, u"Сделай сайт"_s, _idAt(23, 59)));
    EXPECT_EQ(user.timeText(), u"23:59"_s);
    EXPECT_FALSE(user.showsCheck());
    EXPECT_NE(user.findChild<QWidget *>(u"UserAvatar"_s), nullptr);
    EXPECT_NE(user.findChild<QWidget *>(u"ResendButton"_s), nullptr);

    // The id gives this message a time, but while it streams there is still no check.
    MessageView &streaming = show(AssistantMessage(u"assistant"_s, u"Пиш"_s, _idAt(9, 5), {}, true));
    EXPECT_FALSE(streaming.showsCheck());

    // An id that is not a number holds no moment, so the time shown falls back to the present one.
    MessageView &other = show(AssistantMessage(u"system"_s, u"**x**"_s, u"no-number"_s));
    EXPECT_NE(other.findChild<QWidget *>(u"ModelAvatar"_s), nullptr) << "any other role: assistant";
    EXPECT_EQ(other.timeText(), QDateTime::currentDateTime().toString(u"HH:mm"_s));
}

TEST_F(Messages, aUsersLastLineKeepsClearOfTheTime)
{
    // Texts whose last line ends anywhere up to the bubble's edge.
    for (int words = 1; words < 60; words += 7) {
        QStringList text;
        for (int i = 0; i < words; ++i) {
            text.append(u"слово"_s);
        }
        MessageView &view = show(AssistantMessage(u"user"_s, text.join(u' '), _idAt(10, 0)),
                                 false,
                                 700);
        auto *line = view.findChild<FormattedLine *>();
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->shownText(), text.join(u' ')) << "the text exactly as typed";
        // The free box starts where the last line's text ends.
        const QRectF free = line->trailingBox().translated(boxIn(view, line).topLeft());
        // The free box was moved from the line's coordinates into the view's, like this one. A
        // time that starts at or to the right of its left edge cannot cover the last line of text.
        const QRectF time = view.timeRect();
        EXPECT_TRUE(view.bubbleRect().contains(time));
        EXPECT_GE(time.left(), free.left()) << words << " words: the time covers no text";
        EXPECT_LE(free.bottom(), view.bubbleRect().bottom() - MessageView::bubblePaddingY) << words;
    }
}

TEST_F(Messages, theThinkingMarkFollowsTheLastBlockAsItsKindAsks)
{
    MessageView &paragraph = show(
        AssistantMessage(u"assistant"_s, u"Сейчас сделаю"_s, {}, {}, true));
    auto dots = visible<ThinkingDots>(paragraph);
    ASSERT_EQ(dots.size(), 1);
    auto *line = paragraph.findChild<FormattedLine *>();
    const QRectF lineBox = boxIn(paragraph, line);
    const QRectF dotBox = boxIn(paragraph, dots.front());
    // The text is wider than 40 px, so this rules out dots placed at the start of the line.
    EXPECT_GT(dotBox.left(), lineBox.left() + 40) << "after the last character";
    EXPECT_LT(dotBox.bottom(), lineBox.bottom()) << "on the same line";

    MessageView &heading = show(AssistantMessage(u"assistant"_s, u"Текст\n## План"_s, {}, {}, true));
    dots = visible<ThinkingDots>(heading);
    ASSERT_EQ(dots.size(), 1);
    // The text makes two lines, the paragraph's and the heading's, and the heading's was made
    // last.
    const QRectF headingLine = boxIn(heading, heading.findChildren<FormattedLine *>().last());
    EXPECT_GE(boxIn(heading, dots.front()).top(), headingLine.bottom()) << "on a line of its own";

    // The fence is still open in a streaming message, so its block is a file being written, and
    // the card's own text says so in place of the dots.
    MessageView &code = show(
        AssistantMessage(u"assistant"_s, u"Файл:\n```html index.html\n<p>"_s, {}, {}, true));
    EXPECT_TRUE(visible<ThinkingDots>(code).isEmpty()) << "a file being written shows no dots";
    auto *card = code.findChild<FileCard *>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->meta(), u"Пишет…"_s);

    MessageView &empty = show(AssistantMessage(u"assistant"_s, QString(), {}, {}, true));
    EXPECT_EQ(visible<ThinkingDots>(empty).size(), 1)
        << "before the first character: only the dots";

    MessageView &finished = show(AssistantMessage(u"assistant"_s, u"```html index.html\n<p>"_s));
    EXPECT_TRUE(visible<ThinkingDots>(finished).isEmpty());
    EXPECT_EQ(finished.findChild<FileCard *>()->meta(), u"html · 1 строка"_s)
        << "an unclosed fence of a finished reply is not being written";
    EXPECT_FALSE(finished.findChild<FileCard *>()->expanded());
}

TEST_F(Messages, theDotsUnderAHeadingAQuoteOrADividerStartRightBelowItWith8PixelsUnder)
{
    const ChatBlock blocks[] = {HeadingBlock{u"План"_s, 1},
                                HeadingBlock{u"План"_s, 3},
                                QuoteBlock{u"Цитата"_s},
                                DividerBlock{}};
    const MessageBlock::Context context;
    // Owns the blocks made in the loop and deletes them at the end of the test. It is never shown,
    // so the dots are looked up by existence and not by visibility.
    QWidget parent;
    for (const ChatBlock &block : blocks) {
        MessageBlock *view = MessageBlock::make(block, 0, &parent);
        // The block is presented twice, and only the first flag differs. It brings in the dots, so
        // the difference between the two heights is exactly what the dots add.
        view->present(block, false, true, context);
        const double plain = view->heightAt(400);
        view->present(block, true, true, context);
        const double live = view->heightAt(400);
        const auto dots = view->findChildren<ThinkingDots *>();
        ASSERT_EQ(dots.size(), 1) << view->objectName().toStdString();
        // The height may be fractional while widgets sit on whole pixels: a height of 31.6 puts
        // the dots at 32.
        EXPECT_EQ(dots.front()->y(), static_cast<int>(std::round(plain)))
            << view->objectName().toStdString();
        EXPECT_DOUBLE_EQ(live - plain, FormattedLine::dotSize + 8)
            << view->objectName().toStdString();
    }
}

// The bubble is panelLift: inline code on the same fill would show no chip, and its padding
// would read as a space before the punctuation after it (the avatar has panel pixels too).
TEST_F(Messages, inlineCodeStandsOnAChipThatDiffersFromTheBubble)
{
    // Both palettes are tried, since the chip and the bubble could share a fill in one of them and
    // differ in the other.
    for (const bool light : {false, true}) {
        Palette::setLight(light);
        const auto chipPixels = [&](const QString &text) {
            MessageView &view = show(AssistantMessage(u"assistant"_s, text));
            QImage image(view.size(), QImage::Format_ARGB32);
            image.fill(Qt::red);
            // Without the flag for the window background, pixels that nothing paints stay red and
            // are not counted as panel.
            view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            int count = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    count += image.pixelColor(x, y).rgb() == Palette::panel().rgb() ? 1 : 0;
                }
            }
            return count;
        };
        // The same sentence without code gives the base count. Panel pixels from elsewhere, such
        // as the avatar's, are in both counts, so only the surplus speaks for the chip.
        const int plain = chipPixels(u"Откройте index.html, чтобы посмотреть."_s);
        EXPECT_GT(chipPixels(u"Откройте `index.html`, чтобы посмотреть."_s), plain + 100)
            << "light " << light;
    }
    // setLight() changes the palette for the whole process, so the default is put back for later
    // tests.
    Palette::resetForTests();
}

TEST_F(Messages, aStreamingReplyGrowsByItsLastBlockAndCardsKeepTheirState)
{
    QString text = u"# Сайт\n\nВступление.\n\n```css style.css\nbody {}\n```\n\nДалее"_s;
    AssistantMessage message(u"assistant"_s, text, _idAt(12, 0), {}, true);
    MessageView &view = show(message, true);
    // The heading, the paragraph, the card and the paragraph that is still growing.
    EXPECT_EQ(view.blocks().size(), 4);
    auto *card = view.findChild<FileCard *>();
    ASSERT_NE(card, nullptr);
    // The reply is still streaming, but the fence of this file is closed, so its card counts as
    // finished and starts folded.
    EXPECT_FALSE(card->expanded());
    // Opening the card gives it a state that differs from its default, so a card made anew during
    // the updates below would be noticed.
    card->toggle();

    for (const QString &more : {u" идёт"_s, u" текст"_s}) {
        // The text has no break in it, so it lengthens the last paragraph and leaves the number of
        // blocks as it is.
        message.text += more;
        view.setMessage(message, true);
        EXPECT_EQ(view.lastRebuilt(), 1) << "only the last block is laid out again";
    }
    message.text += u"\n\n- пункт"_s;
    view.setMessage(message, true);
    EXPECT_EQ(view.lastRebuilt(), 2) << "the block that was last gives up its dots to the new one";
    EXPECT_EQ(view.blocks().size(), 5);
    EXPECT_EQ(view.findChild<FileCard *>(), card) << "the card is kept by its key";
    EXPECT_TRUE(card->expanded());

    const int before = view.heightForWidth(view.width());
    message.text += u"\n- второй\n- третий"_s;
    view.setMessage(message, true);
    EXPECT_GT(view.heightForWidth(view.width()), before);

    message.streaming = false;
    view.setMessage(message, false);
    EXPECT_TRUE(view.showsCheck());
    EXPECT_TRUE(visible<ThinkingDots>(view).isEmpty());
}

TEST_F(Messages, oneTurnAtTwoWidths)
{
    const QString text = u"Вот план сайта кофейни: главная страница с меню, **часами работы** и "
                         u"картой, отдельная страница с `контактами` и форма обратной связи."_s;
    MessageView &wide = show(AssistantMessage(u"assistant"_s, text), false, 1000);
    MessageView &narrow = show(AssistantMessage(u"assistant"_s, text), false, 300);
    // 904 and 264 are the limits that bubbleWidthLimit() gives an assistant's row at widths of
    // 1000 and 300.
    EXPECT_LE(wide.bubbleRect().width(), 904);
    EXPECT_LE(narrow.bubbleRect().width(), 264);
    // The avatar and its gap stand to the left of the bubble, so it cannot start before the sum of
    // the two.
    EXPECT_GE(narrow.bubbleRect().left(), MessageView::avatarSide + MessageView::avatarGap);
    EXPECT_LE(narrow.bubbleRect().right(), 300);
    EXPECT_GT(narrow.height(), wide.height()) << "the narrow bubble wraps into more lines";

    MessageView &shortReply = show(AssistantMessage(u"assistant"_s, u"Да."_s), false, 1000);
    EXPECT_LT(shortReply.bubbleRect().width(), 200) << "as narrow as its content allows";
}

TEST_F(Messages, imagesWhoseFilesAreGoneAreLeftOut)
{
    const QString folder = QDir::homePath();
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString kept = folder + u"/kept.png"_s;
    const QString gone = folder + u"/gone.png"_s;
    ASSERT_TRUE(picture.save(kept));
    ASSERT_TRUE(picture.save(gone));
    // The file is written first and then deleted, so the message names a path that was good once,
    // as with a picture the user has removed since.
    QFile::remove(gone);
    const AssistantMessage asked(u"user"_s, u"Как на фото"_s, _idAt(8, 0), {kept, gone});
    MessageView &view = show(asked);
    // The store reads the images on a worker; the view takes them at a later sync.
    ASSERT_TRUE(test::spinUntil([&view, &asked] { return !view.setMessage(asked, false); }));
    // The view got its height when it was shown, and the row of images may have come in since, so
    // it is fitted before anything is measured.
    fit(view);
    auto *line = view.findChild<FormattedLine *>();
    // The two bounds enclose exactly one row of images. The text starts at least 96 px and the
    // spacing below the padding, less 1 px for rounding, and less than 192 px below it, where a
    // second row would have pushed it.
    EXPECT_GE(boxIn(view, line).top(),
              view.bubbleRect().top() + MessageView::bubblePaddingY + MessageView::imageHeight
                  + MessageView::imageSpacing - 1)
        << "one image of 96 px and its space above the text";
    EXPECT_LT(boxIn(view, line).top(),
              view.bubbleRect().top() + MessageView::bubblePaddingY + 2 * MessageView::imageHeight)
        << "no second row for the missing file";

    // The picture fills its box, with its corners rounded into the bubble, at every width.
    for (const int width : {600, 420}) {
        // The old height is only carried along here; fit() then reads the new width and works out
        // the height for it.
        view.resize(width, view.height());
        fit(view);
        const QImage shot = view.grab().toImage();
        const QPointF box = view.bubbleRect().topLeft()
                            + QPointF(MessageView::bubblePaddingX, MessageView::bubblePaddingY);
        // The point is half way down a 96 px image and well away from its corners. The picture has
        // a single colour, so scaling cannot change what is found there.
        EXPECT_EQ(shot.pixelColor((box + QPointF(40, 48)).toPoint()), QColor(Qt::darkCyan))
            << "at " << width;
        EXPECT_NE(shot.pixelColor(box.toPoint()), QColor(Qt::darkCyan))
            << "the corner is cut, at " << width;
    }
}

TEST_F(Messages, theResendControlActsOnlyWhileNothingRuns)
{
    TempProject project{{u"index.html"_s, "<h1>hi</h1>"}};
    openStore(project);
    // The spaces around the text show that resending trims it: the new turn is expected without
    // them.
    const AssistantMessage asked(u"user"_s, u"  Сделай сайт  "_s, _idAt(9, 0));
    StoreTest::messages(*store).append(asked);
    MessageView &view = show(asked);
    auto *resend = view.findChild<Pressable *>(u"ResendButton"_s);
    ASSERT_NE(resend, nullptr);
    EXPECT_EQ(resend->toolTip(), u"Отправить снова"_s);
    EXPECT_GT(boxIn(view, resend).top(), view.bubbleRect().top()) << "4 px lower than the bubble";

    StoreTest::setBusy(*store, true);
    // The message is the same, but passing it again makes the view take in the store's new busy
    // state, which decides whether the control can be tapped.
    view.setMessage(asked, false);
    EXPECT_FALSE(resend->tapEnabled());
    QTest::mouseClick(resend, Qt::LeftButton);
    // Only the turn added by hand is there, so the click on the disabled control sent nothing.
    EXPECT_EQ(store->messages().size(), 1);

    StoreTest::setBusy(*store, false);
    view.setMessage(asked, false);
    EXPECT_TRUE(resend->tapEnabled());
    QTest::mouseClick(resend, Qt::LeftButton);
    // Sending adds the turn through the event loop. The reply's own row may follow before the
    // check runs, hence at least 2 and not exactly 2.
    ASSERT_TRUE(test::spinUntil([this] { return store->messages().size() >= 2; }));
    EXPECT_EQ(store->messages().at(1).text, u"Сделай сайт"_s) << "a new turn at the end";
    EXPECT_TRUE(store->messages().at(1).isUser());
    // The resent turn starts a run, and waiting for its end keeps it from reaching into the
    // teardown.
    ASSERT_TRUE(test::spinUntil([this] { return !store->busy(); }));
}

TEST_F(Messages, openingACardShowsItsCodeInTheEditorWithoutWritingIt)
{
    // The file on disk and the code in the message differ, so each check below can tell which of
    // the two it sees.
    TempProject project{{u"index.html"_s, "<h1>old</h1>"}};
    openStore(project);
    MessageView &view = show(
        AssistantMessage(u"assistant"_s, u"Обновил:\n```html index.html\n<h1>new</h1>\n```"_s));
    auto *card = view.findChild<FileCard *>();
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card->findChild<Pressable *>(u"FileCard.open"_s), Qt::LeftButton);
    EXPECT_EQ(store->center(), CenterMode::editor);
    ASSERT_TRUE(store->activePath().has_value());
    EXPECT_EQ(*store->activePath(), u"index.html"_s);
    ASSERT_NE(store->activeDocument(), nullptr);
    EXPECT_EQ(store->activeDocument()->text, u"<h1>new</h1>"_s);
    // The document holds the message's code as a preview. The file is then read back from disk to
    // show that opening the card did not write it.
    EXPECT_TRUE(store->activeDocument()->preview);
    QFile disk(project.root() + u"/index.html"_s);
    ASSERT_TRUE(disk.open(QIODevice::ReadOnly));
    EXPECT_EQ(disk.readAll(), "<h1>old</h1>");
}

TEST_F(Messages, thePointerSelectsAcrossBlocksButNotInCardHeads)
{
    MessageView &view = show(AssistantMessage(
        u"assistant"_s,
        u"Первый абзац.\n\n- пункт один\n- пункт два\n\n```js app.js\nconst a = 1;\n```"_s));
    auto *card = view.findChild<FileCard *>();
    // A folded card has no code widget, so it is opened for the selection to reach its code. The
    // fit comes next, because the positions used below depend on the final layout.
    card->toggle();
    fit(view);
    const QList<FormattedLine *> lines = view.findChildren<FormattedLine *>();
    // One for the paragraph and one for each list item. The code in the card is a CodeText and
    // does not count here.
    ASSERT_EQ(lines.size(), 3);
    ASSERT_NE(card->codeText(), nullptr);

    const QRectF code = boxIn(view, card->codeText());
    // Pressed on the text itself: the line lets the press through to the row.
    QTest::mousePress(lines.at(0), Qt::LeftButton, {}, QPoint(1, 5));
    // One pixel in from the right and two up from the bottom is still inside the code widget but
    // past the last character, so the drag takes the code to its end.
    QTest::mouseMove(&view, code.bottomRight().toPoint() - QPoint(1, 2));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, code.bottomRight().toPoint() - QPoint(1, 2));
    // Blocks and list items are joined by single breaks. The list marks are left out, and so is
    // the card's head with its file name.
    EXPECT_EQ(view.selection().selectedText(),
              u"Первый абзац.\nпункт один\nпункт два\nconst a = 1;"_s);

    QGuiApplication::clipboard()->clear();
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), view.selection().selectedText());

    // The head of a card is outside the selection: a press there flips the card and selects
    // nothing.
    view.selection().clear();
    // The events below go to the view itself, so the head's rectangle is moved from the card's
    // coordinates into the view's.
    const QRect head(card->mapTo(&view, card->headRect().topLeft()), card->headRect().size());
    QTest::mousePress(&view, Qt::LeftButton, {}, head.topLeft() + QPoint(30, 10));
    EXPECT_FALSE(view.selection().dragging());
    QTest::mouseRelease(&view, Qt::LeftButton, {}, head.topLeft() + QPoint(30, 10));
    // The press above was handed straight to the view, which ignored it. This click goes to the
    // head's own widget and folds the card that was opened at the start.
    QTest::mouseClick(card->findChild<Pressable *>(u"FileCard.head"_s),
                      Qt::LeftButton,
                      {},
                      QPoint(30, 10));
    EXPECT_FALSE(card->expanded());
    EXPECT_FALSE(view.selection().hasSelection());
}

TEST_F(Messages, theMenuCopiesTheSelectionAndSelectsAll)
{
    MessageView &view = show(AssistantMessage(u"assistant"_s, u"Один.\n\n> Цитата\n> вторая"_s));
    QContextMenuEvent event(QContextMenuEvent::Mouse,
                            view.bubbleRect().center().toPoint(),
                            view.mapToGlobal(view.bubbleRect().center().toPoint()));
    // The event is handled before this returns, and the test then goes on with the menu open. The
    // menu must therefore be shown without a loop of its own, as with popup(), or the test would
    // hang here.
    QCoreApplication::sendEvent(&view, &event);
    auto *menu = view.findChild<QMenu *>(u"SelectionMenu"_s);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->text(), u"Копировать"_s);
    EXPECT_FALSE(menu->actions().at(0)->isEnabled()) << "nothing selected yet";
    EXPECT_EQ(menu->actions().at(1)->text(), u"Выделить всё"_s);
    // Triggering the action does what a click on the entry would, without needing the menu's
    // position on the screen.
    menu->actions().at(1)->trigger();
    menu->close();
    // The quote marks are markup and not text, so they are missing, while the break between the
    // two quoted lines is kept.
    EXPECT_EQ(view.selection().selectedText(), u"Один.\nЦитата\nвторая"_s);
    view.selection().copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"Один.\nЦитата\nвторая"_s);
}

TEST_F(Messages, aDoubleClickSelectsAWord)
{
    MessageView &view = show(AssistantMessage(u"assistant"_s, u"альфа бета гамма"_s));
    auto *line = view.findChild<FormattedLine *>();
    const QRectF box = boxIn(view, line);
    // The line's widget may be wider than its text, so the middle is taken from the text's own
    // width. With words of 5, 4 and 5 letters, it falls inside the second one.
    const double x = box.left() + line->widestAt(line->width()) / 2;
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPointF(x, box.center().y()).toPoint());
    EXPECT_EQ(view.selection().selectedText(), u"бета"_s);
}

} // namespace
} // namespace hv
