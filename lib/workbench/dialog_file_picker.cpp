/*
 * Creates a file dialog for each request and waits for it without blocking the event loop. The two
 * pick methods only configure the dialog; the shared coroutine _run() opens it, suspends until it
 * has finished and reads the selection. A cancelled dialog gives no folder or an empty list.
 */
#include "workbench/dialog_file_picker.h"

#include "workbench/file_dialog_model.h"

#include <QFileDialog>

#include <QCoro/QCoroSignal>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The chosen paths once the dialog closes; empty when it was cancelled or went away.
QCoro::Task<QStringList> _run(std::unique_ptr<QFileDialog> owned)
{
    // Ownership is given up because the parent widget may destroy the dialog during the wait; a
    // unique_ptr would then delete it a second time, while this pointer turns null.
    const QPointer<QFileDialog> dialog(owned.release());
    // The selection is read after the dialog has closed, so closing must not delete it.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    FileDialogModel::fit(*dialog);
    dialog->open();
    FileDialogModel::fitColumns(*dialog);
    // A timeout of -1 waits without limit.
    const std::optional<int> result = co_await qCoro(dialog.data(),
                                                     &QFileDialog::finished,
                                                     std::chrono::milliseconds{-1});
    if (!dialog) {
        co_return QStringList();
    }
    const QStringList chosen = result && *result == QDialog::Accepted ? dialog->selectedFiles()
                                                                      : QStringList();
    // This may resume from within the dialog's own finished() signal, where deleting it at once
    // would destroy the sender.
    dialog->deleteLater();
    co_return chosen;
}

} // namespace

DialogFilePicker::DialogFilePicker(QWidget *parent)
    : _parent(parent)
{}

QCoro::Task<std::optional<QString>> DialogFilePicker::pickFolder(QString acceptLabel,
                                                                 QString startFolder)
{
    // The window keeps the dialog's own title; the label names what the choice does.
    auto dialog = std::make_unique<QFileDialog>(_parent.data(), QString(), startFolder);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    // An empty label leaves the button's standard text.
    if (!acceptLabel.isEmpty()) {
        dialog->setLabelText(QFileDialog::Accept, acceptLabel);
    }
    const QStringList chosen = co_await _run(std::move(dialog));
    if (chosen.isEmpty()) {
        co_return std::nullopt;
    }
    co_return chosen.first();
}

QCoro::Task<QStringList> DialogFilePicker::pickFiles(QString groupLabel, QStringList extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions) {
        // Extensions come without a dot: png and jpg under the label Images make the filter
        // "Images (*.png *.jpg)".
        patterns.append(u"*."_s + extension);
    }
    auto dialog = std::make_unique<QFileDialog>(_parent.data());
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(groupLabel + u" ("_s + patterns.join(u' ') + u')');
    co_return co_await _run(std::move(dialog));
}

} // namespace hv
