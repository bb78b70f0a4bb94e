#pragma once

#include "core/result.h"
#include "platform/shell_process.h"
#include "project/project_scanner.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace hv {

// One way to run the project: a command with its arguments in a folder.
struct RunPlan
{
    QString label;      // what the run button and the console title show
    QString executable; // a command name found through PATH, or a path
    QStringList args;
    QString workingDirectory; // absolute

    // The plan as one shell command line: every word quoted where the shell needs it.
    [[nodiscard]] QString commandLine() const;

    friend bool operator==(const RunPlan &, const RunPlan &) = default;

private:
    friend class ProjectRun;
    friend struct RunPlanTest;
    [[nodiscard]] static QString _quote(const QString &word);
};

// Finds how to run the open project or its active file, without any configuration, and starts
// that plan through the user's login shell.
class ProjectRun final
{
public:
    ProjectRun() = delete;

    // A project file's text by root-relative path, or nothing (missing, outside, unreadable).
    using ReadText = std::function<std::optional<QString>(const QString &rel)>;

    // How long a stopped run may take to end before its process group is killed.
    static constexpr std::chrono::milliseconds stopGrace{800};

    // The plan for the active file (project-relative, may be empty) when it has one, else the
    // plan for the project; nothing when nothing can be run. Never fails on a missing or
    // unreadable file.
    [[nodiscard]] static std::optional<RunPlan> detect(const QString &activePath,
                                                       const QList<IndexedFile> &files,
                                                       const ReadText &readText,
                                                       const QString &root);

    // Starts the plan under the login shell in its folder with the run environment. The error
    // is a Russian line for the console.
    [[nodiscard]] static Result<std::unique_ptr<ShellProcess>> start(const RunPlan &plan,
                                                                     ProcessTable &table);

    // The application's environment with unbuffered Python and the usual tool folders first on
    // PATH.
    [[nodiscard]] static QProcessEnvironment environment(
        const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment());

    // The private folder where one-file C and C++ runs put their program.
    [[nodiscard]] static QString buildFolder();
    // The program of a one-file C or C++ run of the project at `root`: one name per project, so
    // that two projects never build over each other's program.
    [[nodiscard]] static QString programPath(const QString &root);

private:
    friend struct ProjectRunTest;

    [[nodiscard]] static std::optional<RunPlan> _forActive(const QString &root,
                                                           const QString &activePath);
    [[nodiscard]] static std::optional<RunPlan> _forProject(const QString &root,
                                                            const QList<IndexedFile> &files,
                                                            const ReadText &readText);
    [[nodiscard]] static RunPlan _npm(const QString &root, const ReadText &readText);
    [[nodiscard]] static std::optional<RunPlan> _pythonEntry(const QString &root,
                                                             const QList<IndexedFile> &files);
    [[nodiscard]] static QString _python(const QString &root);
    [[nodiscard]] static bool _isFlutter(const QString &root, const ReadText &readText);
    [[nodiscard]] static QString _read(const QString &path);
    // `cc`/`c++` on the file, the program written to programPath(root) and run from there.
    [[nodiscard]] static QString _compileAndRun(const QString &root,
                                                const QString &compiler,
                                                const QString &source,
                                                const QString &extra);
};

} // namespace hv
