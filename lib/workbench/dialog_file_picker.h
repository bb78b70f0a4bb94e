#pragma once

#include "platform/file_picker.h"

#include <QPointer>
#include <QWidget>

namespace hv {

// The desktop's own open-folder and open-files dialogs, shown window-modal over `parent` and
// awaited without a nested event loop.
class DialogFilePicker final : public FilePicker
{
public:
    explicit DialogFilePicker(QWidget *parent = nullptr);

    [[nodiscard]] QCoro::Task<std::optional<QString>> pickFolder(QString acceptLabel,
                                                                 QString startFolder) override;
    [[nodiscard]] QCoro::Task<QStringList> pickFiles(QString groupLabel,
                                                     QStringList extensions) override;

private:
    QPointer<QWidget> _parent;
};

} // namespace hv
