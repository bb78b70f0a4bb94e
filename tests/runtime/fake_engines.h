#pragma once

// Engines of the runtime folder played by the scripted server: fake_engine.py is installed under
// the engine's real file name with its behaviour beside it, and what it recorded is read back.

#include "core/json.h"

#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace hv::test {

// One installed fake engine executable.
class FakeEngineFile final
{
public:
    // Installs fake_engine.py as `executable` (an absolute path), serving `script`.
    FakeEngineFile(QString executable, const Json &script, Json behaviour = Json::object());

    [[nodiscard]] const QString &path() const { return _path; }
    void setScript(const Json &script) const;
    void setBehaviour(Json behaviour) const;

    // Every command line the engine was started with, in order.
    [[nodiscard]] QList<QStringList> launches() const;
    // The last launch record: argv, cwd, env.
    [[nodiscard]] Json lastLaunch() const;
    // Requests received over all its runs, by path ("/health", "/v1/chat/completions", ...).
    [[nodiscard]] QStringList requestPaths() const;
    [[nodiscard]] QList<Json> records() const;

private:
    QTemporaryDir _dir;
    QString _path;
    QString _script;
    QString _log;
};

// Whether a process with that id still exists and is not a zombie.
[[nodiscard]] bool processAlive(qint64 pid);

// The runtime folder of a fresh data root; the root's path holds "Halvetor/Runtime".
class TempRuntime final
{
public:
    TempRuntime();
    [[nodiscard]] QString path() const;
    [[nodiscard]] QString file(const QString &relative) const;

private:
    QTemporaryDir _dir;
};

} // namespace hv::test
