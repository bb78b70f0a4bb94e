#include "state/app_start.h"

#include "base/app_paths.h"
#include "base/app_settings.h"
#include "base/catalog.h"
#include "base/data_removal.h"
#include "core/errors.h"
#include "library/model_library.h"
#include "platform/folder_lock.h"
#include "platform/instance_channel.h"
#include "platform/keychain_store.h"
#include "platform/process_table.h"
#include "project/workspace.h"
#include "runtime/engine_supervisor.h"
#include "runtime/kovrin_engine.h"
#include "runtime/local_llm.h"
#include "training/mlx_setup.h"

#include <QtDebug>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The training studio's way to the engine supervisor's MLX environment and stray sweep.
class SupervisorMlxSetup final : public MlxSetup
{
public:
    explicit SupervisorMlxSetup(EngineSupervisor &engines)
        : _engines(engines)
    {}

    QCoro::Task<void> ensureMlx() override { return _engines.installer().ensureMlx(); }
    [[nodiscard]] std::optional<QString> mlxPython() const override
    {
        return _engines.installer().mlxPython();
    }
    void spare(qint64 pid) override { _engines.spare(pid); }
    void release(qint64 pid) override { _engines.release(pid); }

private:
    EngineSupervisor &_engines;
};

} // namespace

AlreadyRunning::AlreadyRunning(QString channel)
    : std::runtime_error(text().toStdString())
    , _channel(std::move(channel))
{}

QString AlreadyRunning::text()
{
    // Printed after the program's name: "HALVETOR: программа уже запущена…".
    return u"программа уже запущена: перейдите в её открытое окно."_s;
}

QCoro::Task<std::unique_ptr<AppStart>> AppStart::start(Options options)
{
    std::unique_ptr<AppStart> run(new AppStart());
    // What an earlier removal of the data left, looked at before the lock makes the data folder.
    const QString earlierRemoval = DataRemoval::takeEarlierRemovalNotice();
    // Before anything else: a second instance must not touch the first one's folders or engines.
    FolderLock lock = AppPaths::lockDataFolder();
    if (lock.outcome() == FolderLock::Outcome::busy) {
        throw AlreadyRunning(InstanceChannel::socketPath(lock.folder()));
    }
    if (lock.outcome() == FolderLock::Outcome::failed) {
        qWarning().noquote() << u"The data folder is not locked:"_s << lock.error();
    }
    const bool locked = lock.outcome() == FolderLock::Outcome::held;
    run->_dataLock = std::make_unique<FolderLock>(std::move(lock));
    co_await AppPaths::init();
    if (locked) {
        // Only the holder of the lock may replace a socket left behind there.
        run->_channel = std::make_unique<InstanceChannel>();
        if (const Result<void> heard = run->_channel->listen(
                InstanceChannel::socketPath(AppPaths::root()));
            !heard) {
            qWarning().noquote() << u"A second start cannot reach this one:"_s << heard.error();
        }
        if (options.raiseWindow) {
            QObject::connect(run->_channel.get(),
                             &InstanceChannel::raiseRequested,
                             run->_channel.get(),
                             options.raiseWindow);
        }
    }
    co_await Catalog::load();

    CredentialStore *credentials = options.credentials;
    if (!credentials) {
        run->_ownCredentials = std::make_unique<KeychainStore>();
        credentials = run->_ownCredentials.get();
    }
    run->_settings = co_await AppSettings::load(*credentials);
    bool refused = false;
    try {
        co_await AppPaths::applyModelsDir(run->_settings->modelsDir);
    } catch (const StateError &error) {
        // A folder that may not hold models (the file system's root): this run uses the default
        // one; the setting stays for the user to change.
        qWarning().noquote() << u"The models folder of the settings is refused:"_s
                             << errorText(error);
        refused = true;
    }
    if (refused) {
        co_await AppPaths::applyModelsDir(QString());
    }
    LocalLlm::setSettings(run->_settings.get());

    run->_processes = std::make_unique<LinuxProcessTable>();
    run->_engines = std::make_unique<EngineSupervisor>(AppPaths::runtime(), *run->_processes);
    LocalLlm::setEngineHost(run->_engines.get());
    run->_mlx = std::make_unique<SupervisorMlxSetup>(*run->_engines);

    run->_workspace = std::make_unique<Workspace>(*run->_settings);
    run->_library = std::make_unique<ModelLibrary>(*run->_settings, [](const ModelOffer &offer) {
        return KovrinEngine::isInstalled(offer);
    });
    // A Vedorud model's engine installs while its weights download.
    run->_library->setDownloadPeers({.ensureVedorud = [engines = run->_engines.get()] {
        return engines->installer().ensureVedorud();
    }});
    options.store.processes = run->_processes.get();
    options.store.mlx = run->_mlx.get();
    run->_store = std::make_unique<Store>(*run->_workspace,
                                          *run->_library,
                                          *run->_settings,
                                          std::move(options.store));
    if (!earlierRemoval.isEmpty()) {
        run->_store->showNotice(earlierRemoval);
    }
    co_return run;
}

QCoro::Task<bool> AppStart::raiseRunning(QString channel)
{
    return InstanceChannel::askToRaise(std::move(channel));
}

AppStart::~AppStart()
{
    shutdown();
}

void AppStart::shutdown()
{
    if (_down) {
        return;
    }
    _down = true;
    // A start from now on finds no window to raise.
    _channel.reset();
    if (_store) {
        _store->dispose();
    }
    LocalLlm::shutdown();
    if (_engines) {
        _engines->shutdown();
    }
    LocalLlm::setEngineHost(nullptr);
    LocalLlm::setSettings(nullptr);
}

} // namespace hv
