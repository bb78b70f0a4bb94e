#pragma once

#include "platform/credential_store.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace hv {

// The desktop's credential store through QtKeychain (the Secret Service on Linux). Entries live
// under one service name; the key of an entry is its name. Nothing ever falls back to a plain
// file: without a reachable store every operation fails. QtKeychain lives in a library of the
// application's own (HvKeychain) that the first operation loads; a store whose library cannot be
// loaded fails every operation and says why.
class KeychainStore final : public CredentialStore
{
public:
    static constexpr std::chrono::milliseconds defaultTimeout{20000};
    static constexpr const char *libraryName = "HvKeychain";

    explicit KeychainStore(QString service = QStringLiteral("Halvetor"),
                           std::chrono::milliseconds timeout = defaultTimeout);
    ~KeychainStore() override;

    [[nodiscard]] QCoro::Task<CredentialOutcome> read(QString name) override;
    [[nodiscard]] QCoro::Task<CredentialOutcome> write(QString name, QString secret) override;
    [[nodiscard]] QCoro::Task<CredentialOutcome> remove(QString name) override;

    // Looks only at `file` for the library from now on (empty: the usual places again). Tests
    // call it before a store's first operation; a library already loaded stays loaded.
    static void setLibraryForTests(std::optional<QString> file);

private:
    // The store the library makes, made at the first call; or why there is none.
    [[nodiscard]] Result<CredentialStore *> _backend();

    QString _service;
    std::chrono::milliseconds _timeout;
    std::unique_ptr<CredentialStore> _made;
};

} // namespace hv
