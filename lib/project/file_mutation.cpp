/*
 * Translates mutation kinds to names and back by scanning one table, and builds ids from those
 * names. A kind without a row there would get an empty name.
 */
#include "project/file_mutation.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

const std::array<std::pair<MutationKind, QStringView>, 4> _kindNames = {{
    {MutationKind::create, u"create"},
    {MutationKind::update, u"update"},
    {MutationKind::delete_, u"delete"},
    {MutationKind::mkdir, u"mkdir"},
}};

} // namespace

QString mutationKindName(MutationKind kind)
{
    for (const auto &[k, name] : _kindNames) {
        if (k == kind) {
            return name.toString();
        }
    }
    return {};
}

QString mutationKindText(MutationKind kind)
{
    return u"MutationKind."_s + mutationKindName(kind);
}

std::optional<MutationKind> mutationKindFromName(QStringView name)
{
    for (const auto &[k, n] : _kindNames) {
        if (n == name) {
            return k;
        }
    }
    return std::nullopt;
}

QString FileMutation::id() const
{
    // Neither text takes part, so two updates of a/b.txt share the id "update:a/b.txt", while
    // deleting it gives "delete:a/b.txt".
    return mutationKindName(kind) + u':' + path;
}

} // namespace hv
