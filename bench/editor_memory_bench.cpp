// Memory of HALVETOR with the code editor open: the proportional set size of the program and of
// every process below it (the web engine's zygote, renderer, GPU and utility processes), so that
// pages they share count once. Each run starts the real program with a fresh HOME whose settings
// reopen a fixed small project; the window with the dialog alone is the reference, then the
// project's session shows one, two and three editor groups side by side, each with an HTML file.
// The program reports each group's first frame showing its document on the "hv.editor" logging
// category; the memory is read once the last group has shown its file and the engine has done
// its idle collections: the script engine collects the garbage of a page's load some seconds
// after it (its memory reducer waits 8 s), and until then a further page reads several MiB
// more than it holds while the user works. The program's own idle work has run by then too (the
// newest-models watch opens the transfer library), on both the dialog-only and editor cases.
// The yardstick is the system's chromium, headless with a fresh profile, showing the same editor
// page with the same options and document: a stand-in for the web channel (served in its
// place) plays the program's part, and a Python web server on 127.0.0.1 serves the page's
// folders as our scheme does (scripts in ASCII). Cases alternate run by run. Prints medians,
// spreads, the share of each kind of process, the editor's cost against the dialog-only window,
// and last the program with the editor against chromium with the editor.
//
// Usage: editor_memory_bench [RUNS] [SETTLE_SECONDS]   (from the build folder's bench/; default
// 5 runs of each case, 20 s). Offscreen with a desktop-sized screen (the window 1440 x 860)
// unless QT_QPA_PLATFORM says otherwise (run it under xvfb-run with QT_QPA_PLATFORM=xcb for
// X11); QTWEBENGINE_CHROMIUM_FLAGS passes as given.
// Without chromium or python3 on PATH the comparison is left out, and said so.

#include "desktop_screen.h"
#include "editor/ascii_script.h"
#include "widgets/files/editor_page.h"
#include "widgets/files/monaco_theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The project's files: small pages of an ordinary site.
QByteArray _page(const char *title)
{
    QByteArray text = "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n  <meta charset=\"utf-8\">\n"
                      "  <title>";
    text += title;
    text += "</title>\n  <link rel=\"stylesheet\" href=\"style.css\">\n</head>\n<body>\n"
            "  <header><h1>";
    text += title;
    text += "</h1></header>\n  <main>\n";
    for (int i = 0; i < 40; ++i) {
        text += "    <section id=\"s" + QByteArray::number(i) + "\">\n      <h2>Section "
                + QByteArray::number(i)
                + "</h2>\n      <p>Some text of the section, with a <a href=\"#s"
                + QByteArray::number((i + 1) % 40) + "\">link</a>.</p>\n    </section>\n";
    }
    text += "  </main>\n  <script src=\"app.js\"></script>\n</body>\n</html>\n";
    return text;
}

const QStringList pages{u"index.html"_s, u"about.html"_s, u"contact.html"_s};

bool _writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool _makeProject(const QString &root)
{
    return _writeFile(root + u"/index.html"_s, _page("Home"))
           && _writeFile(root + u"/about.html"_s, _page("About"))
           && _writeFile(root + u"/contact.html"_s, _page("Contact"))
           && _writeFile(root + u"/style.css"_s,
                         "body { font-family: sans-serif; margin: 0 auto; max-width: 60em; }\n")
           && _writeFile(root + u"/app.js"_s,
                         "document.querySelectorAll('a').forEach(a => a.title = a.href);\n")
           && _writeFile(root + u"/README.md"_s, "# Site\n\nA small site.\n");
}

// A leaf of the split layout, or groups [from, to) split side by side.
QJsonObject _layoutNode(int from, int to)
{
    if (to - from == 1) {
        return {{u"type"_s, u"leaf"_s}, {u"groupId"_s, u"g%1"_s.arg(from + 1)}};
    }
    return {{u"type"_s, u"branch"_s},
            {u"id"_s, u"b%1"_s.arg(from + 1)},
            {u"vertical"_s, false},
            {u"proportion"_s, 1.0 / (to - from)},
            {u"first"_s, _layoutNode(from, from + 1)},
            {u"second"_s, _layoutNode(from + 1, to)}};
}

