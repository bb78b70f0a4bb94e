// How fast a model file comes down from a loopback server, against curl fetching the same file
// from the same server: the cost of the HTTP transfer on the event loop, the ".part" file, its
// SHA-256 on the way and the final rename. The goal is at least 0.95 of curl's throughput.

#include "library/download_run.h"
#include "runtime/fake_openai_server.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>

#include <benchmark/benchmark.h>

namespace {

// A folder with one file of `size` bytes, served by tests/fakes/file_server.py.
struct FileServer
{
    explicit FileServer(qint64 size)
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
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (qint64 written = 0; written < size; written += block.size()) {
            const QByteArray piece = block.left(
                qsizetype(std::min<qint64>(block.size(), size - written)));
            file.write(piece);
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

FileServer &server()
{
    static FileServer shared(512LL * 1024 * 1024);
    return shared;
}

// Seconds curl takes for the file, best of three; nothing when curl is missing.
std::optional<double> curlSeconds(const QString &target)
{
    static std::optional<double> best;
    static bool measured = false;
    if (measured) {
        return best;
    }
    measured = true;
    for (int run = 0; run < 3; ++run) {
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
                    server().url()});
        if (!curl.waitForFinished(600000) || curl.exitCode() != 0) {
            return std::nullopt;
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        best = best ? std::min(*best, seconds) : seconds;
    }
    QFile::remove(target);
    return best;
}

void curlDownload(benchmark::State &state)
{
    FileServer &files = server();
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("curl.gguf"));
    if (files.port == 0) {
        state.SkipWithError("the file server did not start");
        return;
    }
    for (auto _ : state) {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("--silent"),
                    QStringLiteral("--fail"),
                    QStringLiteral("--noproxy"),
                    QStringLiteral("*"),
                    QStringLiteral("--output"),
                    target,
                    files.url()});
        if (!curl.waitForFinished(600000) || curl.exitCode() != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * files.bytes);
}

// The product's fetch of one hub file: length and digest listed, so both are checked.
void modelDownload(benchmark::State &state)
{
    FileServer &files = server();
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("model.gguf"));
    if (files.port == 0) {
        state.SkipWithError("the file server did not start");
        return;
    }
    const std::optional<double> curl = curlSeconds(out.filePath(QStringLiteral("curl.gguf")));
    hv::FileWriters writers;
    double seconds = 0;
    for (auto _ : state) {
        QFile::remove(target);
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
        seconds += double(clock.nsecsElapsed()) / 1e9;
    }
    state.SetBytesProcessed(state.iterations() * files.bytes);
    if (curl) {
        const double mine = double(state.iterations()) / seconds;
        state.counters["of_curl"] = mine * *curl;
    }
}

} // namespace

BENCHMARK(curlDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(modelDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
