/*
 * Checks the message composer in two ways: pure geometry functions for the field's height and the
 * thumbnails' places, then a live bar over a store, driven by key presses and mouse clicks. The
 * store holds the state and the bar mirrors it, so a test changes the store, calls refreshNow()
 * and then reads the widgets. Typing goes the other way and reaches the store's draft without a
 * refresh. Stopping is observed through LocalLlm's static cancel flag, which a test clears before
 * the action it wants to observe.
 */
#include "runtime/local_llm.h"
#include "training/training_fixture.h"
#include "widgets/controls/pressable.h"
#include "widgets/dialog/composer_bar.h"
#include "widgets/dialog/dialog_fixture.h"
#include "widgets/dialog/pending_shot.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using test::runTask;
using test::spinUntil;
using test::TempProject;

// Owns the bar under test on top of the dialog fixture's store and manual animation clock. A test
// opens a store first, then passes it to bar(), which keeps the widget alive until TearDown().
class Composer : public test::DialogFixture
{
protected:
    // Replaces any earlier bar. The window is shown and made active because Qt gives keyboard
    // focus to a widget of the active window, and several tests check hasFocus().
    ComposerBar &bar(Store &made)
    {
        _bar = std::make_unique<ComposerBar>(made);
        _bar->resize(640, _bar->sizeHint().height());
        _bar->show();
        QApplication::setActiveWindow(_bar.get());
        return *_bar;
    }
    // The bar was built over a reference to the store, so it is destroyed before the base fixture
    // takes its own state down.
    void TearDown() override
    {
        _bar.reset();
        DialogFixture::TearDown();
    }
    // The cast selects keyClick's Qt::Key overload. A plain int would convert to the char
    // overload, and a key such as Qt::Key_Return (0x01000004) would lose its high bits.
    static void press(QWidget &edit, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&edit, static_cast<Qt::Key>(key), modifiers);
    }

    std::unique_ptr<ComposerBar> _bar;
};

TEST(ComposerLayout, theFieldGrowsFromOneToEightLinesInABoxOfAtLeast38)
{
    struct Case
    {
        int lines;
        double lineBox;
        int height;
    };
    // The height is lines times line box, held between 38 and eight lines. One line of 20 is
    // raised to 38, two give 40, three of 18.5 give 55.5 and round to 56, and 30 lines stop at 8 *
    // 20 = 160.
    const Case cases[] = {
        {0, 20, 38},
        {1, 20, 38},
        {2, 20, 40},
        {3, 18.5, 56},
        {8, 20, 160},
        {30, 20, 160},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ComposerField::boxHeight(c.lines, c.lineBox), c.height) << c.lines;
    }
}

TEST(ComposerLayout, thumbnailSquaresStandEightPixelsApartAndWrapBeforeAButtonIsCut)
{
    // A thumbnail's widget is its 56 px square plus the remove button's 4 px reach above and to
    // the right; the squares, not the widgets, are 8 px apart.
    struct Case
    {
        qsizetype count;
        int width;
        QList<QRect> boxes;
    };
    // Columns and rows advance by 56 + 8 = 64 px. Three widgets need 128 + 60 = 188 px, so at 187
    // the third one wraps. A row takes its first widget even when the width, here 10, is less than
    // the widget's 60.
    const Case cases[] = {
        {0, 300, {}},
        {1, 10, {QRect(0, 0, 60, 60)}},
        {4,
         188,
         {QRect(0, 0, 60, 60), QRect(64, 0, 60, 60), QRect(128, 0, 60, 60), QRect(0, 64, 60, 60)}},
        {3, 187, {QRect(0, 0, 60, 60), QRect(64, 0, 60, 60), QRect(0, 64, 60, 60)}},
        {2, 60, {QRect(0, 0, 60, 60), QRect(0, 64, 60, 60)}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ShotRow::place(c.count, c.width), c.boxes) << c.count << " in " << c.width;
    }
}

