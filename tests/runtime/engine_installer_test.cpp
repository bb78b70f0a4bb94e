/*
 * Runs the engine installer against a loopback HTTP host and a fake Python, so that downloads,
 * unpacking, pip steps and their error texts can be checked without a network. A test packs an
 * archive, registers it with the host under the asset's address path, and lets an installer built
 * from the fixture's settings fetch it into a temporary runtime folder. Failures come back as the
 * text a user would read. The fake Python and pip are steered through FAKE_ environment variables,
 * which belong to the whole process and so are set just before a call and cleared after it.
 */
#include "runtime/engine_installer.h"

#include "platform/transport_error.h"
#include "runtime/engine_http.h"
#include "runtime/engine_supervisor.h"
#include "runtime/fake_engines.h"
#include "runtime/llm_errors.h"
#include "support/scripted_http_server.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

using test::runTask;
using test::TempRuntime;

// HV_FAKES_DIR has to be a string literal, because it is joined to the file name at compile time.
const QString _fakePython = QStringLiteral(HV_FAKES_DIR "/fake_system_python.sh");

// Creates missing parent folders and replaces an existing file. It returns void because
// ASSERT_TRUE needs that; a failed open leaves only this helper, and the calling test goes on.
void _write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A loopback release host: serves archive files by their address path, after a short pause so
// that two callers can overlap; anything else is 404.
class ReleaseHost final
{
public:
    ReleaseHost()
    {
        // The handler holds a pointer to this object, so the host must stay where it was built.
        // Each address is recorded before the lookup, so refused requests show up in urls too.
        _server.setHandler([this](const test::HttpRequest &request) {
            const QString path = QString::fromUtf8(request.target);
            urls.append(path);
            const QString source = files.value(path);
            QFile file(source);
            // An unregistered address gives an empty source path and ends here as a 404, as does a
            // registered file that cannot be opened.
            if (source.isEmpty() || !file.open(QIODevice::ReadOnly)) {
                return test::HttpReply::text(404, "Not Found");
            }
            test::HttpReply reply;
            reply.headers = {{"Content-Type", "application/gzip"}};
            reply.chunks = {{file.readAll(), 100}};
            reply.chunked = true;
            return reply;
        });
    }
    [[nodiscard]] QString baseUrl() const { return _server.baseUrl(); }

    // Maps an address path to a local file. It is read on each request, so a test can register or
    // replace an archive between two calls.
    QHash<QString, QString> files;
    // Addresses in the order they were asked for; tests compare it to prove that a download
    // happened once or not at all.
    QStringList urls;

private:
    // Declared last so that it is destroyed first, while the files and urls its handler uses still
    // exist.
    test::ScriptedHttpServer _server;
};

// A tar.gz of the given files (relative path, content); every file is executable.
QString _archive(const QString &folder, const QList<std::pair<QString, QByteArray>> &files)
{
    const QDir dir(folder);
    const QString source = dir.filePath(u"src"_s);
    QDir(source).removeRecursively();
    QStringList names;
    for (const auto &[relative, bytes] : files) {
        _write(QDir(source).filePath(relative), bytes);
        // Packed without an execute bit, so the later isExecutable checks show what the installer
        // itself has set.
        QFile(QDir(source).filePath(relative))
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        names.append(relative);
    }
    const QString archive = dir.filePath(u"release.tar.gz"_s);
    // The archive name is fixed: a second call with the same folder replaces the first archive,
    // and a path returned earlier then leads to the new content.
    QFile::remove(archive);
    // With -C the members keep their relative names, such as build/bin/llama-server, without the
    // src folder in front. This needs tar on the PATH.
    EXPECT_EQ(QProcess::execute(u"tar"_s, QStringList{u"-czf"_s, archive, u"-C"_s, source} + names),
              0);
    return archive;
}

// Gives each test its own runtime folder, work folder, host and downloader. Installers are locals
// of the test body, so they are gone before the downloader their settings point to.
class EngineInstallerTest : public ::testing::Test
{
protected:
    // Returns a fresh copy each time, so a test can change a pin, host or time limit for one
    // installer without affecting another.
    [[nodiscard]] InstallerSettings settings()
    {
        InstallerSettings s;
        s.releaseHost = host.baseUrl();
        s.allowLoopbackHttp = true;
        s.downloader = &downloader;
        // The first candidate does not exist, so the installer has to go on to the second to find
        // the fake.
        s.pythonCandidates = {runtime.file(u"../no-such-python"_s), _fakePython};
        return s;
    }
    // Turns the result into text: the message of an LlmException, or a fixed marker on success, so
    // one EXPECT_EQ covers both. Exceptions of unrelated types pass through and fail the test.
    [[nodiscard]] static QString failureOf(QCoro::Task<void> task)
    {
        try {
            runTask(std::move(task), 60000ms);
        } catch (const LlmException &error) {
            return error.message();
        }
        return u"<no failure>"_s;
    }

