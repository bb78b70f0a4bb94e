#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace hv {

// The one gate for paths that hub data and offer fields name under the models folder (a tree
// path, a repository's folder name, an offer's file, a vision projector): such a path is used
// only when it stays strictly inside the folder, so a name like "..", "a/../../b" or "/etc/x"
// can never make the library read, write or delete elsewhere. Checks are on the text; what lies
// on the disk (links) is for the operation itself.
class ModelsFolder final
{
public:
    ModelsFolder() = delete;

    // isPlainRelativePath: a relative path that stays below the models folder by name.
    [[nodiscard]] static bool isPlainRelative(QStringView rel);
    // `root` joined with `rel` when `rel` is plain relative, else absent.
    [[nodiscard]] static std::optional<QString> within(const QString &root, const QString &rel);
    // The same under the models folder (AppPaths::models()); absent also before the data folder
    // is set up.
    [[nodiscard]] static std::optional<QString> resolve(const QString &rel);

    // The line shown when hub data names a path that would leave the models folder.
    [[nodiscard]] static QString refusal();
};

} // namespace hv
