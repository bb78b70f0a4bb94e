#pragma once

#include "core/json.h"
#include "runtime/chat_request.h"
#include "runtime/completion_slot.h"
#include "runtime/engine_process.h"
#include "runtime/local_llm.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringDecoder>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace hv {

class CancelRace;

// The system's side of the MLX worker: a Python program that loads one model and answers chat
// requests as JSON lines over its standard streams. Standard output is read here line by line;
// short lines other than text and end events go to the worker's log beside its error output.
class MlxWorker final : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        std::chrono::milliseconds firstToken;
        std::chrono::milliseconds betweenTokens;
    };

    // `process` must have been started with its output piped; it outlives the worker.
    MlxWorker(EngineProcess &process, const QString &logPath, QObject *parent = nullptr);
    ~MlxWorker() override;

    // The program that the system writes into the runtime folder before every start.
    [[nodiscard]] static QByteArray program();
    // The first line of the worker's log for one start, without its line break.
    [[nodiscard]] static QString logHeader(const QString &modelPath, const QString &adapter);
    // The `max_prompt` of a request.
    [[nodiscard]] static int promptCap(int maxTokens, int servedContext, bool adapter);
    // One request line, without its line break.
    [[nodiscard]] static QByteArray requestLine(const ChatRequest &request, int maxPrompt);

    // The model is loaded and the input and the line stream are open.
    [[nodiscard]] bool isReady() const { return _ready && _open && _process && !_process->hasEnded(); }
    [[nodiscard]] int served() const { return _served; }

    // Completes when the worker reports its model loaded; fails with its load error, or when it
    // ends first. The slot is the worker's: it completes once.
    [[nodiscard]] CompletionSlot &loadSlot() { return _load; }

    // One request: the visible reply, untrimmed. `onHung` runs when a watchdog fires.
    QCoro::Task<QString> chat(ChatRequest request,
                              CompleteOptions options,
                              int maxPrompt,
                              Limits limits,
                              CancelRace &race,
                              std::function<void()> onHung);

    // Closes its input and ends the line stream: a request in flight fails at once.
    void close();

Q_SIGNALS:
    void lineRead(const QString &line);
    void streamClosed();

private:
    void _read();
    void _line(const QString &line);
    void _ended();
    void _log(const QString &line);

    QPointer<EngineProcess> _process;
    QFile _logFile;
    QStringDecoder _decoder{QStringDecoder::Utf8};
    QString _pending;
    CompletionSlot _load;
    bool _ready = false;
    bool _open = true;
    int _served = 0;
};

} // namespace hv
