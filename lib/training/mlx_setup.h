#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace hv {

class EngineInstaller;

// What a training run needs of the MLX runtime: the private Python environment, built or
// repaired on demand, and a way to keep the runtime's sweep of stray engine processes away from
// the trainer, whose interpreter lies in the runtime folder. Start-up hands in the one of the
// engine supervisor.
class MlxSetup
{
public:
    virtual ~MlxSetup();

    // Makes sure the environment imports a recent mlx-lm; returns at once when it already does.
    // Throws LlmException with a Russian reason.
    virtual QCoro::Task<void> ensureMlx() = 0;
    // The environment's interpreter, when it exists.
    [[nodiscard]] virtual std::optional<QString> mlxPython() const = 0;
    // A trainer's process id that the sweep leaves alone until `release`.
    virtual void spare(qint64 pid);
    virtual void release(qint64 pid);

protected:
    MlxSetup() = default;
    MlxSetup(const MlxSetup &) = default;
    MlxSetup &operator=(const MlxSetup &) = default;
};

// The engine installer's own set-up over a runtime folder, for a studio that was handed none;
// there is no sweep to keep away.
class InstallerMlxSetup final : public MlxSetup
{
public:
    explicit InstallerMlxSetup(const QString &runtimeDir);
    ~InstallerMlxSetup() override;

    QCoro::Task<void> ensureMlx() override;
    [[nodiscard]] std::optional<QString> mlxPython() const override;

private:
    std::unique_ptr<EngineInstaller> _installer;
};

} // namespace hv
