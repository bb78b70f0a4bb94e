/*
 * Downloads a file over HTTP into a `.part` file beside its target, checks it and moves it into
 * place. `fetch` waits until no other writer holds the path, claims it, runs `_stream` and
 * releases it. In `_stream` the transfer's callbacks feed the sink and settle a slot on which the
 * coroutine waits. `close` ends the current wait through `_waiting`; since that and `_transfer`
 * hold one pointer each, fetches on one run must not overlap.
 */
#include "library/download_run.h"

#include "base/models_record.h"
#include "core/atomic_file.h"
#include "core/errors.h"
#include "library/format_error.h"
#include "platform/file_body_sink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QFutureWatcher>
#include <QtDebug>

#include <QCoro/QCoroFuture>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

TransportError _cancelled()
{
    return TransportError(TransportFault::client, u"cancelled"_s);
}

// A failed removal is only logged, so the error that led here remains the one the caller sees.
void _removePart(const QString &part)
{
    if (QFileInfo::exists(part) && !QFile::remove(part)) {
        qWarning("Could not remove the partial download %s", qUtf8Printable(part));
    }
}

// Replaces `target` by `part` in one step.
void _moveIntoPlace(const QString &part, const QString &target)
{
    if (const Result<void> moved = moveIntoPlace(part, target); !moved) {
        _removePart(part);
        throw FileSystemError::fromText(moved.error());
    }
}

} // namespace

std::shared_ptr<CompletionSlot> FileWriters::busy(const QString &path) const
{
    return _busy.value(_key(path));
}

void FileWriters::claim(const QString &path)
{
    // Replaces any slot already stored for the path, so callers must first have seen `busy` return
    // null.
    _busy.insert(_key(path), std::make_shared<CompletionSlot>());
}

void FileWriters::release(const QString &path)
{
    // The entry is taken out before the slot completes, so a woken waiter that looks again finds
    // the path free.
    if (const std::shared_ptr<CompletionSlot> slot = _busy.take(_key(path))) {
        slot->complete();
    }
}

