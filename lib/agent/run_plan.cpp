#include "agent/run_plan.h"

#include "core/ecma_regex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace hv {

QString RunPlan::_quote(const QString &word)
{
    // Anchored at the very end of the word: a word that ends in a line break must be quoted.
    static const QRegularExpression plain = ecmaRegex(u"^[a-zA-Z0-9_./:@+=,-]+$"_s);
    if (plain.match(word).hasMatch()) {
        return word;
    }
    QString inner = word;
    inner.replace(u'\'', u"'\\''"_s);
    return u"'"_s + inner + u"'"_s;
}

QString RunPlan::commandLine() const
{
    QStringList words{_quote(executable)};
    for (const QString &arg : args) {
        words.append(_quote(arg));
    }
    return words.join(u' ');
}

QProcessEnvironment ProjectRun::environment(const QProcessEnvironment &base)
{
    QProcessEnvironment env = base;
    env.insert(u"PYTHONUNBUFFERED"_s, u"1"_s);
    const QString home = env.value(u"HOME"_s);
    QStringList folders{u"/opt/homebrew/bin"_s, u"/opt/homebrew/sbin"_s, u"/usr/local/bin"_s};
    // Relative or empty entries would look up commands in the project's own folder: without a
    // home the home folders are left out, without a PATH nothing follows the list.
    if (QDir::isAbsolutePath(home)) {
        folders.append({QDir(home).filePath(u".local/bin"_s),
                        QDir(home).filePath(u".cargo/bin"_s),
                        QDir(home).filePath(u"go/bin"_s)});
    }
    folders.append({u"/usr/bin"_s, u"/bin"_s});
    const QString previous = env.value(u"PATH"_s);
    if (!previous.isEmpty()) {
        folders.append(previous);
    }
    env.insert(u"PATH"_s, folders.join(u':'));
    return env;
}

QString ProjectRun::buildFolder()
{
    // Per user, and outside the data root, whose programs the engines' stray sweep ends.
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
           + u"/Halvetor/run"_s;
}

Result<std::unique_ptr<ShellProcess>> ProjectRun::start(const RunPlan &plan, ProcessTable &table)
{
    if (!QFileInfo(plan.workingDirectory).isDir()) {
        return Result<std::unique_ptr<ShellProcess>>::failure(u"Папка запуска не найдена: «"_s
                                                              + plan.workingDirectory + u"»."_s);
    }
    const QString folder = buildFolder();
    // A folder that cannot be made only fails the builds that need it, inside the shell.
    if (!QDir().mkpath(folder)) {
        qWarning("run build folder cannot be made: %s", qPrintable(folder));
    } else if (!QFile::setPermissions(folder,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        qWarning("run build folder cannot be made private: %s", qPrintable(folder));
    }
    auto process = std::make_unique<ShellProcess>(table);
    const QProcessEnvironment env = environment();
    QString error;
    if (!process->start(plan.commandLine(), plan.workingDirectory, env, &error)) {
        return Result<std::unique_ptr<ShellProcess>>::failure(
            u"Не удалось запустить «"_s + ShellProcess::loginShell(env) + u"» в папке «"_s
            + plan.workingDirectory + u"»: "_s + error);
    }
    return process;
}

} // namespace hv
