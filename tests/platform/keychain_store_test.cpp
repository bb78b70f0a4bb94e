/*
 * Tests KeychainStore against a real Secret Service running on a private bus, so the user's own
 * session and keyring stay out of it. A helper starts the bus and the keyring daemon, then points
 * this process at that bus; if that fails, the tests that need the service are skipped with the
 * reason. They write, read and delete entries, and finally stop the daemon to see operations fail.
 * Separate tests need no service: they check when the store's library gets loaded and what happens
 * when it cannot be found.
 */
#include "platform/keychain_store.h"

#include "support/child_end.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

// A private session bus (without service activation, so nothing else gets started on it) and a
// GNOME keyring serving the Secret Service on it, unlocked with a password on standard input.
// Both run for the whole suite and are stopped by their process ids at the end.
class SecretService
{
public:
    // Works in stages and stops at the first that fails, leaving the reason in _problem. The bus
    // comes before the keyring, which needs its address. This process's own environment is changed
    // last, once both are running.
    SecretService()
    {
        if (!_dir.isValid()) {
            _problem = u"no temporary folder"_s;
            return;
        }
        // Looked up before anything is started, so a missing package is reported by name rather
        // than as a failed start.
        for (const QString &tool : {u"dbus-daemon"_s, u"gnome-keyring-daemon"_s, u"dbus-send"_s}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                _problem = tool + u" is not installed (packages dbus, gnome-keyring)"_s;
                return;
            }
        }
        if (!_startBus() || !_startKeyring()) {
            return;
        }
        _previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", _address);
    }

    ~SecretService()
    {
        // The keyring goes before the bus it is connected to. If a test has stopped it already,
        // this call does nothing.
        stopKeyring();
        _stop(_bus);
        if (!_address.isEmpty()) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", _previousAddress);
        }
    }

    SecretService(const SecretService &) = delete;
    SecretService &operator=(const SecretService &) = delete;

    // Empty when the service runs; else why it could not be started.
    [[nodiscard]] const QString &problem() const { return _problem; }

    void stopKeyring() { _stop(_keyring); }

