#pragma once

#include <QString>

#include <optional>

namespace hv {

enum class DiskConflict { none, changed, gone };

// What the file system says of a file without reading it: an automatic write compares it with
// the stamp taken when the document last read or wrote the file, and reads the bytes only when
// the two differ. A link at the path is stamped by what it leads to, as its text is read there.
struct DiskStamp
{
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    quint64 inode = 0;

    // Nothing when there is no entry at `absolutePath` (or it cannot be asked).
    [[nodiscard]] static std::optional<DiskStamp> of(const QString &absolutePath);

    friend bool operator==(const DiskStamp &, const DiskStamp &) = default;
};

// A project file open in the editor.
struct OpenDocument
{
    QString path;      // root-relative, "/" separators; at most one document per path
    QString text;      // what the editor shows now
    QString savedText; // what was last read from or written to disk
    // A live draft of a file a model is writing: shown, never saved, never kept in the session.
    bool preview = false;
    // Whether the file changed or went on disk while the document held unsaved edits: the edits
    // stay, and only the user's own save writes them (autosave and save-all leave the file alone).
    DiskConflict diskConflict = DiskConflict::none;
    // The file as it was when savedText was read from it or written to it; nothing while there
    // was no file.
    std::optional<DiskStamp> diskStamp = std::nullopt;

    [[nodiscard]] bool dirty() const { return text != savedText; }
    // The editor's language key: the last segment's part after its last ".", lower-cased; empty
    // without a "." (".gitignore" gives "gitignore").
    [[nodiscard]] QString language() const;

    friend bool operator==(const OpenDocument &, const OpenDocument &) = default;
};

} // namespace hv
