#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace hv {

// The platform's open-folder and open-files selectors.
class FilePicker
{
public:
    virtual ~FilePicker();

    // The chosen folder, or nothing when the selector was cancelled. The selector's confirm
    // button reads `acceptLabel`; it opens in `startFolder` when one is given.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> pickFolder(QString acceptLabel,
                                                                         QString startFolder)
        = 0;
    // The chosen files in the selector's order, offered under one type group with these
    // extensions (without dots); empty when the selector was cancelled.
    [[nodiscard]] virtual QCoro::Task<QStringList> pickFiles(QString groupLabel,
                                                             QStringList extensions)
        = 0;

protected:
    FilePicker() = default;
    FilePicker(const FilePicker &) = default;
    FilePicker &operator=(const FilePicker &) = default;
};

} // namespace hv