    TempRuntime runtime;
    QTemporaryDir work;
    ReleaseHost host;
    TransferDownloader downloader;
};

TEST_F(EngineInstallerTest, downloadsAndUnpacksTheLlamaServerOnce)
{
    EngineInstaller installer(runtime.path(), settings());
    const EngineAsset asset = InstallerSettings::llamaAsset(u"x86_64"_s);
    EXPECT_EQ(asset.archive, u"llama-b10702-bin-ubuntu-x64.tar.gz"_s);
    host.files.insert(asset.path,
                      _archive(work.path(), {{u"build/bin/llama-server"_s, "#!/bin/sh\n"}}));
    // Two callers at once share one download.
    bool firstDone = false;
    // A QCoro task starts at once, so this one runs to its first wait before the second call is
    // made. The pointers are parameters rather than captures because the temporary lambda is
    // destroyed at the end of this statement, while parameters live in the coroutine's own frame.
    auto first = [](EngineInstaller *i, bool *done) -> QCoro::Task<void> {
        co_await i->ensureRuntime();
        *done = true;
    }(&installer, &firstDone);
    runTask(installer.ensureRuntime());
    // runTask waited only for the second caller; the first may still need a turn of the event
    // loop.
    EXPECT_TRUE(test::spinUntil([&firstDone] { return firstDone; }));
    EXPECT_EQ(host.urls, (QStringList{asset.path}));

    const std::optional<QString> server = installer.findServer();
    ASSERT_TRUE(server.has_value());
    EXPECT_EQ(*server, runtime.file(u"llama-b10702/build/bin/llama-server"_s));
    EXPECT_TRUE(QFileInfo(*server).isExecutable());
    EXPECT_TRUE(QFileInfo::exists(runtime.file(asset.archive)));
    // The .part name must not outlive a finished download, while the archive itself stays beside
    // the unpacked folder.
    EXPECT_FALSE(QFileInfo::exists(runtime.file(asset.archive + u".part"_s)));

    // Present: not downloaded again, made executable again.
    QFile(*server).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    runTask(installer.ensureRuntime());
    EXPECT_EQ(host.urls.size(), 1);
    EXPECT_TRUE(QFileInfo(*server).isExecutable());
}

TEST_F(EngineInstallerTest, refusesArchivesThatAreNotWhatWasPinned)
{
    const QString archive = _archive(work.path(), {{u"bin/llama-server"_s, "#!/bin/sh\n"}});
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The pins to apply and whether the archive should then install. The first row is one byte
    // off; the last gives the digest in capitals although toHex writes small letters, so the
    // comparison must ignore case.
    struct PinCase
    {
        const char *name;
        qint64 size;
        QString sha;
        bool installs;
    };
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    const PinCase cases[] = {
        {"wrong size", bytes.size() + 1, QString(), false},
        {"wrong digest", 0, QString(64, u'0'), false},
        {"size and digest", bytes.size(), digest.toUpper(), true},
    };
    for (const PinCase &c : cases) {
        // Without this a server left by an earlier row would count as installed, and the row's
        // pins would never be tried.
        QDir(runtime.file(u"llama-b10702"_s)).removeRecursively();
        InstallerSettings s = settings();
        s.llama.size = c.size;
        s.llama.sha256 = c.sha;
        host.files.insert(s.llama.path, archive);
        EngineInstaller installer(runtime.path(), s);
        // A pin that does not match is reported with the download text, not the unpacking one.
        EXPECT_EQ(failureOf(installer.ensureRuntime()),
                  c.installs ? u"<no failure>"_s : u"Не удалось скачать рантайм llama.cpp."_s)
            << c.name;
        EXPECT_EQ(installer.findServer().has_value(), c.installs) << c.name;
        EXPECT_FALSE(QFileInfo::exists(runtime.file(s.llama.archive + u".part"_s))) << c.name;
    }
}

