// Entry point of quord: options, private state folder, one instance per folder, then the
// daemon's event loop.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>

#include "daemon/daemon.hpp"
#include "daemon/log.hpp"
#include "daemon/options.hpp"
#include "daemon/sockets.hpp"
#include "protocol/daemon_contract.hpp"
#include "quor_version.hpp"

namespace {
// Every session keeps a connection to its holder and callers come and go: take all the
// descriptors the hard limit allows.
void raiseOpenFileLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "quord " << QUOR_VERSION << "\n";
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::cout << quord::kUsage;
        return 0;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::map<std::string, std::string> env;
    for (std::string_view name : {quor_protocol::control_socket_env,
                                  quor_protocol::holder_binary_env, std::string_view("HOME")}) {
        const std::string key(name);
        if (const char* v = std::getenv(key.c_str())) env[key] = v;
    }
    std::error_code ec;
    std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) self = argv[0];
    auto parsed = quord::parseOptions(std::vector<std::string>(argv + 1, argv + argc), env, self);
    if (!parsed.options) {
        std::cerr << "quord: " << parsed.error << "\n";
        return 2;
    }
    const auto& o = *parsed.options;
    raiseOpenFileLimit();
    try {
        const std::filesystem::path state(o.stateDir);
        quord::ensureStateFolder(o.stateDir);
        quord::keepLogIn((state / quor_protocol::daemon_log_name).string());
        for (const auto& sock : {o.socketPath, o.eventSocketPath}) {
            auto parent = std::filesystem::path(sock).parent_path();
            if (!parent.empty()) quord::ensureCallerFolder(parent.string());
        }
        int lock = quord::acquireInstanceLock((state / "quord.lock").string());
        if (lock < 0) {
            // Refused, not done: whoever started this one must learn why it never answers
            // (the line goes to standard error as well as to the log).
            quord::logLine("another quord already serves " + o.stateDir);
            return 1;
        }
        quord::Store store((state / "quord.db").string());
        asio::io_context io(1);
        quord::Daemon daemon(io, o, store);
        daemon.start();
        io.run();
        ::close(lock);
    } catch (const std::exception& e) {
        quord::logLine(e.what());
        return 1;
    }
    return 0;
}
