// The journal of the batch being written, and putting back a batch that a kill cut off.
#include "core/errors.h"
#include "platform/rooted_folder.h"
#include "project/workspace.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace hv {

std::optional<QString> Workspace::takeRestoreNotice()
{
    // The exchange empties the notice, so a second call gives nothing.
    return std::exchange(_restoreNotice, std::nullopt);
}

std::optional<BatchJournal> Workspace::_journal() const
{
    // The journal is tied to the real root, not to the path as opened, which may lead through a
    // link.
    const std::optional<QString> realRoot = _realRootNow();
    if (!realRoot) {
        return std::nullopt;
    }
    const std::optional<QString> folder = _options.journalFolder.isEmpty()
                                              ? BatchJournal::defaultFolder()
                                              : std::optional(_options.journalFolder);
    if (!folder) {
        return std::nullopt;
    }
    return BatchJournal(*folder, *realRoot);
}

QStringList Workspace::_missingFolders(const RootedFolder &folder, const QString &below) const
{
    QStringList missing;
    const QStringList segments = below.split(u'/');
    QString path;
    // The last segment is the target itself and is left out: for "a/b/c.txt" with only "a" on
    // disk, "a" and "a/b" are tested and "a/b" is listed.
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        path += (path.isEmpty() ? QString() : u"/"_s) + segments[i];
        const Result<RootedFolder::EntryKind> kind = folder.kindOf(path);
        // A folder whose kind cannot be read is not listed; only a clear "absent" counts.
        if (kind && *kind == RootedFolder::EntryKind::absent) {
            missing.append(path);
        }
    }
    return missing;
}

void Workspace::_restoreCutBatch()
{
    _restoreNotice.reset();
    const std::optional<BatchJournal> journal = _journal();
    if (!journal) {
        return;
    }
    const Result<std::optional<QList<DiskState>>> pending = journal->pending();
    // Only a journal that was read and holds no batch ends here quietly. One that cannot be read
    // goes on as a failure, so the user hears of it.
    if (pending && !pending->has_value()) {
        return;
    }
    std::optional<QString> failure;
    if (!pending) {
        failure = pending.error();
    } else {
        try {
            const RootedFolder folder = _openRealRoot();
            // The entries are walked from last to first, so where two name the same path, the
            // earlier one is written last and stays.
            const QList<DiskState> &states = **pending;
            // Every entry is tried: what can go back does, also past one that cannot.
            for (auto state = states.crbegin(); state != states.crend(); ++state) {
                try {
                    _restore(folder, *state);
                } catch (const std::exception &error) {
                    qWarning().noquote() << u"Not restored:"_s << state->path << errorText(error);
                    // The notice carries the first failure only; later ones are just logged.
                    if (!failure) {
                        failure = errorText(error);
                    }
                }
            }
        } catch (const std::exception &error) {
            failure = errorText(error);
        }
    }
    if (failure) {
        // The journal stays: the next open tries again.
        _restoreNotice = u"Прошлая запись изменений в проект прервалась, и вернуть проект к "
                         u"прежнему виду не удалось: "_s
                         + *failure;
        return;
    }
    // Reached only when every entry went back. A journal that cannot be removed is logged and does
    // not change the notice, because the project itself is restored.
    if (const Result<void> finished = journal->finish(); !finished) {
        qWarning().noquote() << u"Batch journal not removed:"_s << finished.error();
    }
    _restoreNotice = u"Прошлая запись изменений в проект прервалась на полпути, поэтому проект "
                     u"возвращён к тому виду, какой был до неё."_s;
}

} // namespace hv
