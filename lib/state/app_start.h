#pragma once

#include "state/store.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <stdexcept>

namespace hv {

class AppSettings;
class CredentialStore;
class EngineSupervisor;
class FolderLock;
class InstanceChannel;
class MlxSetup;
class ModelLibrary;
class ProcessTable;
class Workspace;

// What AppStart::start throws when another instance of the program holds the data folder. The
// start has touched nothing; what() is the one line to show the user.
class AlreadyRunning final : public std::runtime_error
{
public:
    explicit AlreadyRunning(QString channel = {});
    [[nodiscard]] static QString text();
    // Where the running instance hears a request to raise its window (AppStart::raiseRunning).
    [[nodiscard]] const QString &channel() const { return _channel; }

private:
    QString _channel;
};

// The application's services for one run, built in the start-up order and taken down in the
// reverse order.
class AppStart final
{
public:
    struct Options
    {
        // Where the remote server's key lives; the desktop's keychain when not given. Not owned;
        // must outlive the run.
        CredentialStore *credentials = nullptr;
        Store::Options store;
        // Called when a second start of the program asks this run to raise its window.
        std::function<void()> raiseWindow;
    };

    // First the lock on the data folder (AlreadyRunning while another instance holds it), then
    // the data folder (with the older folder's migration and the host probe), the catalogue,
    // the settings, the models folder they name (the default one when the settings name a
    // folder that is refused), the gateway wired to those settings and to an engine supervisor
    // over the process table, then the workspace, the model library and the store. Throws when
    // the data folder cannot be set up.
    [[nodiscard]] static QCoro::Task<std::unique_ptr<AppStart>> start(Options options);
    // What a second start does instead: asks the running instance (AlreadyRunning::channel) to
    // raise its window; true once it confirmed.
    [[nodiscard]] static QCoro::Task<bool> raiseRunning(QString channel);

    ~AppStart();
    AppStart(const AppStart &) = delete;
    AppStart &operator=(const AppStart &) = delete;

    // Disposes the store, stops the engines and unwires the gateway; the destructor does it when
    // it has not run.
    void shutdown();

    [[nodiscard]] AppSettings &settings() const { return *_settings; }
    [[nodiscard]] EngineSupervisor &engines() const { return *_engines; }
    [[nodiscard]] Workspace &workspace() const { return *_workspace; }
    [[nodiscard]] ModelLibrary &library() const { return *_library; }
    [[nodiscard]] Store &store() const { return *_store; }

private:
    AppStart() = default;

    std::unique_ptr<FolderLock> _dataLock; // held until the run is destroyed
    std::unique_ptr<InstanceChannel> _channel;
    std::unique_ptr<CredentialStore> _ownCredentials;
    std::unique_ptr<AppSettings> _settings;
    std::unique_ptr<ProcessTable> _processes;
    std::unique_ptr<EngineSupervisor> _engines;
    std::unique_ptr<MlxSetup> _mlx;
    std::unique_ptr<Workspace> _workspace;
    std::unique_ptr<ModelLibrary> _library;
    std::unique_ptr<Store> _store;
    bool _down = false;
};

} // namespace hv
