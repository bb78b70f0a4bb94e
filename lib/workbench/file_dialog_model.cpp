/*
 * Rewrites the size and time cells of a file dialog's views and passes other requests through to
 * the source model. data() takes the byte count or time from the QFileSystemModel and hands it to
 * sizeText() or timeText(), which share one fixed Russian locale. fit() installs the model, and
 * fitColumns() adjusts the header of the view that shows its cells.
 */
#include "workbench/file_dialog_model.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>

#include <array>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The columns of QFileSystemModel.
constexpr int sizeColumn = 1;
constexpr int timeColumn = 3;
// A dialog smaller than this cuts its columns.
constexpr QSize minDialogSize{760, 480};

const QLocale &_russian()
{
    static const QLocale locale(QLocale::Russian, QLocale::Russia);
    return locale;
}

} // namespace

FileDialogModel::FileDialogModel(QObject *parent)
    : QIdentityProxyModel(parent)
{}

QVariant FileDialogModel::data(const QModelIndex &index, int role) const
{
    // Null with no source or another kind of model; its cells then pass through unchanged.
    const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
    if (role != Qt::DisplayRole || !files || !index.isValid()
        || (index.column() != sizeColumn && index.column() != timeColumn)) {
        return QIdentityProxyModel::data(index, role);
    }
    // QFileSystemModel's own calls need its indexes, not the proxy's.
    const QModelIndex source = mapToSource(index);
    if (index.column() == timeColumn) {
        return timeText(files->lastModified(source));
    }
    return files->isDir(source) ? QString() : sizeText(files->size(source));
}

QString FileDialogModel::sizeText(qint64 bytes)
{
    struct Unit
    {
        qint64 size;
        const char16_t *name;
        int decimals;
    };
    static const std::array<Unit, 4> units{{{1LL << 40, u"ТБ", 2},
                                            {1LL << 30, u"ГБ", 2},
                                            {1LL << 20, u"МБ", 1},
                                            {1LL << 10, u"КБ", 1}}};
    // Largest unit first, so the first that fits wins: 1536 bytes fall through to КБ and give "1,5
    // КБ". Counts below 1024, zero included, leave the loop and are shown in bytes.
    for (const Unit &unit : units) {
        if (bytes >= unit.size) {
            const double value = static_cast<double>(bytes) / static_cast<double>(unit.size);
            return _russian().toString(value, 'f', unit.decimals) + u' '
                   + QString::fromUtf16(unit.name);
        }
    }
    return QString::number(bytes) + u" байт"_s;
}

QString FileDialogModel::timeText(const QDateTime &time)
{
    if (!time.isValid()) {
        return QString();
    }
    return _russian().toString(time, u"dd.MM.yyyy HH:mm"_s);
}

void FileDialogModel::fit(QFileDialog &dialog)
{
    dialog.setProxyModel(new FileDialogModel(&dialog));
    // Each side grows on its own: 900x400 becomes 900x480.
    dialog.resize(dialog.size().expandedTo(minDialogSize));
}

void FileDialogModel::fitColumns(QFileDialog &dialog)
{
    if (auto *details = dialog.findChild<QTreeView *>(u"treeView"_s)) {
        QHeaderView *header = details->header();
        // Otherwise the last column would also take spare width meant for the name.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column) {
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
    }
}

} // namespace hv