TEST_F(EngineInstallerTest, reportsRefusedDownloadsAndArchivesWithoutTheEngine)
{
    {
        // Nothing is registered yet, so the host answers 404 to both engines.
        EngineInstaller installer(runtime.path(), settings());
        EXPECT_EQ(failureOf(installer.ensureRuntime()), u"Не удалось скачать рантайм llama.cpp."_s);
        EXPECT_EQ(failureOf(installer.ensureVedorud()), u"Не удалось скачать рантайм Vedorud."_s);
    }
    {
        // Plain HTTP to another host is never asked.
        InstallerSettings s = settings();
        s.releaseHost = u"http://example.com"_s;
        EngineInstaller installer(runtime.path(), s);
        // The refused requests of the block above are still listed and would spoil the emptiness
        // check.
        host.urls.clear();
        EXPECT_EQ(failureOf(installer.ensureRuntime()), u"Не удалось скачать рантайм llama.cpp."_s);
        EXPECT_TRUE(host.urls.isEmpty());
    }
    EngineInstaller installer(runtime.path(), settings());
    // This download succeeds and the archive unpacks, but it holds no launcher, so the failure
    // must name unpacking instead of downloading.
    host.files.insert(InstallerSettings::vedorudAsset(QString()).path,
                      _archive(work.path(), {{u"README"_s, "no launcher"}}));
    EXPECT_EQ(failureOf(installer.ensureVedorud()), u"Не удалось распаковать рантайм Vedorud."_s);

    host.files.insert(InstallerSettings::vedorudAsset(QString()).path,
                      _archive(work.path(),
                               {{u"dist/coli"_s, "#!/usr/bin/env python3\n"},
                                {u"dist/vedorud"_s, "engine"},
                                {u"dist/notes.txt"_s, "text"}}));
    // Clears whatever the refused archive left, so the second attempt starts from nothing.
    QDir(installer.vedorudDir()).removeRecursively();
    EXPECT_EQ(failureOf(installer.ensureVedorud()), u"<no failure>"_s);
    const QString launcher = installer.vedorudDir() + u"/dist/coli"_s;
    EXPECT_EQ(installer.findVedorud(), std::optional<QString>(launcher));
    EXPECT_TRUE(QFileInfo(launcher).isExecutable());
    // The launcher and the engine gain the execute bit, and notes.txt does not: the installer
    // marks chosen files, not the whole folder.
    EXPECT_TRUE(QFileInfo(installer.vedorudDir() + u"/dist/vedorud"_s).isExecutable());
    EXPECT_FALSE(QFileInfo(installer.vedorudDir() + u"/dist/notes.txt"_s).isExecutable());
    EXPECT_TRUE(EngineInstaller::vedorudEngineReady(installer.vedorudDir() + u"/dist"_s));
}

// An archive download has no limit on its whole length, only on a silence: a slow but live
// link still downloads, a stalled one ends.
TEST(TransferDownloader, runsOnWhileBytesComeAndEndsAtASilence)
{
    test::ScriptedHttpServer server;
    test::HttpReply slow;
    // Six pieces of 1000 bytes, each after 400 ms: longer in all than the 1 s limit, yet no single
    // gap reaches it.
    for (int i = 0; i < 6; ++i) {
        slow.chunks.append({QByteArray(1000, 'a' + char(i)), 400});
    }
    slow.chunked = true;
    server.route("/slow", slow);
    test::HttpReply stalled;
    // The first 100 bytes come at once and then 2500 ms pass in silence, so the limit must also
    // hold after data has begun to arrive.
    stalled.chunks = {{QByteArray(100, 's'), 0}, {QByteArray(100, 't'), 2500}};
    stalled.chunked = true;
    server.route("/stalled", stalled);

    QTemporaryDir dir;
    TransferDownloader downloader;
    const QString target = dir.filePath(u"archive.part"_s);
    // 2.4 s in all, never more than 0.4 s without a byte.
    EXPECT_EQ(runTask(downloader.download(QUrl(server.url(u"/slow"_s)), target, 1s)), 200);
    EXPECT_EQ(QFileInfo(target).size(), 6000);
    EXPECT_THROW((void)runTask(downloader.download(QUrl(server.url(u"/stalled"_s)), target, 1s)),
                 TransportError);
}