private:
    bool _startBus()
    {
        const QString config = _dir.filePath(u"bus.conf"_s);
        QFile file(config);
        // The bus listens on a socket inside the temporary folder. EXTERNAL lets a client in by
        // the user id the system reports for it, and the policy lets clients send to any
        // destination and own any name, which the keyring needs to offer its service.
        const QByteArray text
            = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
              + QFile::encodeName(_dir.filePath(u"bus"_s))
              + "</listen>\n  <auth>EXTERNAL</auth>\n"
                "  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                "  </policy>\n</busconfig>\n";
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            _problem = u"cannot write the bus configuration"_s;
            return false;
        }
        file.close();

        _bus = std::make_unique<QProcess>();
        // Standard output then carries the printed address without error text mixed in, and
        // standard error stays available for the message below.
        _bus->setProcessChannelMode(QProcess::SeparateChannels);
        // Without forking, the daemon remains the direct child of this QProcess, so stopping the
        // QProcess stops the daemon.
        _bus->start(u"dbus-daemon"_s,
                    {u"--config-file="_s + config, u"--nofork"_s, u"--print-address"_s});
        if (!_bus->waitForStarted(5000)) {
            _problem = u"dbus-daemon did not start: "_s + _bus->errorString();
            return false;
        }
        // The address may arrive in pieces, so wait for a whole line. The loop also ends after 5 s
        // without output or when the daemon exits, and the empty address is then caught below.
        while (!_bus->canReadLine() && _bus->waitForReadyRead(5000)) {
        }
        _address = _bus->readLine().trimmed();
        if (_address.isEmpty()) {
            _problem = u"dbus-daemon printed no address: "_s
                       + QString::fromUtf8(_bus->readAllStandardError());
            return false;
        }
        return true;
    }

    bool _startKeyring()
    {
        const QString home = _dir.filePath(u"home"_s);
        const QString runtime = _dir.filePath(u"run"_s);
        QDir().mkpath(home + u"/.local/share"_s);
        QDir().mkpath(runtime);
        // Owner access only, mode 0700, as is required of a folder named by XDG_RUNTIME_DIR.
        QFile::setPermissions(runtime,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner);

        // These changes go to the child processes only. The bus address has to be passed here
        // because this process does not have it in its environment yet. The home and data folders
        // lead into the temporary folder, so keyring files are created there.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, QString::fromUtf8(_address));
        env.insert(u"HOME"_s, home);
        env.insert(u"XDG_DATA_HOME"_s, home + u"/.local/share"_s);
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        // Without a display the daemon has nowhere to show a password dialog that would hold up
        // the tests.
        env.remove(u"DISPLAY"_s);
        env.remove(u"WAYLAND_DISPLAY"_s);

        _keyring = std::make_unique<QProcess>();
        _keyring->setProcessEnvironment(env);
        _keyring->start(u"gnome-keyring-daemon"_s,
                        {u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s});
        if (!_keyring->waitForStarted(5000)) {
            _problem = u"gnome-keyring-daemon did not start: "_s + _keyring->errorString();
            return false;
        }
        // The password is sent without a line break, and closing the channel marks its end for the
        // daemon, which reads it from standard input.
        _keyring->write("test-password");
        _keyring->closeWriteChannel();

        // Ready once the daemon owns the Secret Service name on the bus.
        for (int attempt = 0; attempt < 100; ++attempt) {
            // A daemon that has exited will never own the name, so the wait ends early and its
            // error output is reported.
            if (_keyring->state() != QProcess::Running) {
                break;
            }
            QProcess ask;
            ask.setProcessEnvironment(env);
            // The question goes to the bus itself, so asking works before the keyring is there.
            // The reply holds "boolean true" once the name has an owner.
            ask.start(u"dbus-send"_s,
                      {u"--session"_s,
                       u"--print-reply"_s,
                       u"--dest=org.freedesktop.DBus"_s,
                       u"/org/freedesktop/DBus"_s,
                       u"org.freedesktop.DBus.NameHasOwner"_s,
                       u"string:org.freedesktop.secrets"_s});
            if (ask.waitForFinished(5000) && ask.readAllStandardOutput().contains("boolean true")) {
                return true;
            }
            // With quick replies, 100 attempts with a pause of 100 ms wait about 10 s in all
            // before giving up.
            test::spinFor(100);
        }
        _problem = u"gnome-keyring-daemon did not offer the Secret Service: "_s
                   + QString::fromUtf8(_keyring->readAllStandardError());
        return false;
    }

    // Asks the process to end, and kills it if it is still running after 3 s. The pointer is reset
    // afterwards, so a second call, or one for a process never created, returns at once.
    static void _stop(std::unique_ptr<QProcess> &process)
    {
        if (!process) {
            return;
        }
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(3000)) {
                process->kill();
                process->waitForFinished(3000);
            }
        }
        process.reset();
    }

    // Declared first and so destroyed last: the folder with the socket and the keyring files
    // outlives both process objects.
    QTemporaryDir _dir;
    std::unique_ptr<QProcess> _bus;
    std::unique_ptr<QProcess> _keyring;
    QByteArray _address;
    QByteArray _previousAddress;
    QString _problem;
};

// The service is costly to start, so one is shared by the whole suite, and entries written by one
// test are there for the next. The store is a new object in each test.
class KeychainStoreTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { service = new SecretService; }
    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
    }
    void SetUp() override
    {
        // Skipping in SetUp() keeps the test body from running, so a machine without the daemons
        // reports skipped tests, not failed ones.
        if (!service->problem().isEmpty()) {
            GTEST_SKIP() << "no Secret Service for this test: " << service->problem().toStdString();
        }
    }

    static inline SecretService *service = nullptr;
    KeychainStore store{u"halvetor-test"_s, 10s};
};