TEST_F(Composer, enterSendsShiftEnterBreaksTheLineAndABlankDraftStays)
{
    TempProject project{{u"a.txt"_s, "a"}};
    Store &s = openStore(project);
    ComposerBar &view = bar(s);
    QTextEdit &edit = view.field().edit();
    edit.setFocus();

    test::typeText(&edit, u"   "_s);
    EXPECT_EQ(s.draft(), u"   "_s);
    // A draft of blanks is not sent, yet the key is still consumed, so the text must stay exactly
    // three spaces.
    press(edit, Qt::Key_Return);
    EXPECT_TRUE(s.messages().isEmpty());
    EXPECT_EQ(edit.toPlainText(), u"   "_s) << "the Enter was taken, no line break";

    edit.clear();
    test::typeText(&edit, u"Первая"_s);
    press(edit, Qt::Key_Return, Qt::ShiftModifier);
    test::typeText(&edit, u"вторая"_s);
    EXPECT_EQ(s.draft(), u"Первая\nвторая"_s);
    EXPECT_TRUE(s.messages().isEmpty());

    // Keypad Enter sends like Enter; the store clears the draft and the field follows it.
    press(edit, Qt::Key_Enter, Qt::KeypadModifier);
    // Sending is asynchronous: wait until a second message has followed the user's and the store
    // is idle again, or the checks below would race with the request.
    ASSERT_TRUE(spinUntil([&s] { return s.messages().size() == 2 && !s.busy(); }));
    EXPECT_EQ(s.messages()[0].text, u"Первая\nвторая"_s);
    view.refreshNow();
    EXPECT_TRUE(edit.toPlainText().isEmpty());
    EXPECT_EQ(edit.textCursor().position(), 0);
}

TEST_F(Composer, aRunningRequestDisablesTheFieldAndTurnsSendIntoStop)
{
    TempProject project{{u"a.txt"_s, "a"}};
    Store &s = openStore(project);
    ComposerBar &view = bar(s);
    QTextEdit &edit = view.field().edit();
    EXPECT_FALSE(view.showsStop());
    EXPECT_EQ(view.send().toolTip(), u"Отправить ⏎"_s);
    edit.setFocus();
    ASSERT_TRUE(edit.hasFocus());

    // The store is busy but the bar has not been refreshed, so the field is still enabled and
    // focused and can receive Esc.
    StoreTest::setBusy(s, true);
    // Between the start of the request and the refresh, Esc in the field stops it.
    LocalLlm::clearCancel();
    press(edit, Qt::Key_Escape);
    EXPECT_TRUE(LocalLlm::cancelled());

    // The refresh brings the bar in line with the busy store: the disabled field loses the focus,
    // and the send control becomes the stop control.
    view.refreshNow();
    EXPECT_FALSE(edit.isEnabled());
    EXPECT_FALSE(edit.hasFocus());
    EXPECT_TRUE(view.showsStop());
    EXPECT_EQ(view.send().toolTip(), u"Остановить Ctrl+."_s);
    EXPECT_TRUE(view.send().active());
    EXPECT_FALSE(view.attach().active());

    // Cleared again, since the flag set by Esc would otherwise satisfy the check on the click.
    LocalLlm::clearCancel();
    click(view.send());
    EXPECT_TRUE(LocalLlm::cancelled()) << "the stop control";
    StoreTest::setBusy(s, false);
}

// The field gives the focus up while a request runs and takes it back when the request ends,
// answered or stopped, so that the next request is typed without a click; a focus the user put
// elsewhere meanwhile stays there.
TEST_F(Composer, theFieldHasTheFocusAgainOnceTheRequestEnds)
{
    TempProject project{{u"a.txt"_s, "a"}};
    Store &s = openStore(project);
    ComposerBar &view = bar(s);
    QTextEdit &edit = view.field().edit();
    // A child of the bar, so it competes for focus within the same window. As a local it is
    // destroyed when the test returns, before TearDown() deletes the bar, and so is not deleted
    // twice.
    QLineEdit elsewhere(_bar.get());
    elsewhere.show();
    const struct
    {
        const char *name;
        bool stop;      // ended by the user's stop rather than by the answer
        bool moveFocus; // the user clicked into another field meanwhile
        bool refocused;
    } cases[] = {
        {"answered", false, false, true},
        {"stopped", true, false, true},
        {"focus moved meanwhile", false, true, false},
    };
    for (const auto &c : cases) {
        edit.setFocus();
        ASSERT_TRUE(edit.hasFocus()) << c.name;
        StoreTest::setBusy(s, true);
        view.refreshNow();
        // Losing the focus is the precondition of each case; without it the last check could pass
        // on a focus that never left.
        ASSERT_FALSE(edit.hasFocus()) << c.name;
        if (c.moveFocus) {
            elsewhere.setFocus();
        }
        if (c.stop) {
            s.stop();
        }
        StoreTest::setBusy(s, false);
        view.refreshNow();
        EXPECT_EQ(edit.hasFocus(), c.refocused) << c.name;
        EXPECT_TRUE(edit.isEnabled()) << c.name;
    }
    // The flag is static and outlives this store, so the stopped case must not leave it set for
    // later tests.
    LocalLlm::clearCancel();
}

