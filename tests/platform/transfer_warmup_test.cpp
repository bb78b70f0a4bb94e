#include "platform/transfer_warmup.h"

#include "support/transfer_peers.h"

#include <QDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <climits>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

// The sockets this process holds open.
int _openSockets()
{
    int count = 0;
    const QDir fds(u"/proc/self/fd"_s);
    for (const QString &name :
         fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[PATH_MAX];
        const QByteArray link = QFile::encodeName(fds.filePath(name));
        const ssize_t length = ::readlink(link.constData(), target, sizeof target);
        if (length > 0 && QByteArrayView(target, length).startsWith("socket:")) {
            ++count;
        }
    }
    return count;
}

// The warm-up on a worker of a pool, as the preload runs it; true when it reported a whole answer.
bool _warmUpOnWorker()
{
    QThreadPool pool;
    bool whole = false;
    pool.start([&whole] { whole = warmUpTransfers(); });
    return pool.waitForDone(20000) && whole;
}

TEST(TransferWarmup, getsItsWholeAnswerOnAnyThreadAndClosesEverySocket)
{
    for (const bool onWorker : {true, false}) {
        const int before = _openSockets();
        EXPECT_TRUE(onWorker ? _warmUpOnWorker() : warmUpTransfers()) << "on a worker " << onWorker;
        EXPECT_EQ(_openSockets(), before) << "on a worker " << onWorker;
    }
}

TEST(TransferWarmup, asksNoProxyThatTheEnvironmentNames)
{
    test::LoopbackProxy proxy;
    ASSERT_GT(proxy.port, 0);
    const test::ScopedEnv noProxy("no_proxy", std::nullopt);
    const test::ScopedEnv noProxyUpper("NO_PROXY", std::nullopt);
    // Through the proxy the warm-up would still get its answer: only the proxy's log tells.
    for (const char *name : {"http_proxy", "all_proxy", "ALL_PROXY"}) {
        const test::ScopedEnv through(name, proxy.url());
        EXPECT_TRUE(_warmUpOnWorker()) << name;
        EXPECT_EQ(proxy.lines(), QStringList()) << name;
    }
}

} // namespace
} // namespace hv
