#include "platform/loopback_port.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(LoopbackPort, namesAPortAChildServerCanListenOn)
{
    const std::optional<int> port = freeLoopbackPort();
    ASSERT_TRUE(port.has_value());
    EXPECT_GT(*port, 0);
    EXPECT_LE(*port, 65535);
    // Nothing holds the port once it is named.
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, quint16(*port)))
        << server.errorString().toStdString();
}

TEST(LoopbackPort, aPortIsFreeOnlyWhileNobodyListensOnIt)
{
    QTcpServer server;
    // Port 0 lets the system choose, so the test relies on no fixed number being free.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const int port = server.serverPort();
    EXPECT_FALSE(loopbackPortFree(port));
    server.close();
    EXPECT_TRUE(loopbackPortFree(port));
    // These lie just outside the valid range of 1 to 65535; cut to 16 bits, 65536 would turn into
    // 0.
    for (const int outside : {0, -1, 65536}) {
        EXPECT_FALSE(loopbackPortFree(outside)) << outside;
    }
}

} // namespace
} // namespace hv
