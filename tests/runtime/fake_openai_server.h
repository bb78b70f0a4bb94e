#pragma once

// Starts tests/fakes/openai_server.py as a real child process on an ephemeral loopback port and
// reads back what it recorded. Header-only so that the benchmarks can use it as well.

#include "core/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <utility>

namespace hv::test {

struct RecordedRequest
{
    QString method;
    QString path;
    QList<std::pair<QString, QString>> headers;
    QString body;

    // The value of the first header with that name (case-insensitive); empty when absent.
    [[nodiscard]] QString header(const QString &name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) {
                return value;
            }
        }
        return {};
    }
    [[nodiscard]] bool hasHeader(const QString &name) const
    {
        for (const auto &entry : headers) {
            if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return false;
    }
    [[nodiscard]] Json json() const { return json::parse(body.toUtf8()).value_or(Json()); }
};

// Waits until a peer started as a child process prints the port it listens on as its first line;
// 0 when it does not within 20 seconds.
inline int readPortLine(QProcess &process)
{
    QElapsedTimer clock;
    clock.start();
    while (!process.canReadLine() && process.state() != QProcess::NotRunning
           && clock.elapsed() < 20000) {
        process.waitForReadyRead(100);
    }
    return process.canReadLine() ? process.readLine().trimmed().toInt() : 0;
}

class FakeOpenAiServer final
{
public:
    // `arguments` come after the server's own --script, --log and --port 0, as an engine's
    // command line would.
    explicit FakeOpenAiServer(const Json &script, QStringList arguments = {}, int port = 0)
    {
        _scriptPath = _dir.filePath(QStringLiteral("script.json"));
        _logPath = _dir.filePath(QStringLiteral("requests.jsonl"));
        setScript(script);
        QStringList args{QStringLiteral(HV_FAKES_DIR "/openai_server.py"),
                         QStringLiteral("--script"),
                         _scriptPath,
                         QStringLiteral("--log"),
                         _logPath,
                         QStringLiteral("--port"),
                         QString::number(port)};
        args += arguments;
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QStringLiteral("python3"), args);
        _port = readPortLine(_process);
    }
    ~FakeOpenAiServer() { stop(); }
    FakeOpenAiServer(const FakeOpenAiServer &) = delete;
    FakeOpenAiServer &operator=(const FakeOpenAiServer &) = delete;

    [[nodiscard]] bool started() const { return _port > 0; }
    [[nodiscard]] int port() const { return _port; }
    [[nodiscard]] bool running() const { return _process.state() == QProcess::Running; }
    [[nodiscard]] QString baseUrl() const
    {
        return QStringLiteral("http://127.0.0.1:") + QString::number(_port);
    }

    // Replaced in one step: the server reads the script on every request, and a read between a
    // truncation and the write would find no script at all.
    void setScript(const Json &script)
    {
        QSaveFile file(_scriptPath);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(json::dump(script));
            file.commit();
        }
    }

    void stop()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }

    // Every request received so far, in order.
    [[nodiscard]] QList<RecordedRequest> requests() const
    {
        QList<RecordedRequest> list;
        for (const Json &entry : _entries()) {
            if (!entry.contains("method")) {
                continue;
            }
            RecordedRequest request;
            request.method = json::textOr(entry, "method");
            request.path = json::textOr(entry, "path");
            request.body = json::textOr(entry, "body");
            for (const Json &pair : entry.value("headers", Json::array())) {
                request.headers.append({json::text(pair.at(0)), json::text(pair.at(1))});
            }
            list.append(request);
        }
        return list;
    }

    // Connections the client closed while the server was still writing or waiting.
    [[nodiscard]] int clientCloses() const
    {
        int count = 0;
        for (const Json &entry : _entries()) {
            count += json::textOr(entry, "event") == QStringLiteral("client_closed") ? 1 : 0;
        }
        return count;
    }

    // The command line the server was started with (after its own options).
    [[nodiscard]] QStringList startArguments() const
    {
        for (const Json &entry : _entries()) {
            if (json::textOr(entry, "event") == QStringLiteral("start")) {
                return json::textsOf(entry, "argv");
            }
        }
        return {};
    }

private:
    [[nodiscard]] QList<Json> _entries() const
    {
        QList<Json> entries;
        QFile file(_logPath);
        if (!file.open(QIODevice::ReadOnly)) {
            return entries;
        }
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (auto entry = json::parse(line); entry && entry->is_object()) {
                entries.append(std::move(*entry));
            }
        }
        return entries;
    }

    QTemporaryDir _dir;
    QString _scriptPath;
    QString _logPath;
    QProcess _process;
    int _port = 0;
};

} // namespace hv::test
