/*
 * Checks a scrolling thread of messages that builds widgets only for the rows near the viewport
 * and works with guessed heights for the rest. A fixture writes turns straight into the store's
 * list, puts a DialogPane over the store and drives the scroll bar; the tests then compare the
 * built views with the store's messages and with the rectangles the thread reports. The pane is
 * brought up to date by refreshNow(), and released views die only through the event loop, so a
 * test changes the list or scrolls first, then settles, then looks. The band search and the height
 * guess are also tested apart from scrolling.
 */
#include "widgets/dialog/dialog_thread.h"

#include "widgets/dialog/dialog_fixture.h"
#include "widgets/dialog/dialog_pane.h"
#include "widgets/dialog/file_card.h"
#include "widgets/dialog/message_block.h"
#include "widgets/dialog/message_view.h"
#include "workbench/type.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::TempProject;

// The turns of a long dialog: prompts, and replies with prose, a list and a file card.
AssistantMessage _turn(int i)
{
    // The row number is added to a large base, so ids are distinct and rise with the row.
    // Comparing ids therefore tells whether a view shows the message of its own row.
    const QString id = QString::number(1700000000000000LL + i);
    // Even rows are one-line prompts and odd rows much taller replies, so an even count ends on a
    // reply: with 2000 turns, row 1999 is one. A misplaced row shows up because neighbours differ
    // in height.
    if (i % 2 == 0) {
        return {u"user"_s, u"Вопрос номер "_s + QString::number(i), id};
    }
    return {u"assistant"_s,
            u"Ответ номер "_s + QString::number(i)
                + u".\n\n- разметка\n- стили\n\n```css style.css\n.a { margin: 0; }\n```\n\nГотово."_s,
            id};
}

class Thread : public test::DialogFixture
{
protected:
    // Has to run first in each test, because thread() and bar() dereference _pane. The turns go in
    // before the pane exists, and one refresh by hand makes it take them in.
    DialogPane &open(int count)
    {
        useRemoteBackend();
        Store &s = openStore(_project);
        QList<AssistantMessage> &messages = StoreTest::messages(s);
        for (int i = 0; i < count; ++i) {
            messages.append(_turn(i));
        }
        _pane = std::make_unique<DialogPane>(s);
        // The limits in the tests, such as fewer than 60 built views, are meant for a pane of this
        // size.
        _pane->resize(900, 700);
        _pane->show();
        _pane->refreshNow();
        return *_pane;
    }
    void TearDown() override
    {
        // The pane is built on a reference to the store, so it goes before the base fixture is
        // torn down.
        _pane.reset();
        DialogFixture::TearDown();
    }

