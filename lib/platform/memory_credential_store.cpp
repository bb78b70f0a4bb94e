/*
 * Keeps secrets in a map and sends read, write and remove through one first step, which logs the
 * request, waits out the latency and reports availability. An operation reaches the map only after
 * that step says yes.
 */
#include "platform/memory_credential_store.h"

#include <QCoro/QCoroTimer>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

const QString _unavailable = u"Credential store unavailable"_s;

} // namespace

QCoro::Task<bool> MemoryCredentialStore::_begin(QString operation)
{
    // Logged before the wait, so the order of requests holds even when the store is slow or
    // unavailable.
    _log.append(operation);
    if (_latency.count() > 0) {
        co_await QCoro::sleepFor(_latency);
    }
    // Read after the wait, so availability changed during the latency decides this operation too.
    co_return _available;
}

QCoro::Task<CredentialOutcome> MemoryCredentialStore::read(QString name)
{
    const bool available = co_await _begin(u"read "_s + name);
    if (!available) {
        co_return CredentialOutcome::failure(_unavailable);
    }
    co_return CredentialOutcome(entry(name));
}

QCoro::Task<CredentialOutcome> MemoryCredentialStore::write(QString name, QString secret)
{
    const bool available = co_await _begin(u"write "_s + name);
    if (!available) {
        co_return CredentialOutcome::failure(_unavailable);
    }
    _entries[name] = secret;
    co_return CredentialOutcome(std::nullopt);
}

QCoro::Task<CredentialOutcome> MemoryCredentialStore::remove(QString name)
{
    const bool available = co_await _begin(u"remove "_s + name);
    if (!available) {
        co_return CredentialOutcome::failure(_unavailable);
    }
    // Removing a name that has no entry succeeds as well.
    _entries.erase(name);
    co_return CredentialOutcome(std::nullopt);
}

std::optional<QString> MemoryCredentialStore::entry(const QString &name) const
{
    const auto it = _entries.find(name);
    if (it == _entries.end()) {
        return std::nullopt;
    }
    return it->second;
}

} // namespace hv
