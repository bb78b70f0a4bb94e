/*
 * Gives each command a number, sends it to the page as a signal, and pairs the page's answers with
 * waiting callbacks by that number. Other calls from the page pass straight to the owner's
 * callbacks, and do nothing where none is set.
 */
#include "widgets/files/monaco_bridge.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace hv {

MonacoBridge::MonacoBridge(QJsonObject initialOptions, QJsonObject workerScripts, QObject *parent)
    : QObject(parent)
    , _initialOptions(std::move(initialOptions))
    , _workerScripts(std::move(workerScripts))
{}

int MonacoBridge::send(const QString &op, const QJsonObject &args, Reply reply)
{
    const int seq = ++_seq;
    const bool answer = static_cast<bool>(reply);
    if (answer) {
        // Stored before the signal goes out, so an answer that arrives during the emit still finds
        // its callback.
        _pending.insert(seq, std::move(reply));
    }
    Q_EMIT command(QJsonObject{
        {u"seq"_s, seq},
        {u"op"_s, op},
        {u"args"_s, args},
        {u"answer"_s, answer},
    });
    return seq;
}

void MonacoBridge::ready()
{
    if (onReady) {
        onReady();
    }
}

void MonacoBridge::failed(const QString &error)
{
    if (onFailed) {
        onFailed(error);
    }
}

void MonacoBridge::contentChanged(int number, bool flush, const QString &text, int seq)
{
    if (onContent) {
        onContent(number, flush, text, seq);
    }
}

void MonacoBridge::actionRun(const QString &id)
{
    if (onAction) {
        onAction(id);
    }
}

QJsonObject MonacoBridge::complete(const QString &sourceId, const QJsonObject &request)
{
    if (!onComplete) {
        return {};
    }
    return onComplete(sourceId, request);
}

void MonacoBridge::reply(int seq, bool ok, const QJsonValue &result, const QString &error)
{
    if (!ok) {
        _lastFailed = seq;
        qWarning() << "code editor: command" << seq << "failed:" << error;
    }
    // Taken out before it is called, so it runs at most once and may itself send the next command.
    Reply waiting = _pending.take(seq);
    if (waiting) {
        waiting(ok, result, error);
    }
}

} // namespace hv
