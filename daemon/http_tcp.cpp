#include "daemon/http_tcp.hpp"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>

namespace quord {

TcpProgress tcpProgress(int fd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    int unread = 0;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        ::ioctl(fd, FIONREAD, &unread) != 0)
        return {};
    TcpProgress p;
    p.open = true;
    // A TLS handshake reads what it reads without us, so only the kernel sees all of it.
    if (size >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        p.received = info.tcpi_bytes_received;
    // Bytes we have not read yet are waiting for us: not stalled.
    p.quiet = unread > 0 ? std::chrono::milliseconds(0)
                         : std::chrono::milliseconds(
                               std::min(info.tcpi_last_data_recv, info.tcpi_last_data_sent));
    return p;
}

}  // namespace quord
