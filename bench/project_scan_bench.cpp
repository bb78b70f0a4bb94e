// How long the project scan takes over a realistic project, against GNU find printing the size of
// every file of the same tree: at the file cap (a tree of exactly ProjectScanner::maxFiles files
// that the scan indexes, so that the scan walks all of it) and with the cap lifted (a tree of ten
// times as many files, HV_BENCH_SCAN_FILES for another size, scanned by scanUpTo without a cap).
// The goal is at most find's time on both.
//
// The tree is built once per row in a temporary folder: nested source folders with mixed-case
// names, files with and without extensions, and what the scan leaves out: node_modules with
// nested packages, .git objects, build and dist output, __pycache__ folders, .idea, coverage,
// .DS_Store files and symbolic links. find gets the same work: it prunes every ignored name the
// tree holds (`-name node_modules -o -name .git ... -prune`; a name never met prunes nothing, so
// the other ignored names are left out of its expression), skips links as the scan does
// (`-type f` without following them, the type taken from the listing as the scan takes it) and
// prints each file's path to /dev/null. Before the timings, find's output is read once and must
// name exactly the files the scan indexes.
//
// The scan is timed in the process, the snapshot freed within the timing; find by the wall clock
// around the whole command as a person would time it. find's start alone (the same command over
// an empty folder) is timed too, and the ratio without it is printed beside the plain one. They
// take turns, run by run; the medians and spreads come last, the ratios of the medians last of all.
//
// Usage: project_scan_bench [Google Benchmark flags]   (find must be on PATH)

#include "project/project_scanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

// Ignored names the tree holds; find prunes exactly these.
const QStringList &_prunedNames()
{
    static const QStringList names{QStringLiteral("node_modules"),
                                   QStringLiteral(".git"),
                                   QStringLiteral("build"),
                                   QStringLiteral("dist"),
                                   QStringLiteral("__pycache__"),
                                   QStringLiteral(".idea"),
                                   QStringLiteral("coverage"),
                                   QStringLiteral(".DS_Store")};
    return names;
}

int _liftedFiles()
{
    bool ok = false;
    const int files = qEnvironmentVariableIntValue("HV_BENCH_SCAN_FILES", &ok);
    return ok && files > 0 ? files : 10 * hv::ProjectScanner::maxFiles;
}

