// How fast a model file comes down from a loopback server, against `curl -o` fetching the same
// file from the same server: the cost of the HTTP transfer on the event loop, the ".part" file,
// its SHA-256 on the way (checked against the listed digest) and the final rename. The goals: at
// least 0.95 of curl's throughput, and no more processor time than curl plus `openssl dgst
// -sha256` of the same file spend, which together do the same work (fetch, write, hash).
//
// The file (2 GiB unless HV_BENCH_DOWNLOAD_MIB says otherwise) lies in a tmpfs folder, and curl
// and the product both write into a tmpfs folder, so that no disk takes part; curl, openssl and
// the product take turns, run by run. Processor time is user plus system time (getrusage): the
// product's over all its threads, the tools' as children. The medians and spreads of each, the
// ratio of the throughputs and last the ratio of the processor times are printed after the rows.
//
// Usage: model_download_bench [Google Benchmark flags]   (curl and openssl must be on PATH)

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
#include <sys/resource.h>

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

// User plus system seconds of this process (all its threads) or of its children that ended.
double _cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval &time) {
        return double(time.tv_sec) + double(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One run: the wall clock around it, and the processor time it cost.
struct Run
{
    double seconds = 0;
    double cpu = 0;
};

// A tool's run to its end, timed by the wall clock around the whole command as a person would
// time it; nothing when it fails.
std::optional<Run> _tool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    const double cpu = _cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer clock;
    clock.start();
    tool.start(program, arguments);
    if (!tool.waitForFinished(600000) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0) {
        return std::nullopt;
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    return Run{seconds, _cpuSeconds(RUSAGE_CHILDREN) - cpu};
}

// curl writing the file to `target`.
std::optional<Run> _curl(const FileServer &files, const QString &target)
{
    const std::optional<Run> run = _tool(QStringLiteral("curl"),
                                         {QStringLiteral("--silent"),
                                          QStringLiteral("--fail"),
                                          QStringLiteral("--noproxy"),
                                          QStringLiteral("*"),
                                          QStringLiteral("--output"),
                                          target,
                                          files.url()});
    QFile::remove(target);
    return run;
}

// openssl hashing the served file, the same bytes the product hashes.
std::optional<Run> _digest(const FileServer &files)
{
    return _tool(QStringLiteral("openssl"),
                 {QStringLiteral("dgst"), QStringLiteral("-sha256"), files.path});
}

// The product's run for the file: length and digest listed, so both are checked.
Run _product(const FileServer &files, const QString &target)
{
    hv::FileWriters writers;
    hv::DownloadRun run({}, writers, {});
    const double cpu = _cpuSeconds(RUSAGE_SELF);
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
    const Run mine{seconds, _cpuSeconds(RUSAGE_SELF) - cpu};
    QFile::remove(target);
    return mine;
}

struct Pairs
{
    qint64 bytes = 0;
    std::vector<Run> product;
    std::vector<Run> curl;
    std::vector<Run> digest;
};

Pairs &_pairs()
{
    static Pairs pairs;
    return pairs;
}

// curl, openssl and the product in turn, each writing into a tmpfs folder.
void pairedDownload(benchmark::State &state)
{
    FileServer files(_size());
    if (files.port == 0) {
        state.SkipWithError("the file server did not start");
        return;
    }
    QTemporaryDir out(_scratch() + QStringLiteral("/hv-download-out-XXXXXX"));
    Pairs &pairs = _pairs();
    pairs = {files.bytes, {}, {}, {}};
    for (auto _ : state) {
        const std::optional<Run> curl = _curl(files, out.filePath(QStringLiteral("curl.gguf")));
        if (!curl) {
            state.SkipWithError("curl failed (is it on PATH?)");
            return;
        }
        const std::optional<Run> digest = _digest(files);
        if (!digest) {
            state.SkipWithError("openssl dgst failed (is it on PATH?)");
            return;
        }
        const Run mine = _product(files, out.filePath(QStringLiteral("model.gguf")));
        state.SetIterationTime(mine.seconds);
        pairs.curl.push_back(*curl);
        pairs.digest.push_back(*digest);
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

std::vector<double> _field(const std::vector<Run> &runs, double Run::*field)
{
    std::vector<double> values;
    for (const Run &run : runs) {
        values.push_back(run.*field);
    }
    return values;
}

void _printPairs()
{
    const Pairs &pairs = _pairs();
    if (pairs.product.empty()) {
        return;
    }
    const double gib = double(pairs.bytes) / (1024.0 * 1024 * 1024);
    const auto spread = [](const std::vector<double> &values) {
        return std::minmax_element(values.begin(), values.end());
    };
    const auto rates = [&pairs](const char *name, const std::vector<Run> &runs) {
        std::vector<double> each;
        for (const Run &run : runs) {
            each.push_back(double(pairs.bytes) / run.seconds / 1e6);
        }
        const auto [low, high] = std::minmax_element(each.begin(), each.end());
        std::printf("%-30s median %8.1f MB/s   spread %.1f .. %.1f\n",
                    name,
                    double(pairs.bytes) / _median(_field(runs, &Run::seconds)) / 1e6,
                    *low,
                    *high);
    };
    const auto cpu = [gib, spread](const char *name, const std::vector<double> &seconds) {
        std::vector<double> perGib;
        for (const double each : seconds) {
            perGib.push_back(each / gib);
        }
        const auto [low, high] = spread(perGib);
        std::printf("%-30s median %8.2f s/GiB  spread %.2f .. %.2f\n",
                    name,
                    _median(perGib),
                    *low,
                    *high);
    };
    std::printf("\n%.0f MiB from %s, %zu runs each in turn:\n",
                double(pairs.bytes) / 1024 / 1024,
                qPrintable(_scratch()),
                pairs.product.size());
    rates("curl -o", pairs.curl);
    rates("HALVETOR, digest checked", pairs.product);

    std::printf("processor time (user + system):\n");
    std::vector<double> both;
    for (size_t i = 0; i < pairs.curl.size(); ++i) {
        both.push_back(pairs.curl[i].cpu + pairs.digest[i].cpu);
    }
    const std::vector<double> mine = _field(pairs.product, &Run::cpu);
    cpu("curl -o", _field(pairs.curl, &Run::cpu));
    cpu("openssl dgst -sha256", _field(pairs.digest, &Run::cpu));
    cpu("curl + openssl dgst", both);
    cpu("HALVETOR, digest checked", mine);

    std::vector<double> speed;
    std::vector<double> work;
    for (size_t i = 0; i < pairs.product.size(); ++i) {
        speed.push_back(pairs.curl[i].seconds / pairs.product[i].seconds);
        work.push_back(mine[i] / both[i]);
    }
    const auto [slow, fast] = spread(speed);
    std::printf("ratio to curl (medians) %.2f   (pairs %.2f .. %.2f; goal: at least 0.95)\n",
                _median(_field(pairs.curl, &Run::seconds))
                    / _median(_field(pairs.product, &Run::seconds)),
                *slow,
                *fast);
    const auto [least, most] = spread(work);
    std::printf("processor time to curl + openssl dgst (medians) %.2f   (pairs %.2f .. %.2f; goal: "
                "at most 1.00)\n",
                _median(mine) / _median(both),
                *least,
                *most);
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
