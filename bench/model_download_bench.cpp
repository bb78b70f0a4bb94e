// How fast a model file comes down from a loopback server, against `curl -o` fetching the same
// file from the same server: the cost of the HTTP transfer on the event loop, the ".part" file,
// its SHA-256 on the way (checked against the listed digest) and the final rename. The goal is at
// least 0.95 of curl's throughput.
//
// The file (2 GiB unless HV_BENCH_DOWNLOAD_MIB says otherwise) lies in a tmpfs folder, and curl
// and the product both write into a tmpfs folder, so that no disk takes part; they take turns,
// run by run. The medians and spreads of both, and last the ratio of the medians, are printed
// after the rows.
//
// Usage: model_download_bench [Google Benchmark flags]   (curl must be on PATH)

#include "library/download_run.h"
#include "platform/sha256.h"
#include "runtime/fake_openai_server.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

// A tmpfs folder when the system has one, else the usual temporary folder.
QString _scratch()
{
    const QString shm = QStringLiteral("/dev/shm");
    return QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm : QDir::tempPath();
}

qint64 _size()
{
    bool ok = false;
    const qint64 mib = qEnvironmentVariable("HV_BENCH_DOWNLOAD_MIB").toLongLong(&ok);
    return (ok && mib > 0 ? mib : 2048) * 1024 * 1024;
}

// A folder with one file of `size` bytes, served by tests/fakes/file_server.py.
struct FileServer
{
    explicit FileServer(qint64 size)
        : dir(_scratch() + QStringLiteral("/hv-download-bench-XXXXXX"))
    {
        path = dir.filePath(QStringLiteral("model.gguf"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return;
        }
        // Bytes that do not repeat within a block, so that nothing on the way compresses them.
        QByteArray block(1 << 20, '\0');
        quint32 seed = 2463534242u;
        for (char &byte : block) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            byte = char(seed);
        }
        hv::Sha256 hash;
        for (qint64 written = 0; written < size; written += block.size()) {
            const QByteArrayView piece = QByteArrayView(block).first(
                qsizetype(std::min<qint64>(block.size(), size - written)));
            file.write(piece.data(), piece.size());
            hash.addData(piece);
        }
        file.close();
        sha256 = QString::fromLatin1(hash.result().toHex());
        bytes = size;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("python3"),
                      {QStringLiteral(HV_FAKES_DIR "/file_server.py"),
                       QStringLiteral("--root"),
                       dir.path()});
        port = hv::test::readPortLine(process);
    }
    ~FileServer()
    {
        process.kill();
        process.waitForFinished(5000);
    }

    [[nodiscard]] QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/model.gguf").arg(port);
    }

    QTemporaryDir dir;
    QString path;
    QString sha256;
    qint64 bytes = 0;
    QProcess process;
    int port = 0;
};

// Seconds curl takes to write the file to `target`, by the wall clock around the whole command
// as a person would time it; nothing when it fails.
std::optional<double> _curl(const FileServer &files, const QString &target)
{
    QProcess curl;
    QElapsedTimer clock;
    clock.start();
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("--silent"),
                QStringLiteral("--fail"),
                QStringLiteral("--noproxy"),
                QStringLiteral("*"),
                QStringLiteral("--output"),
                target,
                files.url()});
    if (!curl.waitForFinished(600000) || curl.exitCode() != 0) {
        return std::nullopt;
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    QFile::remove(target);
    return seconds;
}

// Seconds the product takes for the file: length and digest listed, so both are checked.
double _product(const FileServer &files, const QString &target)
{
    hv::FileWriters writers;
    hv::DownloadRun run({}, writers, {});
    QElapsedTimer clock;
    clock.start();
    hv::test::runTask(run.fetch({
                          .url = QUrl(files.url()),
                          .path = target,
                          .headers = {},
                          .size = files.bytes,
                          .sizeExact = true,
                          .sha256 = files.sha256,
                          .cutShort = QStringLiteral("cut"),
                      }),
                      std::chrono::minutes(10));
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    QFile::remove(target);
    return seconds;
}

struct Pairs
{
    qint64 bytes = 0;
    std::vector<double> product;
    std::vector<double> curl;
};

Pairs &_pairs()
{
    static Pairs pairs;
    return pairs;
}

// curl and the product in turn, each writing into a tmpfs folder.
void pairedDownload(benchmark::State &state)
{
    FileServer files(_size());
    if (files.port == 0) {
        state.SkipWithError("the file server did not start");
        return;
    }
    QTemporaryDir out(_scratch() + QStringLiteral("/hv-download-out-XXXXXX"));
    Pairs &pairs = _pairs();
    pairs = {files.bytes, {}, {}};
    for (auto _ : state) {
        const std::optional<double> curl = _curl(files, out.filePath(QStringLiteral("curl.gguf")));
        if (!curl) {
            state.SkipWithError("curl failed (is it on PATH?)");
            return;
        }
        const double mine = _product(files, out.filePath(QStringLiteral("model.gguf")));
        state.SetIterationTime(mine);
        pairs.curl.push_back(*curl);
        pairs.product.push_back(mine);
    }
    state.SetBytesProcessed(state.iterations() * files.bytes);
}

double _median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void _printPairs()
{
    const Pairs &pairs = _pairs();
    if (pairs.product.empty()) {
        return;
    }
    const auto report = [&pairs](const char *name, const std::vector<double> &seconds) {
        std::vector<double> rates;
        for (const double each : seconds) {
            rates.push_back(double(pairs.bytes) / each / 1e6);
        }
        const auto [low, high] = std::minmax_element(rates.begin(), rates.end());
        std::printf("%-30s median %8.1f MB/s   spread %.1f .. %.1f\n",
                    name,
                    double(pairs.bytes) / _median(seconds) / 1e6,
                    *low,
                    *high);
    };
    std::printf("\n%.0f MiB from %s, %zu runs each in turn:\n",
                double(pairs.bytes) / 1024 / 1024,
                qPrintable(_scratch()),
                pairs.product.size());
    report("curl -o", pairs.curl);
    report("HALVETOR, digest checked", pairs.product);
    std::vector<double> ratios;
    for (size_t i = 0; i < pairs.product.size(); ++i) {
        ratios.push_back(pairs.curl[i] / pairs.product[i]);
    }
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("ratio to curl (medians) %.2f   (pairs %.2f .. %.2f; goal: at least 0.95)\n",
                _median(pairs.curl) / _median(pairs.product),
                *low,
                *high);
}

} // namespace

BENCHMARK(pairedDownload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    _printPairs();
    return 0;
}
