#pragma once

#include "platform/credential_store.h"

#include <QString>

#include <chrono>

namespace hv {

// The desktop's credential store through QtKeychain (the Secret Service on Linux). Entries live
// under one service name; the key of an entry is its name. Nothing ever falls back to a plain
// file: without a reachable store every operation fails.
class KeychainStore final : public CredentialStore
{
public:
    static constexpr std::chrono::milliseconds defaultTimeout{20000};

    explicit KeychainStore(QString service = QStringLiteral("Halvetor"),
                           std::chrono::milliseconds timeout = defaultTimeout);

    [[nodiscard]] QCoro::Task<CredentialOutcome> read(QString name) override;
    [[nodiscard]] QCoro::Task<CredentialOutcome> write(QString name, QString secret) override;
    [[nodiscard]] QCoro::Task<CredentialOutcome> remove(QString name) override;

private:
    QString _service;
    std::chrono::milliseconds _timeout;
};

} // namespace hv