// A project of `files` files that the scan indexes, and about as many again that it leaves out.
class ProjectTree
{
public:
    explicit ProjectTree(int files)
    {
        const QStringList tops{QStringLiteral("src"),
                               QStringLiteral("tests"),
                               QStringLiteral("docs"),
                               QStringLiteral("assets"),
                               QStringLiteral("scripts"),
                               QStringLiteral("packages")};
        const QStringList kinds{QStringLiteral("Component%1.tsx"),
                                QStringLiteral("use%1Hook.ts"),
                                QStringLiteral("index.ts"),
                                QStringLiteral("styles%1.module.css"),
                                QStringLiteral("README.md"),
                                QStringLiteral("data%1.json"),
                                QStringLiteral("Makefile"),
                                QStringLiteral("logo%1.png"),
                                QStringLiteral("helper_%1.py"),
                                QStringLiteral("view%1.HTML"),
                                QStringLiteral("LICENSE"),
                                QStringLiteral("schema%1.sql"),
                                QStringLiteral("Model%1.swift"),
                                QStringLiteral("config%1.yaml")};
        for (const char *name : {"README.md",
                                 "package.json",
                                 "tsconfig.json",
                                 ".gitignore",
                                 ".editorconfig",
                                 "Makefile",
                                 ".env"}) {
            _keep(QString::fromLatin1(name));
        }
        for (int folder = 0; _kept < files; ++folder) {
            QString path = tops[folder % tops.size()] + QStringLiteral("/Group")
                           + QString::number(folder / tops.size() % 9);
            if (folder % 3 == 0) {
                path += QStringLiteral("/feature-") + QString::number(folder % 11);
            }
            if (folder % 4 == 0) {
                path += QStringLiteral("/deep/er");
            }
            path += QStringLiteral("/part") + QString::number(folder);
            const int count = 8 + folder % 9;
            for (int i = 0; i < count && _kept < files; ++i) {
                const QString &kind = kinds[(folder + i) % kinds.size()];
                if (kind.contains(QStringLiteral("%1"))) {
                    _keep(path + u'/' + kind.arg(i));
                } else {
                    // A second README.md of the folder gets a number.
                    _keep(path + u'/' + kind + (i < kinds.size() ? QString() : QString::number(i)));
                }
            }
            if (folder % 5 == 0) {
                _skip(path + QStringLiteral("/.DS_Store"));
            }
            if (folder % 7 == 0) {
                for (int i = 0; i < 4; ++i) {
                    _skip(path + QStringLiteral("/__pycache__/helper_%1.cpython-311.pyc").arg(i));
                }
            }
        }
        for (int package = 0; package < files / 20; ++package) {
            const QString base = QStringLiteral("node_modules/pkg-") + QString::number(package);
            for (const char *name : {"package.json", "README.md", "lib/index.js", "lib/util.js"}) {
                _skip(base + u'/' + QString::fromLatin1(name));
            }
            if (package % 4 == 0) {
                for (int i = 0; i < 6; ++i) {
                    _skip(base + QStringLiteral("/node_modules/dep/lib/f%1.js").arg(i));
                }
            }
        }
        for (int object = 0; object < files / 8; ++object) {
            _skip(QStringLiteral(".git/objects/%1/%2")
                      .arg(object % 256, 2, 16, QChar(u'0'))
                      .arg(object * 7919, 38, 16, QChar(u'0')));
        }
        for (int i = 0; i < files / 20; ++i) {
            _skip(QStringLiteral("build/obj/unit%1.o").arg(i));
            _skip(QStringLiteral("dist/assets/chunk%1.js").arg(i));
            _skip(QStringLiteral("src/Group%1/coverage/lcov%2.info").arg(i % 9).arg(i));
        }
        for (int i = 0; i < 5; ++i) {
            _skip(QStringLiteral(".idea/file%1.xml").arg(i));
        }
        QFile::link(dir.filePath(QStringLiteral("README.md")),
                    dir.filePath(QStringLiteral("link.md")));
        QFile::link(dir.filePath(QStringLiteral("src")), dir.filePath(QStringLiteral("src-link")));
        QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("dangling")));
    }

    [[nodiscard]] QString root() const { return dir.path(); }

    QTemporaryDir dir;

private:
    void _write(const QString &rel)
    {
        const QString path = dir.filePath(rel);
        const qsizetype slash = path.lastIndexOf(u'/');
        const QString folder = path.left(slash);
        if (!_made.contains(folder)) {
            QDir().mkpath(folder);
            _made.insert(folder, true);
        }
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray(int(_written * 37 % 3000), 'x'));
        }
        ++_written;
    }
    void _keep(const QString &rel)
    {
        _write(rel);
        ++_kept;
    }
    void _skip(const QString &rel) { _write(rel); }

    int _kept = 0;
    qint64 _written = 0;
    QHash<QString, bool> _made;
};

QStringList _findArguments(const QString &root)
{
    QStringList arguments{root, QStringLiteral("(")};
    for (const QString &name : _prunedNames()) {
        if (arguments.size() > 2) {
            arguments.append(QStringLiteral("-o"));
        }
        arguments.append({QStringLiteral("-name"), name});
    }
    arguments.append({QStringLiteral(")"),
                      QStringLiteral("-prune"),
                      QStringLiteral("-o"),
                      QStringLiteral("-type"),
                      QStringLiteral("f"),
                      QStringLiteral("-print")});
    return arguments;
}

