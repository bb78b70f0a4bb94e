/*
 * Chooses one command that runs the open project, judging by the active file's extension first and
 * by marker files in the root after that. The first check that matches wins, so the order of the
 * checks is the priority between tools. Existence is tested on the disk under the root, while
 * manifest text comes through the caller's reader, with a disk fallback for the pubspec. Nothing
 * is started here: the result is a RunPlan, and a search without a match gives an empty optional.
 */
#include "agent/run_plan.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// Small marker files only: a package manifest or a pubspec.
constexpr qint64 _maxMarkerBytes = 1024 * 1024;

// Cleaning folds doubled slashes and dot segments, so "/p/" with "./src/a.js" becomes
// "/p/src/a.js".
QString _join(const QString &root, const QString &rel)
{
    return QDir::cleanPath(root + u'/' + rel);
}

// False for a folder as well as for a missing path, so a directory called Makefile does not count
// as a marker.
bool _isFile(const QString &path)
{
    return QFileInfo(path).isFile();
}

// Looks at the given name under the root only; subfolders are not searched.
bool _holds(const QString &root, const QString &name)
{
    return _isFile(_join(root, name));
}

// The extension as path tools give it: from the last full stop of the last segment, lower case;
// a name that only starts with a full stop has none.
QString _extension(const QString &path)
{
    // "a.tar.GZ" gives ".gz"; ".env" has its full stop at 0 and "Makefile" has none (-1), so both
    // give an empty string.
    const QString name = lastSegment(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot <= 0 ? QString() : name.mid(dot).toLower();
}

// The values fill RunPlan's fields in their declared order. Label and executable are both strings,
// so swapping those fields would still compile and mix them up.
RunPlan _plan(QString label, QString executable, QStringList args, QString folder)
{
    return RunPlan{std::move(label), std::move(executable), std::move(args), std::move(folder)};
}

const QString _dot = u" · "_s;

// Hex digits of the project's path hash in its program's name.
constexpr qsizetype _programTagChars = 12;

} // namespace

// An active file without a plan of its own, such as README.md, does not end the search: the
// project's plan is tried next.
std::optional<RunPlan> ProjectRun::detect(const QString &activePath,
                                          const QList<IndexedFile> &files,
                                          const ReadText &readText,
                                          const QString &root)
{
    if (auto plan = _forActive(root, activePath)) {
        return plan;
    }
    return _forProject(root, files, readText);
}

// The root is cleaned before hashing, so "/p" and "/p/" share one program. The name is stable, and
// each new build of a project replaces its previous program.
QString ProjectRun::programPath(const QString &root)
{
    Sha256 hash;
    hash.addData(QDir::cleanPath(root).toUtf8());
    return buildFolder() + u"/halvetor-run-"_s
           + QString::fromLatin1(hash.result().toHex().first(_programTagChars));
}

// Builds one line for sh -c, such as cc '/p/a b.c' -o PROGRAM && PROGRAM. The && keeps an older
// program from running when the compiler fails. Compiler and extra go in unquoted, so extra must
// bring its own leading space.
QString ProjectRun::_compileAndRun(const QString &root,
                                   const QString &compiler,
                                   const QString &source,
                                   const QString &extra)
{
    const QString program = RunPlan::_quote(programPath(root));
    return compiler + u' ' + RunPlan::_quote(source) + extra + u" -o "_s + program + u" && "_s
           + program;
}

