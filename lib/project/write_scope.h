#pragma once

#include "project/file_mutation.h"

#include <QList>
#include <QString>

#include <optional>

namespace hv {

class Workspace;

// The right to change the files of the open project, decided once for a batch: the workspace
// hands one out only while its project may be changed at all (Workspace::writeScope). Each path
// is still tested here, and confined again where the disk is touched. A scope grants nothing once
// another project is open; it must not outlive the workspace.
class WriteScope final
{
public:
    // The absolute path of `rel` when a change may go there: inside the project (also through
    // links), not the project itself, nothing the project guard protects, no control characters.
    [[nodiscard]] std::optional<QString> urlFor(const QString &rel) const;
    [[nodiscard]] bool allows(const QString &rel) const { return urlFor(rel).has_value(); }
    // The mutations whose paths it allows, order kept.
    [[nodiscard]] QList<FileMutation> filter(const QList<FileMutation> &mutations) const;

private:
    friend class Workspace;

    WriteScope(const Workspace &workspace, QString root);

    const Workspace *_workspace;
    QString _root;
};

} // namespace hv
