// Start to first painted frame, and idle memory, of HALVETOR against an empty QMainWindow that
// the project builds the same way (bench/empty_window.cpp), alternated run by run on the same
// platform (offscreen with a desktop-sized screen unless QT_QPA_PLATFORM says otherwise; run
// under xvfb-run for X11), so that both windows are 1440 x 860.
// Both report their first frame on the "hv.startup" logging category with the monotonic clock's
// time; the memory is the proportional set size of the process and its children 3 s after the
// start. Prints medians, spreads and, last, the two ratios.
//
// Usage: startup_bench [RUNS]   (from the build folder's bench/; default 10 runs of each)

#include "desktop_screen.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

namespace {

qint64 _monotonicNanos()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Proportional set size in KiB of `pid` and every process below it.
qint64 _pssTree(qint64 pid)
{
    qint64 total = 0;
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : rollup.readAll().split('\n')) {
            if (line.startsWith("Pss:")) {
                total += line.mid(4).trimmed().split(' ').value(0).toLongLong();
            }
        }
    }
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (children.open(QIODevice::ReadOnly)) {
        for (const QByteArray &child : children.readAll().split(' ')) {
            if (!child.trimmed().isEmpty()) {
                total += _pssTree(child.trimmed().toLongLong());
            }
        }
    }
    return total;
}

struct Sample
{
    double firstFrameMs = 0;
    double pssMiB = 0;
};

std::optional<Sample> _runOnce(const QString &program, const QString &home)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.remove(QStringLiteral("HALVETOR_PROJECT"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("hv.startup.info=true"));
    if (!hvbench::useDesktopScreen(env, home)) {
        std::fprintf(stderr, "cannot describe the offscreen screen in %s\n", qPrintable(home));
        return std::nullopt;
    }
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const qint64 started = _monotonicNanos();
    process.start(program, {});
    if (!process.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return std::nullopt;
    }
    std::optional<qint64> frame;
    QByteArray pending;
    QElapsedTimer clock;
    clock.start();
    while (!frame && clock.elapsed() < 20000 && process.state() == QProcess::Running) {
        process.waitForReadyRead(50);
        pending += process.readAllStandardError();
        const qsizetype at = pending.indexOf("first frame ");
        if (at >= 0) {
            const qsizetype end = pending.indexOf('\n', at);
            if (end > at) {
                frame = pending.mid(at + 12, end - at - 12).trimmed().toLongLong();
            }
        }
    }
    if (!frame) {
        std::fprintf(stderr,
                     "%s reported no first frame:\n%s\n",
                     qPrintable(program),
                     pending.constData());
        process.kill();
        process.waitForFinished(5000);
        return std::nullopt;
    }
    Sample sample;
    sample.firstFrameMs = static_cast<double>(*frame - started) / 1e6;
    const qint64 idleAt = started + 3000LL * 1000000LL;
    while (_monotonicNanos() < idleAt) {
        QThread::msleep(20);
    }
    sample.pssMiB = static_cast<double>(_pssTree(process.processId())) / 1024.0;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return sample;
}

double _median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void _report(const char *name, const std::vector<double> &values, const char *unit)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::printf("%-28s median %8.2f %s   spread %.2f .. %.2f\n",
                name,
                _median(values),
                unit,
                *low,
                *high);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const QString binDir
        = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin"));
    const QString product = QDir(binDir).filePath(QStringLiteral("HALVETOR"));
    const QString empty
        = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("empty_window"));
    std::vector<double> productFrames;
    std::vector<double> emptyFrames;
    std::vector<double> productPss;
    std::vector<double> emptyPss;
    for (int i = 0; i < runs; ++i) {
        for (const bool isProduct : {true, false}) {
            QTemporaryDir home;
            const std::optional<Sample> sample = _runOnce(isProduct ? product : empty, home.path());
            if (!sample) {
                return 1;
            }
            (isProduct ? productFrames : emptyFrames).push_back(sample->firstFrameMs);
            (isProduct ? productPss : emptyPss).push_back(sample->pssMiB);
        }
    }
    _report("HALVETOR first frame", productFrames, "ms");
    _report("empty window first frame", emptyFrames, "ms");
    _report("HALVETOR idle PSS", productPss, "MiB");
    _report("empty window idle PSS", emptyPss, "MiB");
    std::printf("ratio first frame %.2f   ratio idle memory %.2f   (goal: at most 1.30 each)\n",
                _median(productFrames) / _median(emptyFrames),
                _median(productPss) / _median(emptyPss));
    return 0;
}
