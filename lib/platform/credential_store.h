#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

namespace hv {

// The outcome of one credential-store operation.
struct CredentialOutcome
{
    bool ok = true;
    QString error;                 // why the store could not do it, when !ok
    std::optional<QString> secret; // read only: the entry's text, nullopt when there is none

    [[nodiscard]] static CredentialOutcome failure(QString why)
    {
        return CredentialOutcome{false, std::move(why), std::nullopt};
    }
};

// The system's store of secrets: named text entries kept outside every file of the application.
// No operation throws: a store that cannot be reached or refuses gives a failed outcome.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    [[nodiscard]] virtual QCoro::Task<CredentialOutcome> read(QString name) = 0;
    // Creates the entry or replaces its text.
    [[nodiscard]] virtual QCoro::Task<CredentialOutcome> write(QString name, QString secret) = 0;
    // Deletes the entry; deleting an entry that does not exist succeeds.
    [[nodiscard]] virtual QCoro::Task<CredentialOutcome> remove(QString name) = 0;

protected:
    CredentialStore() = default;
    CredentialStore(const CredentialStore &) = default;
    CredentialStore &operator=(const CredentialStore &) = default;
};

} // namespace hv
