#pragma once

#include "project/file_mutation.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace hv {

class PathMemo;
class Workspace;

// The right to change the files of the open project, decided once for a batch: the workspace
// hands one out only while its project may be changed at all (Workspace::writeScope). Each path
// is still tested here, and confined again where the disk is touched. A scope grants nothing once
// another project is open; it must not outlive the workspace. A path is tested once per scope
// (and its copies): the readers of one reply ask about the same paths many times, and each test
// walks the disk. The folders on the way are also looked at once per scope, so a scope is taken
// for one batch of tests and dropped: the disk may change after it.
class WriteScope final
{
public:
    // The absolute path of `rel` when a change may go there: inside the project (also through
    // links), not the project itself, nothing the project guard protects, no control characters.
    [[nodiscard]] std::optional<QString> urlFor(const QString &rel) const;
    [[nodiscard]] bool allows(const QString &rel) const { return urlFor(rel).has_value(); }
    // Workspace::readText, confined with what this scope has read of the disk already, through
    // the project folder opened once; a file that was absent at the scope's first look stays
    // absent for it, one that was there is read anew each time. Nothing once another project is
    // open.
    [[nodiscard]] std::optional<QString> readText(const QString &rel) const;
    // Whether a file (a last link followed) is at `rel`, which the scope allows; a path absent at
    // the scope's first look stays absent for it.
    [[nodiscard]] bool holdsFile(const QString &rel) const;
    // The mutations whose paths it allows, order kept.
    [[nodiscard]] QList<FileMutation> filter(const QList<FileMutation> &mutations) const;

private:
    friend class Workspace;

    WriteScope(const Workspace &workspace, QString root);
    // The data folders, read on the first call, and what this scope has read of the disk.
    [[nodiscard]] const QStringList &_dataFolders() const;
    [[nodiscard]] PathMemo &_disk() const;

    const Workspace *_workspace;
    QString _root;
    struct Decided;
    std::shared_ptr<Decided> _decided;
};

} // namespace hv
