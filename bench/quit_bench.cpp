// How long HALVETOR takes to quit with no engine running, alone on the host and among a crowd of
// idle processes: the quit ends only the children it started, so its time must not grow with the
// processes that run beside it. Each run starts the program on a fresh home folder (offscreen
// with a desktop-sized screen unless QT_QPA_PLATFORM says otherwise), waits for its first frame
// and two seconds more, sends the quit signal and times it until the process has ended. The runs
// alone and those among the crowd take turns; the crowd, children that only wait, is made for
// each run among it. Prints medians, spreads and, last, the quit's time alone and among the
// crowd against alone.
//
// Usage: quit_bench [RUNS] [CROWD]   (from the build folder's bench/; default 10 runs of each,
// among 2000 further processes)

#include "desktop_screen.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Processes that wait for nothing until they are killed, and die with this program.
class Crowd final
{
public:
    explicit Crowd(int size)
    {
        for (int i = 0; i < size; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (;;) {
                    pause();
                }
            }
            if (pid < 0) {
                break;
            }
            _pids.push_back(pid);
        }
    }
    ~Crowd()
    {
        for (const pid_t pid : _pids) {
            kill(pid, SIGKILL);
        }
        for (const pid_t pid : _pids) {
            waitpid(pid, nullptr, 0);
        }
    }
    Crowd(const Crowd &) = delete;
    Crowd &operator=(const Crowd &) = delete;

    [[nodiscard]] size_t size() const { return _pids.size(); }

private:
    std::vector<pid_t> _pids;
};

// Milliseconds from the quit signal to the end of a program that had shown its first frame;
// nothing when it did not start, show or end.
std::optional<double> _quitOnce(const QString &program)
{
    QTemporaryDir home;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.remove(QStringLiteral("HALVETOR_PROJECT"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("hv.startup.info=true"));
    if (!hvbench::useDesktopScreen(env, home.path())) {
        std::fprintf(stderr,
                     "cannot describe the offscreen screen in %s\n",
                     qPrintable(home.path()));
        return std::nullopt;
    }
    process.setProcessEnvironment(env);
    process.start(program, {});
    if (!process.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return std::nullopt;
    }
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    while (!said.contains("first frame ") && clock.elapsed() < 20000
           && process.state() == QProcess::Running) {
        process.waitForReadyRead(50);
        said += process.readAllStandardError();
    }
    if (!said.contains("first frame ")) {
        std::fprintf(stderr, "%s reported no first frame:\n%s\n", qPrintable(program), said.data());
        process.kill();
        process.waitForFinished(5000);
        return std::nullopt;
    }
    // The boot's own work after the frame is over before the quit.
    QThread::msleep(2000);
    process.readAllStandardError();
    clock.restart();
    process.terminate();
    if (!process.waitForFinished(20000)) {
        std::fprintf(stderr, "%s did not end 20 s after the quit signal\n", qPrintable(program));
        process.kill();
        process.waitForFinished(5000);
        return std::nullopt;
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

double _median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void _report(const char *name, const std::vector<double> &values)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::printf("%-40s median %8.2f ms   spread %.2f .. %.2f\n", name, _median(values), *low, *high);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int crowdSize = argc > 2 ? std::max(1, atoi(argv[2])) : 2000;
    const QString product
        = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/HALVETOR"));
    std::vector<double> alone;
    std::vector<double> among;
    size_t crowded = 0;
    for (int i = 0; i < runs; ++i) {
        const std::optional<double> quitAlone = _quitOnce(product);
        std::optional<double> quitAmong;
        {
            const Crowd crowd(crowdSize);
            crowded = crowd.size();
            quitAmong = _quitOnce(product);
        }
        if (!quitAlone || !quitAmong) {
            return 1;
        }
        alone.push_back(*quitAlone);
        among.push_back(*quitAmong);
    }
    char name[64];
    std::snprintf(name, sizeof name, "quit among %zu more processes", crowded);
    _report("quit alone", alone);
    _report(name, among);
    std::printf("quit alone %.0f ms (goal: at most 300 ms); among the crowd / alone (medians) %.2f "
                "(goal: flat, about 1)\n",
                _median(alone),
                _median(among) / _median(alone));
    return 0;
}