TEST_F(KeychainStoreTest, writesReplacesReadsAndDeletesAnEntry)
{
    const QString name = u"remoteApiKey"_s;
    auto read = [this](const QString &entry) { return test::runTask(store.read(entry)); };

    const CredentialOutcome missing = read(name);
    ASSERT_TRUE(missing.ok()) << missing.error().toStdString();
    // A missing entry is a success without a value. That keeps it apart from a failed read, where
    // ok() is false.
    EXPECT_EQ(missing.value(), std::nullopt);

    // The Cyrillic letters check that text beyond ASCII comes back unchanged.
    const CredentialOutcome written = test::runTask(store.write(name, u"sk-первый"_s));
    ASSERT_TRUE(written.ok()) << written.error().toStdString();
    EXPECT_EQ(read(name).value(), u"sk-первый"_s);
    // Another name in the same store stays empty, so entries are kept apart by name.
    EXPECT_EQ(read(u"otherEntry"_s).value(), std::nullopt);

    ASSERT_TRUE(test::runTask(store.write(name, u"sk-second"_s)).ok());
    EXPECT_EQ(read(name).value(), u"sk-second"_s);

    ASSERT_TRUE(test::runTask(store.remove(name)).ok());
    const CredentialOutcome removed = read(name);
    EXPECT_TRUE(removed.ok());
    EXPECT_EQ(removed.value(), std::nullopt);
    EXPECT_TRUE(test::runTask(store.remove(name)).ok()) << "deleting a missing entry succeeds";
}

// Stops the keyring daemon, so it runs last in this suite.
TEST_F(KeychainStoreTest, failsWhenTheSecretServiceIsGone)
{
    service->stopKeyring();
    const CredentialOutcome written = test::runTask(store.write(u"remoteApiKey"_s, u"sk"_s));
    EXPECT_FALSE(written.ok());
    EXPECT_FALSE(written.error().isEmpty());
    // With the service gone, a read must fail rather than report the entry as missing.
    const CredentialOutcome read = test::runTask(store.read(u"remoteApiKey"_s));
    EXPECT_FALSE(read.ok());
}

// Whether a library whose file name holds `part` is mapped into this process.
bool _mapped(const char *part)
{
    // Linux lists the files mapped into a process here with their paths, so a loaded library shows
    // up by name. If the list cannot be read, the answer is false, as for a library that is not
    // loaded.
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(part);
}

// Run in a fresh process, where nothing has asked the store yet.
void _firstOperationLoadsTheLibrary()
{
    // Nothing listens at this address, so the outcome does not depend on a keyring of the session
    // the tests run in.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/halvetor-test-bus");
    KeychainStore store{u"halvetor-test"_s, 2s};
    // Each failed step ends the child with its own exit code, 2, 3 or 4, and a message, so the
    // parent's report tells which one it was.
    if (_mapped("qt6keychain") || _mapped(KeychainStore::libraryName)) {
        test::endChild(2, "QtKeychain was loaded before the store was asked anything");
    }
    // No bus to reach: the read fails, but only after the library was loaded to try.
    const CredentialOutcome read = test::runTask(store.read(u"remoteApiKey"_s));
    if (read.ok()) {
        test::endChild(3, "a store without a bus read an entry");
    }
    if (!_mapped("qt6keychain") || !_mapped(KeychainStore::libraryName)) {
        test::endChild(4, "the first operation did not load the store's library");
    }
    test::endChild(0, "ok");
}

TEST(KeychainStoreLibrary, isLoadedByTheFirstOperationAndNotBefore)
{
    // In this style the test program is started anew for the child. A plain fork would inherit the
    // libraries that earlier tests have loaded, and the first check would fail.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_firstOperationLoadsTheLibrary(), ::testing::ExitedWithCode(0), "ok");
}

TEST(KeychainStoreLibrary, whenMissingEveryOperationFailsAndSaysWhy)
{
    // The setting is static and so outlives this store. It is undone before the outcomes are
    // checked, so that later tests find the real library again.
    KeychainStore::setLibraryForTests(u"/nonexistent/libHvKeychain.so"_s);
    KeychainStore store{u"halvetor-test"_s, 2s};
    const CredentialOutcome outcomes[] = {
        test::runTask(store.read(u"remoteApiKey"_s)),
        test::runTask(store.write(u"remoteApiKey"_s, u"sk"_s)),
        test::runTask(store.remove(u"remoteApiKey"_s)),
    };
    KeychainStore::setLibraryForTests(std::nullopt);
    for (const CredentialOutcome &outcome : outcomes) {
        EXPECT_FALSE(outcome.ok());
        // The name is part of the path set above, so the message has to say which library could
        // not be loaded.
        EXPECT_TRUE(outcome.error().contains(u"HvKeychain"_s)) << outcome.error().toStdString();
    }
}

} // namespace
} // namespace hv
