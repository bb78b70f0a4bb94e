#pragma once

#include "platform/credential_store.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <map>

namespace hv {

// A credential store held in memory, for tests: it can be made unreachable and slow, and it logs
// every operation it is asked for.
class MemoryCredentialStore final : public CredentialStore
{
public:
    MemoryCredentialStore() = default;

    [[nodiscard]] QCoro::Task<CredentialOutcome> read(QString name) override;
    [[nodiscard]] QCoro::Task<CredentialOutcome> write(QString name, QString secret) override;
    [[nodiscard]] QCoro::Task<CredentialOutcome> remove(QString name) override;

    // While unavailable every operation fails and the entries stay as they are.
    void setAvailable(bool available) { _available = available; }
    // Each operation waits this long on the event loop before it takes effect.
    void setLatency(std::chrono::milliseconds latency) { _latency = latency; }

    [[nodiscard]] std::optional<QString> entry(const QString &name) const;
    void setEntry(const QString &name, const QString &secret) { _entries[name] = secret; }
    // "read <name>", "write <name>", "remove <name>" in the order the operations were asked for.
    [[nodiscard]] const QStringList &log() const { return _log; }

private:
    QCoro::Task<bool> _begin(QString operation);

    std::map<QString, QString> _entries;
    QStringList _log;
    bool _available = true;
    std::chrono::milliseconds _latency{0};
};

} // namespace hv
