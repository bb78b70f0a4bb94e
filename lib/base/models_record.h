#pragma once

#include <QList>
#include <QString>

namespace hv {

// What the system itself put into a custom models folder, a folder of the user's that may hold
// anything else under the same names (a project "hub", a file named like a catalogue model): each
// entry the system created there, with the identity it had then (device, inode and, where the
// file system keeps one, birth time). Removing the user's data takes these entries only, and only
// while each still is what the system made; an import or a download never replaces anything else.
// The default models folder lies in the data root and is the system's alone: nothing is noted for
// it. Kept in the data root's models-record.json, one list per models folder.
class ModelsRecord final
{
public:
    ModelsRecord() = delete;

    enum class Kind {
        whole,  // a model file or folder: everything in it is the system's
        holder, // a folder the system made to hold its entries; removed only once empty
    };

    struct Entry
    {
        QString path; // absolute
        Kind kind = Kind::whole;

        friend bool operator==(const Entry &, const Entry &) = default;
    };

    // Notes what lies at `path` now (itself, not what a link there leads to) as the system's.
    // Nothing for a path outside a custom models folder or with nothing there. Never throws: a
    // record that cannot be saved is logged, and its entries are then left on removal.
    static void note(const QString &path, Kind kind = Kind::whole);
    // Creates the folder with its missing parents and notes each folder it made inside a custom
    // models folder as a holder. Throws FileSystemError as makeFolders does.
    static void makeFolders(const QString &path);
    // Whether the system may replace or delete what lies at `path`: nothing is there, it lies
    // outside a custom models folder, or it is still the entry the system noted.
    [[nodiscard]] static bool mayReplace(const QString &path);
    // The entries noted for `folder` that still are what the system made, the deepest first.
    [[nodiscard]] static QList<Entry> ownEntries(const QString &folder);

    // The line shown when an import or a download would replace something of the user's.
    [[nodiscard]] static QString refusal(const QString &path);
};

} // namespace hv
