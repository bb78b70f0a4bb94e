/*
 * Registers two owners that want the Tab key and sends key presses to a plain widget, recording
 * who is asked, in which order, and what still reaches the widget. The steps build on each other:
 * the press count runs on through the test, and the owners are destroyed one after the other.
 */
#include "workbench/editor_focus_bridge.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// Counts the key presses that reach it.
class KeyTarget final : public QWidget
{
public:
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        ++presses;
        event->accept();
    }
};

// sendEvent delivers before it returns and passes the application's event filters first, so the
// event can live on the stack and the target needs no focus.
void press(QWidget &target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&target, &event);
}

TEST(EditorFocusBridge, oneFilterOffersTabToTheNewestTakerFirst)
{
    KeyTarget target;
    QStringList asked;
    auto older = std::make_unique<QObject>();
    auto newer = std::make_unique<QObject>();
    // Captured by reference, so the answer can change between presses without registering again,
    // which could alter the order.
    bool newerTakes = true;
    EditorFocusBridge::takeTabs(older.get(), [&asked](QKeyEvent *event) {
        asked.append(u"older "_s + QString::number(event->key()));
        return true;
    });
    EditorFocusBridge::takeTabs(newer.get(), [&asked, &newerTakes](QKeyEvent *event) {
        asked.append(u"newer "_s + QString::number(event->key()));
        return newerTakes;
    });

    press(target, Qt::Key_Tab);
    EXPECT_EQ(asked, QStringList{u"newer %1"_s.arg(Qt::Key_Tab)});
    EXPECT_EQ(target.presses, 0) << "a taken Tab never reaches the focus widget";

    asked.clear();
    newerTakes = false;
    // Qt reports Shift+Tab as a key of its own, Key_Backtab.
    press(target, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(asked,
              (QStringList{u"newer %1"_s.arg(Qt::Key_Backtab), u"older %1"_s.arg(Qt::Key_Backtab)}))
        << "a declined Tab goes on to the older taker";
    EXPECT_EQ(target.presses, 0);

    asked.clear();
    press(target, Qt::Key_A);
    press(target, Qt::Key_Return);
    EXPECT_TRUE(asked.isEmpty()) << "other keys are not offered";
    EXPECT_EQ(target.presses, 2);

    older.reset();
    // The newer taker still declines and the older is gone, so this Tab reaches the widget and the
    // count goes from 2 to 3.
    press(target, Qt::Key_Tab);
    EXPECT_EQ(asked, QStringList{u"newer %1"_s.arg(Qt::Key_Tab)}) << "a gone owner is not asked";
    EXPECT_EQ(target.presses, 3);

    newer.reset();
    asked.clear();
    press(target, Qt::Key_Tab);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(target.presses, 4) << "with no taker left Tab reaches the widget";
}

} // namespace
} // namespace hv
