#pragma once

#include <QString>
#include <QStringList>

namespace hv {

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
};

} // namespace hv
