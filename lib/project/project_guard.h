#pragma once

#include <QString>
#include <QStringList>

#include <functional>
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

    // A file every source checkout of the application has, and ordinary projects do not.
    static constexpr QStringView sourceMarker = u"lib/runtime/local_llm.cpp";

    // `path` is absolute; true when it is the application's own or lies inside it.
    [[nodiscard]] static bool isProtected(const QString &path);
    // isProtected for a path inside `root`, a root that allowsProject already accepted: the walk
    // for application folders stops at the root instead of repeating the root's own walk.
    [[nodiscard]] static bool isProtectedBelow(const QString &path, const QString &root);
    // The application's data folders, as named and as they really are: what isProtected reads
    // from the disk for every path, read once for a batch of tests.
    [[nodiscard]] static QStringList dataFolders();
    // isProtectedBelow with the data folders as dataFolders() gave them.
    [[nodiscard]] static bool isProtectedBelow(const QString &path,
                                               const QString &root,
                                               const QStringList &folders);
    // isProtectedBelow with isApplicationRoot answered by `isApplicationRootOf`, such as a memo
    // of the folders a batch has examined already.
    [[nodiscard]] static bool isProtectedBelow(
        const QString &path,
        const QString &root,
        const QStringList &folders,
        const std::function<bool(const QString &folder)> &isApplicationRootOf);
    // True for a root that is set, not blank, not the whole file system and not protected.
    [[nodiscard]] static bool allowsProject(const std::optional<QString> &root);
    // allowsProject with the data folders as dataFolders() gave them and isApplicationRoot
    // answered by `isApplicationRootOf`.
    [[nodiscard]] static bool allowsProject(
        const std::optional<QString> &root,
        const QStringList &folders,
        const std::function<bool(const QString &folder)> &isApplicationRootOf);
    // Whether the folder is the root of a source checkout of the application.
    [[nodiscard]] static bool isSourceCheckout(const QString &folder);
    // Whether one folder is an application bundle or the root of the source checkout.
    [[nodiscard]] static bool isApplicationRoot(const QString &folder);
};

} // namespace hv
