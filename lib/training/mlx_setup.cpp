/*
 * Gives the MLX set-up interface its do-nothing defaults and an implementation that forwards to
 * its own EngineInstaller.
 */
#include "training/mlx_setup.h"

#include "runtime/engine_installer.h"

namespace hv {

MlxSetup::~MlxSetup() = default;

// Empty rather than pure, so that a set-up without a sweep need not override it.
void MlxSetup::spare(qint64) {}

void MlxSetup::release(qint64) {}

InstallerMlxSetup::InstallerMlxSetup(const QString &runtimeDir)
    : _installer(std::make_unique<EngineInstaller>(runtimeDir, InstallerSettings{}))
{}

// Defined here because unique_ptr needs the complete EngineInstaller to delete it, and the header
// just declares that class.
InstallerMlxSetup::~InstallerMlxSetup() = default;

QCoro::Task<void> InstallerMlxSetup::ensureMlx()
{
    co_await _installer->ensureMlx();
}

std::optional<QString> InstallerMlxSetup::mlxPython() const
{
    return _installer->mlxPython();
}

} // namespace hv
