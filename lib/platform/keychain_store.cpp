/*
 * Forwards credential operations to a backend store that a separate library creates. The first
 * operation looks up the library's entry point and builds the backend, which later operations of
 * the same object reuse. If the lookup fails, the operation ends with that error as its outcome.
 */
#include "platform/keychain_store.h"

#include "platform/own_library.h"

using namespace Qt::StringLiterals;

namespace hv {
namespace {

using Create = CredentialStore *(*)(const QString &service, qint64 timeoutMs);

// One instance serves every KeychainStore in the process and is constructed on first use.
OwnLibrary &_library()
{
    static OwnLibrary library(KeychainStore::libraryName);
    return library;
}

// Without a default case, the compiler can warn about a kind added later; notFound leaves the
// switch for the final return.
QString _failureText(const OwnLibrary::Failure &failure)
{
    switch (failure.kind) {
    case OwnLibrary::Failure::Kind::notLoaded:
        return u"Credential store library did not load: "_s + failure.detail;
    case OwnLibrary::Failure::Kind::lacksEntry:
        return u"Credential store library lacks its entry point: "_s + failure.detail;
    case OwnLibrary::Failure::Kind::notFound:
        break;
    }
    return u"Credential store library "_s + QLatin1StringView(KeychainStore::libraryName)
           + u" not found beside the program"_s;
}

} // namespace

KeychainStore::KeychainStore(QString service, std::chrono::milliseconds timeout)
    : _service(std::move(service))
    , _timeout(timeout)
{}

KeychainStore::~KeychainStore() = default;

// The pointer is borrowed: `_made` keeps ownership. A failed lookup is not remembered, so the next
// operation tries again.
Result<CredentialStore *> KeychainStore::_backend()
{
    if (!_made) {
        OwnLibrary::Failure failure;
        const std::vector<QFunctionPointer> entries = _library().entries({"hv_keychain_create"},
                                                                         failure);
        if (entries.empty()) {
            return Result<CredentialStore *>::failure(_failureText(failure));
        }
        // The cast checks nothing: `Create` must match the exported function's signature exactly.
        // The timeout crosses as a plain millisecond count, so 3 s arrives as 3000.
        _made.reset(reinterpret_cast<Create>(entries[0])(_service, _timeout.count()));
    }
    return _made.get();
}

// Each operation starts the library's job before its first suspension, and touches nothing of
// this store after it: a store may go while a job of its runs on.
QCoro::Task<CredentialOutcome> KeychainStore::read(QString name)
{
    const Result<CredentialStore *> backend = _backend();
    if (!backend) {
        co_return CredentialOutcome::failure(backend.error());
    }
    co_return co_await (*backend)->read(std::move(name));
}

QCoro::Task<CredentialOutcome> KeychainStore::write(QString name, QString secret)
{
    const Result<CredentialStore *> backend = _backend();
    if (!backend) {
        co_return CredentialOutcome::failure(backend.error());
    }
    co_return co_await (*backend)->write(std::move(name), std::move(secret));
}

QCoro::Task<CredentialOutcome> KeychainStore::remove(QString name)
{
    const Result<CredentialStore *> backend = _backend();
    if (!backend) {
        co_return CredentialOutcome::failure(backend.error());
    }
    co_return co_await (*backend)->remove(std::move(name));
}

// Reaches all stores through the shared library object, but one that already holds its backend
// keeps using it.
void KeychainStore::setLibraryForTests(std::optional<QString> file)
{
    _library().setFileForTests(std::move(file));
}

} // namespace hv
