#pragma once

#include "core/result.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace hv {

// The way a second start of the program reaches the running one: a local socket beside the lock
// of the data folder, on which the running instance hears one request, to raise its window.
// Only a peer of our own user is heard, and only that exact message; either side checks the
// other's user through the socket's credentials.
class InstanceChannel final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultBound{3000};
    // The socket's name inside the data folder.
    static constexpr QLatin1StringView socketName{".instance"};

    explicit InstanceChannel(QObject *parent = nullptr);
    ~InstanceChannel() override;
    InstanceChannel(const InstanceChannel &) = delete;
    InstanceChannel &operator=(const InstanceChannel &) = delete;

    // The socket's path for a data folder: inside it; when that path is too long for a socket
    // address, in the user's runtime folder under a name made from the data folder's path; empty
    // when neither fits.
    [[nodiscard]] static QString socketPath(const QString &dataFolder);

    // Listens at `path`, owner-only. The caller holds the data folder's lock, so a socket found
    // there was left by a run that ended and is replaced; anything else there is left alone and
    // the listening fails.
    [[nodiscard]] Result<void> listen(const QString &path);
    [[nodiscard]] bool listening() const;

    // Asks the instance listening at `path` to raise its window: true once it confirmed. While
    // that instance is still starting (no socket yet), tries again until `bound` has passed.
    [[nodiscard]] static QCoro::Task<bool> askToRaise(
        QString path, std::chrono::milliseconds bound = defaultBound);

Q_SIGNALS:
    void raiseRequested();

private:
    struct Peer;

    void _accept();
    void _hear(Peer *peer);
    void _drop(Peer *peer);

    int _fd = -1;
    QString _path;
    quint64 _inode = 0; // of the socket this object made, so that only that one is removed
    std::unique_ptr<QSocketNotifier> _notifier;
    std::vector<std::unique_ptr<Peer>> _peers;
};

} // namespace hv
