#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace hv {

// Path operations on file plans: the order in which planned files are written, and the wrapper
// folder a plan may invent around all its files.
class ProjectAgent final
{
public:
    ProjectAgent() = delete;

    // Stylesheets, then scripts, then the index page, then other pages, then the rest; equal
    // ranks keep plan order.
    [[nodiscard]] static QStringList orderWritePaths(const QStringList &paths);
    // 0 for a stylesheet, 1 a script, 2 the index page, 3 another page, 4 anything else.
    [[nodiscard]] static int writeRank(const QString &path);

    // The folder that every path of a plan lies in, when the plan holds no other root-level entry
    // and the folder is not one of the common folder names a project uses on purpose.
    [[nodiscard]] static std::optional<QString> sharedInventedPrefix(const QStringList &paths);
    // The paths without that folder: the folder itself is dropped, the rest lose its name.
    [[nodiscard]] static QStringList flattenInventedRootPaths(const QStringList &paths);
    // One path without the wrapper: "" for the wrapper itself, unchanged outside it.
    [[nodiscard]] static QString withoutWrapper(const QString &path, const QString &wrapper);
};

} // namespace hv
