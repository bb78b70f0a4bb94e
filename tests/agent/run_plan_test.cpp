/*
 * Checks how a project becomes a command to run: the quoting of the shown command line, the
 * environment, and the plan chosen from the active file and the project's files. Nothing is
 * started here; plans are compared field by field. Detection gets its input three ways, as an
 * index of paths, a reader for texts and the root on disk, and the helpers below build the first
 * two from a temporary project. The tests that touch build paths first make a temporary home.
 */
#include "agent/run_plan.h"

#include "support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace hv {

// Opens the private quoting rule to the tests; the name and namespace must stay as they are for
// that access.
struct RunPlanTest
{
    static QString quote(const QString &word) { return RunPlan::_quote(word); }
};

namespace {

TEST(RunPlan, quotesEveryWordTheShellWouldReadOtherwise)
{
    // A word of plain ASCII letters, digits and a few harmless marks stays as it is; other words
    // go in single quotes, Cyrillic names included. A single quote can't be escaped inside such
    // quotes, so it's closes them, adds an escaped quote and opens them again. An empty word
    // becomes two quotes, or the argument would vanish from the line.
    const struct
    {
        QString word;
        QString expected;
    } cases[] = {
        {u"a=b,c"_s, u"a=b,c"_s},
        {u"/usr/bin/python3"_s, u"/usr/bin/python3"_s},
        {u"user@host:1+2"_s, u"user@host:1+2"_s},
        {u"it's"_s, u"'it'\\''s'"_s},
        {QString(), u"''"_s},
        {u"a b"_s, u"'a b'"_s},
        {u"$HOME"_s, u"'$HOME'"_s},
        {u"файл.py"_s, u"'файл.py'"_s},
        // A final line break must not slip through an end anchor that matches before it.
        {u"main.py\n"_s, u"'main.py\n'"_s},
        {u"rm\n-rf"_s, u"'rm\n-rf'"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RunPlanTest::quote(c.word), c.expected) << c.word.toStdString();
    }
}

TEST(RunPlan, commandLineJoinsTheQuotedExecutableAndArguments)
{
    // The script after -c already has quotes of its own. Quoting it once more as a single word
    // turns each of them into '\'', so the shown line still gives sh the same script.
    const RunPlan plan{u"C · main.c"_s,
                       u"sh"_s,
                       {u"-c"_s, u"cc '/a b/main.c' -o /x/run && /x/run"_s},
                       u"/a b"_s};
    EXPECT_EQ(plan.commandLine(), u"sh -c 'cc '\\''/a b/main.c'\\'' -o /x/run && /x/run'"_s);
    // The executable is quoted by the same rule as the arguments, while -u needs no quotes.
    const RunPlan spaced{u"Python · main.py"_s,
                         u"/my project/.venv/bin/python"_s,
                         {u"-u"_s, u"/my project/main.py"_s},
                         u"/my project"_s};
    EXPECT_EQ(spaced.commandLine(), u"'/my project/.venv/bin/python' -u '/my project/main.py'"_s);
    // Without arguments no space may trail the name.
    EXPECT_EQ((RunPlan{u"Make"_s, u"make"_s, {}, u"/p"_s}).commandLine(), u"make"_s);
}

TEST(ProjectRun, environmentPutsTheToolFoldersFirstAndPythonUnbuffered)
{
    // Filled by hand instead of taken from the system, so the expected PATH is the same on any
    // machine.
    QProcessEnvironment base;
    base.insert(u"HOME"_s, u"/home/u"_s);
    base.insert(u"PATH"_s, u"/custom/bin"_s);
    base.insert(u"LANG"_s, u"ru_RU.UTF-8"_s);
    const QProcessEnvironment env = ProjectRun::environment(base);
    EXPECT_EQ(env.value(u"PYTHONUNBUFFERED"_s), u"1"_s);
    EXPECT_EQ(env.value(u"LANG"_s), u"ru_RU.UTF-8"_s);
    // The fixed tool folders come first, then those under HOME, then the system's, and the PATH
    // from the base last. A tool in /custom/bin is therefore found only when no earlier folder has
    // it.
    EXPECT_EQ(env.value(u"PATH"_s),
              u"/opt/homebrew/bin:/opt/homebrew/sbin:/usr/local/bin:/home/u/.local/bin:"
              "/home/u/.cargo/bin:/home/u/go/bin:/usr/bin:/bin:/custom/bin"_s);

    // No relative or empty entry: either would find commands in the project's own folder.
    const QProcessEnvironment bare = ProjectRun::environment(QProcessEnvironment());
    // With no HOME its three folders are left out, and with no PATH nothing follows /bin, not even
    // a colon.
    EXPECT_EQ(bare.value(u"PATH"_s),
              u"/opt/homebrew/bin:/opt/homebrew/sbin:/usr/local/bin:/usr/bin:/bin"_s);
}

// The project's files as the workspace would read them.
ProjectRun::ReadText _reader(const test::TempProject &project)
{
    // The lambda keeps a reference, so the project must outlive the reader. A missing file gives
    // nullopt, which differs from an existing file with empty text.
    return [&project](const QString &rel) -> std::optional<QString> {
        if (!project.exists(rel)) {
            return std::nullopt;
        }
        return QString::fromUtf8(project.read(rel));
    };
}

QList<IndexedFile> _index(const QStringList &paths)
{
    QList<IndexedFile> files;
    for (const QString &path : paths) {
        // Entries differ only by path; the other fields are the same filler for each.
        files.append(IndexedFile{path, {}, 0, true});
    }
    return files;
}

// One row of the detection table. Rows are filled by position, so a field added or moved here
// shifts the meaning of every row.
struct DetectCase
{
    const char *what;
    // The list only refers to its elements. They live as long as the table because the rows are
    // written in place; a row returned from a function would be left with a dangling list.
    std::initializer_list<test::TempProject::Entry> files;
    QString active;
    QStringList index;
    // Expected plan; "@" stands for the project root, "BIN" for the one-file build's program.
    QString label;
    QString executable;
    QStringList args;
    QString folder;
};

QString _expand(QString text, const QString &root)
{
    // BIN is replaced first, so a root that happens to contain those letters is not changed. All
    // occurrences are replaced, as a one-file build names its program twice: as output and as the
    // command to run.
    text.replace(u"BIN"_s, ProjectRun::programPath(root));
    return text.replace(u'@', root);
}

// An active file of a kind that can run decides the plan by itself. When it is gone, has an
// unknown extension, or is Rust without a Cargo.toml, the project's own files decide.
TEST(ProjectRun, detectsThePlanForTheActiveFileOrTheProject)
{
    const test::TempHome home;
    // The login shell depends on the machine, so the expected value for a shell script is asked
    // for here, not written down.
    const QString shell = ShellProcess::loginShell(QProcessEnvironment::systemEnvironment());
    // Where several choices fit, a row fixes the winner. Cargo.toml beats package.json, .venv
    // beats venv, and app.py beats server.py though it is listed second. In package.json a start
    // script comes before dev, then main, then the entry files: with "start":1 and
    // "main":"lib/a.js" the number is no script, so node runs lib/a.js. A main.py under venv is
    // passed over for web/manage.py. The folder matters too: Python runs in the root, while Go and
    // Node files run in their own folder.
    const DetectCase cases[] = {
        {"active python file",
         {{u"main.py"_s, "print(1)"}},
         u"main.py"_s,
         {},
         u"Python · main.py"_s,
         u"python3"_s,
         {u"-u"_s, u"@/main.py"_s},
         u"@"_s},
        {"active python file with a .venv",
         {{u"tools/job.py"_s, ""}, {u".venv/bin/python"_s, ""}, {u"venv/bin/python"_s, ""}},
         u"tools/job.py"_s,
         {},
         u"Python · job.py"_s,
         u"@/.venv/bin/python"_s,
         {u"-u"_s, u"@/tools/job.py"_s},
         u"@"_s},
        {"active go file runs in its folder",
         {{u"src/util.go"_s, ""}},
         u"src/util.go"_s,
         {},
         u"Go · util.go"_s,
         u"go"_s,
         {u"run"_s, u"@/src/util.go"_s},
         u"@/src"_s},
        {"rust file without Cargo.toml falls to the project",
         {{u"lib.rs"_s, ""}, {u"Makefile"_s, ""}},
         u"lib.rs"_s,
         {},
         u"Make"_s,
         u"make"_s,
         {},
         u"@"_s},
        {"rust file in a cargo project",
         {{u"src/main.rs"_s, ""}, {u"Cargo.toml"_s, ""}},
         u"src/main.rs"_s,
         {},
         u"Cargo"_s,
         u"cargo"_s,
         {u"run"_s},
         u"@"_s},
        {"upper-case extension",
         {{u"web/App.MJS"_s, ""}},
         u"web/App.MJS"_s,
         {},
         u"Node · App.MJS"_s,
         u"node"_s,
         {u"@/web/App.MJS"_s},
         u"@/web"_s},
        {"typescript through tsx",
         {{u"a.ts"_s, ""}},
         u"a.ts"_s,
         {},
         u"Node · a.ts"_s,
         u"npx"_s,
         {u"--yes"_s, u"tsx"_s, u"@/a.ts"_s},
         u"@"_s},
        {"swift package",
         {{u"Sources/x.swift"_s, ""}, {u"Package.swift"_s, ""}},
         u"Sources/x.swift"_s,
         {},
         u"Swift"_s,
         u"swift"_s,
         {u"run"_s},
         u"@"_s},
        {"swift script",
         {{u"s/x.swift"_s, ""}},
         u"s/x.swift"_s,
         {},
         u"Swift · x.swift"_s,
         u"swift"_s,
         {u"@/s/x.swift"_s},
         u"@/s"_s},
        {"dart in a flutter project",
         {{u"lib/main.dart"_s, ""}, {u"pubspec.yaml"_s, "name: app\ndependencies:\n  flutter:\n"}},
         u"lib/main.dart"_s,
         {},
         u"Flutter"_s,
         u"flutter"_s,
         {u"run"_s},
         u"@"_s},
        {"dart whose pubspec names flutter only on its first line",
         {{u"bin/x.dart"_s, ""}, {u"pubspec.yaml"_s, "flutter:\n"}},
         u"bin/x.dart"_s,
         {},
         u"Dart · x.dart"_s,
         u"dart"_s,
         {u"run"_s, u"@/bin/x.dart"_s},
         u"@/bin"_s},
        {"shell script",
         {{u"go.sh"_s, ""}},
         u"go.sh"_s,
         {},
         u"Shell · go.sh"_s,
         shell,
         {u"@/go.sh"_s},
         u"@"_s},
        {"php, ruby and java run in the file's folder",
         {{u"w/i.php"_s, ""}},
         u"w/i.php"_s,
         {},
         u"PHP · i.php"_s,
         u"php"_s,
         {u"@/w/i.php"_s},
         u"@/w"_s},
        {"one-file C",
         {{u"c/hello.c"_s, ""}},
         u"c/hello.c"_s,
         {},
         u"C · hello.c"_s,
         u"sh"_s,
         {u"-c"_s, u"cc @/c/hello.c -o BIN && BIN"_s},
         u"@/c"_s},
        {"one-file C++",
         {{u"x.cc"_s, ""}},
         u"x.cc"_s,
         {},
         u"C++ · x.cc"_s,
         u"sh"_s,
         {u"-c"_s, u"c++ @/x.cc -std=c++17 -o BIN && BIN"_s},
         u"@"_s},
        {"active file that is gone",
         {{u"go.mod"_s, ""}},
         u"gone.py"_s,
         {},
         u"Go"_s,
         u"go"_s,
         {u"run"_s, u"."_s},
         u"@"_s},
        {"unknown extension",
         {{u"notes.md"_s, ""}, {u"Cargo.toml"_s, ""}},
         u"notes.md"_s,
         {},
         u"Cargo"_s,
         u"cargo"_s,
         {u"run"_s},
         u"@"_s},
        {"cargo wins over package.json",
         {{u"Cargo.toml"_s, ""}, {u"package.json"_s, "{}"}},
         {},
         {},
         u"Cargo"_s,
         u"cargo"_s,
         {u"run"_s},
         u"@"_s},
        {"dart project",
         {{u"pubspec.yaml"_s, "name: x\n"}},
         {},
         {},
         u"Dart"_s,
         u"dart"_s,
         {u"run"_s},
         u"@"_s},
        {"npm start",
         {{u"package.json"_s, R"({"scripts":{"dev":"v","start":"s"}})"}},
         {},
         {},
         u"npm start"_s,
         u"npm"_s,
         {u"start"_s},
         u"@"_s},
        {"npm run dev",
         {{u"package.json"_s, R"({"scripts":{"dev":"vite"},"main":"x.js"})"}},
         {},
         {},
         u"npm run dev"_s,
         u"npm"_s,
         {u"run"_s, u"dev"_s},
         u"@"_s},
        {"package main",
         {{u"package.json"_s, R"({"scripts":{"start":1},"main":"lib/a.js"})"}},
         {},
         {},
         u"Node · lib/a.js"_s,
         u"node"_s,
         {u"@/lib/a.js"_s},
         u"@"_s},
        {"broken package.json falls to the entry files",
         {{u"package.json"_s, "{oops"}, {u"src/index.js"_s, ""}, {u"app.js"_s, ""}},
         {},
         {},
         u"Node · src/index.js"_s,
         u"node"_s,
         {u"@/src/index.js"_s},
         u"@"_s},
        {"package.json with a blank main and no entry file",
         {{u"package.json"_s, R"({"main":"  "})"}},
         {},
         {},
         u"npm start"_s,
         u"npm"_s,
         {u"start"_s},
         u"@"_s},
        {"python entry in the root",
         {{u"server.py"_s, ""}, {u"app.py"_s, ""}},
         {},
         {},
         u"Python · app.py"_s,
         u"python3"_s,
         {u"-u"_s, u"@/app.py"_s},
         u"@"_s},
        {"python entry from the index",
         {{u"venv/main.py"_s, ""}, {u"web/manage.py"_s, ""}},
         {},
         {u"venv/main.py"_s, u"web/manage.py"_s},
         u"Python · manage.py"_s,
         u"python3"_s,
         {u"-u"_s, u"@/web/manage.py"_s},
         u"@"_s},
        {"src/main.py of a python package",
         {{u"requirements.txt"_s, ""}, {u"src/main.py"_s, ""}, {u"venv/bin/python"_s, ""}},
         {},
         {},
         u"Python · src/main.py"_s,
         u"@/venv/bin/python"_s,
         {u"-u"_s, u"@/src/main.py"_s},
         u"@"_s},
        {"lower-case makefile", {{u"makefile"_s, ""}}, {}, {}, u"Make"_s, u"make"_s, {}, u"@"_s},
        {"artisan",
         {{u"artisan"_s, ""}},
         {},
         {},
         u"PHP · artisan"_s,
         u"php"_s,
         {u"artisan"_s, u"serve"_s},
         u"@"_s},
        {"main.c in the root",
         {{u"main.c"_s, ""}},
         {},
         {},
         u"C · main.c"_s,
         u"sh"_s,
         {u"-c"_s, u"cc main.c -o BIN && BIN"_s},
         u"@"_s},
    };
    for (const auto &c : cases) {
        // A new project for each row, so files left by one can't decide the plan of the next.
        const test::TempProject project(c.files);
        const QString root = project.root();
        const auto plan = ProjectRun::detect(c.active, _index(c.index), _reader(project), root);
        // The checks below read through the plan, so a row without one ends the whole test, and
        // later rows are not tried.
        ASSERT_TRUE(plan.has_value()) << c.what;
        QStringList args;
        // The placeholders can be filled in only now, since the root is not known until the row's
        // project exists.
        for (const QString &arg : c.args) {
            args.append(_expand(arg, root));
        }
        // Compared as written, because a label holds neither the root nor the program's path.
        EXPECT_EQ(plan->label, c.label) << c.what;
        EXPECT_EQ(plan->executable, _expand(c.executable, root)) << c.what;
        EXPECT_EQ(plan->args, args) << c.what;
        EXPECT_EQ(plan->workingDirectory, _expand(c.folder, root)) << c.what;
    }
}

TEST(ProjectRun, detectsNothingWithoutAnEntryAndNeverUsesTheSharedTemporaryFolder)
{
    const test::TempHome home;
    // The only main.py lies in node_modules. It is on disk and in the index, so it must be passed
    // over by its folder, not by being absent.
    const test::TempProject notes{{u"notes.txt"_s, "x"}, {u"node_modules/x/main.py"_s, ""}};
    EXPECT_FALSE(ProjectRun::detect(u"notes.txt"_s,
                                    _index({u"notes.txt"_s, u"node_modules/x/main.py"_s}),
                                    _reader(notes),
                                    notes.root()));
    // The same holds with no active file, index or reader at all: the disk alone offers no entry.
    EXPECT_FALSE(ProjectRun::detect({}, {}, {}, notes.root()));

    const QString folder = ProjectRun::buildFolder();
    EXPECT_TRUE(folder.startsWith(home.path() + u'/')) << folder.toStdString();
    // The build folder is in the user's home but apart from the data folder.
    EXPECT_FALSE(folder.startsWith(home.dataRoot())) << folder.toStdString();
}

TEST(ProjectRun, pubspecIsReadFromDiskWhenTheReaderHasNoText)
{
    const test::TempHome home;
    const test::TempProject project{{u"pubspec.yaml"_s, "name: x\nflutter:\n"}};
    // Knows no file at all, although pubspec.yaml is there on disk.
    const ProjectRun::ReadText nothing = [](const QString &) { return std::nullopt; };
    const auto plan = ProjectRun::detect({}, {}, nothing, project.root());
    ASSERT_TRUE(plan);
    // The file's existence alone would not tell Flutter from plain Dart. The label depends on the
    // flutter: line, so the text must have been read from disk.
    EXPECT_EQ(plan->label, u"Flutter"_s);
}

} // namespace
} // namespace hv