// No network: the installer's own text, also at the end of a prompt, instead of a lost
// connection to a model that never started.
TEST_F(EngineInstallerTest, aHostThatCannotBeReachedSaysWhichEngineFailedToDownload)
{
    InstallerSettings s = settings();
    // A loopback port without a listener refuses the connection, which stands in for a missing
    // network on a machine that has one.
    s.releaseHost = u"http://127.0.0.1:"_s + QString::number(test::closedLoopbackPort());
    EngineInstaller installer(runtime.path(), s);
    EXPECT_EQ(failureOf(installer.ensureRuntime()), u"Не удалось скачать рантайм llama.cpp."_s);
    EXPECT_EQ(failureOf(installer.ensureVedorud()), u"Не удалось скачать рантайм Vedorud."_s);

    LocalLlm::reset();
    LocalLlm::binding().runtime = u"llama"_s;
    const QString model = runtime.file(u"../model.gguf"_s);
    _write(model, "GGUF");
    LinuxProcessTable table;
    // The supervisor gets the same settings, so its own download meets the closed port as well.
    EngineSupervisor supervisor(runtime.path(), table, s);
    LocalLlm::setEngineHost(&supervisor);
    try {
        (void)runTask(LocalLlm::complete(8192, {}, model, 64, u"s"_s, u"привет"_s, 0.2), 60s);
        // Without this line a normal return would let the test pass unnoticed.
        ADD_FAILURE() << "answered without an engine";
    } catch (const LlmException &error) {
        EXPECT_EQ(error.message(), u"Не удалось скачать рантайм llama.cpp."_s);
    }
    // The supervisor is a local registered in shared state, so the reset comes while it still
    // exists.
    LocalLlm::reset();
}

TEST_F(EngineInstallerTest, buildsTheMlxEnvironmentWithPipAndKeepsAWorkingOne)
{
    EngineInstaller installer(runtime.path(), settings());
    EXPECT_FALSE(installer.mlxPython().has_value());
    EXPECT_EQ(failureOf(installer.ensureMlx()), u"<no failure>"_s);
    EXPECT_EQ(installer.mlxPython(), std::optional<QString>(runtime.file(u"mlx-venv/bin/python"_s)));
    QFile calls(runtime.file(u"mlx-venv/pip_calls.jsonl"_s));
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
    EXPECT_EQ(calls.readAll().trimmed(),
              QByteArray(R"(["install", "--upgrade", "mlx-lm>=0.30.7", "huggingface_hub"])"));
    // Closed so that the next open reads the record again from its start, with anything a second
    // call added.
    calls.close();

    // Ready: nothing is installed again.
    EXPECT_EQ(failureOf(installer.ensureMlx()), u"<no failure>"_s);
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
    // One line stands for one pip call, so the second ensureMlx must not have run pip.
    EXPECT_EQ(calls.readAll().count('\n'), 1);
}

TEST_F(EngineInstallerTest, rebuildsAStaleEnvironmentAndReportsPipsError)
{
    // An environment whose interpreter fails the version probe is stale: deleted and rebuilt.
    _write(runtime.file(u"mlx-venv/bin/python"_s), "#!/bin/sh\nexit 1\n");
    // The script must be able to run, so that the probe fails by its exit code 1 and not because
    // it could not be started.
    QFile(runtime.file(u"mlx-venv/bin/python"_s))
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    _write(runtime.file(u"mlx-venv/old-marker"_s), "old");
    bool hookRan = false;
    EngineInstaller installer(runtime.path(), settings());
    // The hook has to be called for a stale environment even though the install after it fails.
    installer.setBeforeVenvReplace([&hookRan] { hookRan = true; });
    qputenv("FAKE_PIP_FAIL", "ERROR: No matching distribution found for mlx-lm>=0.30.7");
    const QString failure = failureOf(installer.ensureMlx());
    qunsetenv("FAKE_PIP_FAIL");
    EXPECT_EQ(failure, u"MLX: ERROR: No matching distribution found for mlx-lm>=0.30.7"_s);
    EXPECT_TRUE(hookRan);
    // The old marker is gone and a new pip is there, so the folder was replaced before pip failed,
    // and the failure did not remove the new one.
    EXPECT_FALSE(QFileInfo::exists(runtime.file(u"mlx-venv/old-marker"_s)));
    EXPECT_TRUE(QFileInfo::exists(runtime.file(u"mlx-venv/bin/pip"_s)));
}