QString FileWriters::_key(const QString &path)
{
    // Different spellings share one key: in `/m`, both `x/../a.bin` and `a.bin` give `/m/a.bin`.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

DownloadRun::DownloadRun(DownloadPace pace, FileWriters &writers, Progress onBytes)
    : _pace(std::move(pace))
    , _writers(writers)
    , _onBytes(std::move(onBytes))
{}

DownloadRun::~DownloadRun()
{
    _ended->complete();
}

void DownloadRun::count(qint64 bytes)
{
    _received += bytes;
    if (_onBytes) {
        // Passes `false` without asking `_due`, so bytes counted here do not start a new
        // notification interval.
        _onBytes(_received, _total, false);
    }
}

QString DownloadRun::digestMismatch()
{
    return u"Файл скачался с ошибкой: контрольная сумма не совпала. Повторите загрузку."_s;
}

QCoro::Task<void> DownloadRun::fetch(FileFetch file)
{
    _throwIfClosed();
    if ((file.url.scheme() != u"http"_s && file.url.scheme() != u"https"_s)
        || file.url.host().isEmpty()) {
        throw TransportError(TransportFault::client, u"unsupported address"_s);
    }
    // Copied because `file` is moved into `_stream`, while the path is still needed for the
    // release.
    const QString path = file.path;
    co_await _waitForWriter(path);
    // The wait may have suspended, so the run can have been closed since the first check.
    _throwIfClosed();
    // A link is no fetched file even with the right size: it may name anything outside the
    // models folder. The download replaces the link itself.
    const QFileInfo existing(path);
    // A listed size of 0 never matches, so such a file is always downloaded. On a match the whole
    // size is counted, as if it had just arrived.
    if (file.size > 0 && !existing.isSymLink() && existing.isFile()
        && existing.size() == file.size) {
        count(file.size);
        co_return;
    }
    // No `co_await` stands between the end of the wait and this claim, so another waiter on the
    // same thread cannot slip in.
    _writers.claim(path);
    // The exception is held back so that the path is released on failure too; otherwise later
    // fetches of it would wait forever.
    std::exception_ptr failure;
    try {
        co_await _stream(std::move(file));
    } catch (...) {
        failure = std::current_exception();
    }
    _writers.release(path);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void DownloadRun::close()
{
    // Set first, so that code resumed by the failed wait already finds the run closed.
    _closed = true;
    if (_transfer) {
        _transfer->abort();
    }
    if (_waiting) {
        _waiting->fail(_cancelled());
    }
}

QCoro::Task<void> DownloadRun::_waitForWriter(QString path)
{
    // Checks again after each wake-up, since another waiter may have claimed the path first.
    while (const std::shared_ptr<CompletionSlot> other = _writers.busy(path)) {
        // A gate of its own lets `close` fail this wait without touching the slot that other runs
        // share.
        CompletionSlot gate;
        connect(other.get(), &CompletionSlot::settled, &gate, [&gate] { gate.complete(); });
        _waiting = &gate;
        std::exception_ptr failure;
        try {
            co_await gate.result();
        } catch (...) {
            failure = std::current_exception();
        }
        // The gate dies with this loop pass, so `close` must no longer reach it.
        _waiting = nullptr;
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

QCoro::Task<void> DownloadRun::_stream(FileFetch file)
{
    const QString part = file.path + u".part"_s;
    // The sink and the slot are declared before the transfer because its callbacks refer to them,
    // and locals are destroyed in reverse order.
    FileBodySink sink(part, BodyDigest::sha256, _pace.hashBacklog);
    CompletionSlot slot;
    bool opened = false;
    // Resumes the transfer once the hash has caught up; it outlives the transfer, and its
    // connection ends with it.
    QFutureWatcher<void> hashWatch;
    HttpTransfer transfer({
        .onHead =
            [&](const HttpHead &head) {
                // Only a whole body is a file: not a part of one (206), not a choice of
                // addresses (300) nor a redirect that named none.
                if (head.status != 200) {
                    transfer.abort();
                    slot.fail(TransportError(TransportFault::client,
                                             u"bad "_s + QString::number(head.status),
                                             head.status));
                    return;
                }
                opened = sink.open();
                if (!opened) {
                    transfer.abort();
                    slot.fail(FileSystemError::fromText(sink.error()));
                    return;
                }
                ModelsRecord::note(part); // so that a partial file left by a crash is known
            },
        .onBody = {},
        .onEnd = [&slot] { slot.complete(); },
        .onFailure =
            [&](const TransportError &error) {
                // A body that the file refused fails as the file's error.
                if (!sink.error().isEmpty()) {
                    slot.fail(FileSystemError::fromText(sink.error()));
                } else {
                    slot.fail(error);
                }
            },
        // Straight from libcurl's buffer into the file: no copy on the way.
        .storeBody = [&sink](QByteArrayView bytes) { return sink.write(bytes); },
        .onStored =
            [&](qint64 bytes) {
                if (slot.isComplete()) {
                    return;
                }
                // The pause check keeps the watcher on one future until the transfer has resumed.
                if (sink.hashBehind() && !transfer.isPaused()) {
                    // The hash runs on a pool thread; the network waits while it is far behind.
                    transfer.pause();
                    hashWatch.setFuture(sink.hashed());
                }
                _received += bytes;
                if (_onBytes) {
                    _onBytes(_received, _total, _due());
                }
            },
    });
    connect(&hashWatch, &QFutureWatcherBase::finished, &transfer, [&transfer] {
        transfer.resume();
    });
    transfer.start({
        .method = "GET",
        .url = file.url,
        .headers = file.headers,
        .body = {},
        .redirects = file.redirects,
        .inactivity = _pace.inactivity,
        .maxBody = -1,
        .useProxy = true,
    });
    _transfer = &transfer;
    _waiting = &slot;
    std::exception_ptr failure;
    try {
        co_await slot.result();
    } catch (...) {
        failure = std::current_exception();
    }
    _waiting = nullptr;
    _transfer = nullptr;
    transfer.abort();
    // Runs after a failed transfer as well, but only if the file was opened.
    const bool written = opened && sink.finish();
    if (!failure && !written) {
        failure = std::make_exception_ptr(FileSystemError::fromText(sink.error()));
    }
    if (!failure && !file.sha256.isEmpty()) {
        const QFuture<void> hashed = sink.hashed();
        co_await hashed;
    }
    if (!failure) {
        // libcurl holds the body to its stated length; the listed size and digest catch what a
        // server that simply closes the connection leaves out.
        bool ok = false;
        // `ok` stays false without a usable header, and then the stated length is not compared.
        // With 1000 stated and 900 written, the fetch fails with `file.cutShort`.
        const qint64 stated = transfer.head().header("Content-Length").toLongLong(&ok);
        if ((ok && stated != sink.size()) || (file.sizeExact && sink.size() != file.size)) {
            failure = std::make_exception_ptr(FormatError(file.cutShort));
        } else if (!file.sha256.isEmpty()
                   && QString::fromLatin1(sink.sha256().toHex()) != file.sha256) {
            failure = std::make_exception_ptr(FormatError(digestMismatch()));
        }
    }
    if (!failure && !sink.stillNamed()) {
        failure = std::make_exception_ptr(
            FileSystemError(u"Rename failed"_s,
                            part,
                            u"the partial file was replaced while it downloaded"_s));
    }
    if (failure) {
        // Failures up to this point meet here, so none of them leaves the partial file behind
        // unless its removal fails.
        _removePart(part);
        std::rethrow_exception(failure);
    }
    _moveIntoPlace(part, file.path);
    ModelsRecord::note(file.path);
}

// Limits notifications to one per interval: with `notifyEvery` at 100 ms, calls at 0, 60 and 110
// ms give true, false, true, and the next interval counts from 110.
bool DownloadRun::_due()
{
    const auto now = _pace.now ? _pace.now() : std::chrono::steady_clock::now();
    if (_lastNotify && now - *_lastNotify < _pace.notifyEvery) {
        return false;
    }
    _lastNotify = now;
    return true;
}

void DownloadRun::_throwIfClosed() const
{
    if (_closed) {
        throw _cancelled();
    }
}

} // namespace hv
