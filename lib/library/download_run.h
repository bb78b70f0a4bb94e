#pragma once

// One running model download: the transfers of its files, its byte count and the pace of its
// notifications. A file is written to "<file>.part" and takes its own name only once it has
// arrived whole, so a cut-off or corrupted download never looks installed.

#include "platform/http_transfer.h"
#include "runtime/completion_slot.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace hv {

// How a download paces itself. The defaults are the product's; tests drive the clock.
struct DownloadPace
{
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    Clock now{}; // empty: the steady clock
    // At most one notification per download in this time.
    std::chrono::milliseconds notifyEvery{120};
    // No byte from the server for this long fails the file.
    std::chrono::milliseconds inactivity = std::chrono::seconds(60);
    // How many bytes the digest, computed on a pool thread, may lag behind the file before the
    // transfer waits for it.
    qint64 hashBacklog = 16 * 1024 * 1024;
};

// One file to fetch.
struct FileFetch
{
    QUrl url{};
    QString path{}; // where the file lands
    HeaderList headers{};
    RedirectPolicy redirects = RedirectPolicy::secureHosts;
    // A file already there with exactly this many bytes is taken as fetched; 0 when unknown.
    qint64 size = 0;
    // `size` is the file's true length (the hub lists it): a body of another length is refused.
    bool sizeExact = false;
    // The content's SHA-256 in lower-case hex, checked when not empty.
    QString sha256{};
    // The line for a body of the wrong length.
    QString cutShort{};
};

// The files being written right now, so that two downloads never write the same file at once.
class FileWriters final
{
public:
    // The end of the write of `path` that runs now, or null.
    [[nodiscard]] std::shared_ptr<CompletionSlot> busy(const QString &path) const;
    void claim(const QString &path);
    void release(const QString &path);

private:
    [[nodiscard]] static QString _key(const QString &path);

    QHash<QString, std::shared_ptr<CompletionSlot>> _busy;
};

// The "client" of one download in the library's sense: closing it fails what it fetches.
class DownloadRun final : public QObject
{
public:
    // After every counted chunk, with the total the fraction is measured against; `notify` at
    // most once per pace.
    using Progress = std::function<void(qint64 received, qint64 total, bool notify)>;

    DownloadRun(DownloadPace pace, FileWriters &writers, Progress onBytes);
    ~DownloadRun() override;

    [[nodiscard]] qint64 received() const { return _received; }
    [[nodiscard]] qint64 total() const { return _total; }
    void setTotal(qint64 total) { _total = std::max<qint64>(total, 1); }
    // Counts a file that was already there, without a notification.
    void count(qint64 bytes);

    // Fetches one file: waits while another download writes it, skips it when it is already
    // there with its size, else streams the body into "<path>.part", checks length and digest,
    // then renames. Throws TransportError (the text "cancelled" after close()), FormatError with
    // the Russian line of a refused body, or FileSystemError for a file that cannot be
    // written. A failure leaves no ".part" file.
    QCoro::Task<void> fetch(FileFetch file);

    // The user's cancel: the running fetch fails, and so does every later one.
    void close();
    [[nodiscard]] bool isClosed() const { return _closed; }

    // Completed when the download is over; a second start of the same offer waits on it.
    [[nodiscard]] const std::shared_ptr<CompletionSlot> &ended() const { return _ended; }

    [[nodiscard]] static QString digestMismatch();

private:
    QCoro::Task<void> _waitForWriter(QString path);
    QCoro::Task<void> _stream(FileFetch file);
    [[nodiscard]] bool _due();
    void _throwIfClosed() const;

    DownloadPace _pace;
    FileWriters &_writers;
    Progress _onBytes;
    qint64 _received = 0;
    qint64 _total = 1;
    std::optional<std::chrono::steady_clock::time_point> _lastNotify; // none: the next chunk notifies
    bool _closed = false;
    // What the coroutine waits on now, and the transfer it runs; both live in its frame.
    CompletionSlot *_waiting = nullptr;
    HttpTransfer *_transfer = nullptr;
    std::shared_ptr<CompletionSlot> _ended = std::make_shared<CompletionSlot>();
};

} // namespace hv