// A pip that hangs without a word is ended at the installer's silence limit, one that keeps
// reporting runs on past it; the user's stop ends a step at once.
TEST_F(EngineInstallerTest, endsAnInstallStepThatFallsSilentOrIsStopped)
{
    const QString pidFile = work.filePath(u"pip.pid"_s);
    // A missing or still empty file gives 0, so waiting for a value above 0 waits until pip has
    // written its process id.
    const auto pipPid = [&pidFile] {
        QFile file(pidFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toLongLong() : 0;
    };
    InstallerSettings quick = settings();
    quick.downloadInactivity = 2s;
    qputenv("FAKE_PIP_PID_FILE", pidFile.toUtf8());
    {
        EngineInstaller installer(runtime.path(), quick);
        qputenv("FAKE_PIP_HANG", "1");
        const QString failure = failureOf(installer.ensureMlx());
        qunsetenv("FAKE_PIP_HANG");
        EXPECT_EQ(failure, u"Не удалось поставить MLX."_s);
        const qint64 hung = pipPid();
        ASSERT_GT(hung, 0);
        // The error may arrive slightly before the process has gone, so its end is awaited for up
        // to 5 s.
        EXPECT_TRUE(test::spinUntil([hung] { return !test::processAlive(hung); }, 5000));

        // Three seconds of work exceed the 2 s limit, but output keeps restarting it. This also
        // shows that the environment left by the hung attempt is not taken for a ready one.
        qputenv("FAKE_PIP_CHATTY_MS", "3000");
        EXPECT_EQ(failureOf(installer.ensureMlx()), u"<no failure>"_s);
        qunsetenv("FAKE_PIP_CHATTY_MS");
    }

    // The finished environment would make ensureMlx return without running pip, leaving nothing to
    // stop.
    QDir(runtime.file(u"mlx-venv"_s)).removeRecursively();
    // An old process id would satisfy the wait below before the new pip has started.
    QFile::remove(pidFile);
    InstallerSettings patient = settings();
    // Far longer than the 10 s wait below, so only the stop can end the step in time.
    patient.downloadInactivity = 60s;
    EngineInstaller installer(runtime.path(), patient);
    qputenv("FAKE_PIP_HANG", "1");
    std::optional<QString> outcome;
    // The handler for a cancel stands first, so a stop cannot be recorded as an ordinary failure.
    auto install = [](EngineInstaller *on, std::optional<QString> *into) -> QCoro::Task<void> {
        try {
            co_await on->ensureMlx();
            *into = u"<no failure>"_s;
        } catch (const LlmCancelled &) {
            *into = u"cancelled"_s;
        } catch (const LlmException &error) {
            *into = error.message();
        }
    }(&installer, &outcome);
    const bool pipRuns = test::spinUntil([&pipPid] { return pipPid() > 0; }, 30000);
    // Cleared before the assertion, because a failed ASSERT leaves the test at once and later
    // tests would inherit a hanging pip.
    qunsetenv("FAKE_PIP_HANG");
    ASSERT_TRUE(pipRuns);
    installer.stopSteps();
    ASSERT_TRUE(test::spinUntil([&outcome] { return outcome.has_value(); }, 10000));
    EXPECT_EQ(outcome, std::optional<QString>(u"cancelled"_s));
    const qint64 stopped = pipPid();
    EXPECT_TRUE(test::spinUntil([stopped] { return !test::processAlive(stopped); }, 5000));
    qunsetenv("FAKE_PIP_PID_FILE");
}

TEST_F(EngineInstallerTest, choosesPythonByVersionForVedorudAndMlx)
{
    // Only Python 3.10 on the machine: good enough for Vedorud, not for the MLX environment.
    qputenv("FAKE_PYTHON_MINOR", "10");
    EngineInstaller installer(runtime.path(), settings());
    const std::optional<QString> python = runTask(installer.systemPython());
    // Both answers are collected before the variable is cleared and only then compared, so a
    // failed check cannot leave it set.
    const QString failure = failureOf(installer.ensureMlx());
    qunsetenv("FAKE_PYTHON_MINOR");
    EXPECT_EQ(python, std::optional<QString>(_fakePython));
    EXPECT_EQ(failure,
              u"Для моделей не GGUF нужен Python 3.11+. Установите его с python.org и повторите."_s);
    // The version is refused before the environment folder is created, so nothing is left to clean
    // up.
    EXPECT_FALSE(QFileInfo::exists(installer.mlxVenv()));

    InstallerSettings none = settings();
    none.pythonCandidates = {u"no-such-python-3"_s};
    EngineInstaller bare(runtime.path(), none);
    // Finding no interpreter is an empty result here, not an exception; turning it into a message
    // is left to the caller.
    EXPECT_FALSE(runTask(bare.systemPython()).has_value());
}

TEST_F(EngineInstallerTest, asksForTheKovrinEngineFirst)
{
    EngineInstaller installer(runtime.path(), settings());
    EXPECT_EQ(failureOf(installer.ensureFor(EngineKind::kovrin)),
              u"Сначала скачайте Kovrin в каталоге. Веса сами не качаются."_s);
    // An empty setup.py is enough: its presence is what counts, and with no archive registered on
    // the host nothing could have been downloaded.
    _write(runtime.file(u"kovrin/setup.py"_s), "");
    EXPECT_EQ(failureOf(installer.ensureFor(EngineKind::kovrin)), u"<no failure>"_s);
}

} // namespace
} // namespace hv
