/*
 * Turns the callback-driven HttpTransfer into two awaitable calls: a small GET kept in memory and
 * a download into a file. In both, the coroutine waits on the one-shot slot of a TransferRun,
 * which the transfer's end, its failure or the time limit settles, whichever comes first. The
 * callbacks point into the coroutine's own locals, so the transfer is declared after everything it
 * refers to and is aborted before the function returns.
 */
#include "runtime/engine_http.h"

#include "platform/file_body_sink.h"
#include "platform/http_transfer.h"
#include "runtime/completion_slot.h"

#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace hv {

namespace {

// The outcome of one transfer and its time limit, owned by the waiting coroutine.
struct TransferRun final : QObject
{
    explicit TransferRun(std::chrono::milliseconds limit)
    {
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, [this] {
            slot.fail(TransportError(TransportFault::timeout, u"no answer in time"_s));
        });
        // With noTimeLimit the timer never starts, and only the transfer itself or its callbacks
        // settle the slot.
        if (limit != noTimeLimit) {
            timer.start(limit);
        }
    }

    CompletionSlot slot;
    QTimer timer;
};

} // namespace

QCoro::Task<std::optional<ProbeAnswer>> probeGet(QUrl url,
                                                 std::chrono::milliseconds limit,
                                                 qint64 maxBody)
{
    auto run = std::make_unique<TransferRun>(limit);
    ProbeAnswer answer;
    HttpTransfer transfer({
        .onHead = [&answer](const HttpHead &head) { answer.status = head.status; },
        .onBody = [&answer](const QByteArray &bytes) { answer.body.append(bytes); },
        .onEnd = [slot = &run->slot] { slot->complete(); },
        .onFailure = [slot = &run->slot](const TransportError &error) { slot->fail(error); },
    });
    // The constructor of TransferRun connected its own timeout handler earlier, and Qt calls
    // handlers in connection order. The slot therefore already holds the timeout error when abort
    // runs, and a failure reported by the abort is ignored.
    QObject::connect(&run->timer, &QTimer::timeout, &transfer, [&transfer] { transfer.abort(); });
    TransferRequest request;
    request.url = url;
    request.maxBody = maxBody;
    request.useProxy = false;
    transfer.start(request);
    std::optional<ProbeAnswer> result;
    try {
        co_await run->slot.result();
        // Reaching this line means the transfer ended, not that the engine is healthy: nothing
        // here rejects a status such as 503, so the caller has to look at it.
        result = answer;
    } catch (const std::exception &) {
        // A probe that fails is an answer too: not healthy.
    }
    transfer.abort();
    co_return result;
}

QCoro::Task<int> TransferDownloader::download(QUrl url,
                                              QString target,
                                              std::chrono::milliseconds inactivity)
{
    // No overall limit, since a large archive may take long on a slow line; a stalled download is
    // caught by request.inactivity instead.
    auto run = std::make_unique<TransferRun>(noTimeLimit);
    // The installer checks the archive's digest on the file itself.
    FileBodySink sink(target, BodyDigest::none);
    int status = 0;
    bool opened = false;
    // The target is opened only once a success status has arrived. Until then storeBody reports
    // bytes as accepted without writing them, so the text of a 404 page never lands in the file.
    HttpTransfer transfer({
        .onHead =
            [&](const HttpHead &head) {
                status = head.status;
                if (isSuccessStatus(status)) {
                    opened = sink.open();
                    if (!opened) {
                        // Settling the slot here wakes the coroutine, which then aborts the
                        // transfer; a later onEnd cannot turn this failure into a success.
                        run->slot.fail(TransportError(TransportFault::client, sink.error()));
                    }
                }
            },
        .onBody = {},
        .onEnd = [slot = &run->slot] { slot->complete(); },
        .onFailure =
            [&](const TransportError &error) {
                // A body that the file refused fails with the file's words.
                run->slot.fail(sink.error().isEmpty()
                                   ? error
                                   : TransportError(TransportFault::client, sink.error()));
            },
        // The body of an answer that is no success is not kept.
        .storeBody = [&](QByteArrayView bytes) { return !opened || sink.write(bytes); },
        .onStored = {},
    });
    QObject::connect(&run->timer, &QTimer::timeout, &transfer, [&transfer] { transfer.abort(); });
    TransferRequest request;
    request.url = url;
    request.redirects = RedirectPolicy::secureHosts;
    request.inactivity = inactivity;
    transfer.start(request);
    // The failure is kept rather than thrown on the spot, so that the abort and the closing of the
    // sink below happen on both outcomes.
    std::exception_ptr failure;
    try {
        co_await run->slot.result();
    } catch (...) {
        failure = std::current_exception();
    }
    transfer.abort();
    // Finished only after the abort, when no more bytes can arrive. If the file was never opened,
    // finish is not called and the result stays false.
    const bool finished = opened && sink.finish();
    // The transfer's failure goes before an error from finish, since it is the earlier cause.
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (opened && !finished) {
        throw TransportError(TransportFault::client, sink.error());
    }
    // A refusal such as 404 is returned as a number, not thrown, and leaves no downloaded body;
    // the caller must check the status.
    co_return status;
}

} // namespace hv
