#include "platform/loopback_port.h"

#include <QtGlobal>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hv {

std::optional<int> freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        qWarning("cannot open a socket: %s", std::strerror(errno));
        return std::nullopt;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    std::optional<int> port;
    // sockaddr_in is read through the generic socket address, as the socket calls require.
    auto *generic = reinterpret_cast<sockaddr *>(&address);
    if (::bind(fd, generic, sizeof(address)) == 0 && ::getsockname(fd, generic, &length) == 0) {
        port = ntohs(address.sin_port);
    } else {
        qWarning("cannot bind a loopback socket: %s", std::strerror(errno));
    }
    ::close(fd);
    return port;
}

} // namespace hv
