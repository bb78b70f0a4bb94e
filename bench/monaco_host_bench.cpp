// The code editor in its web view: how long a 1 MB file takes from being opened in an editor
// group to the editor's first frame that shows it, and what the window with one editor group
// costs in memory, the web engine's processes included (proportional set size, so that shared
// pages count once). Needs a display: run it through tests/webview/run_on_display.sh.

#include "base/app_paths.h"
#include "base/app_settings.h"
#include "library/model_library.h"
#include "platform/memory_credential_store.h"
#include "project/workspace.h"
#include "state/store.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/temp_project.h"
#include "widgets/files/monaco_bridge.h"
#include "widgets/files/monaco_host.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <memory>

#include <benchmark/benchmark.h>

namespace hv {

struct MonacoHostTest
{
    static MonacoBridge *bridge(MonacoHost &host) { return host._bridge; }
    static bool settled(const MonacoHost &host)
    {
        return host._ready && !host._syncing && host._shownPath == host._activePath;
    }
};

namespace {

using namespace Qt::StringLiterals;

// About 1 MB of ordinary JavaScript.
QByteArray _bigScript(char tag)
{
    QByteArray text;
    int line = 0;
    while (text.size() < 1024 * 1024) {
        text += "function handler" + QByteArray::number(line) + tag + "(event) {\n"
                + "    const value = event.target.value * " + QByteArray::number(line % 97)
                + "; // keep the cache warm\n    return value;\n}\n";
        ++line;
    }
    return text;
}

qint64 _pssKilobytes(qint64 pid)
{
    QFile rollup(u"/proc/%1/smaps_rollup"_s.arg(pid));
    if (!rollup.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : rollup.readAll().split('\n')) {
        if (line.startsWith("Pss:")) {
            return line.mid(4).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

// This process and every process below it.
qint64 _treePssKilobytes(qint64 root)
{
    qint64 total = _pssKilobytes(root);
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == root) {
            continue;
        }
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = stat.readAll();
        // pid (name) state ppid ...: the name may hold spaces, so read after its last ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == root) {
            const qint64 below = _treePssKilobytes(pid);
            std::fprintf(stderr,
                         "monaco_host_bench: process %lld %s: %lld kB\n",
                         pid,
                         text.mid(text.indexOf('('), text.lastIndexOf(')') - text.indexOf('(') + 1)
                             .constData(),
                         below);
            total += below;
        }
    }
    return total;
}

struct Editor
{
    test::TempHome home;
    test::TempProject project{{u"big-a.js"_s, _bigScript('a')}, {u"big-b.js"_s, _bigScript('b')}};
    MemoryCredentialStore credentials;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<ModelLibrary> library;
    std::unique_ptr<Store> store;
    std::unique_ptr<MonacoHost> host;
    QString group;

    Editor()
    {
        test::runTask(AppPaths::init());
        settings = std::make_unique<AppSettings>(credentials, AppPaths::settingsFile());
        workspace = std::make_unique<Workspace>(*settings);
        library = std::make_unique<ModelLibrary>(*settings);
        store = std::make_unique<Store>(*workspace, *library, *settings);
        test::runTask(store->openProject(project.root()));
        test::spinUntil([this] { return store->sessionReady(); }, 30000);
        // A file this large is not indexed as text, so it comes in the way a model's file does.
        store->openGenerated(u"big-a.js"_s, QString());
        group = store->focusedGroup().value_or(QString());
        // The page's own start is not what is measured: a loaded machine may take its time.
        MonacoHost::Options options;
        options.readyTimeout = std::chrono::minutes(2);
        host = std::make_unique<MonacoHost>(*store, group, options);
        host->resize(1200, 800);
        host->setActive(true);
        host->setActivePath(store->activeFor(group));
        host->show();
        if (!test::spinUntil([this] { return MonacoHostTest::settled(*host); }, 150000)) {
            std::fprintf(stderr,
                         "monaco_host_bench: the editor did not come up: %s\n",
                         qPrintable(host->errorText()));
        }
    }

    // Opens the file and waits for the editor's frame that shows it; the seconds it took.
    double open(const QString &path)
    {
        QElapsedTimer clock;
        clock.start();
        store->openGenerated(path, QString());
        host->setActivePath(store->activeFor(group));
        test::spinUntil([this] { return MonacoHostTest::settled(*host); }, 60000);
        bool painted = false;
        MonacoHostTest::bridge(*host)->send(u"painted"_s,
                                            {},
                                            [&painted](bool, const QJsonValue &, const QString &) {
                                                painted = true;
                                            });
        test::spinUntil([&painted] { return painted; }, 60000);
        return static_cast<double>(clock.nsecsElapsed()) / 1e9;
    }
};

// Made at the first run, gone before the application object is.
std::unique_ptr<Editor> &_editorSlot()
{
    static std::unique_ptr<Editor> editor;
    return editor;
}

Editor &_editor()
{
    if (!_editorSlot()) {
        _editorSlot() = std::make_unique<Editor>();
    }
    return *_editorSlot();
}

void BM_OpenMegabyteFileToFirstFrame(benchmark::State &state)
{
    Editor &editor = _editor();
    bool second = false;
    for (auto _ : state) {
        state.SetIterationTime(editor.open(second ? u"big-b.js"_s : u"big-a.js"_s));
        second = !second;
    }
    state.counters["window_pss_MB"] = static_cast<double>(
                                          _treePssKilobytes(QCoreApplication::applicationPid()))
                                      / 1024.0;
}
BENCHMARK(BM_OpenMegabyteFileToFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

} // namespace

void releaseEditor()
{
    _editorSlot().reset();
}

} // namespace hv

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    hv::releaseEditor();
    return 0;
}
