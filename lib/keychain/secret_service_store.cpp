// The desktop's credential store through QtKeychain, in a library of its own that the application
// loads the first time it reads or writes a secret (platform/keychain_store.h): a run that never
// touches the key never loads QtKeychain.

#include "platform/credential_store.h"

#include <qt6keychain/keychain.h>

#include <QCoro/QCoroSignal>

#include <memory>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

enum class JobKind { read, write, remove };

// Runs one job to its end or the time limit. A job that outlives the limit is left to delete
// itself when it finishes, so that nothing waits on it and nothing frees it while it runs.
QCoro::Task<CredentialOutcome> _run(std::unique_ptr<QKeychain::Job> job,
                                    JobKind kind,
                                    std::chrono::milliseconds timeout)
{
    QKeychain::Job *raw = job.get();
    raw->setAutoDelete(false);
    raw->setInsecureFallback(false);
    raw->start(); // queued: finished() cannot be emitted before the wait below is in place
    const auto finished = co_await qCoro(raw, &QKeychain::Job::finished, timeout);
    if (!finished) {
        job.release()->setAutoDelete(true);
        co_return CredentialOutcome::failure(u"Credential store did not answer in time"_s);
    }
    const QKeychain::Error error = raw->error();
    if (error == QKeychain::NoError) {
        if (kind == JobKind::read) {
            co_return CredentialOutcome(static_cast<QKeychain::ReadPasswordJob *>(raw)->textData());
        }
        co_return CredentialOutcome(std::nullopt);
    }
    if (error == QKeychain::EntryNotFound && kind != JobKind::write) {
        co_return CredentialOutcome(std::nullopt);
    }
    QString why = raw->errorString();
    if (why.isEmpty()) {
        why = u"Credential store error "_s + QString::number(static_cast<int>(error));
    }
    co_return CredentialOutcome::failure(why);
}

class SecretServiceStore final : public CredentialStore
{
public:
    SecretServiceStore(QString service, std::chrono::milliseconds timeout)
        : _service(std::move(service))
        , _timeout(timeout)
    {}

    [[nodiscard]] QCoro::Task<CredentialOutcome> read(QString name) override
    {
        auto job = std::make_unique<QKeychain::ReadPasswordJob>(_service);
        job->setKey(name);
        return _run(std::move(job), JobKind::read, _timeout);
    }

    [[nodiscard]] QCoro::Task<CredentialOutcome> write(QString name, QString secret) override
    {
        auto job = std::make_unique<QKeychain::WritePasswordJob>(_service);
        job->setKey(name);
        job->setTextData(secret);
        return _run(std::move(job), JobKind::write, _timeout);
    }

    [[nodiscard]] QCoro::Task<CredentialOutcome> remove(QString name) override
    {
        auto job = std::make_unique<QKeychain::DeletePasswordJob>(_service);
        job->setKey(name);
        return _run(std::move(job), JobKind::remove, _timeout);
    }

private:
    QString _service;
    std::chrono::milliseconds _timeout;
};

} // namespace
} // namespace hv

// The library's entry point, looked up by name when the application loads it.
extern "C" Q_DECL_EXPORT hv::CredentialStore *hv_keychain_create(const QString &service,
                                                                 qint64 timeoutMs)
{
    return new hv::SecretServiceStore(service, std::chrono::milliseconds(timeoutMs));
}