// Settings that reopen `project` with `groups` editor groups shown (none: the dialog).
bool _writeSettings(const QString &home, const QString &project, int groups)
{
    QJsonObject session{{u"tabs"_s, QJsonArray()},
                        {u"active"_s, QJsonValue::Null},
                        {u"center"_s, u"dialog"_s}};
    if (groups > 0) {
        QJsonArray tabs;
        QJsonArray groupList;
        for (int i = 0; i < groups; ++i) {
            tabs.append(pages.at(i));
            groupList.append(QJsonObject{{u"id"_s, u"g%1"_s.arg(i + 1)},
                                         {u"tabs"_s, QJsonArray{pages.at(i)}},
                                         {u"active"_s, pages.at(i)}});
        }
        session = {{u"tabs"_s, tabs},
                   {u"active"_s, pages.first()},
                   {u"center"_s, u"editor"_s},
                   {u"splits"_s,
                    QJsonObject{{u"focused"_s, u"g1"_s},
                                {u"groups"_s, groupList},
                                {u"root"_s, _layoutNode(0, groups)}}}};
    }
    const QJsonObject settings{{u"projectRoot"_s, project},
                               {u"recents"_s, QJsonArray{project}},
                               {u"sessions"_s, QJsonObject{{project, session}}}};
    return _writeFile(home + u"/.local/share/Halvetor/settings.json"_s,
                      QJsonDocument(settings).toJson());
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

// What a process of the tree is: the program, or the web engine's process of that type.
std::string _kindOf(qint64 pid, qint64 root)
{
    if (pid == root) {
        return "program";
    }
    QFile cmdline(u"/proc/%1/cmdline"_s.arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly)) {
        return "other";
    }
    // Chromium writes its whole command line into its first word, apart at spaces.
    const QList<QByteArray> words = cmdline.readAll().replace('\0', ' ').split(' ');
    for (const QByteArray &word : words) {
        if (word.startsWith("--type=")) {
            QByteArray type = word.mid(7);
            if (type == "utility") {
                for (const QByteArray &other : words) {
                    if (other.startsWith("--utility-sub-type=")) {
                        type += " " + other.mid(19).split('.').last();
                    }
                }
            }
            return type.toStdString();
        }
    }
    return QFileInfo(QString::fromLocal8Bit(words.value(0))).fileName().toStdString();
}

// Parent of every process now, read once per measurement.
std::map<qint64, qint64> _parents()
{
    std::map<qint64, qint64> parents;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) {
            continue;
        }
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = stat.readAll();
        // pid (name) state ppid ...: the name may hold spaces, so read after its last ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1) {
            parents[pid] = fields[1].toLongLong();
        }
    }
    return parents;
}

// KiB by kind of process, over `root` and every process below it.
std::map<std::string, qint64> _treeShares(qint64 root)
{
    const std::map<qint64, qint64> parents = _parents();
    std::map<std::string, qint64> shares;
    // A process the zygote forked keeps the zygote's command line: on Linux those are the
    // renderers.
    std::vector<std::pair<qint64, std::string>> pending{{root, std::string()}};
    while (!pending.empty()) {
        const auto [pid, parentKind] = pending.back();
        pending.pop_back();
        std::string kind = _kindOf(pid, root);
        if (kind == "zygote" && parentKind == "zygote") {
            kind = "renderer";
        }
        shares[kind] += _pssKilobytes(pid);
        for (const auto &[child, parent] : parents) {
            if (parent == pid) {
                pending.emplace_back(child, kind);
            }
        }
    }
    return shares;
}

// When the process `pid` started, in clock ticks since boot; 0 when there is no such process. A
// pid and its start time name one process, even once the pid is given to another.
qint64 _startTime(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray text = stat.readAll();
    // After the name: state is field 3, the start time field 22.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? fields[19].toLongLong() : 0;
}

// `root` and every process below it now, each with its start time.
std::vector<std::pair<qint64, qint64>> _tree(qint64 root)
{
    const std::map<qint64, qint64> parents = _parents();
    std::vector<std::pair<qint64, qint64>> tree{{root, _startTime(root)}};
    for (size_t at = 0; at < tree.size(); ++at) {
        for (const auto &[child, parent] : parents) {
            if (parent == tree[at].first) {
                tree.emplace_back(child, _startTime(child));
            }
        }
    }
    return tree;
}

