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

} // namespace
} // namespace hv
