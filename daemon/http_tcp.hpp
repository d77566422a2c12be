// The kernel's record of a TCP connection's traffic, apart from Asio: its byte counts are
// only in the kernel's own header, which clashes with the C library's one Asio includes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quord {

// Bytes received (none when the kernel does not count them), and how long the connection has
// carried none either way (none while bytes wait for us to read them). Not open when the
// socket is closed under us.
struct TcpProgress {
    bool open = false;
    std::optional<std::uint64_t> received;
    std::chrono::milliseconds quiet = std::chrono::milliseconds::max();
};
TcpProgress tcpProgress(int fd);

}  // namespace quord
