#pragma once

#include "runtime/engine_process.h"

#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace hv {

struct ModelOffer;

// One build of the Kovrin engine, named by a catalogue offer's path ".../kovrin/<family>/<quant>".
struct KovrinSpec
{
    QString family; // "qwen", "swift" or "coder"
    QString quant;  // "Q2_0", "IQ2_XS", "IQ3_XXS", "IQ3_S" or "IQ1_M", exact case

    [[nodiscard]] static std::optional<KovrinSpec> parse(const QString &path);
    [[nodiscard]] static std::optional<KovrinSpec> of(const ModelOffer &offer);

    // "IQ2_XS" for qwen, "swift-IQ2_XS", "coder-Q2_0".
    [[nodiscard]] QString tag() const;
    [[nodiscard]] QString slug() const;
    // "kovrin-<slug>.json", written by the engine's setup into its folder.
    [[nodiscard]] QString configName() const;

    friend bool operator==(const KovrinSpec &, const KovrinSpec &) = default;
};

// Where the driver works and what it waits on; the defaults are the product's.
struct KovrinSettings
{
    QString runtimeDir; // empty: AppPaths::runtime()
    QString modelsDir;  // empty: AppPaths::models()
    // The system Python, 3.10 or newer; empty: the engine installer's search.
    std::function<QCoro::Task<std::optional<QString>>()> systemPython;
    std::chrono::milliseconds installPoll{800};
    std::chrono::milliseconds venvLimit = std::chrono::minutes(20);
    std::chrono::milliseconds stopGrace = std::chrono::seconds(2);
};

// Drives the outside Kovrin GPU engine, whose files (a setup program and an HTTP server) someone
// has put into the folder "kovrin" of the runtime folder; nothing here downloads them. It decides
// whether the engine can run on this machine, installs a build's weights with the engine's setup
// program, reports installation, and prepares the start of the engine's server, which the engine
// supervisor owns. Failures are LlmException with a Russian text.
class KovrinEngine final
{
public:
    KovrinEngine() = delete;

    static void configure(KovrinSettings settings);
    // Forgets the settings and the running installs (their processes are killed).
    static void reset();

    [[nodiscard]] static QString root();
    [[nodiscard]] static QString setupPy();
    [[nodiscard]] static QString serverPy();
    [[nodiscard]] static QString venvPython();
    [[nodiscard]] static QString configPath(const KovrinSpec &spec);
    [[nodiscard]] static QString markerPath(const ModelOffer &offer);
    [[nodiscard]] static QString dataDir();
    [[nodiscard]] static QString logPath();

    [[nodiscard]] static bool enginePresent();
    // Why the engine cannot run on this machine (by the host probe), or nothing.
    [[nodiscard]] static std::optional<QString> refuseReason();
    static QCoro::Task<void> ensureCheckout();
    // Installs the offer's build; "Загрузка остановлена." once the caller stops wanting it.
    static QCoro::Task<void> install(ModelOffer offer,
                                     std::function<bool()> stillWanted,
                                     std::function<void(qint64, qint64)> onProgress);
    // SIGTERM to the offer's installer, if one runs; does not wait.
    static void cancel(const QString &offerId);
    [[nodiscard]] static bool isInstalled(const ModelOffer &offer);
    // The checked command line of the engine's server for `spec` on `port`, its output going to
    // `log`; the caller starts it.
    static QCoro::Task<EngineLaunch> serverLaunch(QString log, int port, KovrinSpec spec);
    [[nodiscard]] static bool healthLoaded(const QByteArray &body);
    // The installers running now, and those stopping: the stray sweep spares them.
    [[nodiscard]] static QSet<qint64> busyPids();

private:
    friend struct KovrinEngineTest;

    // The last 8 non-blank lines of the log, in file order.
    [[nodiscard]] static std::optional<QString> _tail(const QString &log);
    // Bytes of the regular files below the folder; links neither followed nor counted.
    [[nodiscard]] static qint64 _dirBytes(const QString &folder);
    static QCoro::Task<QString> _venvPython();
};

} // namespace hv
