#pragma once

#include <QString>

namespace hv {

enum class DiskConflict { none, changed, gone };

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

    [[nodiscard]] bool dirty() const { return text != savedText; }
    // The editor's language key: the last segment's part after its last ".", lower-cased; empty
    // without a "." (".gitignore" gives "gitignore").
    [[nodiscard]] QString language() const;

    friend bool operator==(const OpenDocument &, const OpenDocument &) = default;
};

} // namespace hv