// Single files mostly run in their own folder, so that relative paths resolve beside them; Python
// files and whole-project commands run in the root. An empty or missing path gives no plan.
std::optional<RunPlan> ProjectRun::_forActive(const QString &root, const QString &activePath)
{
    if (activePath.isEmpty()) {
        return std::nullopt;
    }
    const QString file = _join(root, activePath);
    if (!QFileInfo::exists(file)) {
        return std::nullopt;
    }
    const QString name = lastSegment(activePath);
    const QString folder = parentPath(file);
    const QString ext = _extension(activePath);
    // The -u switch makes Python write its output unbuffered, so prints show up while the script
    // still runs.
    if (ext == u".py") {
        return _plan(u"Python"_s + _dot + name, _python(root), {u"-u"_s, file}, root);
    }
    if (ext == u".go") {
        return _plan(u"Go"_s + _dot + name, u"go"_s, {u"run"_s, file}, folder);
    }
    // A lone Rust file has no plan; without a Cargo manifest in the root the search moves on to
    // the project.
    if (ext == u".rs") {
        if (!_holds(root, u"Cargo.toml"_s)) {
            return std::nullopt;
        }
        return _plan(u"Cargo"_s, u"cargo"_s, {u"run"_s}, root);
    }
    if (ext == u".js" || ext == u".mjs" || ext == u".cjs") {
        return _plan(u"Node"_s + _dot + name, u"node"_s, {file}, folder);
    }
    // The --yes switch answers npx's install question in advance, so a first run does not stop to
    // wait for input.
    if (ext == u".ts") {
        return _plan(u"Node"_s + _dot + name, u"npx"_s, {u"--yes"_s, u"tsx"_s, file}, folder);
    }
    // A package manifest in the root takes precedence: the whole package runs instead of the
    // single file.
    if (ext == u".swift") {
        if (_holds(root, u"Package.swift"_s)) {
            return _plan(u"Swift"_s, u"swift"_s, {u"run"_s}, root);
        }
        return _plan(u"Swift"_s + _dot + name, u"swift"_s, {file}, folder);
    }
    if (ext == u".dart") {
        // No reader is at hand here, so the empty one makes _isFlutter read the pubspec from the
        // disk.
        if (_isFlutter(root, {})) {
            return _plan(u"Flutter"_s, u"flutter"_s, {u"run"_s}, root);
        }
        return _plan(u"Dart"_s + _dot + name, u"dart"_s, {u"run"_s, file}, folder);
    }
    if (ext == u".php") {
        return _plan(u"PHP"_s + _dot + name, u"php"_s, {file}, folder);
    }
    if (ext == u".rb") {
        return _plan(u"Ruby"_s + _dot + name, u"ruby"_s, {file}, folder);
    }
    // The script is passed to the shell as an argument, so it needs no execute permission and its
    // shebang line does not choose the interpreter.
    if (ext == u".sh") {
        const QString shell = ShellProcess::loginShell(QProcessEnvironment::systemEnvironment());
        return _plan(u"Shell"_s + _dot + name, shell, {file}, folder);
    }
    if (ext == u".java") {
        return _plan(u"Java"_s + _dot + name, u"java"_s, {file}, folder);
    }
    if (ext == u".c") {
        return _plan(u"C"_s + _dot + name,
                     u"sh"_s,
                     {u"-c"_s, _compileAndRun(root, u"cc"_s, file, {})},
                     folder);
    }
    if (ext == u".cpp" || ext == u".cc" || ext == u".cxx") {
        return _plan(u"C++"_s + _dot + name,
                     u"sh"_s,
                     {u"-c"_s, _compileAndRun(root, u"c++"_s, file, u" -std=c++17"_s)},
                     folder);
    }
    return std::nullopt;
}

// Earlier markers hide later ones: a root with both package.json and a Makefile gets the npm plan,
// and one with Cargo.toml as well gets Cargo.
std::optional<RunPlan> ProjectRun::_forProject(const QString &root,
                                               const QList<IndexedFile> &files,
                                               const ReadText &readText)
{
    if (_holds(root, u"Cargo.toml"_s)) {
        return _plan(u"Cargo"_s, u"cargo"_s, {u"run"_s}, root);
    }
    if (_holds(root, u"go.mod"_s)) {
        return _plan(u"Go"_s, u"go"_s, {u"run"_s, u"."_s}, root);
    }
    if (_holds(root, u"Package.swift"_s)) {
        return _plan(u"Swift"_s, u"swift"_s, {u"run"_s}, root);
    }
    if (_holds(root, u"pubspec.yaml"_s)) {
        if (_isFlutter(root, readText)) {
            return _plan(u"Flutter"_s, u"flutter"_s, {u"run"_s}, root);
        }
        return _plan(u"Dart"_s, u"dart"_s, {u"run"_s}, root);
    }
    // _npm always returns a plan, so nothing below is tried once package.json exists.
    if (_holds(root, u"package.json"_s)) {
        return _npm(root, readText);
    }
    if (auto python = _pythonEntry(root, files)) {
        return python;
    }
    // Both spellings are tested because file names may be case-sensitive.
    if (_holds(root, u"Makefile"_s) || _holds(root, u"makefile"_s)) {
        return _plan(u"Make"_s, u"make"_s, {}, root);
    }
    if (_holds(root, u"artisan"_s)) {
        return _plan(u"PHP · artisan"_s, u"php"_s, {u"artisan"_s, u"serve"_s}, root);
    }
    // The bare file name is enough, since the command runs in the root.
    if (_holds(root, u"main.c"_s)) {
        return _plan(u"C · main.c"_s,
                     u"sh"_s,
                     {u"-c"_s, _compileAndRun(root, u"cc"_s, u"main.c"_s, {})},
                     root);
    }
    return std::nullopt;
}

