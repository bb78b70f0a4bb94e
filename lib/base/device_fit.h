#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace hv {

class HostProbe;
struct ModelOffer;

// Ordered best first; callers sort by the underlying index.
enum class DeviceFitKind { yes, tight, no, unknown };

// "DeviceFitKind.yes" and so on.
[[nodiscard]] QString deviceFitKindText(DeviceFitKind kind);

// Whether an offer fits this machine. Only the shared constants below exist.
struct DeviceFit
{
    DeviceFitKind kind = DeviceFitKind::unknown;
    QString reason;

    static const DeviceFit yes;
    static const DeviceFit tight;
    static const DeviceFit noRam;    // reason "RAM"
    static const DeviceFit noSsd;    // reason "SSD"
    static const DeviceFit noRamSsd; // reason "RAM и SSD"
    static const DeviceFit noGpu;    // reason "GPU"
    static const DeviceFit unknown;

    friend bool operator==(const DeviceFit &, const DeviceFit &) = default;
};

// The machine as last measured. Until the first probe finishes nothing is measured and `os` and
// `gpuVendor` are empty.
struct HostMachine
{
    std::optional<qint64> ramBytes;
    std::optional<qint64> freeDiskBytes; // on the volume of the models folder
    QString os;
    QString gpuVendor;

    [[nodiscard]] static HostMachine current();
    static void setCurrent(HostMachine machine);
    // The facility that probe() measures with; the Linux probe unless a test sets another.
    static void setProbe(std::shared_ptr<HostProbe> probe);
    // Measures GPU, memory and the free space of `modelsFolder`, then replaces current() whole.
    // Never fails: a measurement that cannot be taken stays absent.
    static QCoro::Task<void> probe(QString modelsFolder);

    // Whether this machine runs MLX, as the probe's host says.
    [[nodiscard]] static bool runsMlx();

    // An MLX offer on a machine that does not run MLX fits nowhere (no Apple GPU: "GPU").
    [[nodiscard]] static DeviceFit fit(const ModelOffer &offer);
    // Byte counts read from display labels such as "16 ГБ" (binary units) or "от 4,7 ГБ"
    // (decimal units); absent when the label has no number with a unit.
    [[nodiscard]] static std::optional<qint64> parseRam(const QString &label);
    [[nodiscard]] static std::optional<qint64> parseDisk(const QString &label);
    [[nodiscard]] static std::optional<qint64> _parse(const QString &label, bool base1024);
    // The GPU rule for Kovrin offers; absent when memory and disk should decide.
    [[nodiscard]] static std::optional<DeviceFit> _kovrinGpuFit();

    // Forgets the last measurement and puts the Linux probe back.
    static void resetForTests();

    friend bool operator==(const HostMachine &, const HostMachine &) = default;
};

// Size and need estimates of a hub model from its names and quantisation words alone.
class HubEstimate final
{
public:
    HubEstimate() = delete;

    [[nodiscard]] static qint64 sizeBytes(const QString &filename,
                                          const QString &repoId,
                                          std::optional<qint64> knownSize,
                                          const QString &quant,
                                          const QStringList &tags);
    [[nodiscard]] static double bytesPerParam(const QString &filename,
                                              const QString &repoId,
                                              const QString &quant,
                                              const QStringList &tags);
    // The largest "<n>B" figure of the repository id and tags, in billions.
    [[nodiscard]] static std::optional<double> billionParams(const QString &repoId,
                                                             const QStringList &tags);
    [[nodiscard]] static QString ramLabel(qint64 bytes);
    [[nodiscard]] static QString diskLabel(qint64 bytes);
};

} // namespace hv