TEST_F(Composer, nothingIsSentWhileTrainingButTheFieldStaysUsable)
{
    TempProject project{{u"a.txt"_s, "a"}};
    Store &s = openStore(project);
    ComposerBar &view = bar(s);
    // Training makes the train studio busy, not the store, so the field stays enabled and
    // attaching stays possible while sending is blocked.
    TrainStudioTest::setBusy(StoreTest::trainStudio(s), true);
    view.refreshNow();
    QTextEdit &edit = view.field().edit();
    EXPECT_TRUE(edit.isEnabled());
    EXPECT_FALSE(view.send().active());
    EXPECT_TRUE(view.attach().active());

    edit.setFocus();
    test::typeText(&edit, u"Сделай сайт"_s);
    press(edit, Qt::Key_Return);
    click(view.send());
    // Lets the event loop run for 50 ms, so that a message wrongly sent by Enter or by the click
    // has time to appear before the list is checked.
    test::spinFor(50);
    EXPECT_TRUE(s.messages().isEmpty());
    EXPECT_EQ(s.draft(), u"Сделай сайт"_s);
    TrainStudioTest::setBusy(StoreTest::trainStudio(s), false);
}

TEST_F(Composer, pendingImagesShowAsThumbnailsThatRemoveExactlyTheirPath)
{
    TempProject project{{u"a.txt"_s, "a"}};
    Store &s = openStore(project);
    const QString picture = project.root() + u"/shot.png"_s;
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(picture));
    const QString gone = project.root() + u"/gone.png"_s;
    // Set before the bar is built, so the constructor itself must show both thumbnails. The second
    // path names a file that was never written, to cover a failed read.
    StoreTest::pendingImages(s) = {picture, gone};
    ComposerBar &view = bar(s);
    QTextEdit &edit = view.field().edit();
    EXPECT_EQ(edit.placeholderText(), u"Что сделать с этим экраном"_s);
    QList<PendingShot *> shots = view.findChildren<PendingShot *>();
    ASSERT_EQ(shots.size(), 2);
    // The store reads the thumbnails on a worker; the bar takes them as they come.
    ASSERT_TRUE(spinUntil([&shots] { return shots[0]->settled() && shots[1]->settled(); }));
    EXPECT_TRUE(shots[0]->hasImage());
    EXPECT_FALSE(shots[1]->hasImage()) << "a vanished copy is a plain square, still removable";
    // Maps the square inside the thumbnail's widget to the bar's coordinates, because the
    // distances are defined between squares and not between widgets.
    const QRect first(shots[0]->mapTo(&view, PendingShot::squareRect().topLeft()),
                      PendingShot::squareRect().size());
    const QRect second(shots[1]->mapTo(&view, PendingShot::squareRect().topLeft()),
                       PendingShot::squareRect().size());
    EXPECT_EQ(first.topLeft(), QPoint(ComposerBar::padding, ComposerBar::padding))
        << "the remove button reaches into the padding, the square keeps it";
    // QRect::right() is left + width - 1, so adding 1 gives the first pixel past the square.
    EXPECT_EQ(second.left() - (first.right() + 1), ShotRow::gap);
    EXPECT_EQ(second.top(), first.top());
    EXPECT_EQ(view.field().x(), view.attach().geometry().right() + 1)
        << "the field begins where the attach control ends";
    EXPECT_EQ(view.send().x() - (view.field().geometry().right() + 1), ComposerBar::sendGap);

    const int withShots = view.sizeHint().height();
    click(shots[0]->removeButton());
    EXPECT_EQ(s.pendingImages(), QStringList{gone});
    view.refreshNow();
    // The views are looked up again after the refresh; pointers in the earlier list may no longer
    // be valid.
    ASSERT_EQ(view.findChildren<PendingShot *>().size(), 1);

    click(view.findChildren<PendingShot *>().first()->removeButton());
    EXPECT_TRUE(s.pendingImages().isEmpty());
    view.refreshNow();
    EXPECT_TRUE(view.findChildren<PendingShot *>().isEmpty());
    EXPECT_EQ(edit.placeholderText(), u"Напишите сообщение…"_s);
    // The row costs the bar the square's side plus the space below it. The remove button's reach
    // adds nothing, as it lies in the padding.
    EXPECT_EQ(view.sizeHint().height(), withShots - PendingShot::side - ComposerBar::shotsSpaceBelow)
        << "the thumbnails' row and its 10 px go, the padding above the field stays 10";

    // The attach control asks the store, which opens the image picker.
    click(view.attach());
    EXPECT_TRUE(spinUntil([this] { return picker.titles.contains(u"Изображения"_s); }));
}

} // namespace
} // namespace hv