// Waits up to `seconds` for every process of `tree` to end, then kills those left: a browser's
// helpers outlive it for a moment and go on writing into its profile, which must be gone before
// the profile's folder is removed.
void _awaitEnd(const std::vector<std::pair<qint64, qint64>> &tree, int seconds)
{
    const auto running = [](const std::pair<qint64, qint64> &process) {
        return process.second != 0 && _startTime(process.first) == process.second;
    };
    QElapsedTimer clock;
    clock.start();
    while (std::any_of(tree.begin(), tree.end(), running) && clock.elapsed() < seconds * 1000LL) {
        QThread::msleep(20);
    }
    for (const auto &process : tree) {
        if (running(process)) {
            ::kill(static_cast<pid_t>(process.first), SIGKILL);
        }
    }
}

struct Sample
{
    std::map<std::string, qint64> shares; // KiB
    [[nodiscard]] double totalMiB() const
    {
        qint64 total = 0;
        for (const auto &[kind, kib] : shares) {
            total += kib;
        }
        return static_cast<double>(total) / 1024.0;
    }
};

// Waits until `ready` holds of what the process said on its error output, lets it settle, and
// measures its tree; then stops it.
std::optional<Sample> _measure(QProcess &process,
                               const std::function<bool(const QByteArray &)> &ready,
                               int settleSeconds,
                               const char *what)
{
    if (!process.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start %s\n", what);
        return std::nullopt;
    }
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    while (!ready(said) && clock.elapsed() < 90000 && process.state() == QProcess::Running) {
        process.waitForReadyRead(50);
        said += process.readAllStandardError();
    }
    std::optional<Sample> sample;
    if (ready(said)) {
        const qint64 settleAt = clock.elapsed() + settleSeconds * 1000LL;
        while (clock.elapsed() < settleAt && process.state() == QProcess::Running) {
            process.waitForReadyRead(50);
            said += process.readAllStandardError();
        }
        sample = Sample{_treeShares(process.processId())};
    } else {
        std::fprintf(stderr,
                     "%s did not show the editor:\n%s\n",
                     what,
                     said.right(4000).constData());
    }
    const std::vector<std::pair<qint64, qint64>> tree = _tree(process.processId());
    process.terminate();
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    _awaitEnd(tree, 5);
    return sample;
}

std::optional<Sample> _runOnce(const QString &program, int groups, int settleSeconds)
{
    QTemporaryDir home;
    QTemporaryDir projectFolder;
    const QString project = QFileInfo(projectFolder.path()).canonicalFilePath();
    if (!home.isValid() || !projectFolder.isValid() || !_makeProject(project)
        || !_writeSettings(home.path(), project, groups)) {
        std::fprintf(stderr, "cannot prepare the home and the project\n");
        return std::nullopt;
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home.path());
    env.remove(u"XDG_DATA_HOME"_s);
    env.remove(u"HALVETOR_PROJECT"_s);
    env.insert(u"QT_LOGGING_RULES"_s, u"hv.startup.info=true\nhv.editor.info=true"_s);
    if (!hvbench::useDesktopScreen(env, home.path())) {
        std::fprintf(stderr, "cannot describe the offscreen screen in the home\n");
        return std::nullopt;
    }
    // The engine's sandbox cannot start for root.
    if (geteuid() == 0) {
        env.insert(u"QTWEBENGINE_DISABLE_SANDBOX"_s, u"1"_s);
    }
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, {});
    const auto ready = [groups](const QByteArray &said) {
        return groups == 0 ? said.contains("first frame ") : said.count("editor shown ") >= groups;
    };
    return _measure(process, ready, settleSeconds, qPrintable(program));
}

// The stand-in for the web channel's script in a plain browser: a host object that hands the
// page the program's options and worker scripts, and once the page is ready sends the commands
// the program sends to show one document; the page's first frame after them is said on the
// console.
QByteArray _standInChannel(const QJsonObject &setup)
{
    return "// Written by the editor's memory benchmark.\n"
           "window.qt = { webChannelTransport: {} };\n"
           "window.QWebChannel = function (transport, connected) {\n"
           "    const setup = "
           + QJsonDocument(setup).toJson(QJsonDocument::Compact)
           + ";\n"
             R"(    const listeners = [];
    let seq = 0;
    const host = {
        initialOptions: setup.options,
        workerScripts: setup.workerScripts,
        command: { connect: function (listener) { listeners.push(listener); } },
        ready: function () {
            setup.commands.forEach(function (command) {
                seq += 1;
                const message = { seq: seq, op: command.op, args: command.args, answer: false };
                listeners.forEach(function (listener) { listener(message); });
            });
            requestAnimationFrame(function () {
                requestAnimationFrame(function () { console.log('hv-editor-shown'); });
            });
        },
        failed: function (text) { console.log('hv-editor-failed ' + text); },
        reply: function (number, ok, value, error) {
            if (!ok) {
                console.log('hv-editor-failed ' + error);
            }
        },
        contentChanged: function () {},
        actionRun: function () {},
        complete: function (id, request, answer) { answer({ suggestions: [] }); },
    };
    setTimeout(function () { connected({ objects: { host: host } }); }, 0);
};
)";
}