// Tries the start script, the dev script, the main field and then common entry files; npm start
// remains when none fits.
RunPlan ProjectRun::_npm(const QString &root, const ReadText &readText)
{
    // Calling an empty std::function would throw, so the reader is tested first. Unread or
    // unparsable text leaves no manifest, and the search goes on with the entry files.
    const std::optional<QString> text = readText ? readText(u"package.json"_s) : std::nullopt;
    const std::optional<Json> manifest = text ? json::parse(text->toUtf8()) : std::nullopt;
    if (manifest && manifest->is_object()) {
        // The contains test must come first: indexing a const JSON object with a missing key is
        // undefined.
        const auto isText = [](const Json &object, const char *key) {
            return object.contains(key) && object[key].is_string();
        };
        const Json scripts = manifest->value("scripts", Json());
        if (scripts.is_object() && isText(scripts, "start")) {
            return _plan(u"npm start"_s, u"npm"_s, {u"start"_s}, root);
        }
        if (scripts.is_object() && isText(scripts, "dev")) {
            return _plan(u"npm run dev"_s, u"npm"_s, {u"run"_s, u"dev"_s}, root);
        }
        const QString main = json::textOr(*manifest, "main");
        if (!isBlank(main)) {
            return _plan(u"Node"_s + _dot + main, u"node"_s, {_join(root, main)}, root);
        }
    }
    for (const QString &entry : {u"index.js"_s, u"src/index.js"_s, u"main.js"_s, u"app.js"_s}) {
        if (_isFile(_join(root, entry))) {
            return _plan(u"Node"_s + _dot + entry, u"node"_s, {_join(root, entry)}, root);
        }
    }
    return _plan(u"npm start"_s, u"npm"_s, {u"start"_s}, root);
}

// Searches in three steps: known names in the root, the same names anywhere in the index, then
// src/main.py. In the root the order of names decides, so main.py beats app.py.
std::optional<RunPlan> ProjectRun::_pythonEntry(const QString &root, const QList<IndexedFile> &files)
{
    static const QStringList entries{u"main.py"_s,
                                     u"app.py"_s,
                                     u"run.py"_s,
                                     u"manage.py"_s,
                                     u"server.py"_s};
    for (const QString &entry : entries) {
        if (_holds(root, entry)) {
            return _plan(u"Python"_s + _dot + entry,
                         _python(root),
                         {u"-u"_s, _join(root, entry)},
                         root);
        }
    }
    // Here the order of the index decides. The substring test skips ".venv" and "venv" alike, so
    // "backend/app.py" can match while a main.py among installed packages does not.
    for (const IndexedFile &file : files) {
        const QString name = lastSegment(file.relPath);
        if (entries.contains(name) && !file.relPath.contains(u"venv"_s)
            && !file.relPath.contains(u"node_modules"_s)) {
            return _plan(u"Python"_s + _dot + name,
                         _python(root),
                         {u"-u"_s, _join(root, file.relPath)},
                         root);
        }
    }
    // Still finds src/main.py when the given file list does not contain it.
    if ((_holds(root, u"pyproject.toml"_s) || _holds(root, u"requirements.txt"_s))
        && _isFile(_join(root, u"src/main.py"_s))) {
        return _plan(u"Python · src/main.py"_s,
                     _python(root),
                     {u"-u"_s, _join(root, u"src/main.py"_s)},
                     root);
    }
    return std::nullopt;
}

// The project's own environment comes first, so that its installed packages are found; otherwise
// python3 is looked up through PATH.
QString ProjectRun::_python(const QString &root)
{
    for (const QString &venv : {u".venv/bin/python"_s, u"venv/bin/python"_s}) {
        const QString python = _join(root, venv);
        if (_isFile(python)) {
            return python;
        }
    }
    return u"python3"_s;
}

// Matches "flutter:" at the start of a line or indented by two spaces, as in a dependencies block.
// Both patterns need a preceding line break, so the very first line does not count.
bool ProjectRun::_isFlutter(const QString &root, const ReadText &readText)
{
    std::optional<QString> text = readText ? readText(u"pubspec.yaml"_s) : std::nullopt;
    // After this fallback the optional always holds a string, empty if the file cannot be read, so
    // the dereference below is valid and the answer is then false.
    if (!text) {
        text = _read(_join(root, u"pubspec.yaml"_s));
    }
    return text->contains(u"\nflutter:"_s) || text->contains(u"\n  flutter:"_s);
}

// An unopenable file looks the same as an empty one, and text past the byte limit is dropped.
QString ProjectRun::_read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.read(_maxMarkerBytes));
}

} // namespace hv
