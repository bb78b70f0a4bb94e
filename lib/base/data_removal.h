#pragma once

#include "core/json.h"
#include "platform/rooted_folder.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace hv {

struct WipeEntry;

// What the removal of the application and of the user's data may take beyond whole folders of the
// program's own, and how it takes it: never through a link, and only what the program made.
class DataRemoval final
{
public:
    DataRemoval() = delete;

    // The names the data layout puts directly into a data folder: the settings file and its
    // backup, the records, and the fixed folders. Where a data folder may hold the user's own
    // files too, only these go.
    [[nodiscard]] static QStringList layoutNames();
    // Whether the data folders lie in the home folder itself (XDG_DATA_HOME is the home), among
    // the user's own folders: a folder there under the program's name may be the user's. Throws
    // StateError before AppPaths::init.
    [[nodiscard]] static bool amongTheUsersFolders();

    // Removes what AppPaths::installedFiles() listed, each entry checked again at its removal,
    // beneath the prefix held open and through no link: a file only while it is a regular file,
    // the program's own data folder with its contents (no link below it followed). Folders the
    // files leave empty stay. The running program may remove its own executable and libraries
    // this way: they stay readable until it ends. Returns how many entries went.
    static int removeInstalledFiles(const QStringList &files);

    // The path as written (made absolute and clean) and with its links resolved, when that
    // differs.
    [[nodiscard]] static QStringList pathForms(const QString &path);
    // Removes the folders of the wipe list, following no link. `root` is the data root in force;
    // `amongTheUsers` says that the data folders lie among the user's own folders, where only the
    // data layout's own entries go; `homeForms` are the forms of the user's home (pathForms),
    // which nothing removed may hold. A folder of the user's loses only what the system put
    // there and still is as it made it, by the record read before anything goes. What stayed is
    // added to `left`.
    static void wipeFolders(const QList<WipeEntry> &folders,
                            const QString &root,
                            bool amongTheUsers,
                            const QStringList &homeForms,
                            RemovalLeftovers &left);

    // What the user reads about entries a removal of the data left in place, each with its
    // cause; empty when nothing stayed.
    [[nodiscard]] static QString leftoverText(const RemovalLeftovers &leftovers);
    // What the user reads when the remote key could not be taken out of the system's keyring.
    [[nodiscard]] static QString keyLeftText();

    // The record of a removal of the data, kept outside every folder it removes (in the user's
    // state folder, $XDG_STATE_HOME or ~/.local/state), so that a removal cut short is told at
    // the next start. `begin` notes the folders as the removal starts; `end` replaces the note
    // with what the user is to be told (nothing: the record goes). Failures are logged.
    static void beginRecord(const QStringList &folders);
    static void endRecord(const QString &told);
    // The record's path; empty without a home folder.
    [[nodiscard]] static QString recordPath();
    // What an earlier removal left for this start to tell, read before the data folder is made
    // again: a removal cut short names its folders that still hold something. The record goes.
    // Empty when there is nothing to tell.
    [[nodiscard]] static QString takeEarlierRemovalNotice();

private:
    [[nodiscard]] static QString _earlierNotice(const Json &record);
};

} // namespace hv