// The files of `from` below `to` as our scheme serves them: scripts in ASCII, the rest linked.
bool _copyServed(const QString &from, const QString &to)
{
    QDirIterator files(from, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(file);
        const QString suffix = QFileInfo(file).suffix();
        if (suffix == u"js"_s || suffix == u"mjs"_s) {
            QFile source(file);
            if (!source.open(QIODevice::ReadOnly)
                || !_writeFile(target, hv::asciiScript(source.readAll()))) {
                return false;
            }
        } else if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::link(file, target)) {
            return false;
        }
    }
    return true;
}

// The editor page's folders as our scheme serves them in one site folder, with the stand-in
// channel in the web channel's place.
bool _makeSite(const QString &site)
{
    const hv::Result<hv::EditorPageFolders> folders = hv::EditorPageFolders::find();
    if (!folders) {
        std::fprintf(stderr, "%s\n", qPrintable(folders.error()));
        return false;
    }
    const hv::WebSurface::Page page = folders->surfacePage(QColor());
    if (!_copyServed(page.folders.value(QString()), site)
        || !_copyServed(page.folders.value(u"vs"_s), site + u"/vs"_s)) {
        return false;
    }
    const QString theme = QString::fromLatin1(hv::MonacoTheme::darkId);
    const QJsonArray commands{
        QJsonObject{{u"op"_s, u"defineTheme"_s},
                    {u"args"_s,
                     QJsonObject{{u"id"_s, theme},
                                 {u"theme"_s, hv::MonacoTheme::definition(false)}}}},
        QJsonObject{{u"op"_s, u"setTheme"_s}, {u"args"_s, QJsonObject{{u"id"_s, theme}}}},
        QJsonObject{{u"op"_s, u"open"_s},
                    {u"args"_s,
                     QJsonObject{{u"number"_s, 1},
                                 {u"text"_s, QString::fromUtf8(_page("Home"))},
                                 {u"language"_s, u"html"_s},
                                 {u"uri"_s, u"file:///project/index.html"_s}}}},
        QJsonObject{{u"op"_s, u"activate"_s}, {u"args"_s, QJsonObject{{u"number"_s, 1}}}},
    };
    const QJsonObject setup{
        {u"options"_s, hv::MonacoTheme::viewOptions(hv::MonacoTheme::themeId(false, false))},
        {u"workerScripts"_s, folders->workerScripts()},
        {u"commands"_s, commands},
    };
    return _writeFile(site + u"/qtwebchannel/qwebchannel.js"_s, _standInChannel(setup));
}

// A web server for the site on a free port of 127.0.0.1; its address, or nothing.
std::optional<QString> _serve(QProcess &server, const QString &python, const QString &site)
{
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(python,
                 {u"-u"_s,
                  u"-m"_s,
                  u"http.server"_s,
                  u"0"_s,
                  u"--bind"_s,
                  u"127.0.0.1"_s,
                  u"--directory"_s,
                  site});
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    while (!said.contains(")") && clock.elapsed() < 20000
           && server.state() != QProcess::NotRunning) {
        server.waitForReadyRead(100);
        said += server.readAllStandardOutput();
    }
    // "Serving HTTP on 127.0.0.1 port 40123 (http://127.0.0.1:40123/) ..."
    const qsizetype from = said.indexOf("(http://");
    const qsizetype to = said.indexOf(')', from);
    if (from < 0 || to < 0) {
        std::fprintf(stderr, "the web server did not start: %s\n", said.constData());
        return std::nullopt;
    }
    return QString::fromLatin1(said.mid(from + 1, to - from - 1));
}

