#include "state/app_start.h"

#include "base/app_paths.h"
#include "base/app_settings.h"
#include "base/catalog.h"
#include "library/model_library.h"
#include "platform/keychain_store.h"
#include "platform/process_table.h"
#include "project/workspace.h"
#include "runtime/engine_supervisor.h"
#include "runtime/kovrin_engine.h"
#include "runtime/local_llm.h"
#include "training/mlx_setup.h"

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

QCoro::Task<std::unique_ptr<AppStart>> AppStart::start(Options options)
{
    std::unique_ptr<AppStart> run(new AppStart());
    co_await AppPaths::init();
    co_await Catalog::load();

    CredentialStore *credentials = options.credentials;
    if (!credentials) {
        run->_ownCredentials = std::make_unique<KeychainStore>();
        credentials = run->_ownCredentials.get();
    }
    run->_settings = co_await AppSettings::load(*credentials);
    co_await AppPaths::applyModelsDir(run->_settings->modelsDir);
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
    co_return run;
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
