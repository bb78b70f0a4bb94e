/*
 * Maps engine kinds to their text names and back through one shared table, so both directions
 * agree.
 */
#include "base/engine_kind.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Built on first use, so callers do not depend on static initialisation order.
const std::array<std::pair<EngineKind, QString>, 4> &_names()
{
    static const std::array<std::pair<EngineKind, QString>, 4> names{{
        {EngineKind::llama, u"llama"_s},
        {EngineKind::mlx, u"mlx"_s},
        {EngineKind::vedorud, u"vedorud"_s},
        {EngineKind::kovrin, u"kovrin"_s},
    }};
    return names;
}

} // namespace

QString engineKindName(EngineKind engine)
{
    for (const auto &[kind, name] : _names()) {
        if (kind == engine) {
            return name;
        }
    }
    // Reached for a value missing from the table; llama must stay its first row.
    return _names().front().second;
}

std::optional<EngineKind> engineKindOf(const QString &name)
{
    for (const auto &[kind, text] : _names()) {
        if (text == name) {
            return kind;
        }
    }
    return std::nullopt;
}

} // namespace hv
