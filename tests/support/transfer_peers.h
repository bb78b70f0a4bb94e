#pragma once

// Peers and environment for the HTTP transfer tests, header-only so that the gateway's tests use
// them as well: a self-signed certificate for 127.0.0.1, a variable of the environment set for one
// scope, and the loopback proxy of tests/fakes.

#include "runtime/fake_openai_server.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace hv::test {

// Sets (or, with nullopt, removes) one variable of the environment until the end of the scope.
class ScopedEnv final
{
public:
    ScopedEnv(const char *name, std::optional<QByteArray> value)
        : _name(name)
    {
        if (qEnvironmentVariableIsSet(name)) {
            _before = qgetenv(name);
        }
        if (value) {
            qputenv(name, *value);
        } else {
            qunsetenv(name);
        }
    }
    ~ScopedEnv()
    {
        if (_before) {
            qputenv(_name, *_before);
        } else {
            qunsetenv(_name);
        }
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *_name;
    std::optional<QByteArray> _before;
};

// A certificate and key for 127.0.0.1, made by openssl; `cert` doubles as the trust bundle that
// SSL_CERT_FILE can name.
struct LoopbackCertificate
{
    LoopbackCertificate()
    {
        cert = _dir.filePath(QStringLiteral("cert.pem"));
        key = _dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"),
                       QStringLiteral("-x509"),
                       QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"),
                       QStringLiteral("-nodes"),
                       QStringLiteral("-days"),
                       QStringLiteral("2"),
                       QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1"),
                       QStringLiteral("-keyout"),
                       key,
                       QStringLiteral("-out"),
                       cert});
        made = openssl.waitForFinished(60000) && openssl.exitCode() == 0;
    }

    bool made = false;
    QString cert;
    QString key;

private:
    QTemporaryDir _dir;
};

// tests/fakes/loopback_proxy.py as a child process; `lines` are the request lines it received.
class LoopbackProxy final
{
public:
    LoopbackProxy()
    {
        _log = _dir.filePath(QStringLiteral("proxy.log"));
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QStringLiteral("python3"),
                       {QStringLiteral(HV_FAKES_DIR "/loopback_proxy.py"),
                        QStringLiteral("--log"),
                        _log});
        port = readPortLine(_process);
    }
    ~LoopbackProxy()
    {
        _process.kill();
        _process.waitForFinished(5000);
    }
    LoopbackProxy(const LoopbackProxy &) = delete;
    LoopbackProxy &operator=(const LoopbackProxy &) = delete;

    [[nodiscard]] QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(port); }
    [[nodiscard]] QStringList lines() const
    {
        QFile file(_log);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    int port = 0;

private:
    QTemporaryDir _dir;
    QString _log;
    QProcess _process;
};

} // namespace hv::test
