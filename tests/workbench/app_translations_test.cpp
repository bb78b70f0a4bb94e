#include "workbench/app_translations.h"

#include "support/run_task.h"
#include "workbench/dialog_file_picker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

bool _isRussian(const QString &text)
{
    QString letters = text;
    letters.remove(u'&');
    bool cyrillic = false;
    for (const QChar c : std::as_const(letters)) {
        if (c.isLetter() && c.unicode() < 0x80) {
            return false;
        }
        cyrillic = cyrillic || (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF);
    }
    return cyrillic;
}

class Translations : public ::testing::Test
{
protected:
    void SetUp() override { AppTranslations::resetForTests(); }
    void TearDown() override { AppTranslations::resetForTests(); }
};

TEST_F(Translations, theStandardContextMenusOfFieldsSpeakRussian)
{
    EXPECT_EQ(AppTranslations::install(), AppTranslations::catalogues());
    EXPECT_TRUE(AppTranslations::install().isEmpty()) << "installed once";

    QLineEdit line(u"строка"_s);
    QPlainTextEdit block(u"абзац"_s);
    const std::unique_ptr<QMenu> menus[]
        = {std::unique_ptr<QMenu>(line.createStandardContextMenu()),
           std::unique_ptr<QMenu>(block.createStandardContextMenu())};
    for (const std::unique_ptr<QMenu> &menu : menus) {
        ASSERT_TRUE(menu);
        int items = 0;
        for (const QAction *action : menu->actions()) {
            if (action->isSeparator()) {
                continue;
            }
            ++items;
            // The chord after the tab is the keyboard's, not a word.
            const QString label = action->text().section(u'\t', 0, 0);
            EXPECT_TRUE(_isRussian(label)) << action->text().toStdString();
        }
        EXPECT_GE(items, 5);
    }
}

TEST_F(Translations, theFolderDialogNamesItsConfirmButtonAndSpeaksRussian)
{
    AppTranslations::install();
    QTemporaryDir start;
    ASSERT_TRUE(start.isValid());
    QWidget window;
    window.resize(800, 600);
    window.show();
    DialogFilePicker picker(&window);
    for (const QString &label : {u"Открыть"_s, u"Обучить"_s}) {
        SCOPED_TRACE(label.toStdString());
        auto picking = picker.pickFolder(label, start.path());
        QFileDialog *dialog = window.findChild<QFileDialog *>();
        ASSERT_TRUE(dialog);
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        ASSERT_TRUE(buttons);
        QAbstractButton *confirm = buttons->button(QDialogButtonBox::Open);
        ASSERT_TRUE(confirm);
        EXPECT_EQ(confirm->text(), label);
        EXPECT_NE(dialog->windowTitle(), label) << "the label is not the title";
        EXPECT_TRUE(_isRussian(dialog->windowTitle())) << dialog->windowTitle().toStdString();
        QAbstractButton *cancel = buttons->button(QDialogButtonBox::Cancel);
        ASSERT_TRUE(cancel);
        EXPECT_TRUE(_isRussian(cancel->text())) << cancel->text().toStdString();
        for (const QFileDialog::DialogLabel part : {QFileDialog::LookIn, QFileDialog::FileName}) {
            EXPECT_TRUE(_isRussian(dialog->labelText(part)))
                << dialog->labelText(part).toStdString();
        }
        dialog->reject();
        EXPECT_EQ(test::runTask(std::move(picking)), std::nullopt);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
} // namespace hv
