/*
 * Installs a Python script under an engine's executable name and steers it through files: a script
 * and a behaviour file go out as JSON, and a log with one record per line comes back. The
 * constructor puts the executable in place and then writes both files, and either can be rewritten
 * later. Launches and request paths are filtered from records(), which rereads the log from disk
 * on each call, so results grow as the engine writes.
 */
#include "runtime/fake_engines.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace hv::test {

namespace {

void _writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Replaced in one step: a running engine reads its script on every request, and a read
    // between a truncation and the write would find none.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
        file.commit();
    }
}

} // namespace

FakeEngineFile::FakeEngineFile(QString executable, const Json &script, Json behaviour)
    : _path(std::move(executable))
    , _script(_dir.filePath(QStringLiteral("script.json")))
    , _log(_dir.filePath(QStringLiteral("log.jsonl")))
{
    QDir().mkpath(QFileInfo(_path).absolutePath());
    // QFile::copy does not overwrite, so a file already at this path has to go first.
    QFile::remove(_path);
    QFile::copy(QStringLiteral(HV_FAKES_DIR "/fake_engine.py"), _path);
    QFile(_path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                | QFileDevice::ExeOwner);
    setScript(script);
    setBehaviour(std::move(behaviour));
}

void FakeEngineFile::setScript(const Json &script) const
{
    _writeFile(_script, json::dump(script));
}

void FakeEngineFile::setBehaviour(Json behaviour) const
{
    // These three keys are set last and replace any the caller gave under the same names.
    behaviour["server"] = HV_FAKES_DIR "/openai_server.py";
    behaviour["script"] = _script.toStdString();
    behaviour["log"] = _log.toStdString();
    _writeFile(_path + QStringLiteral(".fake.json"), json::dump(behaviour));
}

QList<Json> FakeEngineFile::records() const
{
    QList<Json> list;
    QFile file(_log);
    if (!file.open(QIODevice::ReadOnly)) {
        return list;
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The empty piece after the last newline does not parse and is skipped, as is a line that
        // is not an object.
        if (auto entry = json::parse(line); entry && entry->is_object()) {
            list.append(std::move(*entry));
        }
    }
    return list;
}

QList<QStringList> FakeEngineFile::launches() const
{
    QList<QStringList> list;
    for (const Json &entry : records()) {
        if (json::textOr(entry, "event") == QStringLiteral("launch")) {
            list.append(json::textsOf(entry, "argv"));
        }
    }
    return list;
}

Json FakeEngineFile::lastLaunch() const
{
    // Stays an empty object when no launch is recorded.
    Json last = Json::object();
    for (const Json &entry : records()) {
        if (json::textOr(entry, "event") == QStringLiteral("launch")) {
            last = entry;
        }
    }
    return last;
}

QStringList FakeEngineFile::requestPaths() const
{
    QStringList paths;
    for (const Json &entry : records()) {
        if (entry.contains("method")) {
            paths.append(json::textOr(entry, "path"));
        }
    }
    return paths;
}

bool processAlive(qint64 pid)
{
    QFile status(QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/status"));
    // A process that is gone has no /proc entry, but a zombie keeps one until its parent reaps it,
    // so the State line has to be read too.
    if (pid <= 0 || !status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("State:")) {
            return !line.contains("zombie") && !line.contains("dead");
        }
    }
    return false;
}

TempRuntime::TempRuntime()
{
    QDir().mkpath(path());
}

QString TempRuntime::path() const
{
    return _dir.filePath(QStringLiteral("Halvetor/Runtime"));
}

QString TempRuntime::file(const QString &relative) const
{
    return QDir(path()).filePath(relative);
}

} // namespace hv::test
