#pragma once

#include "core/result.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

namespace hv {

// The outcome of one credential-store operation: for a read the entry's text, nothing when there
// is no such entry; for a write or a removal nothing; or why the store could not do it.
using CredentialOutcome = Result<std::optional<QString>>;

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
