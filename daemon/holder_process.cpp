// Process identity from /proc.
#include "daemon/holder_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <sstream>
#include <string>

#include "sys/fd.hpp"

namespace quord {

namespace {

enum class Look { running, gone, unknown };

// Reads the process's state and start time without a stream, so a failure keeps its errno.
Look lookAt(pid_t pid, std::uint64_t& ticks) {
    if (pid <= 0) return Look::gone;
    if (::kill(pid, 0) != 0 && errno == ESRCH) return Look::gone;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    quor_sys::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return errno == ENOENT || errno == ESRCH ? Look::gone : Look::unknown;
    std::string stat;
    if (quor_sys::read_all(fd.get(), stat, 4096) != 0) return Look::unknown;
    // The command name is in parentheses and may hold anything; the fields follow the last ')'.
    auto close = stat.rfind(')');
    if (close == std::string::npos) return Look::unknown;
    std::istringstream fields(stat.substr(close + 1));
    std::string state, field;
    fields >> state;
    if (state == "Z" || state == "X") return Look::gone;
    // Fields 4 to 21 come before the start time (field 22).
    for (int i = 4; i <= 22; ++i) fields >> field;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), ticks);
    if (ec != std::errc() || end != field.data() + field.size()) return Look::unknown;
    return Look::running;
}

}  // namespace

std::optional<std::uint64_t> processStartTicks(pid_t pid) {
    std::uint64_t ticks = 0;
    if (lookAt(pid, ticks) != Look::running) return std::nullopt;
    return ticks;
}

bool processGone(pid_t pid, std::optional<std::uint64_t> startTicks) {
    std::uint64_t ticks = 0;
    switch (lookAt(pid, ticks)) {
        case Look::gone:
            return true;
        case Look::unknown:
            return false;
        case Look::running:
            break;
    }
    return startTicks && ticks != *startTicks;
}

}  // namespace quord
