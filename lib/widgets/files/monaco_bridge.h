#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <functional>

namespace hv {

// The application's end of the editor page's web channel, published to the page as "host".
// Commands go to the page numbered and in order, and the page runs them in that order; a command
// sent with a reply callback gets its answer, a failed one always reports (and is logged). What
// the page reports arrives through the callbacks below.
class MonacoBridge final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QJsonObject initialOptions READ initialOptions CONSTANT)
    Q_PROPERTY(QJsonObject workerScripts READ workerScripts CONSTANT)
public:
    using Reply = std::function<void(bool ok, const QJsonValue &result, const QString &error)>;

    // `workerScripts`: the script of each of the editor's workers, by its kind, as the page
    // addresses it (see EditorPageFolders::workerScripts).
    MonacoBridge(QJsonObject initialOptions, QJsonObject workerScripts, QObject *parent = nullptr);

    // The command's number. Without `reply` nothing is heard back unless it fails.
    int send(const QString &op, const QJsonObject &args = {}, Reply reply = nullptr);
    // The number of the last command sent, and of the last that failed (0: none yet).
    [[nodiscard]] int lastSent() const { return _seq; }
    [[nodiscard]] int lastFailed() const { return _lastFailed; }
    // A new page: answers still awaited from the old one never come.
    void forgetPending() { _pending.clear(); }

    [[nodiscard]] const QJsonObject &initialOptions() const { return _initialOptions; }
    [[nodiscard]] const QJsonObject &workerScripts() const { return _workerScripts; }

    // What the page reports; each may be empty.
    std::function<void()> onReady;
    std::function<void(const QString &error)> onFailed;
    // A document's content changed; `seq` is the last command the page had run by then, and
    // `text` is the whole new text unless the change replaced it whole (`flush`).
    std::function<void(int number, bool flush, const QString &text, int seq)> onContent;
    std::function<void(const QString &id)> onAction;
    std::function<QJsonObject(const QString &sourceId, const QJsonObject &request)> onComplete;

    // Called by the page.
    Q_INVOKABLE void ready();
    Q_INVOKABLE void failed(const QString &error);
    Q_INVOKABLE void contentChanged(int number, bool flush, const QString &text, int seq);
    Q_INVOKABLE void actionRun(const QString &id);
    Q_INVOKABLE QJsonObject complete(const QString &sourceId, const QJsonObject &request);
    Q_INVOKABLE void reply(int seq, bool ok, const QJsonValue &result, const QString &error);

Q_SIGNALS:
    // To the page: {seq, op, args, answer}.
    void command(const QJsonObject &message);

private:
    QJsonObject _initialOptions;
    QJsonObject _workerScripts;
    int _seq = 0;
    int _lastFailed = 0;
    QHash<int, Reply> _pending;
};

} // namespace hv
