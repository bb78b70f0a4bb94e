#pragma once

#include "agent/fenced_file_reply.h"
#include "project/file_mutation.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace hv {

// How a batch of file changes reads in the dialog: a short comment, one fenced block per written
// file (the shape the message view renders as file cards), the reference images to be copied,
// and a closing line that names the project and asks for «Разрешить». Pure text, no state.
class ChangeBatchText final
{
public:
    ChangeBatchText() = delete;

    // The comment's collected prose never grows past this many characters.
    static constexpr qsizetype maxCommentChars = 400;

    // Blocks for the creates and updates with content, the image list for copied files, and the
    // closing line when `project` (the project folder's name) is given.
    [[nodiscard]] static QString toDialog(const QList<FileMutation> &mutations,
                                          const QString &comment,
                                          const std::optional<QString> &project);
    // `after` goes between the blocks and the closing line.
    [[nodiscard]] static QString formatDialog(const QList<FilePiece> &pieces,
                                              const QString &comment,
                                              const QStringList &images = {},
                                              const std::optional<QString> &project = std::nullopt,
                                              const QString &after = {});
    // The dialog text of a reply whose batch is `mutations`: the reply's prose before its first
    // code, the blocks and images of `toDialog`, the rest of its prose, then the closing line when
    // `project` is given. Prose is every line outside fences and file blocks, except heading lines
    // that only name a file and unfenced markup or CSS (up to the next fence).
    [[nodiscard]] static QString replyDialog(const QString &reply,
                                             const QList<FileMutation> &mutations,
                                             const std::optional<QString> &project);
    // The prose that opens a reply, up to its first code, markup or blank line; never empty.
    [[nodiscard]] static QString commentOf(const QString &reply);
    // An unfenced HTML/CSS reply as fenced text for display; nothing when the reply already has
    // fences or file blocks, or holds no file.
    [[nodiscard]] static std::optional<QString> wrapLooseAsFences(const QString &reply);
    // The agent loop's dialog: its journal, then the batch text. With `announce` false (the live
    // dialog after every step) neither the default comment nor the closing line is written.
    [[nodiscard]] static QString dialogText(const QString &journal,
                                            const QList<FileMutation> &mutations,
                                            bool announce = true,
                                            const QString &comment = {},
                                            const std::optional<QString> &project = std::nullopt);

private:
    [[nodiscard]] static QString _batchDialog(const QList<FileMutation> &mutations,
                                              const QString &comment,
                                              const std::optional<QString> &project,
                                              const QString &after);
    // Unfenced markup or CSS starts on this trimmed line.
    [[nodiscard]] static bool _opensMarkup(const QString &line);
    // A trimmed heading line that only names a file, or a reference-example marker.
    [[nodiscard]] static bool _namesFileOnly(const QString &line);
};

} // namespace hv
