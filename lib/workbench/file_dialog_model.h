#pragma once

#include <QDateTime>
#include <QIdentityProxyModel>
#include <QString>

class QFileDialog;

namespace hv {

// What Qt's own folder and file dialogs show of a file, in Russian: the file system model writes
// sizes and dates in the system's locale (often C under a desktop session: "4.00 KiB", "Dec"), so
// the dialog's views read them through this model instead.
class FileDialogModel final : public QIdentityProxyModel
{
public:
    explicit FileDialogModel(QObject *parent = nullptr);

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

    // "512 байт", "4,0 КБ", "117,7 МБ", "1,25 ГБ": binary units, a Russian decimal comma.
    [[nodiscard]] static QString sizeText(qint64 bytes);
    // "17.12.2026 06:05".
    [[nodiscard]] static QString timeText(const QDateTime &time);

    // Puts the model under `dialog`'s views and gives the dialog room for its columns. Call
    // before the dialog is shown.
    static void fit(QFileDialog &dialog);
    // Lets the detail view's columns take the width of their text, the name taking the rest.
    // Call once the dialog is shown: showing it restores the header's saved state.
    static void fitColumns(QFileDialog &dialog);
};

} // namespace hv
