#include "platform/loopback_port.h"

#include <QtGlobal>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hv {

namespace {

// Binds a loopback socket to `port` (0: the system picks) and returns the bound port, or null.
std::optional<int> _bind(int port, bool warn)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        qWarning("cannot open a socket: %s", std::strerror(errno));
        return std::nullopt;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof(address);
    std::optional<int> bound;
    // sockaddr_in is read through the generic socket address, as the socket calls require.
    auto *generic = reinterpret_cast<sockaddr *>(&address);
    if (::bind(fd, generic, sizeof(address)) == 0 && ::getsockname(fd, generic, &length) == 0) {
        bound = ntohs(address.sin_port);
    } else if (warn) {
        qWarning("cannot bind a loopback socket: %s", std::strerror(errno));
    }
    ::close(fd);
    return bound;
}

} // namespace

bool loopbackPortFree(int port)
{
    return port > 0 && port < 65536 && _bind(port, false).has_value();
}

std::optional<int> freeLoopbackPort()
{
    return _bind(0, true);
}

} // namespace hv
