// Daemon service installation as a systemd user unit: fixed unit text, exclusive hard-link
// install that never replaces a different file, and loading through `systemctl --user`.
#include "cli/daemon_service.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "cli/rpc.hpp"

extern char** environ;

namespace quor_cli::daemon_service {

namespace {

namespace fs = std::filesystem;

const char* kUsage = "Use quor-router daemon install [--listen] [--print]";
const char* kBadPath = "Use absolute paths without control characters for the Radozu service.";

std::string control_program() {
    return env_text("QUOR_SYSTEMCTL").value_or("/usr/bin/systemctl");
}

std::string unit_name() {
    return std::string(kLabel) + ".service";
}

// Runs the control program; its exit status, or -1 and errno when it cannot be started.
int run_control(const std::vector<std::string>& args, bool quiet, int& spawn_error,
                std::string& status_text) {
    std::string program = control_program();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        spawn_error = rc;
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            spawn_error = errno;
            return -1;
        }
    }
    if (WIFEXITED(status)) {
        status_text = "exit status: " + std::to_string(WEXITSTATUS(status));
        return WEXITSTATUS(status);
    }
    status_text = "signal: " + std::to_string(WTERMSIG(status));
    return 256;
}

std::optional<std::string> load_service() {
    int spawn_error = 0;
    std::string status;
    if (run_control({"--user", "is-active", "--quiet", unit_name()}, true, spawn_error, status) ==
        0)
        return std::nullopt;
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--user", "daemon-reload"},
          std::vector<std::string>{"--user", "enable", "--now", unit_name()}}) {
        spawn_error = 0;
        int rc = run_control(args, false, spawn_error, status);
        if (rc < 0) return control_program() + ": " + system_error_text(spawn_error);
        if (rc != 0)
            return control_program() + " failed (" + status +
                   "). Check that the user service manager is running, then run daemon install "
                   "again.";
    }
    return std::nullopt;
}

bool file_holds_exactly(const std::string& path, const std::string& text) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    std::string bytes;
    char buffer[8192];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return n == 0 && bytes == text;
}

// Writes the definition once: temporary file, sync, hard link. An identical file counts as done.
std::optional<std::string> write_definition(const std::string& path, const std::string& text) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec) return system_error_text(ec.value());
    std::string tmp =
        (fs::path(path).parent_path() / (std::string(kLabel) + "." + uuid_v4() + ".tmp")).string();
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return system_error_text(errno);
    int err = 0;
    std::size_t done = 0;
    while (err == 0 && done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    ::close(fd);
    bool exists = false;
    if (err == 0 && ::link(tmp.c_str(), path.c_str()) != 0) {
        err = errno;
        exists = err == EEXIST;
    }
    ::unlink(tmp.c_str());
    if (exists) {
        if (file_holds_exactly(path, text)) return std::nullopt;
        return "A different service definition already exists at " + path +
               ". Compare it with daemon install --print.";
    }
    if (err != 0) return system_error_text(err);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> require_service_path(const std::string& path) {
    if (!is_valid_utf8(path) || path.empty() || path[0] != '/') return std::nullopt;
    for (std::size_t i = 0; i < path.size(); ++i) {
        auto b = static_cast<unsigned char>(path[i]);
        if (b < 32 || b == 127) return std::nullopt;
        if (b == 0xC2 && i + 1 < path.size()) {
            auto next = static_cast<unsigned char>(path[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return std::nullopt;
        }
    }
    return path;
}

std::string service_search_path(const std::string& path_variable) {
    std::string out;
    std::size_t start = 0;
    bool first = true;
    while (start <= path_variable.size()) {
        std::size_t end = path_variable.find(':', start);
        if (end == std::string::npos) end = path_variable.size();
        std::string entry = path_variable.substr(start, end - start);
        if (require_service_path(entry)) {
            if (!first) out += ':';
            out += entry;
            first = false;
        }
        start = end + 1;
    }
    return out;
}

std::string xml_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            out += c;
        }
    }
    return out;
}

std::string unit_quote(const std::string& text, bool dollar) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '%') {
            out += "%%";
        } else if (c == '$' && dollar) {
            out += "$$";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string service_definition(const std::vector<std::string>& program_args,
                               const std::string& search_path) {
    std::string exec;
    for (const auto& arg : program_args) {
        if (!exec.empty()) exec += ' ';
        exec += unit_quote(arg, true);
    }
    return std::string("[Unit]\nDescription=Quor supervisor daemon (") + kLabel +
           ")\n\n[Service]\nType=simple\nExecStart=" + exec +
           "\nEnvironment=" + unit_quote("PATH=" + search_path, false) +
           "\nRestart=on-failure\n\n[Install]\nWantedBy=default.target\n";
}

std::string launchd_definition(const std::vector<std::string>& program_args,
                               const std::string& search_path) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n";
    text += std::string("<key>Label</key><string>") + kLabel + "</string>\n";
    text += "<key>ProgramArguments</key><array>\n";
    for (const auto& arg : program_args) text += "    <string>" + xml_escape(arg) + "</string>\n";
    text += "</array>\n";
    text += "<key>EnvironmentVariables</key><dict><key>PATH</key><string>" +
            xml_escape(search_path) + "</string></dict>\n";
    text += "<key>RunAtLoad</key><true/>\n";
    text += "<key>KeepAlive</key><dict><key>SuccessfulExit</key><false/></dict>\n";
    text += "</dict></plist>\n";
    return text;
}

InstallResult install(const GlobalOptions& opts, const std::vector<std::string>& words) {
    bool print = false, listen = false;
    for (const auto& w : words) {
        if (w == "--print" && !print) {
            print = true;
        } else if (w == "--listen" && !listen) {
            listen = true;
        } else {
            return {std::nullopt, kUsage};
        }
    }
    auto home = env_text("HOME");
    if (!home) return {std::nullopt, "HOME is unavailable"};
    auto daemon = locate_daemon_binary();
    if (!daemon)
        return {std::nullopt, "Install quord next to quor-router before installing the service."};
    std::vector<std::string> args;
    const std::string* required[] = {&*daemon, &opts.state_dir, &opts.socket, &opts.event_socket};
    for (const std::string* p : required) {
        auto checked = require_service_path(*p);
        if (!checked) return {std::nullopt, kBadPath};
        args.push_back(*checked);
    }
    args.insert(args.begin() + 1, "--state-dir");
    args.insert(args.begin() + 3, "--socket");
    args.insert(args.begin() + 5, "--event-socket");
    if (opts.config_dir) {
        if (!require_service_path(*opts.config_dir)) return {std::nullopt, kBadPath};
        args.push_back("--config-dir");
        args.push_back(*opts.config_dir);
    }
    if (listen) {
        for (const char* a : {"--http-port", "7842", "--http-scope", "stream_steer"})
            args.push_back(a);
    }
    std::string config_home = *home + "/.config";
    if (auto xdg = env_text("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/')
        config_home = *xdg;
    std::string path = config_home + "/systemd/user/" + unit_name();
    if (!require_service_path(path)) return {std::nullopt, kBadPath};
    std::string text = service_definition(args, service_search_path(env_text("PATH").value_or("")));
    if (print) return {Json{{"definition", text}, {"file", path}}, {}};
    if (auto err = write_definition(path, text)) return {std::nullopt, *err};
    if (auto err = load_service()) return {std::nullopt, *err};
    return {Json{{"definition", path}, {"installed", true}, {"service", kLabel}}, {}};
}

}  // namespace quor_cli::daemon_service