// Seconds find takes over `root` with its output to /dev/null; nothing when it fails.
std::optional<double> _find(const QString &root)
{
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    find.start(QStringLiteral("find"), _findArguments(root));
    if (!find.waitForFinished(600000) || find.exitCode() != 0) {
        return std::nullopt;
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

// Whether find lists the files the scan indexes: the same paths.
bool _sameWork(const QString &root, int fileCap)
{
    QProcess find;
    find.start(QStringLiteral("find"), _findArguments(root));
    if (!find.waitForFinished(600000) || find.exitCode() != 0) {
        return false;
    }
    const QList<QByteArray> lines = find.readAllStandardOutput().trimmed().split('\n');
    QSet<QString> found;
    for (const QByteArray &line : lines) {
        found.insert(QDir::cleanPath(QString::fromUtf8(line)));
    }
    const hv::ScanSnapshot snapshot = hv::ProjectScanner::scanUpTo(root, fileCap);
    qint64 listed = 0;
    for (const hv::IndexedFile &file : snapshot.files) {
        listed += found.contains(QDir::cleanPath(file.absPath)) ? 1 : 0;
    }
    std::printf("tree of %lld files (find: %lld files, %lld of them the scan's)\n",
                qint64(snapshot.files.size()),
                qint64(lines.size()),
                listed);
    return snapshot.files.size() == lines.size() && listed == lines.size();
}

// Seconds the scan takes, the snapshot freed.
double _scan(const QString &root, int fileCap)
{
    QElapsedTimer clock;
    clock.start();
    {
        const hv::ScanSnapshot snapshot = hv::ProjectScanner::scanUpTo(root, fileCap);
        benchmark::DoNotOptimize(snapshot.files.size());
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

struct Pairs
{
    int files = 0;
    std::vector<double> scan;
    std::vector<double> find;
    std::vector<double> findStart;
};

std::map<int, Pairs> &_pairs()
{
    static std::map<int, Pairs> pairs;
    return pairs;
}

// find and the scan in turn over the same tree; range 0 is the cap's tree, 1 the lifted one.
void pairedScan(benchmark::State &state)
{
    const bool lifted = state.range(0) == 1;
    const int files = lifted ? _liftedFiles() : hv::ProjectScanner::maxFiles;
    const int fileCap = lifted ? std::numeric_limits<int>::max() : hv::ProjectScanner::maxFiles;
    const ProjectTree tree(files);
    const QTemporaryDir empty;
    if (!_sameWork(tree.root(), fileCap)) {
        state.SkipWithError("find and the scan list different files (is find on PATH?)");
        return;
    }
    // Warms the caches for both.
    (void)_find(tree.root());
    (void)_scan(tree.root(), fileCap);
    Pairs &pairs = _pairs()[int(state.range(0))];
    pairs = {files, {}, {}, {}};
    for (auto _ : state) {
        const std::optional<double> find = _find(tree.root());
        const std::optional<double> findStart = _find(empty.path());
        if (!find || !findStart) {
            state.SkipWithError("find failed");
            return;
        }
        const double mine = _scan(tree.root(), fileCap);
        state.SetIterationTime(mine);
        pairs.find.push_back(*find);
        pairs.findStart.push_back(*findStart);
        pairs.scan.push_back(mine);
    }
    state.counters["files"] = files;
}

double _median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void _report(const char *name, const std::vector<double> &seconds)
{
    const auto [low, high] = std::minmax_element(seconds.begin(), seconds.end());
    std::printf("  %-34s median %8.2f ms   spread %.2f .. %.2f\n",
                name,
                _median(seconds) * 1e3,
                *low * 1e3,
                *high * 1e3);
}

void _printPairs()
{
    std::vector<std::string> ratios;
    for (const auto &[row, pairs] : _pairs()) {
        if (pairs.scan.empty()) {
            continue;
        }
        std::vector<double> walks;
        for (size_t i = 0; i < pairs.find.size(); ++i) {
            walks.push_back(pairs.find[i] - pairs.findStart[i]);
        }
        std::printf("\n%s: %d files, %zu runs each in turn\n",
                    row == 0 ? "at the cap" : "cap lifted",
                    pairs.files,
                    pairs.scan.size());
        _report("find -type f (whole command)", pairs.find);
        _report("find start over an empty folder", pairs.findStart);
        _report("find minus its start", walks);
        _report("ProjectScanner", pairs.scan);
        std::vector<double> perPair;
        for (size_t i = 0; i < pairs.scan.size(); ++i) {
            perPair.push_back(pairs.scan[i] / pairs.find[i]);
        }
        const auto [low, high] = std::minmax_element(perPair.begin(), perPair.end());
        char line[200];
        std::snprintf(line,
                      sizeof line,
                      "%s %.2f (pairs %.2f .. %.2f), to find without its start %.2f",
                      row == 0 ? "at the cap" : "cap lifted",
                      _median(pairs.scan) / _median(pairs.find),
                      *low,
                      *high,
                      _median(pairs.scan) / _median(walks));
        ratios.emplace_back(line);
    }
    if (ratios.empty()) {
        return;
    }
    std::printf("\nscan time / find time (medians; goal: at most 1.00):\n");
    for (const std::string &line : ratios) {
        std::printf("  %s\n", line.c_str());
    }
}

} // namespace

BENCHMARK(pairedScan)
    ->ArgName("lifted")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(15);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    _printPairs();
    return 0;
}
