#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace hv {

// A file that the user picked outside any project (an image to attach, one named by a dialog),
// read the way such a file must be: opening never blocks on a pipe or a device, what is not a
// regular file is refused before anything is read, and never more than a cap is read. Links are
// followed, as a pick means what it points to; the file as opened tells where it really is.
class PickedFile final
{
public:
    enum class Refusal { unreadable, notRegular, tooLarge };

    struct Contents
    {
        // The absolute path of the file that was read, every link resolved.
        QString realPath;
        QByteArray bytes;
    };

    struct Read
    {
        std::optional<Contents> contents;
        Refusal refusal = Refusal::unreadable;
        // What the system said, for the log.
        QString detail;
    };

    PickedFile() = delete;

    // The whole file when it is a regular file of at most `cap` bytes.
    [[nodiscard]] static Read read(const QString &path, qint64 cap);
};

} // namespace hv