std::optional<Sample> _runChromium(const QString &chromium,
                                   const QString &address,
                                   int settleSeconds)
{
    QTemporaryDir home;
    if (!home.isValid()) {
        return std::nullopt;
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home.path());
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    QStringList arguments{u"--headless"_s,
                          u"--user-data-dir="_s + home.path() + u"/profile"_s,
                          u"--no-first-run"_s,
                          u"--window-size=1280,800"_s,
                          u"--enable-logging=stderr"_s,
                          u"--v=0"_s};
    // The browser's sandbox cannot start for root either.
    if (geteuid() == 0) {
        arguments.append(u"--no-sandbox"_s);
    }
    arguments.append(address + u"editor.html"_s);
    process.start(chromium, arguments);
    const auto ready = [](const QByteArray &said) { return said.contains("hv-editor-shown"); };
    return _measure(process, ready, settleSeconds, "chromium");
}

double _median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void _report(const std::string &name, const std::vector<double> &values)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::printf("%-40s median %7.1f MiB   spread %.1f .. %.1f\n",
                name.c_str(),
                _median(values),
                *low,
                *high);
}

// Cases 0 to 3: the program with that many editor groups; the last: chromium with the editor.
constexpr int chromiumCase = 4;

const char *_caseName(int index)
{
    switch (index) {
    case 0:
        return "dialog only";
    case 1:
        return "editor, 1 group";
    case 2:
        return "editor, 2 groups";
    case 3:
        return "editor, 3 groups";
    default:
        return "chromium, the editor page";
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int settle = argc > 2 ? std::max(0, atoi(argv[2])) : 20;
    const QString program
        = QDir(QCoreApplication::applicationDirPath()).filePath(u"../bin/HALVETOR"_s);

    const QString chromium = QStandardPaths::findExecutable(u"chromium"_s);
    const QString python = QStandardPaths::findExecutable(u"python3"_s);
    QTemporaryDir site;
    QProcess server;
    std::optional<QString> address;
    if (chromium.isEmpty() || python.isEmpty()) {
        std::printf("no chromium or python3 on PATH: the comparison with chromium is left out\n");
    } else if (site.isValid() && _makeSite(site.path())) {
        address = _serve(server, python, site.path());
    }
    const int cases = address ? chromiumCase + 1 : chromiumCase;

    std::vector<std::vector<Sample>> samples(cases);
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        for (int index = 0; index < cases; ++index) {
            const std::optional<Sample> sample = index == chromiumCase
                                                     ? _runChromium(chromium, *address, settle)
                                                     : _runOnce(program, index, settle);
            if (!sample) {
                // Counted out, and said so: one run the engine did not bring up on a loaded
                // machine does not void the others.
                ++failures;
                continue;
            }
            std::fprintf(stderr,
                         "run %d, %s: %.1f MiB\n",
                         i + 1,
                         _caseName(index),
                         sample->totalMiB());
            samples[index].push_back(*sample);
        }
    }
    if (server.state() != QProcess::NotRunning) {
        server.terminate();
        server.waitForFinished(5000);
    }
    if (std::any_of(samples.cbegin(), samples.cend(), [](const auto &got) { return got.empty(); })) {
        std::fprintf(stderr, "a case has no run that came up\n");
        return 1;
    }
    std::vector<double> medians(cases);
    for (int index = 0; index < cases; ++index) {
        std::vector<double> totals;
        std::map<std::string, std::vector<double>> byKind;
        for (const Sample &sample : samples[index]) {
            totals.push_back(sample.totalMiB());
            for (const auto &[kind, kib] : sample.shares) {
                byKind[kind].push_back(static_cast<double>(kib) / 1024.0);
            }
        }
        medians[index] = _median(totals);
        _report(std::string(_caseName(index)) + ", all processes", totals);
        for (auto &[kind, values] : byKind) {
            // A kind some runs lack counts as nothing there.
            values.resize(totals.size(), 0.0);
            _report("    " + kind, values);
        }
    }
    std::printf("editor with 1 group %.1f MiB = dialog only + %.1f MiB   (goal: under 200 MiB)\n",
                medians[1],
                medians[1] - medians[0]);
    std::printf("each further group +%.1f, +%.1f MiB   (goal: at most 15 MiB each)\n",
                medians[2] - medians[1],
                medians[3] - medians[2]);
    if (failures > 0) {
        std::printf("%d run(s) did not come up and are left out\n", failures);
    }
    std::printf("ratio editor 1 group / dialog only %.2f\n", medians[1] / medians[0]);
    if (address) {
        std::printf("ratio editor 1 group / chromium with the editor %.2f   (goal: at most 0.50)\n",
                    medians[1] / medians[chromiumCase]);
    }
    return 0;
}
