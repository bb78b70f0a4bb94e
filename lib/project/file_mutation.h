#pragma once

#include <QString>

#include <optional>

namespace hv {

// In this order; undo applies the inverse of each mutation in reverse order.
enum class MutationKind { create, update, delete_, mkdir };

// "create", "update", "delete", "mkdir".
[[nodiscard]] QString mutationKindName(MutationKind kind);
// "MutationKind." followed by the name.
[[nodiscard]] QString mutationKindText(MutationKind kind);
[[nodiscard]] std::optional<MutationKind> mutationKindFromName(QStringView name);

// One pending change to the project. Immutable once made.
struct FileMutation
{
    QString path; // project-relative, "/" separators
    MutationKind kind = MutationKind::create;
    QString before; // text before the change; empty when there was none
    QString after;  // text to write; empty for delete and mkdir
    // An absolute file whose bytes are copied to `path` instead of writing `after`.
    std::optional<QString> sourcePath;

    // The kind's name, ":" and the path: the identity that drops duplicates within one batch.
    [[nodiscard]] QString id() const;

    friend bool operator==(const FileMutation &, const FileMutation &) = default;
};

} // namespace hv
