#pragma once

// What the dialog pane's tests share: a store over a fresh data folder, the manual animation
// clock, and clicks at the middle of a widget.

#include "state/store_fixture.h"
#include "workbench/animation_clock.h"
#include "workbench/palette.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

namespace hv::test {

// Types `text` into `widget` one character at a time, as key presses carrying their text
// (QTest's own typing knows only ASCII characters).
inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

class DialogFixture : public StoreFixture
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
        AnimationClock::resetForTests();
        StoreFixture::TearDown();
    }

    // Remote mode at an address that normalises; nothing needs to listen there.
    void useRemoteBackend()
    {
        settings->inferenceMode = QStringLiteral("remote");
        settings->remoteUrl = QStringLiteral("http://127.0.0.1:9/v1");
        settings->remoteModel = QStringLiteral("writer");
    }

    static void click(QWidget &widget)
    {
        QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, widget.rect().center());
    }
};

} // namespace hv::test
