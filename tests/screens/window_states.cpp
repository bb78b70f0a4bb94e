// The window at its start in both tones, as a fresh profile shows it, with typed text after tone
// switches, with a tooltip and with a menu of its menu bar open.

#include "screen_states.h"
#include "state/store.h"
#include "support/type_text.h"
#include "widgets/controls/icon_chip.h"
#include "widgets/shell/app_menu_bar.h"
#include "widgets/shell/app_shell.h"
#include "widgets/shell/brand_bar.h"

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace hv::screens {
namespace {

void _windowTone(Store &store, bool light)
{
    if (store.isLight() != light) {
        store.setLightTheme(light);
    }
}

void _windowAtStart(Scene &scene)
{
    Store &store = scene.store();
    _windowTone(store, false);
    scene.settle();
    scene.shoot(u"window-start-dark"_s);
    store.setLightTheme(true);
    scene.settle();
    scene.shoot(u"window-start-light"_s);
    store.setLightTheme(false);
    scene.settle();
}

// Text typed into the composer and the training pane's fields, then the tone switched three
// times through its fade: every text must be in the tone it ends in.
void _afterSwitch(Scene &scene)
{
    Store &store = scene.store();
    _windowTone(store, false);
    store.showDialog();
    scene.settle();
    auto *edit = scene.window().findChild<QTextEdit *>(u"ComposerField.edit"_s);
    if (!edit) {
        return;
    }
    test::typeText(edit, u"Сделай страницу меню с ценами"_s);
    scene.settle(100);
    for (const bool light : {true, false, true}) {
        store.setLightTheme(light);
        scene.settle();
    }
    scene.shoot(u"window-after-switch-light"_s);
    store.setLightTheme(false);
    scene.settle();
    scene.shoot(u"window-after-switch-dark"_s);

    store.showTrain();
    scene.settle();
    QWidget *name = nullptr;
    QWidget *cue = nullptr;
    if (auto *field = scene.window().findChild<QWidget *>(u"trainName"_s)) {
        name = field->findChild<QLineEdit *>();
        test::typeText(name, u"Кофейня"_s);
    }
    if (auto *field = scene.window().findChild<QWidget *>(u"trainCue"_s)) {
        cue = field->findChild<QPlainTextEdit *>();
        test::typeText(cue, u"сайт кофейни"_s);
    }
    scene.settle(100);
    for (const bool light : {true, false, true}) {
        store.setLightTheme(light);
        scene.settle();
    }
    scene.shoot(u"train-after-switch-light"_s);
    store.setLightTheme(false);
    scene.settle();
    for (QWidget *typed : {name, cue}) {
        if (typed) {
            QTest::keyClick(typed, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(typed, Qt::Key_Backspace);
        }
    }
    store.updateDraft(QString());
    store.showDialog();
    scene.settle();
}

// The pointer resting on the help chip until its tooltip shows, then the "Файл" menu open.
void _tooltipAndMenu(Scene &scene)
{
    Store &store = scene.store();
    _windowTone(store, false);
    store.showDialog();
    scene.settle();
    auto *appShell = scene.window().findChild<AppShell *>();
    if (!appShell) {
        return;
    }
    IconChip &chip = appShell->brandBar().helpChip();
    QCursor::setPos(chip.mapToGlobal(chip.rect().center()));
    scene.settle(1200);
    if (!QToolTip::isVisible()) {
        QToolTip::showText(chip.mapToGlobal(chip.rect().bottomLeft() + QPoint(0, 8)),
                           chip.toolTip(),
                           &chip);
        scene.settle(300);
    }
    scene.shootScreen(u"window-tooltip"_s);
    QToolTip::hideText();
    QCursor::setPos(scene.window().mapToGlobal(QPoint(scene.window().width() / 2, 2)));
    scene.settle(200);

    auto *bar = scene.window().findChild<AppMenuBar *>();
    if (!bar || bar->actions().size() < 2) {
        return;
    }
    QAction *file = bar->actions().at(1);
    bar->setActiveAction(file);
    scene.settle(300);
    scene.shootScreen(u"window-menu-file"_s);
    if (QMenu *menu = file->menu()) {
        menu->hide();
    }
    bar->setActiveAction(nullptr);
    scene.settle(200);
}

const Registration window(100, u"window"_s, &_windowAtStart);
const Registration afterSwitch(105, u"window-after-switch"_s, &_afterSwitch);
const Registration tooltip(107, u"window-tooltip"_s, &_tooltipAndMenu);

} // namespace

void drawFreshWindow(Scene &scene, const QString &only)
{
    if (!only.isEmpty() && !u"window-fresh"_s.contains(only)
        && !only.startsWith(u"window-fresh"_s)) {
        return;
    }
    Store &store = scene.store();
    scene.settle();
    scene.shoot(u"window-fresh-profile"_s);
    // A server is set, but no project is open yet.
    store.setInferenceRemote(true);
    store.setRemoteUrl(u"http://127.0.0.1:1"_s);
    store.setRemoteModel(u"qwen-coder"_s);
    scene.settle();
    scene.shoot(u"window-fresh-open-project"_s);
}

} // namespace hv::screens
