/*
 * Installs the Russian catalogues and checks that field menus and file dialogs then show Cyrillic
 * texts. The installed state is shared by the whole process, so the fixture resets it around each
 * of its tests, and each test installs before it creates a widget. The dialog tests start a pick,
 * find the QFileDialog under the parent window, inspect it while the pick is pending, reject it
 * and only then run the task to its result. FileDialogModel's size and time texts are also tested
 * directly, without the fixture.
 */
#include "workbench/app_translations.h"

#include "support/run_task.h"
#include "workbench/dialog_file_picker.h"
#include "workbench/file_dialog_model.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// True when the text holds at least one character from U+0400 to U+04FF and no ASCII letter.
// Digits and punctuation do not count either way: "Файл 2" passes, "Файл PDF" fails on the P, and
// "12" fails because nothing in it is Cyrillic.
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
    // A second install returns an empty list, so state left by an earlier test would break the
    // first expectation of the next one.
    void SetUp() override { AppTranslations::resetForTests(); }
    void TearDown() override { AppTranslations::resetForTests(); }
};

TEST_F(Translations, theStandardContextMenusOfFieldsSpeakRussian)
{
    // The first call returns what it installed; comparing that with the full list makes a
    // catalogue that is absent from it fail here, before any widget is looked at.
    EXPECT_EQ(AppTranslations::install(), AppTranslations::catalogues());
    EXPECT_TRUE(AppTranslations::install().isEmpty()) << "installed once";

    QLineEdit line(u"строка"_s);
    QPlainTextEdit block(u"абзац"_s);
    // The caller owns these menus. The array is declared after the fields and so is destroyed
    // first; a field destroyed earlier would delete a menu that is its child, and the unique_ptr
    // would delete it again.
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
        // A menu without entries would pass the loop unchecked.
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
    // Both rounds use one picker and one window, so the second also shows that the button text is
    // set anew after a rejected pick.
    for (const QString &label : {u"Открыть"_s, u"Обучить"_s}) {
        SCOPED_TRACE(label.toStdString());
        // The dialog exists as soon as this call returns, before the task is run, which is why it
        // can be searched for on the next line.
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
        // Rejecting comes before runTask, since nobody else would answer the dialog; a cancelled
        // folder pick gives nullopt.
        dialog->reject();
        EXPECT_EQ(test::runTask(std::move(picking)), std::nullopt);
        // Carries out pending deleteLater calls now. A dialog still waiting for deletion would
        // remain a child of the window, and findChild could return it in the next round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(FileDialogModel, writesSizesAndTimesInRussian)
{
    // Units step by 1024, so 1023 is still bytes. Kilobytes and megabytes show one decimal,
    // gigabytes and terabytes two: 123456789 / 1048576 is 117.74, written 117,7.
    const struct
    {
        qint64 bytes;
        QString text;
    } sizes[] = {
        {0, u"0 байт"_s},
        {1023, u"1023 байт"_s},
        {1024, u"1,0 КБ"_s},
        {4096, u"4,0 КБ"_s},
        {123'456'789, u"117,7 МБ"_s},
        {1'342'177'280, u"1,25 ГБ"_s},
        {3LL << 40, u"3,00 ТБ"_s},
    };
    for (const auto &c : sizes) {
        EXPECT_EQ(FileDialogModel::sizeText(c.bytes), c.text) << c.bytes;
    }
    EXPECT_EQ(FileDialogModel::timeText(QDateTime(QDate(2026, 12, 7), QTime(6, 5))),
              u"07.12.2026 06:05"_s);
    EXPECT_EQ(FileDialogModel::timeText(QDateTime()), QString());
}

TEST_F(Translations, theFilesDialogShowsTypesSizesAndDatesInRussianInColumnsThatFitThem)
{
    AppTranslations::install();
    QTemporaryDir start;
    ASSERT_TRUE(start.isValid());
    ASSERT_TRUE(QDir(start.path()).mkdir(u"docs"_s));
    QFile notes(start.filePath(u"notes.txt"_s));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write(QByteArray(4096, 'x'));
    // Closing flushes the buffered bytes, so the dialog lists the full 4096, which is exactly 4,0
    // КБ.
    notes.close();

    QWidget window;
    window.resize(800, 600);
    window.show();
    DialogFilePicker picker(&window);
    auto picking = picker.pickFiles(u"Заметки"_s, {u"txt"_s});
    QFileDialog *dialog = window.findChild<QFileDialog *>();
    ASSERT_TRUE(dialog);
    dialog->setViewMode(QFileDialog::Detail);
    dialog->setDirectory(start.path());
    auto *details = dialog->findChild<QTreeView *>(u"treeView"_s);
    ASSERT_TRUE(details);
    QAbstractItemModel *shown = details->model();
    // Looks the row up by name on each call, because rows can move while the folder is still being
    // read and sorted; -1 means not listed yet.
    const auto rowOf = [&](const QString &name) {
        const QModelIndex root = details->rootIndex();
        for (int row = 0; row < shown->rowCount(root); ++row) {
            if (shown->index(row, 0, root).data().toString() == name) {
                return row;
            }
        }
        return -1;
    };
    // QFileSystemModel reads folders in the background. The wait covers both names and the date
    // cell, and the row checks come first so that no cell is asked for at row -1.
    ASSERT_TRUE(test::spinUntil([&] {
        return rowOf(u"docs"_s) >= 0 && rowOf(u"notes.txt"_s) >= 0
               && !shown->index(rowOf(u"notes.txt"_s), 3, details->rootIndex())
                       .data()
                       .toString()
                       .isEmpty();
    }));

    const QModelIndex root = details->rootIndex();
    const auto cell = [&](const QString &name, int column) {
        return shown->index(rowOf(name), column, root).data().toString();
    };
    EXPECT_EQ(cell(u"docs"_s, 2), u"Папка"_s);
    EXPECT_EQ(cell(u"notes.txt"_s, 1), u"4,0 КБ"_s);
    EXPECT_TRUE(_isRussian(cell(u"notes.txt"_s, 2))) << cell(u"notes.txt"_s, 2).toStdString();
    EXPECT_EQ(cell(u"notes.txt"_s, 3), FileDialogModel::timeText(QFileInfo(notes).lastModified()));
    for (int column = 0; column < 4; ++column) {
        EXPECT_TRUE(_isRussian(shown->headerData(column, Qt::Horizontal).toString())) << column;
    }
    // The header takes the widths of its texts on a layout of its own.
    const QFontMetrics metrics(details->font());
    // Returns the texts that do not fit instead of a flag, so a failure prints them. A column
    // exactly as wide as its text counts as too narrow; the name column is not measured.
    const auto cut = [&] {
        QStringList texts;
        for (const QString &name : {u"docs"_s, u"notes.txt"_s}) {
            for (int column = 1; column < 4; ++column) {
                const QString text = cell(name, column);
                if (details->header()->sectionSize(column) <= metrics.horizontalAdvance(text)) {
                    texts.append(text);
                }
            }
        }
        return texts;
    };
    // The result of the wait is ignored because the comparison below reports whatever is still cut
    // when time runs out.
    test::spinUntil([&] { return cut().isEmpty(); }, 3000);
    EXPECT_EQ(cut(), QStringList());
    dialog->reject();
    EXPECT_TRUE(test::runTask(std::move(picking)).isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace hv
