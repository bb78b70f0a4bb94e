// The real executable, started offscreen against a temporary home.

#include "core/json.h"
#include "support/test_support.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// In milliseconds. It is a ceiling for a slow machine, not a delay: the waits return as soon as
// their condition holds.
constexpr int startLimitMs = 60000;

// Each test gets a fresh fixture, and with it a home and project of its own. The helpers start the
// program there and watch it from outside, through its process state and the settings file it
// writes.
class RunnerProcess : public ::testing::Test
{
protected:
    [[nodiscard]] QString settingsPath() const { return home.dataRoot() + u"/settings.json"_s; }

    // A file that is absent or does not parse gives a default Json, so polling while the program
    // is still starting or writing is no error.
    [[nodiscard]] Json settingsJson() const
    {
        QFile file(settingsPath());
        return file.open(QIODevice::ReadOnly) ? json::parse(file.readAll()).value_or(Json())
                                              : Json();
    }

    // Started with the project open, no session bus (so no keyring) and nothing of the real home.
    void start(QProcess &process) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, home.path());
        // A value inherited from the real session would take precedence over HOME and lead the
        // program out of the temporary home.
        environment.remove(u"XDG_DATA_HOME"_s);
        environment.insert(u"HALVETOR_PROJECT"_s, project.root());
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s,
                           u"unix:path="_s + home.path() + u"/no-bus"_s);
        // Under AddressSanitizer a leak report at exit changes the exit code, and the tests expect
        // 0. Other builds ignore the variable.
        environment.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
        process.setProcessEnvironment(environment);
        process.setProgram(QStringLiteral(HV_RUNNER));
        process.start();
        ASSERT_TRUE(test::spinUntil([&process] { return process.state() == QProcess::Running; },
                                    startLimitMs));
    }

    // Booted: the project's editor session has been stored once.
    [[nodiscard]] bool booted() const
    {
        const Json saved = settingsJson();
        // The order matters: each check makes the next lookup valid, and a file that is still
        // missing or incomplete simply counts as not booted yet.
        return saved.is_object() && saved.contains("sessions") && saved["sessions"].is_object()
               && saved["sessions"].contains(project.root().toStdString());
    }

    // Returns false when the process is still there after ms, so the caller decides whether that
    // fails the test.
    static bool ended(QProcess &process, int ms = startLimitMs)
    {
        return test::spinUntil([&process] { return process.state() == QProcess::NotRunning; }, ms);
    }

    // Called from a scope guard, so a failed ASSERT leaves no program behind. After a normal end
    // it does nothing; otherwise it kills and waits, so that the QProcess is not destroyed while
    // its child runs.
    static void stop(QProcess &process)
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            ended(process, 10000);
        }
    }

    test::TempHome home;
    test::TempProject project{{u"index.html"_s, "<!doctype html>\n<title>run</title>\n"}};
};

// The parameter is the signal number. RunnerProcess is already a Test, so only the parameter
// interface is added.
class RunnerQuitSignal
    : public RunnerProcess
    , public ::testing::WithParamInterface<int>
{};

TEST_P(RunnerQuitSignal, endsThroughTheQuitPathAndSavesWhatItHolds)
{
    QProcess program;
    start(program);
    const auto guard = qScopeGuard([&program] { stop(program); });
    // The settings file has to exist before it is altered below, and the session entry shows that
    // the program has stored it.
    ASSERT_TRUE(test::spinUntil([this] { return booted(); }, startLimitMs))
        << program.readAllStandardError().toStdString();

    // Something on disk that only a save of the settings in memory removes.
    Json onDisk = settingsJson();
    onDisk["leftByTheTest"] = true;
    {
        // The inner scope closes the file, which flushes the marker to disk before the signal goes
        // out.
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json::dump(onDisk, 2));
    }

    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), GetParam()), 0);
    ASSERT_TRUE(ended(program));
    // QProcess reports CrashExit when a signal kills the child, so NormalExit means the signal was
    // handled and the program returned by itself.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "not ended by the signal itself";
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const Json saved = settingsJson();
    EXPECT_FALSE(saved.contains("leftByTheTest")) << "the quit saved the settings";
    EXPECT_TRUE(saved["sessions"].contains(project.root().toStdString()));
    EXPECT_EQ(saved["projectRoot"], project.root().toStdString());
}

