#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace hv {

// The measurements of the machine that the fit verdicts need. Each one is absent when it could
// not be taken; a probe never fails.
class HostProbe
{
public:
    virtual ~HostProbe();

    // The operating system's short name ("linux").
    [[nodiscard]] virtual QString os() const = 0;
    [[nodiscard]] virtual std::optional<qint64> ramBytes() = 0;
    // Bytes available to an unprivileged user on the volume that holds `folder`.
    [[nodiscard]] virtual std::optional<qint64> freeDiskBytes(const QString &folder) = 0;
    // "nvidia", "amd", "intel" or "none".
    [[nodiscard]] virtual QString gpuVendor() = 0;
    // Whether MLX runs here (its engines and the LoRA trainer need Apple silicon under macOS):
    // a fact of the build's platform, not a measurement.
    [[nodiscard]] virtual bool runsMlx() const;
};

// Linux: memory from /proc/meminfo (sysconf when that cannot be read), free space from statvfs,
// the GPU vendor from the PCI vendor ids of the DRM cards. The roots are injectable so that a test
// can point the probe at a fake tree.
class LinuxHostProbe final : public HostProbe
{
public:
    explicit LinuxHostProbe(QString sysRoot = QStringLiteral("/sys"),
                            QString procRoot = QStringLiteral("/proc"));

    [[nodiscard]] QString os() const override;
    [[nodiscard]] std::optional<qint64> ramBytes() override;
    [[nodiscard]] std::optional<qint64> freeDiskBytes(const QString &folder) override;
    [[nodiscard]] QString gpuVendor() override;

private:
    QString _sysRoot;
    QString _procRoot;
};

// The vendor name of a PCI vendor id as sysfs prints it ("0x10de\n"); "none" for anything else.
[[nodiscard]] QString gpuVendorName(QStringView pciVendorId);
// The "MemTotal:" line of /proc/meminfo in bytes.
[[nodiscard]] std::optional<qint64> parseMeminfoTotal(QStringView meminfo);
// The output of `sysctl -n hw.memsize`: one integer, surrounding white space allowed.
[[nodiscard]] std::optional<qint64> parseSysctlMemsize(QStringView output);
// The output of `df -kP <folder>`: the fourth field of the last line, in KiB, as bytes.
[[nodiscard]] std::optional<qint64> parseDfAvailable(QStringView output);

} // namespace hv
