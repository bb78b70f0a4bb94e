#include "platform/curl_library.h"

#include "platform/http_transfer.h"
#include "support/child_end.h"
#include "support/run_task.h"
#include "support/scripted_http_server.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

enum class PreloadOrder {
    requestDuringPreload, // the request starts at once, while the worker is (most likely) loading
    requestThenPreload,   // the request loads the library, the preload comes after it
    preloadTwice,         // preloads in a row, then the request
};

bool _requestWorks(const test::ScriptedHttpServer &server)
{
    QByteArray body;
    bool over = false;
    bool failed = false;
    HttpTransfer transfer({
        .onHead = [](const HttpHead &) {},
        .onBody = [&](const QByteArray &bytes) { body += bytes; },
        .onEnd = [&] { over = true; },
        .onFailure =
            [&](const TransportError &error) {
                std::fprintf(stderr, "transfer failed: %s\n", qPrintable(error.text()));
                failed = true;
                over = true;
            },
    });
    TransferRequest request;
    request.method = "GET";
    request.url = QUrl(server.url(u"/ping"_s));
    transfer.start(std::move(request));
    return test::spinUntil([&] { return over; }, 20000) && !failed && body == "pong";
}

bool _preloaded(QFuture<bool> future)
{
    return test::spinUntil([&] { return future.isFinished(); }, 20000) && future.result();
}

// Run in a fresh process, where no transfer has loaded the library yet.
void _loadInOrder(PreloadOrder order)
{
    if (::dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD)) {
        test::endChild(2, "libcurl was loaded before the first transfer");
    }
    test::ScriptedHttpServer server;
    server.route("/ping", test::HttpReply::text(200, "pong"));
    QFuture<bool> first;
    switch (order) {
    case PreloadOrder::requestDuringPreload:
        first = CurlLibrary::preload();
        if (!_requestWorks(server)) {
            test::endChild(3, "the request made during the preload failed");
        }
        break;
    case PreloadOrder::requestThenPreload:
        if (!_requestWorks(server)) {
            test::endChild(3, "the request that loaded the library failed");
        }
        first = CurlLibrary::preload();
        break;
    case PreloadOrder::preloadTwice:
        first = CurlLibrary::preload();
        CurlLibrary::preload();
        break;
    }
    const QFuture<bool> again = CurlLibrary::preload();
    if (!_preloaded(first) || !_preloaded(again)) {
        test::endChild(5, "a preload did not report the library as loaded");
    }
    const CurlLibrary *library = CurlLibrary::get();
    if (!library || CurlLibrary::get() != library || !library->easyInit) {
        test::endChild(6, "the library is not the one table");
    }
    if (!_requestWorks(server)) {
        test::endChild(7, "a request after the preload failed");
    }
    test::endChild(0, "ok");
}

TEST(CurlLibrary, thePreloadAndTheFirstRequestShareOneLoadInAnyOrder)
{
    // Each order in a new process: the library is loaded once per process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const PreloadOrder order : {PreloadOrder::requestDuringPreload,
                                     PreloadOrder::requestThenPreload,
                                     PreloadOrder::preloadTwice}) {
        EXPECT_EXIT(_loadInOrder(order), ::testing::ExitedWithCode(0), "ok")
            << "order " << static_cast<int>(order);
    }
}

// Run only as the child of the test below (it is disabled in the suite's own run): the preload
// starts and the test returns at once, so the application ends, and joins the pool, while the
// preload is still on its worker.
TEST(CurlLibrary, DISABLED_preloadThenEndTheApplication)
{
    CurlLibrary::preload();
}

// A process that ends as the preload starts is not held at its exit by the preload's worker:
// the application joins the pool, and the preload ends on its own. Fresh processes in a row,
// each with a bound far above a start and an exit.
TEST(CurlLibrary, anApplicationEndingDuringThePreloadEndsAtOnce)
{
    constexpr int runs = 12;
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--gtest_also_run_disabled_tests"_s,
                     u"--gtest_filter=CurlLibrary.DISABLED_preloadThenEndTheApplication"_s});
        ASSERT_TRUE(child.waitForStarted(20000));
        const bool ended = child.waitForFinished(30000);
        if (!ended) {
            child.kill();
            child.waitForFinished(5000);
        }
        ASSERT_TRUE(ended) << "run " << run << " still running: " << child.readAll().toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "run " << run;
        EXPECT_EQ(child.exitCode(), 0) << "run " << run << ": " << child.readAll().toStdString();
    }
}

} // namespace
} // namespace hv