INSTANTIATE_TEST_SUITE_P(Signals, RunnerQuitSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT));

TEST_F(RunnerProcess, aStormOfQuitSignalsEndsThroughTheQuitPathAlone)
{
    QProcess program;
    start(program);
    const auto guard = qScopeGuard([&program] { stop(program); });
    ASSERT_TRUE(test::spinUntil([this] { return booted(); }, startLimitMs))
        << program.readAllStandardError().toStdString();

    // Signals from another thread until the process is gone, through a process descriptor so
    // that no other process is ever hit. One of each comes at once, so that the quit path the
    // first one starts is hit by the others, whatever the machine's load; then one every 50 µs
    // until a send finds no process: the storm lasts through the whole teardown, however short.
    const int pidfd = static_cast<int>(
        ::syscall(SYS_pidfd_open, static_cast<pid_t>(program.processId()), 0));
    // The descriptor stays bound to this one process, even if its number is later given to
    // another.
    ASSERT_GE(pidfd, 0) << std::strerror(errno);
    std::atomic<bool> stopSending{false};
    std::atomic<int> sent{0};
    // Holds the errno of the send that failed, and stays 0 if the thread was told to stop instead.
    std::atomic<int> whyStopped{0};
    std::thread storm([&] {
        const std::array<int, 3> numbers{SIGTERM, SIGHUP, SIGINT};
        while (!stopSending.load()) {
            // The count of signals sent also picks the next one: 0, 1, 2 give SIGTERM, SIGHUP,
            // SIGINT, and 3 starts again at SIGTERM.
            const int number = numbers[static_cast<std::size_t>(sent.load()) % numbers.size()];
            if (::syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, 0) != 0) {
                whyStopped.store(errno);
                break;
            }
            // fetch_add returns the old count, so the first two sends go on without a pause and
            // the third is the first to sleep.
            if (sent.fetch_add(1) + 1 >= static_cast<int>(numbers.size())) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
    });
    const bool hasEnded = ended(program);
    // The flag is set only after a timeout, so that join can return. In a good run the thread has
    // to stop on its own failed send, which is what the ESRCH check below relies on.
    if (!hasEnded) {
        stopSending.store(true);
    }
    // Joined before the descriptor is closed, since the thread still uses it, and before any
    // ASSERT can return, since destroying a joinable thread terminates the test program.
    storm.join();
    ::close(pidfd);

    ASSERT_TRUE(hasEnded);
    EXPECT_EQ(whyStopped.load(), ESRCH) << "the signals kept coming until the process was gone";
    // At least one signal of each kind was accepted.
    EXPECT_GE(sent.load(), 3);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "not ended by a signal itself";
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(settingsJson()["sessions"].contains(project.root().toStdString()));
}

TEST_F(RunnerProcess, aSecondStartRaisesTheRunningOneAndEndsQuietly)
{
    QProcess first;
    start(first);
    const auto guard = qScopeGuard([&first] { stop(first); });
    const QString socket = home.dataRoot() + u"/.instance"_s;
    // The second start has to find the first one already set up, and the socket file is the sign
    // of that.
    ASSERT_TRUE(test::spinUntil([&socket] { return QFile::exists(socket); }, startLimitMs));

    QProcess second;
    start(second);
    const auto secondGuard = qScopeGuard([&second] { stop(second); });
    ASSERT_TRUE(ended(second));
    const QString said = QString::fromUtf8(second.readAllStandardError());
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << said.toStdString();
    // The text means "already running": handing over to the first run is not reported as an error.
    EXPECT_FALSE(said.contains(u"уже запущена"_s)) << said.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    // Ended by a signal rather than by the guard's kill, so that the quit path gets to remove the
    // socket.
    ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGTERM), 0);
    ASSERT_TRUE(ended(first));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(socket)) << "the socket goes with the run";
}

} // namespace
} // namespace hv
