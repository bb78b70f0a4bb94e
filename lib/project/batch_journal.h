#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace hv {

// The record of a batch being written into a project, kept outside the project while the batch
// runs: what each path held before the batch touched it. It is written in one step before the
// first change and removed once the batch has ended, so a journal that is still there at the
// project's next open is a batch that a kill or a crash cut off; putting its entries back in
// reverse order returns the project to how it was before the batch.
class BatchJournal final
{
public:
    // What was at a path before the batch, in the order the batch reached the paths.
    struct Entry
    {
        enum class Kind { absent, file, folder };
        QString path; // project-relative, "/" separators
        Kind kind = Kind::absent;
        QByteArray bytes; // a file's content

        friend bool operator==(const Entry &, const Entry &) = default;
    };

    // The journal of the project whose real root folder is `realRoot`, in `folder`.
    BatchJournal(QString folder, QString realRoot);

    // Where journals live: a folder of the data root. Nothing before the data root is known.
    [[nodiscard]] static std::optional<QString> defaultFolder();

    [[nodiscard]] const QString &file() const { return _file; }
    // Writes the entries, replacing the file in one step; the batch may begin once it succeeded.
    [[nodiscard]] Result<void> begin(const QList<Entry> &entries) const;
    // The batch ended: its journal goes. Nothing there is no error.
    [[nodiscard]] Result<void> finish() const;
    // The entries of a batch that did not end; nothing when no journal is there. An error for a
    // journal that is there but cannot be read or belongs to another folder.
    [[nodiscard]] Result<std::optional<QList<Entry>>> pending() const;

private:
    QString _file;
    QString _realRoot;
};

} // namespace hv
