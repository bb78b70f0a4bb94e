#pragma once

#include <QString>

#include <optional>

namespace hv {

// The single test that keeps model-proposed writes out of the application itself: its data
// folders, its installed bundle and the source tree it is built from. No state; the only disk
// access is looking for the marker files of the source tree.
class ProjectGuard final
{
public:
    ProjectGuard() = delete;

    // How many folders the upward walk examines: the path and up to 15 of its parents.
    static constexpr int walkDepth = 16;

    // `path` is absolute; true when it is the application's own or lies inside it.
    [[nodiscard]] static bool isProtected(const QString &path);
    // True for a root that is set, not blank and not protected.
    [[nodiscard]] static bool allowsProject(const std::optional<QString> &root);
    // Whether one folder is an application bundle or the root of the source checkout.
    [[nodiscard]] static bool _looksLikeHalvetorRoot(const QString &folder);
};

} // namespace hv
