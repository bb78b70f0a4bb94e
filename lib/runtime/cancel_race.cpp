/*
 * Keeps numbered hooks, each run at most once, by the next `fire` unless removed first.
 */
#include "runtime/cancel_race.h"

namespace hv {

void CancelRace::fire()
{
    // Emptied first, so hooks may add or remove entries without disturbing this loop.
    const auto hooks = std::exchange(_hooks, {});
    for (const auto &[id, hook] : hooks) {
        hook();
    }
}

quint64 CancelRace::_add(std::function<void()> hook)
{
    const quint64 id = _next++;
    _hooks.append({id, std::move(hook)});
    return id;
}

void CancelRace::_remove(quint64 id)
{
    _hooks.removeIf([id](const auto &entry) { return entry.first == id; });
}

} // namespace hv