    DialogThread &thread() const { return _pane->thread(); }
    QScrollBar &bar() const { return *thread().verticalScrollBar(); }
    // The views let go are deleted once the loop is back.
    static void settle()
    {
        // A plain sendPostedEvents() can leave deferred deletions in the queue, so the next call
        // asks for them by type. This order also deletes the views that are released while the
        // first call runs.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void scrollTo(int value)
    {
        bar().setValue(value);
        settle();
    }
    // The rows of the store in the view's reach: each built view shows its own message.
    void expectViewsShowTheirMessages() const
    {
        const QList<AssistantMessage> &messages = store->messages();
        // Rows without a view are passed over, so this alone does not prove that anything was
        // built; callers check particular rows as well.
        for (qsizetype i = 0; i < messages.size(); ++i) {
            if (MessageView *view = thread().viewAt(i)) {
                EXPECT_EQ(view->message().id, messages.at(i).id) << i;
                EXPECT_EQ(view->geometry(), thread().messageRect(i)) << i;
            }
        }
    }
    // Where the row's view lies in the visible part.
    int topInView(qsizetype index) const
    {
        // Rectangles are in content coordinates: a row at 5000 with the bar at 4900 lies at 100. A
        // negative result means that the row's top is scrolled off.
        return thread().messageRect(index).top() - bar().value();
    }
    [[nodiscard]] bool builtRowsAreNear() const
    {
        // The band is the viewport widened by buildMargin at both ends. A view that only touches
        // the band counts as near. Views kept for a selection or an opened card may lie outside
        // it, so the test for those does not call this.
        const int top = bar().value() - DialogThread::buildMargin;
        const int bottom = bar().value() + thread().viewport()->height()
                           + DialogThread::buildMargin;
        for (MessageView *view : thread().messageViews()) {
            if (view->geometry().bottom() < top || view->geometry().top() > bottom) {
                return false;
            }
        }
        return true;
    }

    TempProject _project{{u"a.txt"_s, "a"}};
    std::unique_ptr<DialogPane> _pane;
};

TEST(DialogThreadLayout, theRowsWithinABandAreThoseReachingIntoIt)
{
    // Row i spans tops[i] to tops[i + 1], so there is one entry more than there are rows. These
    // six make five rows: 0–100, 100–150, 150–400, an empty one at 400, and 400–500.
    const std::vector<int> tops{0, 100, 150, 400, 400, 500};
    struct Case
    {
        int top;
        int bottom;
        qsizetype first;
        qsizetype last;
    };
    // The results are half-open ranges, so equal ends mean no row. For 160 to 450, rows 2 and 4
    // reach in and the empty row 3 lies between them, giving 2 to 5. For 100 to 150, rows 0 and 2
    // only touch the band and stay out.
    for (const Case &c : {
             Case{0, 1, 0, 1},
             Case{-500, -10, 0, 0},    // above the first row
             Case{99, 101, 0, 2},      // across a boundary
             Case{100, 150, 1, 2},     // exactly one row
             Case{160, 450, 2, 5},     // an empty row in between is within
             Case{500, 900, 5, 5},     // below the last row
             Case{-1000, 10000, 0, 5}, // all of them
         }) {
        EXPECT_EQ(DialogThread::rowsWithin(tops, c.top, c.bottom), std::make_pair(c.first, c.last))
            << c.top << ".." << c.bottom;
    }
    // A single entry is an end without any row, so nothing is found although the band covers 0.
    EXPECT_EQ(DialogThread::rowsWithin({0}, 0, 100), std::make_pair(qsizetype{0}, qsizetype{0}));
}

TEST_F(Thread, aGuessedHeightIsNearTheMeasuredOne)
{
    // No turns are needed here: this only provides the store for the separate views below.
    open(0);
    const TextStyle reading = Type::reading();
    const double charWidth = QFontMetricsF(reading.font).averageCharWidth();
    const QString prose = u"Слово за словом складывается длинный абзац текста. "_s.repeated(12);
    for (const int width : {860, 480}) {
        for (const AssistantMessage &message : {
                 AssistantMessage(u"user"_s, u"Коротко"_s),
                 AssistantMessage(u"user"_s, prose),
                 AssistantMessage(u"assistant"_s, prose + u"\n\n"_s + prose),
                 _turn(1),
             }) {
            MessageView view(*store);
            view.setMessage(message, false);
            const double measured = view.heightForWidth(width);
            const int guessed
                = MessageView::guessHeight(message, width, reading.lineBox(), charWidth);
            // With a measured height of 200 px, the guess has to fall between 120 and 300.
            EXPECT_GT(guessed, measured * 0.6)
                << width << " " << message.text.left(20).toStdString();
            EXPECT_LT(guessed, measured * 1.5)
                << width << " " << message.text.left(20).toStdString();
        }
    }
}

TEST_F(Thread, aLongDialogBuildsOnlyTheRowsNearTheViewAndOpensAtTheEnd)
{
    open(2000);
    const QList<MessageView *> built = thread().messageViews();
    EXPECT_GT(built.size(), 0);
    EXPECT_LT(built.size(), 60) << "a few screens of rows, not the whole dialog";
    ASSERT_NE(thread().viewAt(1999), nullptr) << "the newest message is in view";
    EXPECT_EQ(thread().viewAt(0), nullptr);
    EXPECT_TRUE(thread().pinned());
    EXPECT_EQ(bar().value(), bar().maximum());
    EXPECT_LE(thread().messageRect(1999).bottom(), bar().value() + thread().viewport()->height());
    EXPECT_TRUE(builtRowsAreNear());
    expectViewsShowTheirMessages();

    // Another refresh reuses every view it has.
    _pane->refreshNow();
    // The lists hold pointers, so equality means the very same widgets in the same order.
    EXPECT_EQ(thread().messageViews(), built);
}

TEST_F(Thread, scrollingToAFarRowBuildsItWithItsMessageAndKeepsItInPlace)
{
    open(2000);
    MessageView *last = thread().viewAt(1999);
    ASSERT_NE(last, nullptr);

    // This position still rests on guessed heights. Once the rows around row 10 are measured, its
    // top may shift, say from 1800 to 1750, and the bar has to shift with it for topInView(10) to
    // be 0.
    scrollTo(thread().messageRect(10).top());
    MessageView *far = thread().viewAt(10);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->message().text, store->messages().at(10).text);
    EXPECT_TRUE(far->isVisible());
    EXPECT_EQ(topInView(10), 0) << "measuring the rows around it did not move it";
    // The row is asked for by index, because settle() has already deleted the view that last
    // points to.
    EXPECT_EQ(thread().viewAt(1999), nullptr) << "the rows at the end were let go";
    EXPECT_FALSE(thread().pinned());
    EXPECT_TRUE(builtRowsAreNear());
    expectViewsShowTheirMessages();

    // The very top, and back to the end.
    scrollTo(0);
    ASSERT_NE(thread().viewAt(0), nullptr);
    EXPECT_EQ(thread().viewAt(0)->message().id, store->messages().at(0).id);
    EXPECT_GE(thread().messageRect(0).top(), DialogThread::spaceAtTop);
    scrollTo(bar().maximum());
    EXPECT_TRUE(thread().pinned());
    ASSERT_NE(thread().viewAt(1999), nullptr);
    expectViewsShowTheirMessages();
}

