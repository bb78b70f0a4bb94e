#pragma once

#include "platform/folder_lock.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace hv {

// Fixed names inside the data root.
namespace DataFolder {
inline constexpr QLatin1StringView settingsFile{"settings.json"};
inline constexpr QLatin1StringView hubSeenFile{"hub-seen.json"};
inline constexpr QLatin1StringView chats{"Chats"};
inline constexpr QLatin1StringView attachments{"Chats/attach"};
inline constexpr QLatin1StringView models{"Models"};
inline constexpr QLatin1StringView hub{"hub"};
inline constexpr QLatin1StringView kovrinData{"kovrin-data"};
inline constexpr QLatin1StringView runtime{"Runtime"};
inline constexpr QLatin1StringView mlxVenv{"mlx-venv"};
inline constexpr QLatin1StringView mlxLog{"mlx.log"};
inline constexpr QLatin1StringView serverLog{"server.log"};
inline constexpr QLatin1StringView training{"Training"};
// The folder name of the data root and of the older product's data folder beside it.
inline constexpr QLatin1StringView rootName{"Halvetor"};
inline constexpr QLatin1StringView olderRootName{"Murvo"};
} // namespace DataFolder

// What the removal of the user's data may do with one folder of the wipe list.
enum class WipeKind {
    ownFolder,  // made and filled by the system alone: removed with all its contents
    userFolder, // the user's own folder that the system put entries into (a custom models
                // folder): only those entries may go, never the folder or the rest of it
};

struct WipeEntry
{
    QString path;
    WipeKind kind = WipeKind::ownFolder;

    friend bool operator==(const WipeEntry &, const WipeEntry &) = default;
};

// Where the application keeps its data. The data root is $XDG_DATA_HOME/Halvetor when that
// variable is an absolute path, else <home>/.local/share/Halvetor. The root is set once by init();
// every getter that needs it throws StateError before then. All folders are absolute paths.
class AppPaths final
{
public:
    AppPaths() = delete;

    // The lock that keeps a second instance of the program off the data folder, taken on the
    // folder init() will choose as the root (the new folder when it exists, else the older
    // product's, which init() then moves into place; when neither exists, the new folder is made
    // first). Touches nothing else. Throws StateError without a home folder, FileSystemError when
    // the folder cannot be made.
    [[nodiscard]] static FolderLock lockDataFolder();
    // Chooses the root (moving the older product's folder into place once), creates the fixed
    // folders and probes the host with the models folder. A second call throws StateError.
    static QCoro::Task<void> init();
    // Sets the custom models folder from the settings text (blank or the default folder written
    // differently resets it), creates the models and hub folders and probes the host again.
    // Throws StateError, changing nothing, for the file system's root (also reached through a
    // link): a removal of the models could never be confined there.
    static QCoro::Task<void> applyModelsDir(QString dir);

    // HOME when set (even empty), else USERPROFILE; empty throws StateError.
    [[nodiscard]] static QString homeDirectory();
    [[nodiscard]] static QString root();
    [[nodiscard]] static QString settingsFile();
    [[nodiscard]] static QString chats();
    [[nodiscard]] static QString runtime();
    [[nodiscard]] static QString training();
    [[nodiscard]] static QString mlxVenv();
    [[nodiscard]] static QString mlxLog();
    [[nodiscard]] static QString serverLog();
    [[nodiscard]] static QString defaultModelsPath();
    [[nodiscard]] static QString models();
    [[nodiscard]] static QString hub();
    [[nodiscard]] static bool usesCustomModels();
    // Read-only application data: <exe dir>/../share/halvetor when installed, else the source tree.
    // Installed means that folder exists.
    [[nodiscard]] static QString resourcesDir();
    [[nodiscard]] static std::optional<QString> bundledModel(const QString &name);
    [[nodiscard]] static bool isBundledPath(const QString &path);
    // Always empty on Linux: there is no application bundle.
    [[nodiscard]] static std::optional<QString> macAppBundle();
    // What `cmake --install` put on the disk, when the program runs installed: the regular files
    // its install manifest (<prefix>/share/halvetor/install-manifest.txt, naming itself last)
    // lists, each line exactly, inside the prefix, reached through no link, outside the program's
    // own data folder; then that folder itself. Empty when not installed or not this install's.
    [[nodiscard]] static QStringList installedFiles();
    // Root, new and older data folder (each an own folder), and the custom models folder when in
    // use (a user's folder, last); no two entries name the same path.
    [[nodiscard]] static QList<WipeEntry> dataDirsToWipe();
    // The folders a project must never be opened in or write into: the root when set, the new
    // and older data folder locations, the custom models folder when in use, and, when the
    // program runs installed, its resources folder (<prefix>/share/halvetor) and the folder of
    // its executable (<prefix>/bin). Each entry is absolute and clean, and is followed by its
    // canonical form (links resolved, as far as the path exists) when that differs. Never
    // throws; the home-based entries are missing when there is no home.
    [[nodiscard]] static QStringList protectedDataFolders();
    // Where an installed program keeps its data (<prefix>/share/halvetor) and its executable
    // (<prefix>/bin), whether or not it runs installed.
    [[nodiscard]] static QStringList installedFolders();

    // Where the running executable is taken to live; empty puts the real folder back. For tests
    // of the installed layout.
    static void setExecutableDir(const QString &folder);
    // Forgets the root, the custom models folder and the executable folder set above, so that a
    // test can run init() again.
    static void resetForTests();
};

} // namespace hv
