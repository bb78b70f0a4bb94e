#pragma once

#include "project/file_mutation.h"

#include <QList>
#include <QString>

#include <optional>

namespace hv {

class Workspace;
class WriteScope;

// What a reply with file blocks comes to.
struct PatchResult
{
    QString text;                  // the reply without its file blocks, or a fixed sentence
    QList<FileMutation> mutations; // in reply order
};

// Explicit file operations inside a model reply:
//
//   %%%HALVETOR CREATE|UPDATE|PATCH|DELETE|MKDIR [:] path
//   body (a PATCH body holds <<<<<<< SEARCH / ======= / >>>>>>> REPLACE hunks)
//   %%%HALVETOR END
//
// Marker and words in any letter case. Nothing is written; project files are only read to learn
// what they hold now.
class FileBlockProtocol final
{
public:
    FileBlockProtocol() = delete;

    // Blocks past this many are cut from the text but make no change.
    static constexpr qsizetype maxBlocks = 48;
    // A longer body makes no change.
    static constexpr qsizetype maxBodyChars = 400000;

    // `preview` is true when the batch waits for the user's approval; it only chooses the
    // wording of the result text.
    [[nodiscard]] static PatchResult parse(const QString &reply,
                                           const Workspace &workspace,
                                           bool preview);

    // `text` (line breaks normalised) with every file block cut out, refused ones too.
    [[nodiscard]] static QString withoutBlocks(const QString &text);

    // A write of `after` to the normalised, writable `path` that carries what the file holds now,
    // so that the batch says truthfully whether it replaces a file: kind update with the current
    // text as `before` when a file is there, create when there is none or it is empty. Nothing
    // when the file already holds exactly `after` (a missing file counts as empty). The file is
    // looked at through the scope that allowed the path.
    [[nodiscard]] static std::optional<FileMutation> replacing(const QString &path,
                                                               const QString &after,
                                                               const WriteScope &scope);
};

} // namespace hv