TEST_F(Thread, theEndStaysInViewWhileAReplyStreamsAndAScrolledUpViewStaysStill)
{
    open(200);
    Store &s = *store;
    QList<AssistantMessage> &messages = StoreTest::messages(s);
    StoreTest::setBusy(s, true);
    messages.append(AssistantMessage(u"assistant"_s, u"Начинаю."_s, {}, {}, true));
    _pane->refreshNow();
    const qsizetype reply = messages.size() - 1;
    // Each paragraph gets its own refresh and event pass, so the thread goes through one height
    // change per paragraph, as it does while text streams in.
    const auto grow = [&](int lines) {
        for (int i = 0; i < lines; ++i) {
            messages.last().text += u"\n\nЕщё один абзац ответа, который растёт."_s;
            _pane->refreshNow();
            settle();
        }
    };
    grow(5);
    EXPECT_TRUE(thread().pinned());
    EXPECT_EQ(bar().value(), bar().maximum());
    ASSERT_NE(thread().viewAt(reply), nullptr);
    EXPECT_EQ(thread().viewAt(reply)->message().text, messages.last().text);
    EXPECT_LE(thread().messageRect(reply).bottom(), bar().value() + thread().viewport()->height());

    // The user scrolls up a little: what is in view stays where it is as the reply grows.
    scrollTo(bar().maximum() - 400);
    ASSERT_FALSE(thread().pinned());
    // Finds the topmost row that is at least partly visible. Its top may be above the viewport, so
    // the position kept in before can be negative.
    qsizetype top = -1;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (thread().messageRect(i).bottom() > bar().value()) {
            top = i;
            break;
        }
    }
    ASSERT_GE(top, 0);
    const int before = topInView(top);
    const int valueBefore = bar().value();
    grow(5);
    EXPECT_EQ(topInView(top), before);
    // The reply grows at the very bottom of the content, so nothing above it moves and the bar's
    // value has to stay as well.
    EXPECT_EQ(bar().value(), valueBefore);
    EXPECT_FALSE(thread().pinned());
    // The distance to the end was set to 400, and the value has not changed, so only a larger
    // maximum can widen it.
    EXPECT_GT(bar().maximum() - bar().value(), 400) << "the end moved on below";

    // Back at the end, the view follows it again.
    scrollTo(bar().maximum());
    grow(3);
    EXPECT_TRUE(thread().pinned());
    EXPECT_EQ(bar().value(), bar().maximum());
    StoreTest::setBusy(s, false);
}

TEST_F(Thread, aRowWithASelectionOrAnOpenedCardKeepsItsViewFarAway)
{
    open(400);
    MessageView *selected = thread().viewAt(398);
    MessageView *opened = thread().viewAt(399);
    ASSERT_NE(selected, nullptr);
    ASSERT_NE(opened, nullptr);
    selected->selection().selectAll();
    ASSERT_TRUE(selected->selection().hasSelection());
    // Block 2 of a reply is its card, after the opening paragraph and the list.
    FileCard *card = opened->blocks().at(2)->card();
    ASSERT_NE(card, nullptr);
    card->toggle();
    ASSERT_TRUE(card->expanded());
    settle();
    // The control case: as near the end as the other two, but with nothing to keep, so its view
    // has to go.
    const MessageView *plain = thread().viewAt(396);
    ASSERT_NE(plain, nullptr);

    scrollTo(0);
    // The same pointer is required, since a rebuilt view would show the same message without its
    // selection or opened card.
    EXPECT_EQ(thread().viewAt(398), selected);
    EXPECT_EQ(thread().viewAt(399), opened);
    EXPECT_EQ(thread().viewAt(396), nullptr);
    EXPECT_TRUE(card->expanded());
    expectViewsShowTheirMessages();

    // Copying takes the kept selection whole.
    QGuiApplication::clipboard()->clear();
    // Row 398 is a prompt, which is shown exactly as typed, so the whole selection equals the
    // stored text. A reply would lose its markup.
    selected->selection().copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), store->messages().at(398).text);

    scrollTo(bar().maximum());
    EXPECT_EQ(thread().viewAt(398), selected);
    EXPECT_TRUE(selected->selection().hasSelection());
    expectViewsShowTheirMessages();
}

TEST_F(Thread, aNarrowerThreadMeasuresItsRowsAgain)
{
    open(60);
    const int wide = thread().viewAt(59)->height();
    _pane->resize(500, 700);
    settle();
    MessageView *last = thread().viewAt(59);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->width(), thread().viewport()->width() - 2 * DialogThread::sideInset);
    // Not strictly greater, because the short lines of this reply may fit the narrower width
    // without wrapping.
    EXPECT_GE(last->height(), wide);
    EXPECT_EQ(bar().value(), bar().maximum());
    expectViewsShowTheirMessages();
}

} // namespace
} // namespace hv
