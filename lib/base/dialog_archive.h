#pragma once

#include "base/assistant_message.h"

#include <QList>
#include <QString>

#include <optional>

namespace hv {

// One dialog file per project under the data root's Chats folder, named by the SHA-256 of the
// cleaned project path, holding {"projectPath": ..., "messages": [...]} as compact JSON.
class DialogArchive final
{
public:
    DialogArchive() = delete;

    // Only this many of the newest messages are read back.
    static constexpr qsizetype maxLoadedMessages = 32;
    // A fenced reply without file blocks longer than this is cut when it is read back.
    static constexpr qsizetype maxFencedText = 4000;
    // A dialog file larger than this is treated as unreadable.
    static constexpr qint64 maxFileBytes = 64LL * 1024 * 1024;

    // <Chats>/<hex sha-256 of the cleaned path>.json.
    [[nodiscard]] static QString fileFor(const QString &projectRoot);
    // "<file>.bak": where an unreadable dialog file is kept before the first save replaces it.
    [[nodiscard]] static QString backupFor(const QString &projectRoot);

    // The stored dialog; empty without a root, for a missing file, and for a file that cannot be
    // read whole (one wrongly typed message makes the whole file unreadable).
    [[nodiscard]] static QList<AssistantMessage> load(const std::optional<QString> &projectRoot);
    // Writes the whole file atomically; nothing without a root. An existing file that load could
    // not read is first kept as backupFor(root), so its history is not lost; it stays in place
    // until the new file replaces it. Throws FileSystemError when the folder, the backup or the
    // file cannot be written. Nothing reads the backup: it holds what load refused, for the user.
    static void save(const QList<AssistantMessage> &messages,
                     const std::optional<QString> &projectRoot);
    // Deletes the project's file when it exists.
    static void clear(const std::optional<QString> &projectRoot);
};

} // namespace hv
